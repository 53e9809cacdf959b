/*
 * Holds the pets, the selection and the name being typed, and works out which photos belong to the
 * selected pet. Changes go through the public members and end in savePets, which writes the whole
 * list. loadPets therefore has to run before the first change, or the save would replace the
 * stored pets with what little is in memory. Photos are fetched anew from the items function on
 * each call; a pet keeps just their ids.
 */
#include "timelines/NolvarisPetTimelineModel.h"

#include "capture/CaptureText.h"
#include "platform/LocalizedText.h"
#include "platform/UserDefaults.h"
#include "timelines/TimelineOrders.h"
#include "timelines/VeskTimelineMediaCache.h"

// Null settings or cache mean the shared ones. Both are held as plain pointers and not deleted
// here, so what is passed in must outlive the model.
NolvarisPetTimelineModel::NolvarisPetTimelineModel(Items items, UserDefaults *defaults, VeskTimelineMediaCache *cache)
    : m_items(std::move(items)), m_defaults(defaults ? defaults : &UserDefaults::standard()),
      m_cache(cache ? cache : &VeskTimelineMediaCache::shared())
{
}

void NolvarisPetTimelineModel::loadPets()
{
    if (const std::optional<QByteArray> data = m_defaults->data(storageKey)) {
        if (std::optional<QVector<NolvarisPet>> decoded = timelines::decodePets(*data)) {
            pets = std::move(*decoded);
            m_unreadable.forget();
        } else {
            // The pets in memory stay as they were, and the raw bytes are held so that the next
            // savePets can put them aside before writing over them.
            m_unreadable.remember(*data);
        }
    }
    // A selection that is already set stays, even if no loaded pet has that id; selectedPetIndex
    // then answers none.
    if (!selectedID && !pets.isEmpty())
        selectedID = pets.first().id;
}

void NolvarisPetTimelineModel::savePets()
{
    // Has to come before the write below, which replaces the value that could not be read.
    m_unreadable.keepAside(*m_defaults, storageKey);
    m_defaults->setData(storageKey, timelines::encodePets(pets));
}

void NolvarisPetTimelineModel::createPet()
{
    const QString name = CaptureText::trimmed(newName);
    // Cleared before the check, so a name of blanks alone empties the field too and creates
    // nothing.
    newName.clear();
    if (name.isEmpty())
        return;
    const NolvarisPet pet{QUuid::createUuid(), name, {}};
    pets.append(pet);
    selectedID = pet.id;
    savePets();
}

void NolvarisPetTimelineModel::removeSelectedPet()
{
    if (!selectedID)
        return;
    const QUuid removed = *selectedID;
    pets.removeIf([&](const NolvarisPet &pet) { return pet.id == removed; });
    // The selection goes to the first pet left, not to a neighbour, and to none once the list is
    // empty.
    selectedID = pets.isEmpty() ? std::nullopt : std::optional<QUuid>(pets.first().id);
    savePets();
}

void NolvarisPetTimelineModel::togglePhoto(const VeskItem &item)
{
    const std::optional<qsizetype> index = selectedPetIndex();
    if (!index)
        return;
    QSet<QUuid> &photos = pets[*index].photoIDs;
    // Removing answers whether the id was there, which makes this a toggle: {A, B} toggled with B
    // becomes {A}, and once more {A, B}.
    if (!photos.remove(item.id))
        photos.insert(item.id);
    savePets();
}

// The index holds only until the list of pets changes, so callers look it up anew each time.
std::optional<qsizetype> NolvarisPetTimelineModel::selectedPetIndex() const
{
    if (!selectedID)
        return std::nullopt;
    for (qsizetype i = 0; i < pets.size(); ++i)
        if (pets[i].id == *selectedID)
            return i;
    return std::nullopt;
}

QVector<VeskItem> NolvarisPetTimelineModel::libraryPhotos() const
{
    QVector<VeskItem> photos;
    for (const VeskItem &item : m_items())
        if (item.kind == VeskKind::image && item.filePath)
            photos.append(item);
    return photos;
}

// Starts from the library, not from the chosen ids, so an id whose memory is gone shows nothing
// but stays in the pet's set.
QVector<VeskItem> NolvarisPetTimelineModel::selectedPetPhotos() const
{
    const std::optional<qsizetype> index = selectedPetIndex();
    if (!index)
        return {};
    const QSet<QUuid> &chosen = pets[*index].photoIDs;
    QVector<VeskItem> photos;
    for (const VeskItem &item : m_items())
        if (item.kind == VeskKind::image && item.filePath && chosen.contains(item.id))
            photos.append(item);
    timelines::sortPetPhotos(*m_cache, photos);
    return photos;
}

QVector<qsizetype> NolvarisPetTimelineModel::chooserCandidatePositions(const QVector<VeskItem> &items,
                                                                      const QString &search)
{
    // Prepared once for the whole list. The positions answered fit only the very list passed in.
    const LocalizedText::StandardSearch query(CaptureText::trimmed(search));
    QVector<qsizetype> positions;
    positions.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const VeskItem &item = items.at(i);
        if (item.kind == VeskKind::image && item.filePath
            && (query.isEmpty() || query.foundIn(item.title) || query.foundIn(item.note)))
            positions.append(i);
    }
    return positions;
}

bool NolvarisPetTimelineModel::isChosen(const QUuid &itemID) const
{
    const std::optional<qsizetype> index = selectedPetIndex();
    return index && pets[*index].photoIDs.contains(itemID);
}

bool NolvarisPetTimelineModel::photoPrecedes(const VeskItem &a, const VeskItem &b) const
{
    return timelines::petPhotoPrecedes(*m_cache, a, b);
}
