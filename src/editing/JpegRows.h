#pragma once
#include <QByteArray>
#include <QSize>
#include <functional>
#include <optional>

namespace editing {

// Writes `rows` RGB rows of 3 bytes a pixel into `rgb`, the first being row `firstRow`.
using JpegRowSource = std::function<void(int firstRow, int rows, uchar *rgb)>;

// A baseline JPEG of a picture whose rows are asked for a band at a time, so no picture of the whole
// size need exist: the bytes Qt's "jpg" writer gives for the same opaque pixels at this quality
// without text or colour profile. None when the encoder fails.
std::optional<QByteArray> encodedJpegRows(const QSize &size, int quality, const JpegRowSource &rows);

} // namespace editing
