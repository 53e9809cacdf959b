#pragma once
#include "values/VeskFaceRecords.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QUuid>
#include <QVector>

// Face thumbnails cut from the pictures the faces were found in.
namespace FaceCrops {

// The face cut from the picture at `path`, decoded as analysis decodes it before detection (upright,
// full size), around the face's box grown as for its feature print; null when the picture cannot be
// read or the cut is under 20 pixels on a side.
QImage crop(const QString &path, const VeskFaceRecord &face);

// Every face of one picture cut from a single decode of it; faces without a crop are left out.
QHash<QUuid, QImage> cropAll(const QString &path, const QVector<VeskFaceRecord> &faces);

} // namespace FaceCrops
