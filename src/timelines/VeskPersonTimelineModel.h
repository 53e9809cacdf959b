#pragma once
#include "people/VeskPeopleRecords.h"
#include "values/VeskItem.h"
#include "timelines/UnreadableSetting.h"
#include "timelines/VeskTimelineEdits.h"
#include "timelines/VeskTimelinePhoto.h"

#include <QMap>
#include <QVector>
#include <functional>
#include <optional>

class UserDefaults;
class VeskTimelineMediaCache;

// The person timeline without widgets: the selected person, the shown list and every edit of it,
// saved whole to the settings after each change. The window drives it; nothing here changes a memory.
class VeskPersonTimelineModel
{
public:
    struct People
    {
        std::function<QVector<VeskPersonPoolSummary>()> pools;
        std::function<QVector<VeskItem>(const QUuid &poolID)> photos;
    };

    struct TimelineClipboard
    {
        QUuid occurrenceID;
        QUuid itemID;
        QUuid personID;
        bool isCut = false;
    };

    static inline const QString &editsKey = timelines::personTimelineEditsKey;

    explicit VeskPersonTimelineModel(People people, UserDefaults *defaults = nullptr,
                                     VeskTimelineMediaCache *cache = nullptr);

    std::optional<QUuid> selectedPersonID;

    // The named people with confirmed faces, as the picker lists them.
    QVector<VeskPersonPoolSummary> peoplePools() const { return m_people.pools(); }
    std::optional<VeskPersonPoolSummary> selectedPool() const;
    QVector<VeskTimelinePhoto> basePhotos() const;
    VeskTimelineEdits currentEdits() const;
    QVector<VeskTimelinePhoto> shownPhotos() const;
    int removedPhotoCount() const;

    void loadEdits();
    void saveEdits(const QVector<QUuid> &order, const QSet<QUuid> &hidden, const QHash<QUuid, QUuid> &copies,
                   const QUuid &personID);

    void putOnClipboard(const VeskTimelinePhoto &occurrence, bool cut);
    bool canPaste() const;
    void paste(const std::optional<QUuid> &before);
    void move(const QUuid &occurrence, const std::optional<QUuid> &before, const QUuid &personID);
    void removeFromTimeline(const QUuid &occurrence);
    void restoreChronologicalOrder();
    void restoreRemovedPhotos();

    // The Arrange menu's entries: "Restore Chronological Order" and "Restore Removed Photos (n)".
    bool canRestoreChronologicalOrder() const { return !currentEdits().order.isEmpty(); }
    QString restoreRemovedPhotosTitle() const;
    bool canRestoreRemovedPhotos() const { return removedPhotoCount() > 0; }

    bool photoPrecedes(const VeskTimelinePhoto &a, const VeskTimelinePhoto &b) const;

    const QMap<QString, VeskTimelineEdits> &editsByPerson() const { return m_editsByPerson; }
    const std::optional<TimelineClipboard> &clipboard() const { return m_clipboard; }

private:
    QVector<VeskTimelinePhoto> shownFrom(const VeskTimelineEdits &edits, const QVector<VeskTimelinePhoto> &base) const;

    People m_people;
    UserDefaults *m_defaults;
    VeskTimelineMediaCache *m_cache;
    QMap<QString, VeskTimelineEdits> m_editsByPerson;
    std::optional<TimelineClipboard> m_clipboard;
    timelines::UnreadableSetting m_unreadable;
};
