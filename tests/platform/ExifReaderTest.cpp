/*
 * Checks that ExifReader finds the original capture date in picture files, and gives nothing when
 * there is none to read. Small pictures are made with Qt, dated with Exiv2, and then cut and
 * reassembled as raw JPEG segments to produce unusual layouts. Each variant is written to the same
 * temporary file and read back through dateTimeOriginal().
 */
#include "platform/ExifReader.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QImage>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace {

QString tempPath(const QString &name)
{
    return TestEnvironment::tempDir() + QLatin1Char('/') + name;
}

// The open is checked with EXPECT because ASSERT can only be used in functions returning void; a
// failed open therefore goes on and yields empty bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Truncates, so a shorter case leaves no bytes of the longer one before it. A failing ASSERT
// leaves only this helper, not the calling test.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The bytes of a small picture, with the capture date in its EXIF record when given.
QByteArray picture(const char *format, const std::optional<QString> &date = std::nullopt)
{
    // Pictures of one format share a file name, so each call overwrites the last; callers keep the
    // returned bytes, not the path.
    const QString path = tempPath(QStringLiteral("made.") + QString::fromLatin1(format).toLower());
    QImage image(QSize(24, 16), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path, format));
    if (date) {
        Exiv2::Image::AutoPtr file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        // Metadata is read first so that writing back replaces the EXIF part and keeps whatever
        // else the file holds.
        file->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Photo.DateTimeOriginal"] = date->toStdString();
        file->setExifData(exif);
        file->writeMetadata();
    }
    return readAll(path);
}

// A JPEG segment: its marker, its length and its data.
QByteArray segment(uchar marker, const QByteArray &data)
{
    // A JPEG length counts its own two bytes but not the marker. For 40000 bytes of data it is
    // 40002, or 0x9C42, written high byte first as 9C 42. Two bytes cannot hold more than 65535,
    // so data may be at most 65533 bytes.
    const int length = int(data.size()) + 2;
    QByteArray bytes;
    bytes.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    return bytes + data;
}

// The EXIF segment of a JPEG, whole.
QByteArray exifSegment(const QByteArray &jpeg)
{
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF\xE1", 2));
    EXPECT_GT(at, 0);
    // The casts to uchar keep length bytes of 0x80 and above from turning negative. The length
    // leaves out the two marker bytes, hence the 2 added below.
    const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
    return jpeg.mid(at, 2 + length);
}

// The JPEG with `inserted` right after its start-of-image marker.
QByteArray afterStart(const QByteArray &jpeg, const QByteArray &inserted)
{
    return jpeg.left(2) + inserted + jpeg.mid(2);
}

} // namespace

TEST(ExifReader, CaptureDateOfJpegsHoweverTheirSegmentsLie)
{
    TestEnvironment::resetFolders();
    const QByteArray dated = picture("JPG", QStringLiteral("2019:07:14 16:05:09"));
    const QByteArray other = picture("JPG", QStringLiteral("2001:02:03 04:05:06"));
    const QByteArray plain = picture("JPG");
    // The dated picture with its EXIF segment cut out, so one case can put that segment back just
    // before the two-byte end marker.
    const QByteArray withoutExif = dated.left(dated.indexOf(exifSegment(dated)))
                                   + dated.mid(dated.indexOf(exifSegment(dated)) + exifSegment(dated).size());
    const struct
    {
        const char *name;
        QByteArray bytes;
        std::optional<QString> date;
    } cases[] = {
        {"dated", dated, QStringLiteral("2019:07:14 16:05:09")},
        {"no EXIF", plain, std::nullopt},
        // Beyond the first bytes read: behind a large colour profile segment.
        {"behind 40 KB", afterStart(dated, segment(0xE2, QByteArray(40000, 'p'))), QStringLiteral("2019:07:14 16:05:09")},
        {"two records: the first counts", afterStart(dated, exifSegment(other)), QStringLiteral("2001:02:03 04:05:06")},
        {"EXIF after the picture data", withoutExif.left(withoutExif.size() - 2) + exifSegment(dated) + QByteArray("\xFF\xD9", 2),
         std::nullopt},
        {"cut inside the EXIF record", dated.left(dated.indexOf(exifSegment(dated)) + 30), std::nullopt},
        {"damaged EXIF record", afterStart(plain, segment(0xE1, QByteArray("Exif\0\0", 6) + QByteArray(60, 'x'))), std::nullopt},
        {"fill bytes before a segment", afterStart(dated, QByteArray("\xFF\xFF", 2)),
         QStringLiteral("2019:07:14 16:05:09")},
        {"PNG", picture("PNG", QStringLiteral("2018:01:02 03:04:05")), QStringLiteral("2018:01:02 03:04:05")},
        {"empty file", QByteArray(), std::nullopt},
    };
    // Every case is stored as case.jpg, even the PNG, so the format has to be recognised from the
    // content and not from the name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tempPath(QStringLiteral("case.jpg"));
        writeAll(path, c.bytes);
        EXPECT_EQ(ExifReader::dateTimeOriginal(path), c.date);
    }
    EXPECT_EQ(ExifReader::dateTimeOriginal(tempPath(QStringLiteral("missing.jpg"))), std::nullopt);
}
