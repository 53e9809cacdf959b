/*
 * Compares and sorts timeline photos by keys made of capture date, import time and id. Each order
 * has one key comparison, shared by the pairwise function and the sort, so the two cannot
 * disagree. The sorts first let the cache fetch the dates, then collect one key per photo, and
 * then sort positions by those keys.
 */
#include "timelines/TimelineOrders.h"

#include "timelines/VeskTimelineMediaCache.h"

#include <algorithm>
#include <numeric>

namespace timelines {

namespace {

// A capture date is never compared with an import time here. A photo taken in 2020 comes before an
// undated one imported in 2010, because having a date decides first.
bool personKeyPrecedes(const std::optional<QDateTime> &da, const QDateTime &createdA,
                       const std::optional<QDateTime> &db, const QDateTime &createdB)
{
    if (da && db) {
        // With equal import times as well, neither precedes the other, and the stable sort leaves
        // them in the order they came in.
        if (*da == *db)
            return createdA < createdB;
        return *da < *db;
    }
    if (da)
        return true;
    if (db)
        return false;
    return createdA < createdB;
}

// The id text settles equal times, so the result does not depend on the order of the input unless
// the same id occurs twice.
bool petKeyPrecedes(const QDateTime &ka, const QString &idA, const QDateTime &kb, const QString &idB)
{
    if (ka != kb)
        return ka < kb;
    return idA < idB;
}

QVector<VeskItem> itemsOf(const QVector<VeskTimelinePhoto> &photos)
{
    QVector<VeskItem> items;
    items.reserve(photos.size());
    for (const VeskTimelinePhoto &photo : photos)
        items.append(photo.item);
    return items;
}

// Sorts by positions so that each photo's date is looked up once.
template <typename T, typename Key, typename Less>
void stableSortByKeys(QVector<T> &values, const QVector<Key> &keys, Less less)
{
    // Keys and values must match position by position. Keys 30, 10, 20 turn the positions 0, 1, 2
    // into 1, 2, 0, and the values are then moved out in that order. Each position occurs once, so
    // no value is moved from twice.
    QVector<qsizetype> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return less(keys[a], keys[b]); });
    QVector<T> sorted;
    sorted.reserve(values.size());
    for (const qsizetype index : order)
        sorted.append(std::move(values[index]));
    values = std::move(sorted);
}

} // namespace

bool personPhotoPrecedes(VeskTimelineMediaCache &cache, const VeskTimelinePhoto &a, const VeskTimelinePhoto &b)
{
    return personKeyPrecedes(cache.captureDate(a.item), a.item.createdAt, cache.captureDate(b.item),
                             b.item.createdAt);
}

// The import time stands in for a missing date, so an undated memory imported in 2015 falls
// between photos taken in 2014 and 2016. The person order would put it after both.
bool petPhotoPrecedes(VeskTimelineMediaCache &cache, const VeskItem &a, const VeskItem &b)
{
    return petKeyPrecedes(cache.captureDate(a).value_or(a.createdAt), uuidText(a.id),
                          cache.captureDate(b).value_or(b.createdAt), uuidText(b.id));
}

void sortPersonPhotos(VeskTimelineMediaCache &cache, QVector<VeskTimelinePhoto> &photos)
{
    if (photos.size() < 2)
        return;
    // Must run before the keys are collected, as the loop below asks the cache for the dates one
    // by one.
    cache.prefetchCaptureDates(itemsOf(photos));
    struct PersonKey
    {
        std::optional<QDateTime> date;
        QDateTime createdAt;
    };
    QVector<PersonKey> keys;
    keys.reserve(photos.size());
    for (const VeskTimelinePhoto &photo : photos)
        keys.append({cache.captureDate(photo.item), photo.item.createdAt});
    stableSortByKeys(photos, keys, [](const PersonKey &a, const PersonKey &b) {
        return personKeyPrecedes(a.date, a.createdAt, b.date, b.createdAt);
    });
}

void sortPetPhotos(VeskTimelineMediaCache &cache, QVector<VeskItem> &items)
{
    if (items.size() < 2)
        return;
    // The list is still in its old order here, and the keys below are taken in that same order.
    cache.prefetchCaptureDates(items);
    struct PetKey
    {
        QDateTime time;
        QString idText;
    };
    QVector<PetKey> keys;
    keys.reserve(items.size());
    for (const VeskItem &item : items)
        keys.append({cache.captureDate(item).value_or(item.createdAt), uuidText(item.id)});
    stableSortByKeys(items, keys,
                     [](const PetKey &a, const PetKey &b) { return petKeyPrecedes(a.time, a.idText, b.time, b.idText); });
}

} // namespace timelines
