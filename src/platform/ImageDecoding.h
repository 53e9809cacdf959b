#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

// Pictures read from files, upright (EXIF orientation applied; HEIC through libheif, which applies
// its own rotation), decoded no larger than they are needed.
namespace ImageDecoding {

struct Decoded
{
    QImage image;       // at most the requested size
    QSize originalSize; // the upright size of the whole picture, in pixels
};

// The size to decode a picture at, given its upright size; never more than that size is decoded.
using SizeRule = std::function<QSize(const QSize &upright)>;

// The picture of any regular file the image readers understand, whatever its name says, decoded at
// the size the rule gives (the full size without a rule). None for anything else.
std::optional<Decoded> decode(const QString &path, const SizeRule &size = {});
// A rule that fits the picture into the box, proportions kept.
SizeRule fittingInto(const QSize &box);

} // namespace ImageDecoding
