/*
 * Exercises the thumbnail cache through its three places: memory, the PNG file in the library's
 * Thumbnails folder, and the source picture. Each test starts with reset folders and asks through
 * futures that answerOf waits for. Source files are often overwritten under the same path with
 * another size, so the size of an answer shows where it came from. A second cache over the same
 * library plays a new run, with empty memory but the files still there. The later tests cover
 * pre-warming a list, removal, and the memory budget.
 */
#include "ImageTestSupport.h"

#include "images/ThumbnailCache.h"

#include <gtest/gtest.h>

namespace {

using imagetests::answerOf;
using imagetests::pictureMemory;
using imagetests::savePicture;

class ThumbnailCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }

    QString library() const { return TestEnvironment::dataHome() + QStringLiteral("/Vesk"); }
    // Builds the path from the id by hand instead of asking the cache, so a change in the cache's
    // naming shows up as a missing file.
    QString fileOf(const VeskItem &item) const
    {
        return library() + QStringLiteral("/Thumbnails/") + uuidText(item.id) + QStringLiteral(".png");
    }
    // Without a side it asks for cardSide, and the sizes expected below rest on that being 520.
    std::optional<QImage> thumbnailOf(const VeskItem &item, double side = ThumbnailCache::cardSide)
    {
        return answerOf(cache.thumbnail(item, side));
    }

    // Constructed before SetUp resets the folders, so it is in place before any test file is
    // written.
    ThumbnailCache cache{TestEnvironment::dataHome() + QStringLiteral("/Vesk")};
};

struct SizeCase
{
    QSize source;
    QSize thumbnail;
};

TEST_F(ThumbnailCacheTest, SourcesAreFittedInto520AndNeverEnlarged)
{
    // The longer side is brought down to 520: 4000 × 3000 times 0.13 gives 520 × 390. For 10000 ×
    // 5 the height would be 0.26, so it is held at one pixel; for 10000 × 20 it is 1.04 and rounds
    // to one. Sources that fit keep their size.
    const SizeCase cases[] = {{{4000, 3000}, {520, 390}},
                              {{300, 200}, {300, 200}},
                              {{10000, 5}, {520, 1}},
                              {{10000, 20}, {520, 1}},
                              {{3000, 4000}, {390, 520}},
                              {{520, 520}, {520, 520}}};
    for (const SizeCase &c : cases) {
        const VeskItem item = pictureMemory(savePicture(QStringLiteral("%1x%2.jpg").arg(c.source.width()).arg(c.source.height()), c.source));
        const auto thumbnail = thumbnailOf(item);
        // Stops the test on an empty answer, since the next line dereferences it.
        ASSERT_TRUE(thumbnail) << c.source.width() << "x" << c.source.height();
        EXPECT_EQ(thumbnail->size(), c.thumbnail) << c.source.width() << "x" << c.source.height();
        // The file holds the same picture, named after the id.
        EXPECT_EQ(QImage(fileOf(item)).size(), c.thumbnail);
    }
}

TEST_F(ThumbnailCacheTest, ScaledImageKeepsThePictureAndRefusesAnEmptyOne)
{
    QImage source(400, 200, QImage::Format_RGB32);
    source.fill(Qt::white);
    // The temporary painter is destroyed at the end of the statement, so it no longer holds the
    // image when scaling begins.
    QPainter(&source).fillRect(QRect(0, 0, 200, 200), QColor(200, 0, 0));
    const auto scaled = ThumbnailCache::scaledImage(source, 100);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(100, 50));
    // The red half, columns 0 to 199, lands on columns 0 to 49 after scaling by a quarter. Columns
    // 10 and 90 lie well away from the border at 50, where smoothing may mix the colours.
    EXPECT_EQ(QColor(scaled->pixel(10, 25)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(scaled->pixel(90, 25)), QColor(Qt::white));
    EXPECT_FALSE(ThumbnailCache::scaledImage(QImage(), 520));
    const auto png = ThumbnailCache::pngData(*scaled);
    ASSERT_TRUE(png);
    // The signature's first byte is 0x89. The escape ends there because P is not a hexadecimal
    // digit.
    EXPECT_TRUE(png->startsWith("\x89PNG"));
}

TEST_F(ThumbnailCacheTest, AKeptThumbnailAnswersEverySizeAndIsNeverRefreshed)
{
    const QString path = savePicture(QStringLiteral("kept.jpg"), QSize(2000, 1000));
    const VeskItem item = pictureMemory(path);
    // The first request fixes what is kept: 2000 × 1000 times 0.26 is 520 × 260.
    ASSERT_EQ(thumbnailOf(item)->size(), QSize(520, 260));
    // Memory answers the larger request with the first thumbnail.
    EXPECT_EQ(thumbnailOf(item, 1400)->size(), QSize(520, 260));

    // A new run reads the valid file and never compares it with a changed source.
    const QByteArray stored = readTestFile(fileOf(item));
    // Overwrites the source under the same path. Rendering it anew could not give the 2 : 1 shape
    // expected below.
    savePicture(QStringLiteral("kept.jpg"), QSize(600, 600));
    ThumbnailCache restarted(library());
    EXPECT_EQ(answerOf(restarted.thumbnail(item, 1400))->size(), QSize(520, 260));
    // Comparing the bytes also catches a file that was rewritten with a picture of the same size.
    EXPECT_EQ(readTestFile(fileOf(item)), stored);
}

TEST_F(ThumbnailCacheTest, AGarbageFileIsRenderedAgainAndReplaced)
{
    const VeskItem item = pictureMemory(savePicture(QStringLiteral("source.png"), QSize(800, 400)));
    // The bad file is in place before the first request, so memory is empty and the cache has to
    // meet it on disk.
    writeTestFile(fileOf(item), "not a picture");
    const auto thumbnail = thumbnailOf(item);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(520, 260));
    EXPECT_EQ(QImage(fileOf(item)).size(), QSize(520, 260));
}

TEST_F(ThumbnailCacheTest, MemoriesWithoutAPictureGetNoneAndNothingIsWritten)
{
    const QString text = writeTempFile(QStringLiteral("notes.txt"), "plain words");
    // Three ways to have no picture: no path at all, a file that is not an image, and a path where
    // nothing exists.
    const std::optional<QString> sources[] = {std::nullopt, text, TestEnvironment::tempDir() + QStringLiteral("/gone.png")};
    for (const auto &source : sources) {
        const VeskItem item = pictureMemory(source, VeskKind::text);
        EXPECT_FALSE(thumbnailOf(item)) << source.value_or(QStringLiteral("no path")).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(library() + QStringLiteral("/Thumbnails")));
}

TEST_F(ThumbnailCacheTest, AFailedWriteIsLoggedOnceAndStillAnswers)
{
    // A file where the library folder should be: neither folder can be made.
    writeTestFile(library(), "in the way");
    LogCapture log;
    const VeskItem item = pictureMemory(savePicture(QStringLiteral("source.png"), QSize(1040, 520)));
    const auto thumbnail = thumbnailOf(item);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(520, 260));
    // Exactly one line, and the check must stop the test here because first() needs a non-empty
    // list.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Vesk thumbnail cache write error: ")));
    // Longer than the bare prefix, so the line also has to carry a reason.
    EXPECT_GT(log.lines().first().size(), QStringLiteral("Vesk thumbnail cache write error: ").size());
    // Kept in memory: no second attempt, no second line.
    EXPECT_TRUE(thumbnailOf(item));
    // Had the second request tried to write again, the blocked folder would have added another
    // line.
    EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(ThumbnailCacheTest, HeicSourcesAreDecoded)
{
    const QString png = savePicture(QStringLiteral("heic-source.png"), QSize(1200, 800));
    const QString heic = TestEnvironment::tempDir() + QStringLiteral("/photo.heic");
    // Needs the heif-enc tool on the path. QProcess::execute returns a negative value when a
    // program cannot be started, so a missing tool fails here and not at the decoding.
    ASSERT_EQ(QProcess::execute(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("60"), png,
                                                             QStringLiteral("-o"), heic}),
              0);
    const auto thumbnail = thumbnailOf(pictureMemory(heic));
    ASSERT_TRUE(thumbnail);
    // 1200 × 800 scaled to a width of 520 has a height of 346.67, rounded to 347.
    EXPECT_EQ(thumbnail->size(), QSize(520, 347));
}

TEST_F(ThumbnailCacheTest, PrewarmMakesThumbnailsForPicturesOnly)
{
    const VeskItem photo = pictureMemory(savePicture(QStringLiteral("a.png"), QSize(100, 80)));
    // The name's extension is in upper case, so recognising pictures by name must ignore case.
    const VeskItem upperCaseFile =
        pictureMemory(savePicture(QStringLiteral("B.JPG"), QSize(90, 60), "JPG"), VeskKind::file);
    const VeskItem pdf = pictureMemory(savePicture(QStringLiteral("c.pdf"), QSize(90, 60), "PNG"), VeskKind::file);
    const VeskItem noPath = pictureMemory(std::nullopt);
    // Placed last, behind two entries that are skipped, to show that a skipped one does not end
    // the run.
    const VeskItem after = pictureMemory(savePicture(QStringLiteral("d.webp"), QSize(70, 50)), VeskKind::file);

    // This overload takes a list and its future carries no value, so answerOf just waits.
    answerOf(cache.thumbnail(QVector<VeskItem>{photo, upperCaseFile, pdf, noPath, after}));

    EXPECT_TRUE(QFileInfo::exists(fileOf(photo)));
    EXPECT_TRUE(QFileInfo::exists(fileOf(upperCaseFile)));
    EXPECT_FALSE(QFileInfo::exists(fileOf(pdf))); // a picture inside, but not by its name
    EXPECT_FALSE(QFileInfo::exists(fileOf(noPath)));
    EXPECT_TRUE(QFileInfo::exists(fileOf(after)));
}

TEST_F(ThumbnailCacheTest, RemovalForgetsMemoryAndFileAndAMissingOneIsNoError)
{
    const QString path = savePicture(QStringLiteral("r.png"), QSize(300, 300));
    const VeskItem item = pictureMemory(path);
    ASSERT_TRUE(thumbnailOf(item));
    ASSERT_TRUE(QFileInfo::exists(fileOf(item)));

    answerOf(cache.removeThumbnail(item));
    EXPECT_FALSE(QFileInfo::exists(fileOf(item)));
    // This memory never had a thumbnail or a path, and removing it must still finish.
    answerOf(cache.removeThumbnail(pictureMemory(std::nullopt)));

    // Nothing kept: a later request renders from the source again.
    savePicture(QStringLiteral("r.png"), QSize(100, 50));
    const auto again = thumbnailOf(item);
    ASSERT_TRUE(again);
    // The new source's size. A thumbnail left in memory or on disk would still answer 300 × 300.
    EXPECT_EQ(again->size(), QSize(100, 50));
}

TEST_F(ThumbnailCacheTest, WorkQueuedBeforeARemovalNeverWritesTheFileAgain)
{
    QVector<VeskItem> items;
    for (int i = 0; i < 6; ++i)
        items << pictureMemory(savePicture(QStringLiteral("p%1.png").arg(i), QSize(900, 600)));
    // The pre-warm holds its own copy of the list and reaches the last memory only after the removal.
    const QFuture<void> prewarm = cache.thumbnail(items);
    // Asked for while the pre-warm may still be working through the list. The last memory is
    // chosen because it is reached last.
    const QFuture<void> removal = cache.removeThumbnail(items.last());
    // The removal is awaited first and the pre-warm afterwards, so the file checks run when
    // nothing queued here can still write.
    answerOf(removal);
    answerOf(prewarm);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(QFileInfo::exists(fileOf(items[i]))) << i;
    // The pre-warm has finished by now, so a file here would mean that it ignored the removal.
    EXPECT_FALSE(QFileInfo::exists(fileOf(items.last())));
    // A request after the removal still answers, without keeping anything.
    EXPECT_TRUE(thumbnailOf(items.last()));
    EXPECT_FALSE(QFileInfo::exists(fileOf(items.last())));
}

TEST_F(ThumbnailCacheTest, MemoryStaysWithinItsByteBudget)
{
    // Four bytes a pixel: 811,200 bytes for one 520 × 390 thumbnail.
    const qsizetype oneThumbnail = 520 * 390 * 4;
    // Room for three thumbnails and a little over, 2,437,696 bytes. A fourth does not fit, while
    // the eight made below would need 6,489,600.
    ThumbnailCache small(library(), 3 * oneThumbnail + 4096);
    QVector<VeskItem> items;
    for (int i = 0; i < 8; ++i)
        items << pictureMemory(savePicture(QStringLiteral("b%1.jpg").arg(i), QSize(1040, 780)));
    answerOf(small.thumbnail(items));
    EXPECT_LE(small.memoryBytes(), small.memoryBudget());
    // The lower bound keeps the test from passing with a cache that holds nothing in memory.
    EXPECT_GE(small.memoryBytes(), 3 * oneThumbnail);
    // Evicted thumbnails come back from their files.
    for (const VeskItem &item : items)
        EXPECT_EQ(answerOf(small.thumbnail(item, 520))->size(), QSize(520, 390));
}

TEST_F(ThumbnailCacheTest, FileNamesComeFromTheParsedId)
{
    const QUuid id = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    EXPECT_EQ(ThumbnailCache::fileName(id), QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.png"));
    EXPECT_EQ(cache.directoryURL().toLocalFile(), library() + QStringLiteral("/Thumbnails/"));
}

} // namespace
