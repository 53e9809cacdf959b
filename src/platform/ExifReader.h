#pragma once
#include <QString>
#include <optional>

// The EXIF record of a picture file (JPEG, TIFF, PNG through Exiv2; HEIC and HEIF through libheif).
namespace ExifReader {

// The text of the capture date and time ("Exif.Photo.DateTimeOriginal"), as stored; none when the
// file cannot be read or carries no such entry.
std::optional<QString> dateTimeOriginal(const QString &path);

} // namespace ExifReader
