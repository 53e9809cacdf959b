/*
 * Checks how the thumbnail loader turns a file path into a picture, both through its future and by
 * calling the static generator directly. The loader keeps the first successful picture of a path
 * and hands it out for later sizes, while a failure yields an icon and is not kept. A generator
 * passed to the constructor replaces the default one, which lets a test count calls. The generator
 * tests read single pixels to see what was drawn for a PDF and for a text file.
 */
#include "ImageTestSupport.h"

#include "images/ThumbnailLoader.h"

#include <QMutex>
#include <QPdfWriter>
#include <gtest/gtest.h>

namespace {

using imagetests::answerOf;
using imagetests::savePicture;

class ThumbnailLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
};

TEST_F(ThumbnailLoaderTest, TheFirstPictureOfAPathServesEverySize)
{
    const QString path = savePicture(QStringLiteral("wide.png"), QSize(2000, 500));
    ThumbnailLoader loader;
    const QImage first = answerOf(loader.thumbnail(path, QSizeF(220, 88)));
    const QImage second = answerOf(loader.thumbnail(path, QSizeF(800, 800)));
    // Copies of a QImage share their cache key, so equal keys mean the same picture was handed out
    // and not a second rendering.
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    const double scale = ThumbnailLoader::screenScale();
    EXPECT_DOUBLE_EQ(first.devicePixelRatio(), scale);
    // Fitted into 220 × 88 points at the screen's scale, proportions kept.
    EXPECT_LE(first.deviceIndependentSize().width(), 220.5);
    // The half point leaves room for rounding to whole pixels. The width decides here: at 220
    // points wide, a 4 : 1 picture is 55 high.
    EXPECT_LE(first.deviceIndependentSize().height(), 88.5);
    EXPECT_NEAR(double(first.width()) / first.height(), 4.0, 0.05);
}

TEST_F(ThumbnailLoaderTest, AFailedFileGetsItsIconAndIsAskedForAgainEachTime)
{
    int asked = 0;
    // Guards the counter, so the generator may be called from another thread.
    QMutex mutex;
    // Declared after the counter and the mutex it captures by reference, so it is destroyed before
    // them.
    ThumbnailLoader loader([&](const QString &, const QSize &) -> std::optional<QImage> {
        const QMutexLocker lock(&mutex);
        ++asked;
        return std::nullopt;
    });
    const QString path = writeTempFile(QStringLiteral("script.sh"), "#!/bin/sh\ntouch ran\n");
    const QImage first = answerOf(loader.thumbnail(path, QSizeF(220, 88)));
    const QImage second = answerOf(loader.thumbnail(path, QSizeF(220, 88)));
    EXPECT_FALSE(first.isNull());
    EXPECT_FALSE(second.isNull());
    // Read without the lock: both futures have finished, so no call is still running. Two calls
    // show that the failure was not remembered.
    EXPECT_EQ(asked, 2);
}

TEST_F(ThumbnailLoaderTest, FilesAreReadNeverRun)
{
    // An executable script: the default generator shows its text, and it never runs.
    const QString script = writeTempFile(QStringLiteral("run-me.sh"),
                                         "#!/bin/sh\ntouch \"$(dirname \"$0\")/it-ran\"\n");
    // With the owner's execute bit set the script really could run, and it would leave it-ran in
    // its own folder as proof.
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    ThumbnailLoader loader;
    EXPECT_FALSE(answerOf(loader.thumbnail(script, QSizeF(220, 88))).isNull());
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::tempDir() + QStringLiteral("/it-ran")));
    EXPECT_TRUE(ThumbnailLoader::generateFileThumbnail(script, QSize(440, 176)));
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::tempDir() + QStringLiteral("/it-ran")));
    // A folder is no file to draw, so the generator answers none.
    EXPECT_FALSE(ThumbnailLoader::generateFileThumbnail(TestEnvironment::tempDir(), QSize(440, 176)));
}

TEST_F(ThumbnailLoaderTest, APdfShowsItsFirstPageOnWhite)
{
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/letter.pdf");
    {
        // The inner block ends the painter first and the writer after it, which completes the PDF
        // before it is read below.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        // Without margins the origin is the paper's corner, so the black square reaches the pixel
        // tested at (1, 1).
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        // QPdfWriter counts 1200 units to the inch by default, so 400 units are 24 points. At 176
        // pixels for 792 points that is a square of about five pixels.
        painter.fillRect(QRect(0, 0, 400, 400), Qt::black);
    }
    const auto page = ThumbnailLoader::generateFileThumbnail(path, QSize(440, 176));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->height(), 176);
    // Letter paper is 612 × 792 points, so a height of 176 gives a width of 136. The tolerance
    // covers rounding.
    EXPECT_NEAR(double(page->width()) / page->height(), 612.0 / 792.0, 0.02);
    // Below the black square the paper is white, not transparent.
    EXPECT_EQ(QColor(page->pixel(page->width() / 2, page->height() - 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(page->pixel(1, 1)), QColor(Qt::black));
}

TEST_F(ThumbnailLoaderTest, ATextFileShowsItsFirstLinesOnWhite)
{
    // Lines with text leave ink in their band of the page; the empty third line leaves none.
    QByteArray text = "Shopping list for Saturday\nBread, eggs and\tmilk\n\nWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n";
    // Far more lines than fit, so the page must cut the text off and keep its size.
    for (int line = 0; line < 40; ++line)
        text += "more lines than the page holds\n";
    const QString path = writeTempFile(QStringLiteral("list.txt"), text);
    const auto page = ThumbnailLoader::generateFileThumbnail(path, QSize(440, 176));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), QSize(440, 176));
    // Counts pixels darker than mid-grey in the rows from top up to, but not including, bottom.
    // The outer two columns and the last two rows are left out, so a mark at the edge is not taken
    // for text.
    const auto inkIn = [&](int top, int bottom) {
        int ink = 0;
        for (int y = std::max(0, top); y < std::min(bottom, page->height() - 2); ++y)
            for (int x = 2; x < page->width() - 2; ++x)
                ink += qGray(page->pixel(x, y)) < 128;
        return ink;
    };
    const int line = 176 / 8; // about eight lines fill the page
    std::vector<int> bands;
    // A line is 22 pixels high, so each band is 11 and there are 15 of them, the last starting at
    // 154. Half-line bands let one fall wholly inside the empty line.
    for (int top = 0; top + line / 2 < 176; top += line / 2)
        bands.push_back(inkIn(top, top + line / 2));
    // Ink at the top, a gap for the empty line, ink again below it.
    EXPECT_GT(bands.at(0) + bands.at(1), 20);
    // Starts at the third band, since the first two cover the first line of text.
    const auto gap = std::find_if(bands.begin() + 2, bands.end(), [](int ink) { return ink == 0; });
    ASSERT_NE(gap, bands.end());
    // The gap must come among the first eight bands, the upper 88 pixels, and not from blank space
    // further down.
    EXPECT_LT(gap - bands.begin(), 8);
    EXPECT_NE(std::find_if(gap, bands.end(), [](int ink) { return ink > 0; }), bands.end());
    // Long lines stop at the page's edge.
    EXPECT_EQ(QColor(page->pixel(page->width() - 4, page->height() / 2)), QColor(Qt::white));
}

} // namespace
