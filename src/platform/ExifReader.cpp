/*
 * Finds the text of a picture's original date while reading as little of the file as it can.
 * dateTimeOriginal() reads the first 16 KiB and picks a path: HEIF goes through libheif, JPEG
 * through a walk over its segments, and anything else, or a JPEG the walk gives up on, to Exiv2
 * with the file's path. A path that finds EXIF data ends in dateTimeOriginalIn(), which returns
 * the text without parsing it as a date.
 */
#include "platform/ExifReader.h"

#include <QByteArray>
#include <QFile>
#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <algorithm>
#include <mutex>

namespace ExifReader {

namespace {

void quietExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

std::optional<QString> dateTimeOriginalIn(const Exiv2::ExifData &exif)
{
    const auto entry = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    if (entry == exif.end() || entry->typeId() != Exiv2::asciiString)
        return std::nullopt;
    // The stored text may carry NUL characters, such as its terminator, which would otherwise stay
    // in the QString.
    return QString::fromStdString(entry->toString()).remove(QChar(0));
}

bool isHeif(const QByteArray &head)
{
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), int(std::min<qsizetype>(head.size(), 64)))
        != heif_filetype_no;
}

bool jpegMarkerHasLength(uchar marker)
{
    // Frame headers, coding tables, APPn, quantisation tables, restart interval and comments. The
    // caller deals with DA and D9 first; any other marker makes the walk give up.
    return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xDB || marker == 0xDD
        || marker == 0xFE;
}

// The EXIF block of a JPEG (its first APP1 segment that holds one, before the picture data), found by
// walking the segments of the open file from its first bytes `head`: empty when there is none, none
// when the file is no JPEG or its segments look unusual, for Exiv2 to read the whole file instead.
std::optional<QByteArray> jpegExifBlock(QFile &file, const QByteArray &head)
{
    // Serves ranges that lie within `head` from memory and seeks only for those reaching past it.
    // At the end of the file the result can be shorter than `count`, so callers check its size or
    // compare its content.
    const auto bytesAt = [&](qint64 at, qint64 count) {
        if (at + count <= head.size())
            return head.mid(at, count);
        return file.seek(at) ? file.read(count) : QByteArray();
    };
    if (head.size() < 4 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return std::nullopt;
    qint64 at = 2;
    while (true) {
        const QByteArray marker = bytesAt(at, 4);
        if (marker.size() < 2 || uchar(marker[0]) != 0xFF)
            return std::nullopt;
        const uchar code = uchar(marker[1]);
        // DA starts the scan data and D9 ends the image, so no EXIF segment came before the
        // picture.
        if (code == 0xDA || code == 0xD9)
            return QByteArray();
        if (!jpegMarkerHasLength(code) || marker.size() < 4)
            return std::nullopt;
        // Big-endian, and it counts its own two bytes: 00 10 gives 16, so the next marker lies 18
        // bytes after this one.
        const qint64 length = (qint64(uchar(marker[2])) << 8) | uchar(marker[3]);
        // An APP1 segment shorter than 8 has no room for its length and the six-byte signature,
        // and would make the block size below negative.
        if (length < 2 || (code == 0xE1 && length < 8))
            return std::nullopt;
        if (code == 0xE1 && bytesAt(at + 4, 6) == QByteArray("Exif\0\0", 6)) {
            // The block follows marker (2), length (2) and signature (6), hence 10; a segment
            // length of 108 leaves 100 bytes.
            const QByteArray block = bytesAt(at + 10, length - 8);
            if (block.size() != length - 8)
                return std::nullopt;
            return block;
        }
        at += 2 + length;
    }
}

std::optional<QString> dateTimeOriginalInBlock(const QByteArray &block)
{
    Exiv2::ExifData exif;
    const Exiv2::ByteOrder order =
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(block.constData()), uint32_t(block.size()));
    if (order == Exiv2::invalidByteOrder)
        return std::nullopt;
    return dateTimeOriginalIn(exif);
}

// The EXIF block of the primary picture, without the offset to its TIFF header that precedes it.
QByteArray heifExifBlock(const QString &path)
{
    QByteArray block;
    heif_context *context = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        heif_item_id id = 0;
        // Asks for one ID at most, so further Exif blocks of the picture are not looked at.
        if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
            QByteArray data(qsizetype(heif_image_handle_get_metadata_size(handle, id)), Qt::Uninitialized);
            if (data.size() > 4 && heif_image_handle_get_metadata(handle, id, data.data()).code == heif_error_Ok) {
                const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
                // A big-endian offset counted from the end of these four bytes: 00 00 00 06 puts
                // the TIFF header at byte 10. An offset at or past the end of the data leaves the
                // block empty, which the caller takes as no date.
                const quint32 offset = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16)
                    | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
                if (offset < quint32(data.size() - 4))
                    block = data.mid(4 + offset);
            }
        }
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return block;
}

} // namespace

std::optional<QString> dateTimeOriginal(const QString &path)
{
    quietExiv2();
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return std::nullopt;
        // Most files answer from their first bytes, read once.
        const QByteArray head = file.read(16 * 1024);
        if (isHeif(head)) {
            const QByteArray block = heifExifBlock(path);
            // Unlike a JPEG with unusual segments, a HEIF file without a usable block does not go
            // on to the Exiv2 path below.
            if (block.isEmpty())
                return std::nullopt;
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(block.constData()),
                                      uint32_t(block.size()));
            return dateTimeOriginalIn(exif);
        }
        if (const std::optional<QByteArray> block = jpegExifBlock(file, head)) {
            if (block->isEmpty())
                return std::nullopt;
            return dateTimeOriginalInBlock(*block);
        }
        file.close();
        // Exiv2 reports a file it can't open or a format it doesn't know by throwing, which the
        // handler below turns into no date.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        return dateTimeOriginalIn(image->exifData());
    } catch (...) {
        // Unreadable or damaged: no date.
        return std::nullopt;
    }
}

} // namespace ExifReader
