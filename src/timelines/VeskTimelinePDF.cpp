#include "timelines/VeskTimelinePDF.h"

#include "capture/CaptureText.h"
#include "platform/Async.h"
#include "platform/FileSystemError.h"
#include "platform/ImageDecoding.h"
#include "timelines/VeskTimelineMediaCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QScopeGuard>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>

namespace VeskTimelinePDF {

ExportFailure::ExportFailure(Case kind, const QString &description)
    : DescribedError(description), m_case(kind)
{
}

ExportFailure ExportFailure::unreadablePhoto(const QString &title)
{
    return ExportFailure(Case::unreadablePhoto, QStringLiteral("Could not render the photograph \u201C") + title
                                                    + QStringLiteral("\u201D. The photo book was not saved."));
}

ExportFailure ExportFailure::cannotOpenFile()
{
    return ExportFailure(Case::cannotOpenFile, QStringLiteral("The PDF destination could not be opened."));
}

namespace {

const QRectF kPictureArea(48, 165, 516, 535);

// A rectangle of the page's bottom-left coordinates in the painter's top-left ones.
QRectF bookFlipped(const QRectF &rect)
{
    return QRectF(rect.x(), pageHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

QFont bookFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

// A text's lines at `width`, and how tall they stand together.
struct BookLines
{
    QStringList lines;
    double height = 0;
};

BookLines bookLines(const QString &text, const QFont &font, QPaintDevice *device, double width)
{
    BookLines laid;
    QTextLayout layout(text, font, device);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        laid.lines << text.mid(line.textStart(), line.textLength());
        laid.height += line.height();
    }
    layout.endLayout();
    return laid;
}

// `text` cut after its last whole word that leaves room for an ellipsis within `width`, and ended with one;
// cut between letters only when not even its first word fits.
QString endedAtAWord(const QString &text, const QFontMetricsF &metrics, double width)
{
    const QString ellipsis(QChar(0x2026));
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    qsizetype kept = -1;
    for (qsizetype at = words.toNextBoundary(); at > 0; at = words.toNextBoundary()) {
        if (!(words.boundaryReasons() & QTextBoundaryFinder::EndOfItem))
            continue;
        if (metrics.horizontalAdvance(text.left(at) + ellipsis) > width)
            break;
        kept = at;
    }
    if (kept <= 0)
        return metrics.elidedText(text, Qt::ElideRight, width);
    return text.left(kept) + ellipsis;
}

// Where a text too long for its room stands: on the room's bottom edge as every text, or hanging from the
// room's top edge, so that it fills the room from there.
enum class BookCut { onTheBottom, hanging };

// Text sits on the bottom edge of its rectangle and wraps upward, no higher than `top` (page points) nor
// the rectangle's own top. A text too long for that room keeps its beginning: it first shrinks, when a
// `smallest` size is given, no smaller than that, then drops its last lines and ends the last one kept with
// an ellipsis after a whole word.
void bookText(QPainter &painter, const QString &text, double size, QFont::Weight weight, const QRectF &rect,
              double top = pageHeight, std::optional<double> smallest = std::nullopt,
              BookCut cut = BookCut::onTheBottom)
{
    const double room = qMin(rect.y() + rect.height(), top) - rect.y();
    QFont font = bookFont(size, weight);
    BookLines laid = bookLines(text, font, painter.device(), rect.width());
    while (laid.height > room && font.pointSizeF() - 0.5 >= smallest.value_or(size)) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        laid = bookLines(text, font, painter.device(), rect.width());
    }
    const QFontMetricsF metrics(font, painter.device());
    const double lineHeight = laid.lines.isEmpty() ? 0 : laid.height / laid.lines.size();
    qsizetype kept = laid.lines.size();
    const bool tooLong = laid.height > room;
    if (tooLong) {
        kept = qsizetype(std::floor(room / lineHeight + 1e-6));
        QString rest;
        for (qsizetype i = qMax<qsizetype>(0, kept - 1); i < laid.lines.size(); ++i)
            rest += laid.lines[i];
        laid.lines.resize(kept);
        if (kept > 0)
            laid.lines.last() = endedAtAWord(rest.simplified(), metrics, rect.width());
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Painter coordinates run downward from the page's top edge.
    double y = tooLong && cut == BookCut::hanging ? pageHeight - (rect.y() + room)
                                                  : pageHeight - rect.y() - kept * lineHeight;
    for (const QString &line : std::as_const(laid.lines)) {
        painter.drawText(QPointF(rect.x(), y + metrics.ascent()), line);
        y += lineHeight;
    }
    painter.restore();
}

QString bookTemporaryPath(const QString &destination)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QFileInfo(destination).absoluteDir().filePath(QStringLiteral(".vesk-photo-book-") + id
                                                         + QStringLiteral(".pdf"));
}

} // namespace

QRectF pictureRect(const QSize &pixels)
{
    const double w = pixels.width();
    const double h = pixels.height();
    const double scale = qMin(kPictureArea.width() / w, kPictureArea.height() / h);
    const QSizeF drawn(w * scale, h * scale);
    const QPointF centre = kPictureArea.center();
    return QRectF(centre.x() - drawn.width() / 2, centre.y() - drawn.height() / 2, drawn.width(), drawn.height());
}

std::optional<QImage> loadImage(const VeskItem &item)
{
    if (!item.filePath)
        return std::nullopt;
    const std::optional<ImageDecoding::Decoded> decoded =
        ImageDecoding::decode(*item.filePath, ImageDecoding::fittingInto(QSize(imageMaxPixels, imageMaxPixels)));
    if (!decoded || decoded->image.isNull())
        return std::nullopt;
    return decoded->image;
}

QSize printedPixels(const QSize &laidOut)
{
    const QRectF drawn = pictureRect(laidOut);
    const QSize printed(int(std::ceil(drawn.width() / 72 * printResolution)),
                        int(std::ceil(drawn.height() / 72 * printResolution)));
    return printed.width() >= laidOut.width() || printed.height() >= laidOut.height() ? laidOut : printed;
}

std::optional<BookPicture> loadBookPicture(const VeskItem &item)
{
    if (!item.filePath)
        return std::nullopt;
    const ImageDecoding::SizeRule fitted = ImageDecoding::fittingInto(QSize(imageMaxPixels, imageMaxPixels));
    const std::optional<ImageDecoding::Decoded> decoded =
        ImageDecoding::decode(*item.filePath, [&](const QSize &upright) { return printedPixels(fitted(upright)); });
    if (!decoded || decoded->image.isNull() || decoded->originalSize.isEmpty())
        return std::nullopt;
    return BookPicture{decoded->image, fitted(decoded->originalSize)};
}

// The writer always opens the file with a document information dictionary (title, creator, producer, date) and
// names it in the trailer. The book carries none: both are blanked in place, byte for byte, so that every
// offset of the file stays true. A file laid out otherwise is left as it is.
void dropDocumentInformation(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    const QByteArray head = file.read(1024);
    const qsizetype open = head.indexOf("1 0 obj\n<<");
    const qsizetype close = open < 0 ? -1 : head.indexOf("\n>>\nendobj", open);
    const qint64 tailStart = std::max<qint64>(0, file.size() - 1024);
    file.seek(tailStart);
    const QByteArray tail = file.read(1024);
    const qsizetype trailer = tail.lastIndexOf("trailer");
    const qsizetype reference = trailer < 0 ? -1 : tail.indexOf("/Info 1 0 R", trailer);
    if (open < 0 || close < 0 || reference < 0 || !head.mid(open, close - open).contains("/Producer"))
        return;
    const qsizetype body = open + qsizetype(sizeof("1 0 obj\n<<") - 1);
    file.seek(body);
    file.write(QByteArray(close - body, ' '));
    file.seek(tailStart + reference);
    file.write(QByteArray(qsizetype(sizeof("/Info 1 0 R") - 1), ' '));
}

void render(const QVector<VeskTimelinePhoto> &photos, const QString &name, const QString &destination,
            VeskTimelineMediaCache *cache)
{
    VeskTimelineMediaCache &dates = cache ? *cache : VeskTimelineMediaCache::shared();
    const QString temporary = bookTemporaryPath(destination);
    bool finished = false;
    const auto removeTemporary = qScopeGuard([&] {
        if (!finished)
            QFile::remove(temporary);
    });
    // The pictures are decoded a few pages ahead, in parallel, while the pages are drawn in order.
    QThreadPool decoders;
    Async::shape(decoders, Pool::PhotoBookPictures);
    const qsizetype lookahead = decoders.maxThreadCount() + 1;
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::deque<QFuture<std::optional<BookPicture>>> ahead;
    qsizetype queued = 0;
    const auto stopDecoding = qScopeGuard([&] {
        stopped->store(true);
        decoders.waitForDone();
    });
    const auto decodeAhead = [&](qsizetype upTo) {
        for (; queued < qMin(upTo, photos.size()); ++queued)
            ahead.push_back(Async::submit(decoders, [item = photos[queued].item, stopped] {
                return stopped->load() ? std::nullopt : loadBookPicture(item);
            }));
    };
    decodeAhead(lookahead);
    {
        QPdfWriter writer(temporary);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            throw ExportFailure::cannotOpenFile();
        // A failure inside the pages closes the document before the hidden file goes.
        auto closeDocument = qScopeGuard([&] { painter.end(); });

        bookText(painter, name + QStringLiteral(" \u2014 Through the Years"), 31, QFont::Bold, QRectF(54, 545, 510, 100),
                 pageHeight, 18);
        bookText(painter, QStringLiteral("A memory book from NOLVARIS"), 16, QFont::Normal, QRectF(54, 500, 510, 100));
        bookText(painter, QString::number(photos.size()) + QStringLiteral(" photographs"), 12, QFont::Normal,
                 QRectF(54, 455, 510, 100));

        for (qsizetype k = 0; k < photos.size(); ++k) {
            const VeskItem &item = photos[k].item;
            decodeAhead(k + lookahead);
            std::optional<BookPicture> picture = ahead.front().result();
            ahead.pop_front();
            if (!picture)
                throw ExportFailure::unreadablePhoto(item.title);
            writer.newPage();
            const std::optional<QDateTime> captured = dates.captureDate(item);
            bookText(painter, captured ? CaptureText::longDate(*captured) : QStringLiteral("Date unknown"), 18,
                     QFont::DemiBold, QRectF(48, 735, 516, 100));
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF drawn = pictureRect(picture->laidOut);
            painter.drawImage(bookFlipped(drawn), picture->image);
            painter.restore();
            picture.reset();
            // The title stays under its own picture, however small that is drawn, with a little paper between;
            // one that fills its room hangs there from under the picture.
            bookText(painter, item.title, 13, QFont::Medium, QRectF(48, 115, 516, 100), drawn.y() - captionGap,
                     std::nullopt, BookCut::hanging);
            bookText(painter,
                     QStringLiteral("Imported ") + CaptureText::abbreviatedDate(item.createdAt)
                         + QStringLiteral("   \u2022   ") + QString::number(k + 1),
                     10, QFont::Normal, QRectF(48, 87, 516, 100), kPictureArea.y());
        }
        closeDocument.dismiss();
        if (!painter.end())
            throw ExportFailure::cannotOpenFile();
    }
    dropDocumentInformation(temporary);
    // One step: an existing book is replaced only by the finished one, and kept if the rename fails.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0)
        throw FileSystemError::fromErrno(QStringLiteral("Could not move the photo book to"), destination, errno);
    finished = true;
}

} // namespace VeskTimelinePDF
