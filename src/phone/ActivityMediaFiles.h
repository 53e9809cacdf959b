#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// The file work of the activity preview's photo tiles and resource cards: plain values in and out,
// meant for a thread of the pool, never the GUI thread.
namespace phone {

// The pixel size of the largest image a file holds by area (the first of equal ones); HEIC/HEIF
// through libheif. None when nothing in it reads as an image.
std::optional<QSize> largestImageSize(const QString &path);
// "4032 × 3024"; empty unless both sides are above 0.
QString dimensionsText(const std::optional<QSize> &size);
// Width times height, saturated instead of overflowing.
qint64 pixelArea(const QSize &size);

struct ActivityPhoto
{
    QImage image;       // null when the file is no picture
    QString dimensions; // empty when unknown
};
// The picture decoded upright, scaled down to cover `fill` (aspect kept, never enlarged).
ActivityPhoto loadActivityPhoto(const QString &path, const QSize &fill);

// The picture scaled to cover `pixels` (aspect kept), cut to its centre, outside the rounded
// rectangle `inset` pixels within its edges transparent: ready to be drawn as it is.
QImage roundedFill(const QImage &image, const QSize &pixels, double radius, double inset = 0);

enum class ResourceKind { file, video };
// The card's detail line: the extension in capitals, for a video its duration, then the file's size,
// joined by " · "; the parts that are unknown are left out.
QString resourceDetailText(const QString &path, ResourceKind kind);

} // namespace phone
