/*
 * Produces a still picture of a PDF's first page and the opening text of a file. The two functions
 * are independent, open the path afresh on each call and keep nothing between calls.
 */
#include "images/DocumentHeads.h"

#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QStringDecoder>

namespace images {

std::optional<QImage> firstPdfPage(const QString &path, const QSize &box)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return std::nullopt;
    const QSizeF page = document.pagePointSize(0);
    if (page.isEmpty())
        return std::nullopt;
    // A 600 × 800 page in a 300 × 300 box becomes 225 × 300; expandedTo keeps a very narrow page
    // from rounding to zero pixels wide.
    const QSize size = page.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    const QImage rendered = document.render(0, size);
    if (rendered.isNull())
        return std::nullopt;
    QImage onWhite(rendered.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.drawImage(0, 0, rendered);
    painter.end();
    return onWhite;
}

TextHead textHead(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(maxBytes);
    QStringDecoder decode(QStringDecoder::Utf8);
    // A file of exactly maxBytes does not count as cut.
    return {decode(bytes), file.size() > bytes.size()};
}

} // namespace images
