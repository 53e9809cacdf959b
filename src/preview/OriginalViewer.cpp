/*
 * Sorts a stored file by its extension for the Original window and does the arithmetic of its
 * zoom. Contents are not opened: only originalContent() asks the disk, and just whether the path
 * exists.
 */
#include "preview/OriginalViewer.h"

#include <QFileInfo>
#include <cmath>

namespace preview {

const QStringList &originalImageExtensions()
{
    static const QStringList extensions = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                           QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("heic"),
                                           QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp")};
    return extensions;
}

namespace {
QString originalExtension(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}
} // namespace

OriginalContent originalContent(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return OriginalContent::missing;
    const QString extension = originalExtension(path);
    if (extension == QLatin1String("pdf"))
        return OriginalContent::pdf;
    if (originalImageExtensions().contains(extension))
        return OriginalContent::image;
    return OriginalContent::other;
}

bool originalOffersZoom(const QString &path)
{
    const QString extension = originalExtension(path);
    return extension == QLatin1String("pdf") || originalImageExtensions().contains(extension);
}

double OriginalZoom::value() const
{
    // Seven steps in give about 4.77; the eighth would give 5.96 and is held at 5.0. On the way
    // out the seventh step, about 0.21, is held at 0.25.
    return std::clamp(std::pow(factor, m_steps), smallest, largest);
}

void OriginalZoom::zoomIn()
{
    // No further steps once the limit is reached, so one step back leaves it.
    if (value() < largest)
        ++m_steps;
}

void OriginalZoom::zoomOut()
{
    // The count therefore stops at -7, and one step in shows at once.
    if (value() > smallest)
        --m_steps;
}

double originalPdfScale(double zoom, double fitScale, double minimumScale, double maximumScale)
{
    // std::clamp would be undefined with a minimum above the maximum; this order is defined for
    // that case too.
    return std::max(std::min(zoom * fitScale, maximumScale), minimumScale);
}

} // namespace preview
