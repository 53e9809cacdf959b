/*
 * Checks the size, format detection and refusals of ImageDecoding::decode(). Pictures are
 * generated in the temporary folder, decoded with a size rule, and compared by both decoded and
 * original size. HEIC is covered only where an external encoder can make a sample.
 */
#include "platform/ImageDecoding.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The format is given apart from the name, so a test can store JPEG data under a .png name.
QString picture(const QString &name, QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    const QString path = TestEnvironment::tempDir() + "/" + name;
    EXPECT_TRUE(image.save(path, format)) << name.toStdString();
    return path;
}

} // namespace

TEST(ImageDecoding, DecodesAtTheSizeTheRuleGivesAndNeverLarger)
{
    TestEnvironment::resetFolders();
    const QString photo = picture("photo.jpg", QSize(4000, 3000), "JPEG");
    const QString small = picture("small.png", QSize(10, 20), "PNG");
    const QString misnamed = picture("really-a-jpeg.png", QSize(300, 100), "JPEG");
    // Over 32 MB: read from the file rather than whole into memory.
    const QString large = picture("large.bmp", QSize(4000, 2900), "BMP");
    // Guards the fixture: at three bytes a pixel 4000 x 2900 makes 34,800,000 bytes, just over the
    // 33,554,432 of 32 MB. A smaller picture would no longer reach the path for large files.
    ASSERT_GT(QFileInfo(large).size(), 32 * 1024 * 1024);
    // A fitted size keeps the proportions and uses the tighter side: 4000 x 3000 into 1032 x 950
    // scales by 0.258, giving 1032 x 774. An empty rule means full size. The 10 x 20 picture stays
    // as it is, even when a rule asks for 500 x 500.
    const struct
    {
        QString path;
        ImageDecoding::SizeRule rule;
        QSize decoded;
        QSize original;
    } cases[] = {
        {photo, ImageDecoding::fittingInto(QSize(1032, 950)), QSize(1032, 774), QSize(4000, 3000)},
        {photo, {}, QSize(4000, 3000), QSize(4000, 3000)},
        {small, ImageDecoding::fittingInto(QSize(1032, 950)), QSize(10, 20), QSize(10, 20)},
        {small, [](const QSize &) { return QSize(500, 500); }, QSize(10, 20), QSize(10, 20)},
        {misnamed, ImageDecoding::fittingInto(QSize(150, 150)), QSize(150, 50), QSize(300, 100)},
        {large, ImageDecoding::fittingInto(QSize(520, 520)), QSize(520, 377), QSize(4000, 2900)},
    };
    for (const auto &c : cases) {
        const auto decoded = ImageDecoding::decode(c.path, c.rule);
        // Stops the test on failure, because the lines below dereference the result.
        ASSERT_TRUE(decoded) << c.path.toStdString();
        EXPECT_EQ(decoded->image.size(), c.decoded) << c.path.toStdString();
        EXPECT_EQ(decoded->originalSize, c.original) << c.path.toStdString();
    }
}

TEST(ImageDecoding, HeicGoesThroughLibheif)
{
    TestEnvironment::resetFolders();
    const QString png = picture("source.png", QSize(640, 480), "PNG");
    const QString heic = TestEnvironment::tempDir() + "/photo.heic";
    // A missing program also gives a result other than 0, so the test is skipped rather than
    // failed when the encoder is not installed.
    if (QProcess::execute("heif-enc", {"-q", "80", png, "-o", heic}) != 0)
        GTEST_SKIP() << "heif-enc (libheif-examples, from scripts/install-deps) cannot make a HEIC file";
    const auto decoded = ImageDecoding::decode(heic, ImageDecoding::fittingInto(QSize(320, 320)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->originalSize, QSize(640, 480));
    EXPECT_EQ(decoded->image.size(), QSize(320, 240));
}

// Text under a picture's name, a FIFO, a missing file and a folder all give an empty result.
// Opening a FIFO for reading normally blocks until a writer appears, so that case would hang if
// the file type were not dealt with first.
TEST(ImageDecoding, AnythingElseIsNoPicture)
{
    TestEnvironment::resetFolders();
    const QString text = TestEnvironment::tempDir() + "/notes.jpg";
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain words, not a picture");
    file.close();
    const QString fifo = TestEnvironment::tempDir() + "/pipe.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    EXPECT_FALSE(ImageDecoding::decode(text));
    EXPECT_FALSE(ImageDecoding::decode(fifo)) << "returns at once, without waiting for a writer";
    EXPECT_FALSE(ImageDecoding::decode(TestEnvironment::tempDir() + "/missing.png"));
    EXPECT_FALSE(ImageDecoding::decode(TestEnvironment::tempDir()));
}
