/*
 * Builds a person's timeline in two layers: the pool's photos sorted by date, and over them that
 * person's edits, which are hidden memories, extra copies and an order set by hand. An edit reads
 * the current edits, changes a part and hands the whole to saveEdits, which writes the map of
 * every person. loadEdits therefore has to run before the first edit, or the save would replace
 * what is stored. An original goes by its memory's id and a copy by an id of its own.
 */
#include "timelines/VeskPersonTimelineModel.h"

#include "platform/UserDefaults.h"
#include "timelines/TimelineOrders.h"
#include "timelines/VeskTimelineMediaCache.h"

#include <algorithm>
#include <limits>

VeskPersonTimelineModel::VeskPersonTimelineModel(People people, UserDefaults *defaults, VeskTimelineMediaCache *cache)
    : m_people(std::move(people)), m_defaults(defaults ? defaults : &UserDefaults::standard()),
      m_cache(cache ? cache : &VeskTimelineMediaCache::shared())
{
}

// An id that is no longer among the pools falls back to the first pool, but selectedPersonID
// itself is left alone, so the person is selected again if the pool returns.
std::optional<VeskPersonPoolSummary> VeskPersonTimelineModel::selectedPool() const
{
    const QVector<VeskPersonPoolSummary> pools = m_people.pools();
    if (selectedPersonID)
        for (const VeskPersonPoolSummary &pool : pools)
            if (pool.id == *selectedPersonID)
                return pool;
    if (pools.isEmpty())
        return std::nullopt;
    return pools.first();
}

QVector<VeskTimelinePhoto> VeskPersonTimelineModel::basePhotos() const
{
    const std::optional<VeskPersonPoolSummary> pool = selectedPool();
    if (!pool)
        return {};
    QVector<VeskTimelinePhoto> photos;
    // The second value is the copy's id; an original has none.
    for (const VeskItem &item : m_people.photos(pool->id))
        photos.append({item, std::nullopt});
    timelines::sortPersonPhotos(*m_cache, photos);
    return photos;
}

VeskTimelineEdits VeskPersonTimelineModel::currentEdits() const
{
    const std::optional<VeskPersonPoolSummary> pool = selectedPool();
    if (!pool)
        return {};
    // A person without an entry gets empty edits, which show the base list as it is.
    return m_editsByPerson.value(uuidText(pool->id));
}

// Lays edits over the base list: originals that are not hidden, then copies, then the order by
// hand. The base must hold still meanwhile, because the map of visible memories points into it.
QVector<VeskTimelinePhoto> VeskPersonTimelineModel::shownFrom(const VeskTimelineEdits &edits,
                                                              const QVector<VeskTimelinePhoto> &base) const
{
    QVector<VeskTimelinePhoto> shown;
    QHash<QUuid, qsizetype> basePosition;
    QHash<QUuid, const VeskItem *> visible;
    for (qsizetype i = 0; i < base.size(); ++i) {
        basePosition.insert(base[i].item.id, i);
        if (!edits.hidden.contains(base[i].item.id)) {
            shown.append(base[i]);
            visible.insert(base[i].item.id, &base[i].item);
        }
    }
    // Copies in a stable order of their own ids, so unnamed ones keep their places between calls.
    QVector<QUuid> copyIDs = edits.copies.keys().toVector();
    std::sort(copyIDs.begin(), copyIDs.end());
    // A copy whose memory is hidden or gone from the pool is skipped here but stays in the edits,
    // so it shows again when the memory does.
    for (const QUuid &copyID : copyIDs)
        if (const VeskItem *item = visible.value(edits.copies.value(copyID)))
            shown.append({*item, copyID});
    // Without an order by hand, the copies stay behind all the originals.
    if (edits.order.isEmpty())
        return shown;

    QHash<QUuid, qsizetype> named;
    // Walked backwards, so an id named twice keeps its first place.
    for (qsizetype i = edits.order.size() - 1; i >= 0; --i)
        named.insert(edits.order[i], i);
    // The largest number marks an unnamed id, so named ones sort ahead of it. With the order C, A
    // and the photos A, B, C, the places are 1, none and 0, which gives C, A, B.
    constexpr qsizetype none = std::numeric_limits<qsizetype>::max();
    std::stable_sort(shown.begin(), shown.end(), [&](const VeskTimelinePhoto &a, const VeskTimelinePhoto &b) {
        const qsizetype na = named.value(a.id(), none);
        const qsizetype nb = named.value(b.id(), none);
        if (na != none || nb != none)
            return na < nb;
        // Two unnamed entries go by their memory's place in the base. A copy ties with its own
        // original and, having been appended later, lands right after it: A, B and a copy of A
        // become A, copy, B.
        return basePosition.value(a.item.id, none) < basePosition.value(b.item.id, none);
    });
    return shown;
}

QVector<VeskTimelinePhoto> VeskPersonTimelineModel::shownPhotos() const
{
    return shownFrom(currentEdits(), basePhotos());
}

int VeskPersonTimelineModel::removedPhotoCount() const
{
    // Counts by walking the base, so a hidden id whose memory has left the pool does not count.
    const VeskTimelineEdits edits = currentEdits();
    int count = 0;
    for (const VeskTimelinePhoto &photo : basePhotos())
        if (edits.hidden.contains(photo.item.id))
            ++count;
    return count;
}

void VeskPersonTimelineModel::loadEdits()
{
    const std::optional<QByteArray> data = m_defaults->data(editsKey);
    if (!data)
        return;
    std::optional<QMap<QString, VeskTimelineEdits>> decoded = timelines::decodeTimelineEdits(*data);
    if (!decoded) {
        // The edits in memory stay as they were, and the bytes are held for the next save to put
        // aside.
        m_unreadable.remember(*data);
        return;
    }
    m_unreadable.forget();
    m_editsByPerson = std::move(*decoded);
}

// Replaces the person's whole entry, so callers pass the unchanged parts along as well. The
// unreadable value, if one is held, is put aside before the write over its key.
void VeskPersonTimelineModel::saveEdits(const QVector<QUuid> &order, const QSet<QUuid> &hidden,
                                        const QHash<QUuid, QUuid> &copies, const QUuid &personID)
{
    m_editsByPerson.insert(uuidText(personID), VeskTimelineEdits{order, hidden, copies});
    m_unreadable.keepAside(*m_defaults, editsKey);
    m_defaults->setData(editsKey, timelines::encodeTimelineEdits(m_editsByPerson));
}

void VeskPersonTimelineModel::putOnClipboard(const VeskTimelinePhoto &occurrence, bool cut)
{
    const std::optional<VeskPersonPoolSummary> pool = selectedPool();
    if (!pool)
        return;
    // Keeps ids alone and changes nothing in the timeline: a cut entry stays in its place until it
    // is pasted.
    m_clipboard = TimelineClipboard{occurrence.id(), occurrence.item.id, pool->id, cut};
}

// A paste works just for the person it was taken from, and while the memory is still in that pool.
// A cut entry must also still be shown, because pasting moves that very entry, while a copy needs
// the memory alone.
bool VeskPersonTimelineModel::canPaste() const
{
    const std::optional<VeskPersonPoolSummary> pool = selectedPool();
    if (!m_clipboard || !pool || m_clipboard->personID != pool->id)
        return false;
    const QVector<VeskTimelinePhoto> base = basePhotos();
    if (std::none_of(base.begin(), base.end(),
                     [&](const VeskTimelinePhoto &photo) { return photo.item.id == m_clipboard->itemID; }))
        return false;
    if (!m_clipboard->isCut)
        return true;
    const QVector<VeskTimelinePhoto> shown = shownFrom(currentEdits(), base);
    return std::any_of(shown.begin(), shown.end(),
                       [&](const VeskTimelinePhoto &photo) { return photo.id() == m_clipboard->occurrenceID; });
}

namespace {
QVector<QUuid> timelineIdentities(const QVector<VeskTimelinePhoto> &photos)
{
    QVector<QUuid> ids;
    ids.reserve(photos.size());
    for (const VeskTimelinePhoto &photo : photos)
        ids.append(photo.id());
    return ids;
}

// Without a target, or with one that is not in the list, the id goes to the end. The moving id
// must already be out of the list, or it would be there twice.
void placeTimelineIdentity(QVector<QUuid> &ids, const QUuid &moving, const std::optional<QUuid> &before)
{
    const qsizetype at = before ? ids.indexOf(*before) : -1;
    if (at >= 0)
        ids.insert(at, moving);
    else
        ids.append(moving);
}
} // namespace

void VeskPersonTimelineModel::paste(const std::optional<QUuid> &before)
{
    if (!canPaste())
        return;
    // canPaste has checked for a pool and a clipboard, so both are read without a further check.
    const QUuid personID = selectedPool()->id;
    VeskTimelineEdits edits = currentEdits();
    // Taken from the list as shown, so the first paste or move also fixes the places of the other
    // entries. Cutting C from A, B, C and pasting it before A saves C, A, B.
    QVector<QUuid> ids = timelineIdentities(shownPhotos());
    QUuid moving;
    if (m_clipboard->isCut) {
        moving = m_clipboard->occurrenceID;
        ids.removeAll(moving);
    } else {
        moving = QUuid::createUuid();
        edits.copies.insert(moving, m_clipboard->itemID);
    }
    placeTimelineIdentity(ids, moving, before);
    saveEdits(ids, edits.hidden, edits.copies, personID);
    // A cut is used up by one paste. A copy stays on the clipboard, and each further paste gets a
    // new id.
    if (m_clipboard->isCut)
        m_clipboard.reset();
}

// Does nothing when the selected person is not the one the caller names, so a move meant for one
// timeline cannot change another's.
void VeskPersonTimelineModel::move(const QUuid &occurrence, const std::optional<QUuid> &before, const QUuid &personID)
{
    const std::optional<VeskPersonPoolSummary> pool = selectedPool();
    if (!pool || pool->id != personID)
        return;
    // The entry is taken out before its target is looked up, so without this check a drop on
    // itself would send it to the end.
    if (before && *before == occurrence)
        return;
    QVector<QUuid> ids = timelineIdentities(shownPhotos());
    if (!ids.contains(occurrence))
        return;
    ids.removeAll(occurrence);
    placeTimelineIdentity(ids, occurrence, before);
    const VeskTimelineEdits edits = currentEdits();
    saveEdits(ids, edits.hidden, edits.copies, personID);
}

void VeskPersonTimelineModel::removeFromTimeline(const QUuid &occurrence)
{
    const std::optional<VeskPersonPoolSummary> pool = selectedPool();
    if (!pool)
        return;
    VeskTimelineEdits edits = currentEdits();
    // A copy is deleted for good, while an original is hidden, so that restoreRemovedPhotos can
    // bring it back.
    if (edits.copies.contains(occurrence))
        edits.copies.remove(occurrence);
    else
        edits.hidden.insert(occurrence);
    // The place is forgotten too: with an order by hand, an original restored later comes after
    // the named entries, not in its old spot.
    edits.order.removeAll(occurrence);
    saveEdits(edits.order, edits.hidden, edits.copies, pool->id);
}

void VeskPersonTimelineModel::restoreChronologicalOrder()
{
    const std::optional<VeskPersonPoolSummary> pool = selectedPool();
    if (!pool)
        return;
    const VeskTimelineEdits edits = currentEdits();
    // An empty order is what makes shownFrom leave the base order alone; hidden photos and copies
    // stay as they are.
    saveEdits({}, edits.hidden, edits.copies, pool->id);
}

void VeskPersonTimelineModel::restoreRemovedPhotos()
{
    const std::optional<VeskPersonPoolSummary> pool = selectedPool();
    if (!pool)
        return;
    const VeskTimelineEdits edits = currentEdits();
    // Clears each hidden id, also those that removedPhotoCount leaves out, and copies of these
    // memories show again as well.
    saveEdits(edits.order, {}, edits.copies, pool->id);
}

QString VeskPersonTimelineModel::restoreRemovedPhotosTitle() const
{
    return QStringLiteral("Restore Removed Photos (%1)").arg(removedPhotoCount());
}

// The comparison behind basePhotos, which takes no account of an order set by hand.
bool VeskPersonTimelineModel::photoPrecedes(const VeskTimelinePhoto &a, const VeskTimelinePhoto &b) const
{
    return timelines::personPhotoPrecedes(*m_cache, a, b);
}
