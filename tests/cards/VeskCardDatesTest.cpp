/*
 * Checks which date a card shows as a memory's creation date. The sources are tried in turn: the
 * EXIF capture date of the stored file, a dated name inside the searchable text, then the file's
 * own creation date if it lies clearly before the import. If none applies, the card says
 * "Unknown". The helpers write real pictures with a known EXIF date, and each test gives the
 * competing sources different dates, so the answer reveals which one was used.
 */
#include "capture/CaptureText.h"
#include "cards/VeskCardDates.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QImage>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <libheif/heif.h>

namespace {

// EXIF writes dates with colons between year, month and day. kExifDate is the same moment as a
// local QDateTime, so the two constants must change together.
const QString kExifDateText = QStringLiteral("2019:07:14 09:30:05");
const QDateTime kExifDate(QDate(2019, 7, 14), QTime(9, 30, 5));

// Takes the date as free text, so a test can also store something that is no date at all.
Exiv2::ExifData captureExif(const QString &dateText)
{
    Exiv2::ExifData exif;
    exif["Exif.Photo.DateTimeOriginal"] = dateText.toStdString();
    return exif;
}

// A small picture in `format` carrying the capture date in its EXIF record.
QString pictureWithExif(const QString &name, const char *format, const QString &dateText)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // The picture has to be on disk first, because Exiv2 edits an existing file. The format is
    // passed explicitly, so the extension in the name has no say in the encoding.
    EXPECT_TRUE(image.save(path, format)) << name.toStdString();
    Exiv2::Image::AutoPtr file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    // Writing puts back the metadata held in memory, so what the file already carries is read
    // before the EXIF part is replaced.
    file->readMetadata();
    file->setExifData(captureExif(dateText));
    file->writeMetadata();
    return path;
}

// Builds the HEIC file through libheif. The answer is an empty path when this libheif has no HEVC
// encoder, and the caller then leaves that format out.
QString heicWithExif(const QString &name, const QString &dateText)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return {};
    }
    heif_image *image = nullptr;
    heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 64, 64, 8);
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Rows may be padded beyond the 64 * 3 = 192 bytes of their pixels, so the fill uses the
    // stride libheif reports.
    std::fill(pixels, pixels + stride * 64, uint8_t(90));
    heif_image_handle *handle = nullptr;
    heif_context_encode_image(context, image, encoder, nullptr, &handle);
    Exiv2::Blob blob;
    // The EXIF block is attached to the handle that encoding returned, so this step comes after
    // the encoding and before the file is written.
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, captureExif(dateText));
    heif_context_add_exif_metadata(context, handle, blob.data(), int(blob.size()));
    heif_context_write_to_file(context, QFile::encodeName(path).constData());
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return path;
}

VeskItem datedItem(const std::optional<QString> &filePath, const QString &searchableText = {})
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.kind = VeskKind::image;
    item.filePath = filePath;
    item.searchableText = searchableText;
    // With the import set to now, a file the test has just written is too young for its creation
    // date to count. Tests of that rule set createdAt themselves.
    item.createdAt = QDateTime::currentDateTime();
    return item;
}

TEST(VeskCardDates, NoStoredFileIsUnknownEvenWithADatedName)
{
    // The text holds a valid dated name, yet without a stored file it is not consulted.
    const VeskCardDates dates(datedItem(std::nullopt, "Vesk-Photo-2021-05-06-101500"));
    EXPECT_FALSE(dates.captureDate().has_value());
    EXPECT_EQ(dates.createdText(), QStringLiteral("Unknown"));
    EXPECT_EQ(dates.createdLine(), QStringLiteral("Created (Unknown)"));
}

TEST(VeskCardDates, TheExifCaptureDateWinsOverNameAndFileDates)
{
    // The name says 2001 and the files are created today, so an answer in 2019 can come only from
    // EXIF.
    const QString name = QStringLiteral(" Vesk-Video-2001-01-01-000000");
    QVector<QString> paths{pictureWithExif("a.jpg", "JPEG", kExifDateText),
                           pictureWithExif("b.JPEG", "JPEG", kExifDateText),
                           pictureWithExif("c.tiff", "TIFF", kExifDateText),
                           pictureWithExif("d.png", "PNG", kExifDateText)};
    const QString heic = heicWithExif("e.heic", kExifDateText);
    if (!heic.isEmpty())
        paths.append(heic);
    for (const QString &path : paths) {
        const VeskCardDates dates(datedItem(path, name));
        EXPECT_EQ(dates.captureDate(), std::optional<QDateTime>(kExifDate)) << path.toStdString();
        EXPECT_EQ(dates.createdText(), CaptureText::abbreviatedDate(kExifDate));
    }
}

TEST(VeskCardDates, ExtensionsOutsideTheExifListSkipTheExifStep)
{
    // The same JPEG bytes under names whose extension is not read for EXIF.
    const QByteArray jpeg = readTestFile(pictureWithExif("source.jpg", "JPEG", kExifDateText));
    // Differs from the 2019 date in the JPEG bytes, so getting 2021 shows that the EXIF record was
    // passed over.
    const QDateTime named(QDate(2021, 5, 6), QTime(10, 15, 0));
    for (const QString &name : {QStringLiteral("x.gif"), QStringLiteral("x.bmp"), QStringLiteral("x.webp"),
                                QStringLiteral("x.pdf")}) {
        const QString path = writeTempFile(name, jpeg);
        EXPECT_EQ(VeskCardDates(datedItem(path, "vesk-photo-2021-05-06-101500.gif")).captureDate(),
                  std::optional<QDateTime>(named))
            << name.toStdString();
    }
}

TEST(VeskCardDates, UnparsableExifFallsThroughToTheName)
{
    // The tag is present but holds no date, which must count as no EXIF date and not end the
    // search. The name then supplies 29 February 2020, a real leap day.
    const QString path = pictureWithExif("bad.jpg", "JPEG", QStringLiteral("sometime in July"));
    EXPECT_EQ(VeskCardDates(datedItem(path, "Vesk-Audio-2020-02-29-235959")).captureDate(),
              std::optional<QDateTime>(QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59))));
}

struct NameCase
{
    QString searchableText;
    // Empty when the text holds no usable dated name.
    std::optional<QDateTime> date;
};

TEST(VeskCardDates, NamePatternTable)
{
    // The word after "Vesk-" must be a known one: Photo, Note and File match in any letter case,
    // Image and Document do not. The first match wins, so the third row gives 1999 and not 2024.
    // Month 13, 30 February and a five-digit time give no date, while text after the six time
    // digits does no harm.
    const QVector<NameCase> cases{
        {"Vesk-Photo-2024-05-01-101500-1A2B3C4D.jpg", QDateTime(QDate(2024, 5, 1), QTime(10, 15))},
        {"notes VESK-NOTE-2023-12-31-080910 and more", QDateTime(QDate(2023, 12, 31), QTime(8, 9, 10))},
        {"vesk-file-1999-01-02-030405 then Vesk-Photo-2024-05-01-101500",
         QDateTime(QDate(1999, 1, 2), QTime(3, 4, 5))},
        {"Vesk-Image-2024-05-01-101500", std::nullopt},
        {"Vesk-Document-2024-05-01-101500", std::nullopt},
        {"Vesk-Photo-2024-13-01-101500", std::nullopt},
        {"Vesk-Photo-2024-02-30-101500", std::nullopt},
        {"Vesk-Photo-2024-05-01-10150", std::nullopt},
        {"", std::nullopt},
    };
    for (const NameCase &entry : cases)
        EXPECT_EQ(VeskCardDates::nameCaptureDate(entry.searchableText), entry.date)
            << entry.searchableText.toStdString();
}

TEST(VeskCardDates, FileCreationDateCountsOnlyWhenClearlyBeforeTheImport)
{
    const QString path = writeTempFile(QStringLiteral("plain.txt"), "plain");
    VeskItem item = datedItem(path, "no dated name here");
    // Some file systems record no creation time, and then there is nothing to compare.
    const std::optional<QDateTime> birth = item.fileCreationDate();
    if (!birth)
        GTEST_SKIP() << "the temporary folder's file system keeps no creation dates";

    // The import margin is 300 seconds: at exactly 300 the creation date is not used.
    item.createdAt = birth->addSecs(300);
    EXPECT_FALSE(VeskCardDates(item).captureDate().has_value());
    // One millisecond past the margin is enough: 300001 ms counts, 300000 ms does not.
    item.createdAt = birth->addMSecs(300001);
    EXPECT_EQ(VeskCardDates(item).captureDate(), birth);
    item.createdAt = birth->addDays(3);
    EXPECT_EQ(VeskCardDates(item).createdText(), CaptureText::abbreviatedDate(*birth));
    // Created and imported at the same moment, the file tells nothing about an earlier origin.
    item.createdAt = *birth;
    EXPECT_EQ(VeskCardDates(item).createdText(), QStringLiteral("Unknown"));

    // A stored file named after the pattern gives no date unless its name is in the searchable text.
    const QString named = writeTempFile(QStringLiteral("Vesk-Photo-2010-01-01-000000.txt"), "x");
    VeskItem unnamed = datedItem(named, "nothing");
    // A gap of zero rules out the creation date, so a date could come only from the stored file's
    // name.
    unnamed.createdAt = QFileInfo(named).birthTime();
    EXPECT_FALSE(VeskCardDates(unnamed).captureDate().has_value());
}

TEST(VeskCardDates, ImportedLineShowsTheDayTheMemoryEntered)
{
    VeskItem item = datedItem(std::nullopt);
    // The imported line rests on createdAt alone and needs no stored file. The late hour would
    // expose a shift to another day.
    item.createdAt = QDateTime(QDate(2025, 3, 4), QTime(23, 10));
    EXPECT_EQ(VeskCardDates(item).importedLine(),
              QStringLiteral("Imported (") + CaptureText::abbreviatedDate(item.createdAt) + QStringLiteral(")"));
}

} // namespace
