/*
 * Checks the two photo orders of the timelines, for people and for pets. Memories get their
 * capture date from a stamp in the file name, and the birth time reader is silenced so that the
 * test files' own times cannot date them. Each order is tested through its sort and through its
 * comparison, which have to agree. The lists are built out of order, so an untouched list would
 * fail.
 */
#include "TimelineTestSupport.h"
#include "timelines/TimelineOrders.h"
#include "timelines/VeskTimelineMediaCache.h"

#include <gtest/gtest.h>

namespace {

const QDateTime kOrderBase(QDate(2024, 1, 1), QTime(9, 0));

// A memory whose capture date comes from its file name (or none without one).
VeskItem orderItem(const QString &title, const std::optional<QString> &stamp, const QDateTime &createdAt,
                   const QUuid &id = QUuid::createUuid())
{
    std::optional<QString> path;
    // The title in the name keeps the paths apart when two memories share a stamp.
    if (stamp)
        path = timelinetest::jpegFile(QStringLiteral("Vesk-Photo-%1-%2.jpg").arg(*stamp, title));
    return timelinetest::photoItem(path, createdAt, title, id);
}

QStringList personTitles(const QVector<VeskTimelinePhoto> &photos)
{
    QStringList titles;
    for (const VeskTimelinePhoto &photo : photos)
        titles.append(photo.item.title);
    return titles;
}

QStringList petTitles(const QVector<VeskItem> &items)
{
    QStringList titles;
    for (const VeskItem &item : items)
        titles.append(item.title);
    return titles;
}

// Stands for a file system that knows no birth times, leaving a plain file name undated.
VeskTimelineMediaCache::BirthTime noBirthTimes()
{
    return [](const QString &) { return std::optional<QDateTime>(); };
}

TEST(PersonOrder, EmptyAndSingleListsLookNothingUp)
{
    int lookups = 0;
    VeskTimelineMediaCache cache([&](const QString &) {
        ++lookups;
        return std::optional<QDateTime>();
    });
    QVector<VeskTimelinePhoto> none;
    timelines::sortPersonPhotos(cache, none);
    QVector<VeskTimelinePhoto> one{{orderItem("a", std::nullopt, kOrderBase), {}}};
    // A real file, so that a needless lookup would reach the reader and leave an entry behind.
    one.first().item.filePath = timelinetest::jpegFile(QStringLiteral("single.jpg"));
    timelines::sortPersonPhotos(cache, one);
    EXPECT_EQ(lookups, 0);
    EXPECT_FALSE(cache.hasCaptureDateEntry(*one.first().item.filePath));
}

TEST(PersonOrder, DatedFirstThenUndatedByImportWithStableTies)
{
    VeskTimelineMediaCache cache(noBirthTimes());
    // The import times run against the expected result: the 2019 photo was imported last of all,
    // and the one without a file ten years before the base.
    QVector<VeskTimelinePhoto> photos{
        {orderItem("undated-late", std::nullopt, kOrderBase.addDays(5)), {}},
        {orderItem("no-file-earliest", std::nullopt, kOrderBase.addYears(-10)), {}},
        {orderItem("2020-imported-later", "2020-05-05-101010", kOrderBase.addDays(2)), {}},
        {orderItem("2020-imported-earlier", "2020-05-05-101010", kOrderBase.addDays(1)), {}},
        {orderItem("2019", "2019-01-01-000000", kOrderBase.addDays(9)), {}},
        {orderItem("same-a", "2018-01-01-000000", kOrderBase), {}},
        {orderItem("same-b", "2018-01-01-000000", kOrderBase), {}},
    };
    // Has a file but no date in it, so it is undated by a failed lookup rather than by a missing
    // path.
    photos[0].item.filePath = timelinetest::jpegFile(QStringLiteral("undated.jpg"));
    timelines::sortPersonPhotos(cache, photos);
    // Capture date decides first, then import time for the two 2020 photos. Undated ones follow by
    // import, so even an import in 2014 stands behind every dated photo.
    const QStringList expected{"same-a",        "same-b", "2019", "2020-imported-earlier", "2020-imported-later",
                               "no-file-earliest", "undated-late"};
    EXPECT_EQ(personTitles(photos), expected);
    // Sorting again changes nothing, and the comparison agrees with the sort.
    timelines::sortPersonPhotos(cache, photos);
    EXPECT_EQ(personTitles(photos), expected);
    // No photo may come before its left neighbour.
    for (qsizetype i = 0; i + 1 < photos.size(); ++i)
        EXPECT_FALSE(timelines::personPhotoPrecedes(cache, photos[i + 1], photos[i])) << i;
    // Same capture date and same import: neither comes first, so only a stable sort keeps same-a
    // ahead of same-b.
    EXPECT_FALSE(timelines::personPhotoPrecedes(cache, photos[0], photos[1]));
    EXPECT_FALSE(timelines::personPhotoPrecedes(cache, photos[1], photos[0]));
}

TEST(PetOrder, UndatedStandsAtItsImportAndTiesFollowIdText)
{
    VeskTimelineMediaCache cache(noBirthTimes());
    // Equals the stamp of tie-A, so an import time here meets a capture date there at the same
    // second.
    const QDateTime tie(QDate(2023, 3, 3), QTime(3, 3, 3));
    QVector<VeskItem> items{
        orderItem("2022", "2022-06-01-120000", kOrderBase),
        orderItem("undated-2021", std::nullopt, QDateTime(QDate(2021, 1, 1), QTime(0, 0))),
        orderItem("tie-A", "2023-03-03-030303", kOrderBase, QUuid("{A0000000-0000-0000-0000-000000000000}")),
        orderItem("tie-0", std::nullopt, tie, QUuid("{0FFFFFFF-0000-0000-0000-000000000000}")),
        orderItem("2020", "2020-06-01-120000", kOrderBase),
    };
    timelines::sortPetPhotos(cache, items);
    // Unlike the order for people, undated-2021 takes its place between 2020 and 2022. The tie
    // goes to the id starting with 0, although tie-A was listed first.
    const QStringList expected{"2020", "undated-2021", "2022", "tie-0", "tie-A"};
    EXPECT_EQ(petTitles(items), expected);
    EXPECT_TRUE(timelines::petPhotoPrecedes(cache, items[3], items[4]));
    // A strict order must not put an item before itself, or sorting with it would be undefined.
    EXPECT_FALSE(timelines::petPhotoPrecedes(cache, items[4], items[4]));
    timelines::sortPetPhotos(cache, items);
    EXPECT_EQ(petTitles(items), expected);
}

} // namespace
