#pragma once
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <opencv2/core.hpp>

namespace ImageTensor {
// The picture as opaque 8-bit RGB; transparent parts are laid on white, as a viewer shows them (dark text on a
// transparent background stays readable).
inline QImage opaqueRgb(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

// The picture scaled down (never up) so that its longer side is at most `limit` pixels.
inline QImage limitedTo(const QImage &image, int limit)
{
    if (std::max(image.width(), image.height()) <= limit)
        return image;
    return image.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The picture as 8-bit RGB (a deep copy, so the QImage may go).
inline cv::Mat rgbMat(const QImage &image)
{
    const QImage rgb = opaqueRgb(image);
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine()))
        .clone();
}

// An NCHW float blob of an RGB picture: (value - mean[c]) * scale.
inline cv::Mat nchwBlob(const cv::Mat &rgb, const float mean[3], float scale)
{
    const int sizes[4] = {1, 3, rgb.rows, rgb.cols};
    cv::Mat blob(4, sizes, CV_32F);
    float *out = blob.ptr<float>();
    const size_t plane = size_t(rgb.rows) * size_t(rgb.cols);
    for (int y = 0; y < rgb.rows; ++y) {
        const uchar *row = rgb.ptr<uchar>(y);
        for (int x = 0; x < rgb.cols; ++x)
            for (int c = 0; c < 3; ++c)
                out[c * plane + size_t(y) * rgb.cols + x] = (row[3 * x + c] - mean[c]) * scale;
    }
    return blob;
}
} // namespace ImageTensor
