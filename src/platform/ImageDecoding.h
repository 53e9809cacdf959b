#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// Pictures read from files, upright (EXIF orientation applied; HEIC through libheif, which applies
// its own rotation), decoded no larger than they are needed.
namespace ImageDecoding {

struct Decoded
{
    QImage image;       // at most the requested size
    QSize originalSize; // the upright size of the whole picture, in pixels
};

// The picture of any file the image readers understand, whatever its name says, scaled down to fit
// `fit` (never enlarged; an empty `fit` keeps the full size). None for anything else.
std::optional<Decoded> decode(const QString &path, const QSize &fit = {});

} // namespace ImageDecoding
