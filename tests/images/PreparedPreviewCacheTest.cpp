/*
 * Runs the prepared preview cache against real files in the test folders and checks the answered
 * image together with what lies on disk. Requests return futures, and answerOf keeps the events
 * running until one finishes. The fixture holds a thumbnail cache and a preview cache over the
 * same library folder, so a preview that has no source picture can fall back to a stored
 * thumbnail. Tests that need an empty memory build a second cache over the same folders, since the
 * fixture's own cache would answer from what it already holds.
 */
#include "ImageTestSupport.h"

#include "images/PreparedPreviewCache.h"
#include "images/ThumbnailCache.h"

#include <gtest/gtest.h>

namespace {

using imagetests::answerOf;
using imagetests::pictureMemory;
using imagetests::savePicture;

class PreparedPreviewCacheTest : public ::testing::Test
{
protected:
    // googletest constructs the fixture before it calls SetUp, so both caches below already exist
    // when the folders are reset.
    void SetUp() override { TestEnvironment::resetFolders(); }

    QString library() const { return TestEnvironment::dataHome() + QStringLiteral("/Vesk"); }
    // The closing slash matters: file names are appended to this directly, and the failed write
    // test chops it off to get the folder's own name.
    QString folder() const { return library() + QStringLiteral("/PreparedPreviews/"); }
    QString previewFileOf(const VeskItem &item) const { return folder() + PreparedPreviewCache::fileName(item.id); }
    std::optional<QImage> previewOf(const VeskItem &item) { return answerOf(previews.image(item)); }

    // Must stay above previews: members are constructed in the order they are declared, and
    // previews is given this object.
    ThumbnailCache thumbnails{TestEnvironment::dataHome() + QStringLiteral("/Vesk")};
    // Takes the data home itself, while the thumbnail cache takes the Vesk folder inside it.
    PreparedPreviewCache previews{thumbnails, TestEnvironment::dataHome()};
};

TEST_F(PreparedPreviewCacheTest, KeysAndNamesCarryTheVersion)
{
    // The id is parsed from lower case, yet both names below spell it in upper case. The memory
    // key starts with 3-, the file name with v3-.
    const QUuid id = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    EXPECT_EQ(PreparedPreviewCache::memoryKey(id), QStringLiteral("3-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    EXPECT_EQ(PreparedPreviewCache::fileName(id), QStringLiteral("v3-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.png"));
    EXPECT_EQ(previews.cacheDirectory(QStringLiteral("Vesk")).toLocalFile(), folder());
}

TEST_F(PreparedPreviewCacheTest, PreviewsAreFittedInto1800AndAlwaysWritten)
{
    // 6000 × 4000 shrinks by 0.3 to 1800 × 1200 and 900 × 3600 by 0.5 to 450 × 1800, so the longer
    // side decides. 1200 × 900 already fits and keeps its size, but still gets a file.
    const struct
    {
        QSize source;
        QSize preview;
    } cases[] = {{{6000, 4000}, {1800, 1200}}, {{1200, 900}, {1200, 900}}, {{900, 3600}, {450, 1800}}};
    for (const auto &c : cases) {
        const VeskItem item = pictureMemory(
            savePicture(QStringLiteral("%1x%2.jpg").arg(c.source.width()).arg(c.source.height()), c.source));
        const auto preview = previewOf(item);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->size(), c.preview);
        // Read straight after the answer, so the file has to be complete before the future
        // finishes.
        EXPECT_EQ(QImage(previewFileOf(item)).size(), c.preview);
    }
}

TEST_F(PreparedPreviewCacheTest, OnlyTheCurrentVersionsFileIsRead)
{
    const VeskItem item = pictureMemory(savePicture(QStringLiteral("s.png"), QSize(400, 200)));
    // A picture under the memory key's name, without the leading v, is not the preview.
    QImage decoy(50, 50, QImage::Format_RGB32);
    // Its 50 × 50 size is what tells the decoy from the 400 × 200 source in the checks below.
    decoy.fill(Qt::green);
    QDir().mkpath(folder());
    ASSERT_TRUE(decoy.save(folder() + PreparedPreviewCache::memoryKey(item.id) + QStringLiteral(".png")));
    EXPECT_EQ(previewOf(item)->size(), QSize(400, 200));

    // A valid stored file wins over the source, in a new run as well.
    PreparedPreviewCache restarted(thumbnails, TestEnvironment::dataHome());
    // The fixture's cache already holds this preview in memory, so a fresh one is needed to make
    // the stored file count.
    ASSERT_TRUE(decoy.save(previewFileOf(item)));
    EXPECT_EQ(answerOf(restarted.image(item))->size(), QSize(50, 50));
    // A garbage one is prepared again and replaced.
    PreparedPreviewCache third(thumbnails, TestEnvironment::dataHome());
    // By now restarted remembers the 50 × 50 picture, which is why a third cache meets the
    // garbage.
    writeTestFile(previewFileOf(item), "garbage");
    EXPECT_EQ(answerOf(third.image(item))->size(), QSize(400, 200));
    EXPECT_EQ(QImage(previewFileOf(item)).size(), QSize(400, 200));
}

TEST_F(PreparedPreviewCacheTest, WithoutAPictureTheThumbnailAnswersAndNothingIsWritten)
{
    // No path and no thumbnail: none.
    EXPECT_FALSE(previewOf(pictureMemory(std::nullopt)));
    // No path, but a thumbnail kept from before: that thumbnail, whatever its size.
    const VeskItem item = pictureMemory(std::nullopt);
    QImage thumbnail(120, 90, QImage::Format_RGB32);
    thumbnail.fill(Qt::blue);
    QDir().mkpath(library() + QStringLiteral("/Thumbnails"));
    ASSERT_TRUE(thumbnail.save(library() + QStringLiteral("/Thumbnails/") + ThumbnailCache::fileName(item.id)));
    const auto answer = previewOf(item);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), QSize(120, 90));
    // Not even the folder may appear: a thumbnail passed on as the answer is not stored as a
    // preview.
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(PreparedPreviewCacheTest, AFailedWriteIsLoggedAndStillAnswers)
{
    // A plain file takes the folder's name, without its closing slash, so the folder cannot be
    // created and the write must fail.
    writeTestFile(folder().chopped(1), "in the way");
    LogCapture log;
    const auto preview = previewOf(pictureMemory(savePicture(QStringLiteral("w.png"), QSize(3600, 1800))));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(1800, 900));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Vesk prepared-preview write error: ")));
}

TEST_F(PreparedPreviewCacheTest, RemovalTakesEveryVersionOfTheMemoryAndNothingElse)
{
    const VeskItem item = pictureMemory(savePicture(QStringLiteral("r.png"), QSize(500, 500)));
    const VeskItem other = pictureMemory(savePicture(QStringLiteral("o.png"), QSize(500, 500)));
    ASSERT_TRUE(previewOf(item));
    ASSERT_TRUE(previewOf(other));
    const QString id = uuidText(item.id);
    // Both v2 and v12 count as versions, the second with two digits. The vx name and the bare id
    // have no number after the v and must survive.
    for (const QString &name : {QStringLiteral("v2-") + id + QStringLiteral(".png"),
                                QStringLiteral("v12-") + id + QStringLiteral(".png"),
                                QStringLiteral("vx-") + id + QStringLiteral(".png"), id + QStringLiteral(".png")})
        writeTestFile(folder() + name, "kept?");

    answerOf(previews.removePreparedPreview(item));

    QStringList left = QDir(folder()).entryList(QDir::Files);
    left.sort();
    QStringList expected{PreparedPreviewCache::fileName(other.id), QStringLiteral("vx-") + id + QStringLiteral(".png"),
                         id + QStringLiteral(".png")};
    // Ids are random, so both lists are sorted before they are compared.
    expected.sort();
    EXPECT_EQ(left, expected);
    // The memory entry went too: the source's new picture is prepared.
    savePicture(QStringLiteral("r.png"), QSize(300, 100));
    EXPECT_EQ(previewOf(item)->size(), QSize(300, 100));
    // After a removal the memory still gets an answer, but its preview file does not come back.
    EXPECT_FALSE(QFileInfo::exists(previewFileOf(item)));
}

} // namespace
