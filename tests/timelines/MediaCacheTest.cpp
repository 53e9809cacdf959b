/*
 * Checks how the timeline media cache dates photos and prepares previews. The date tests pass in
 * their own birth time reader, so they control that source and can count how often it is asked.
 * The preview tests work through callbacks and must wait for the answer before looking at the kept
 * image. Pictures are real JPEG files made for each case, with a date or rotation in their EXIF
 * data where needed.
 */
#include "TimelineTestSupport.h"
#include "timelines/VeskTimelineMediaCache.h"

#include <QImageReader>
#include <gtest/gtest.h>

namespace {

using timelinetest::jpegFile;
using timelinetest::tempPath;

// The import time of the photos here; birth times are judged by their distance from it.
const QDateTime kMediaImport(QDate(2024, 6, 1), QTime(12, 0, 0));

struct CaptureDateCase
{
    const char *label;
    const char *fileName;
    std::optional<QString> exifDate;
    QString searchableText;
    std::optional<QDateTime> expected;
    // Lets GoogleTest print a failing case by its label instead of as raw bytes.
    friend void PrintTo(const CaptureDateCase &c, std::ostream *os) { *os << c.label; }
};

class MediaCaptureDates : public ::testing::TestWithParam<CaptureDateCase>
{
};

TEST_P(MediaCaptureDates, FollowTheRulesInOrder)
{
    const CaptureDateCase &row = GetParam();
    // Birth times right at the import: never a date of their own.
    VeskTimelineMediaCache cache([](const QString &) { return std::optional<QDateTime>(kMediaImport); });
    // The file name is part of the test, as a stamp in it can supply the date.
    const QString path = jpegFile(QString::fromLatin1(row.fileName), QSize(8, 8), row.exifDate);
    VeskItem item = timelinetest::photoItem(path, kMediaImport);
    item.searchableText = row.searchableText;
    EXPECT_EQ(cache.captureDate(item), row.expected) << row.label;
}

// The rows rank the sources: EXIF beats the file name, and searchable text beats it too (2020 over
// 2022). An EXIF date of zeros, or a stamp with month 13, counts as absent. Tests are named by
// index because the labels hold spaces, which GoogleTest does not allow in names.
INSTANTIATE_TEST_SUITE_P(
    Table, MediaCaptureDates,
    ::testing::Values(
        CaptureDateCase{"exif", "Vesk-Photo-2001-01-01-010101.jpg", QStringLiteral("2019:07:14 16:05:09"), {},
                        QDateTime(QDate(2019, 7, 14), QTime(16, 5, 9))},
        CaptureDateCase{"zero exif falls through", "Vesk-Photo-2021-03-04-050607.jpg",
                        QStringLiteral("0000:00:00 00:00:00"), {}, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))},
        CaptureDateCase{"lower-case stamp", "vesk-photo-2021-03-04-050607.jpg", std::nullopt, {},
                        QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))},
        CaptureDateCase{"impossible stamp", "Vesk-Photo-2021-13-40-250000.jpg", std::nullopt, {}, std::nullopt},
        CaptureDateCase{"searchable text first", "Vesk-Photo-2022-02-02-020202.jpg", std::nullopt,
                        QStringLiteral("scan Vesk-Note-2020-01-01-000000"), QDateTime(QDate(2020, 1, 1), QTime(0, 0))},
        CaptureDateCase{"nothing", "plain.jpg", std::nullopt, QStringLiteral("holiday"), std::nullopt}),
    [](const ::testing::TestParamInfo<CaptureDateCase> &info) { return std::to_string(info.index); });

TEST(MediaCaptureDate, BirthTimeCountsOnlyWhenStrictlyMoreThanFiveMinutesBeforeImport)
{
    for (const auto &[seconds, dated] : {std::pair{301, true}, std::pair{300, false}, std::pair{-10, false}}) {
        // A negative count puts the birth after the import: −10 means ten seconds later, which
        // gives no date. Exactly 300 seconds before is still too close.
        const QDateTime birth = kMediaImport.addSecs(-seconds);
        VeskTimelineMediaCache cache([birth](const QString &) { return std::optional<QDateTime>(birth); });
        const VeskItem item =
            timelinetest::photoItem(jpegFile(QStringLiteral("plain-%1.jpg").arg(seconds)), kMediaImport);
        EXPECT_EQ(cache.captureDate(item), dated ? std::optional<QDateTime>(birth) : std::nullopt) << seconds;
    }
}

TEST(MediaCaptureDate, AMissIsRememberedAndNeverReadAgain)
{
    int reads = 0;
    std::optional<QDateTime> birth;
    // Captures by reference, so the date set further down would show up if the cache asked a
    // second time.
    VeskTimelineMediaCache cache([&](const QString &) {
        ++reads;
        return birth;
    });
    const VeskItem item = timelinetest::photoItem(jpegFile(QStringLiteral("miss.jpg")), kMediaImport);
    EXPECT_FALSE(cache.captureDate(item));
    EXPECT_TRUE(cache.hasCaptureDateEntry(*item.filePath));
    birth = kMediaImport.addYears(-3);
    EXPECT_FALSE(cache.captureDate(item));
    EXPECT_EQ(reads, 1);
}

TEST(MediaCaptureDate, NoStoredFileGivesNoDateAndKeepsNoEntry)
{
    VeskTimelineMediaCache cache;
    VeskItem item = timelinetest::photoItem(std::nullopt, kMediaImport);
    // A stamp that would give a date for a stored file, to show that without a path even the text
    // is not used.
    item.searchableText = QStringLiteral("Vesk-Photo-2021-03-04-050607");
    EXPECT_FALSE(cache.captureDate(item));
    EXPECT_FALSE(cache.hasCaptureDateEntry(QString()));
}

TEST(MediaCaptureDate, PrefetchFillsEveryMissingPathOnce)
{
    // Atomic, so the count holds even if the reader is called from several threads at once.
    std::atomic<int> reads = 0;
    VeskTimelineMediaCache cache([&](const QString &) {
        ++reads;
        return std::optional<QDateTime>();
    });
    QVector<VeskItem> items;
    for (int i = 0; i < 6; ++i)
        items.append(timelinetest::photoItem(jpegFile(QStringLiteral("pre-%1.jpg").arg(i)), kMediaImport));
    // Repeats the first path: seven items, but only six files to read.
    items.append(items.first());
    cache.prefetchCaptureDates(items);
    for (const VeskItem &item : items)
        EXPECT_TRUE(cache.hasCaptureDateEntry(*item.filePath));
    EXPECT_EQ(reads.load(), 6);
}

TEST(MediaPreview, SidewaysPhotoComesUprightAndAtMost900Pixels)
{
    // Stored 1800 × 1200 with "rotate 90°": upright it stands 1200 × 1800.
    const QString path = jpegFile(QStringLiteral("sideways.jpg"), QSize(1800, 1200), std::nullopt, 6);
    VeskTimelineMediaCache cache;
    bool answered = false;
    cache.preview(path, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    const std::optional<QImage> preview = cache.cachedPreview(path);
    ASSERT_TRUE(preview);
    // The longer side shrinks from 1800 to 900, and the same half takes 1200 to 600. An unrotated
    // result would be 900 × 600.
    EXPECT_EQ(preview->size(), QSize(600, 900));
}

TEST(MediaPreview, AKeptPreviewIsNotPreparedAgainAndAnUnreadableFileNeverAnswers)
{
    VeskTimelineMediaCache cache;
    const QString path = jpegFile(QStringLiteral("small.jpg"), QSize(40, 20));
    int answers = 0;
    cache.preview(path, [&] { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    // A picture below the limit keeps its size and is not enlarged.
    EXPECT_EQ(cache.cachedPreview(path)->size(), QSize(40, 20));
    // The preview is already kept, so this callback must not run; if it did, the count would reach
    // 2.
    cache.preview(path, [&] { ++answers; });
    const QString broken = tempPath(QStringLiteral("broken.jpg"));
    writeTestFile(broken, "not a picture");
    cache.preview(broken, [&] { ++answers; });
    // First the work must finish, then its queued events must be delivered. Without both, the
    // count could still be 1 only because an answer was on its way.
    cache.waitForPreviews();
    settleEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(cache.cachedPreview(broken));
}

} // namespace
