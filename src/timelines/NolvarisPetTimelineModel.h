#pragma once
#include "values/VeskItem.h"
#include "timelines/NolvarisPet.h"
#include "timelines/UnreadableSetting.h"

#include <QVector>
#include <functional>
#include <optional>

class UserDefaults;
class VeskTimelineMediaCache;

// The pet timelines without widgets: the list of pets, the selection and every change, saved whole
// to the settings after each one. Memories are only read.
class NolvarisPetTimelineModel
{
public:
    using Items = std::function<QVector<VeskItem>()>;
    static inline const QString &storageKey = timelines::petsKey;

    explicit NolvarisPetTimelineModel(Items items, UserDefaults *defaults = nullptr,
                                      VeskTimelineMediaCache *cache = nullptr);

    QVector<NolvarisPet> pets;
    std::optional<QUuid> selectedID;
    QString newName;

    void loadPets();
    void savePets();
    void createPet();
    void removeSelectedPet();
    void togglePhoto(const VeskItem &item);

    std::optional<qsizetype> selectedPetIndex() const;
    QVector<VeskItem> libraryPhotos() const;
    QVector<VeskItem> selectedPetPhotos() const;
    // The positions in `items` (the library as `items()` gives it) of the photos whose title, or else
    // note, holds the search trimmed at both ends, ignoring case and accents; all of them for an empty
    // search. Nothing else of a memory is searched.
    static QVector<qsizetype> chooserCandidatePositions(const QVector<VeskItem> &items, const QString &search);
    QVector<VeskItem> items() const { return m_items(); }
    // The memory's id is among the selected pet's photos.
    bool isChosen(const QUuid &itemID) const;
    bool photoPrecedes(const VeskItem &a, const VeskItem &b) const;

private:
    Items m_items;
    UserDefaults *m_defaults;
    VeskTimelineMediaCache *m_cache;
    timelines::UnreadableSetting m_unreadable;
};
