#include "people/FaceCrops.h"

#include "search/ItemAnalysis.h"

namespace FaceCrops {

QImage crop(const QString &path, const VeskFaceRecord &face)
{
    const QImage picture = ItemAnalysis::loadPicture(path);
    if (picture.isNull())
        return {};
    const std::optional<QRect> rect =
        ItemAnalysis::faceCropRect(picture.size(), QRectF(face.x, face.y, face.width, face.height));
    if (!rect)
        return {};
    return picture.copy(*rect);
}

} // namespace FaceCrops
