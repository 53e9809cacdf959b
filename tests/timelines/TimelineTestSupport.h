/*
 * Makes picture files and library items for the timeline tests. jpegFile writes a real JPEG into
 * the test environment's temporary directory and returns its path, which a test can hand to
 * photoItem as the item's file. Names are not made unique, so saving twice under one name
 * overwrites the first picture.
 */
#pragma once
#include "values/VeskItem.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QUuid>
#include <exiv2/exiv2.hpp>
#include <optional>

namespace timelinetest {

inline QString tempPath(const QString &name)
{
    return TestEnvironment::tempDir() + QLatin1Char('/') + name;
}

// A small JPEG, with the capture date (and orientation) in its EXIF record when given.
inline QString jpegFile(const QString &name, const QSize &size = QSize(16, 16),
                        const std::optional<QString> &exifDate = std::nullopt, int orientation = 0)
{
    const QString path = tempPath(name);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path, "JPG")) << name.toStdString();
    // Orientation 0 means no tag: with neither argument given, the file stays as Qt saved it.
    if (exifDate || orientation) {
        Exiv2::Image::AutoPtr file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        file->readMetadata();
        Exiv2::ExifData exif;
        if (exifDate)
            exif["Exif.Photo.DateTimeOriginal"] = exifDate->toStdString();
        if (orientation)
            exif["Exif.Image.Orientation"] = uint16_t(orientation);
        // Replaces the whole EXIF record, and reaches the disk only with writeMetadata().
        file->setExifData(exif);
        file->writeMetadata();
    }
    return path;
}

inline VeskItem photoItem(const std::optional<QString> &filePath, const QDateTime &createdAt,
                          const QString &title = QStringLiteral("Photo"), const QUuid &id = QUuid::createUuid())
{
    VeskItem item;
    item.id = id;
    item.title = title;
    item.kind = VeskKind::image;
    item.filePath = filePath;
    item.createdAt = createdAt;
    return item;
}

} // namespace timelinetest
