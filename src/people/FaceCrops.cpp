/*
 * Cuts face thumbnails out of a picture: the picture is decoded once, then a face's box is turned
 * into a pixel rectangle and copied out, with a null image standing for a failure.
 */
#include "people/FaceCrops.h"

#include "search/ItemAnalysis.h"

namespace FaceCrops {

namespace {
QImage cutFace(const QImage &picture, const VeskFaceRecord &face)
{
    const std::optional<QRect> rect =
        ItemAnalysis::faceCropRect(picture.size(), QRectF(face.x, face.y, face.width, face.height));
    if (!rect)
        return {};
    return picture.copy(*rect);
}
} // namespace

QImage crop(const QString &path, const VeskFaceRecord &face)
{
    const QImage picture = ItemAnalysis::loadPicture(path);
    if (picture.isNull())
        return {};
    return cutFace(picture, face);
}

QHash<QUuid, QImage> cropAll(const QString &path, const QVector<VeskFaceRecord> &faces)
{
    QHash<QUuid, QImage> crops;
    const QImage picture = ItemAnalysis::loadPicture(path);
    if (picture.isNull())
        return crops;
    for (const VeskFaceRecord &face : faces) {
        QImage cut = cutFace(picture, face);
        // A face whose cut is null gets no entry, so callers find it missing from the hash.
        if (!cut.isNull())
            crops.insert(face.id, std::move(cut));
    }
    return crops;
}

} // namespace FaceCrops
