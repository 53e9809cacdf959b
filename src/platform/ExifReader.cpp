#include "platform/ExifReader.h"

#include <QByteArray>
#include <QFile>
#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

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
    return QString::fromStdString(entry->toString()).remove(QChar(0));
}

bool isHeif(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64);
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), int(head.size()))
        != heif_filetype_no;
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
        if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
            QByteArray data(qsizetype(heif_image_handle_get_metadata_size(handle, id)), Qt::Uninitialized);
            if (data.size() > 4 && heif_image_handle_get_metadata(handle, id, data.data()).code == heif_error_Ok) {
                const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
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
        if (isHeif(path)) {
            const QByteArray block = heifExifBlock(path);
            if (block.isEmpty())
                return std::nullopt;
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(block.constData()),
                                      uint32_t(block.size()));
            return dateTimeOriginalIn(exif);
        }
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
