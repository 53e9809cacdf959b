/*
 * Draws a field report as a PDF and puts it at the destination only once everything has been
 * written. Drawing goes from the painter through the PDF writer into a checking device and from
 * there into a save file, so a short write is noticed. A page helper keeps a cursor, measured from
 * the bottom edge, which is lowered as blocks are drawn. The details page comes first, the notes
 * may add pages, and each attachment then opens its own. Opening a page leaves the cursor where it
 * was, so callers set it straight afterwards.
 */
#include "fieldreports/NolvarisFieldReportPDF.h"

#include "capture/CaptureText.h"
#include "fieldreports/PdfTextLayout.h"
#include "platform/DomainError.h"
#include "platform/ImageDecoding.h"

#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

using FieldReports::PdfTextLayout;
using FieldReports::TextStyle;

namespace {

// The page's own geometry is measured from the bottom-left corner, y upwards, as the layout rules
// are written; Qt paints from the top-left corner.
constexpr qreal pageWidth = NolvarisFieldReportPDF::pageWidth;
constexpr qreal pageHeight = NolvarisFieldReportPDF::pageHeight;
constexpr qreal column = 48;
constexpr qreal columnWidth = pageWidth - 96;
constexpr qreal imageBoxHeight = 475;
constexpr qreal continuationTop = 713;
constexpr qreal notesBottom = 62;
constexpr qreal notesPageBreak = 100;

qreal qtY(qreal top)
{
    return pageHeight - top;
}

DomainError unableToCreate()
{
    return DomainError(QStringLiteral("NolvarisFieldReportPDF"), 1, QStringLiteral("Unable to create the PDF file."));
}

QFont systemFont(qreal size, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

TextStyle style(qreal size, bool bold, const QColor &color, Qt::Alignment alignment = Qt::AlignLeft)
{
    return TextStyle{systemFont(size, bold), color, alignment, 3};
}

// Hands the writer's output to the file and remembers a write that did not go through whole,
// which the file itself reports only when a later write fails.
class CheckedOutput final : public QIODevice
{
public:
    // Opened here so that the writer gets a device ready for writing. It only refers to the file,
    // which must outlive it.
    explicit CheckedOutput(QIODevice &file) : m_file(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        const qint64 written = m_file.write(data, length);
        // A short write and the -1 of a failed one both count. The flag is never cleared, so a
        // later write that goes through can't hide the loss; write() tests it before the commit.
        if (written != length)
            m_failed = true;
        return written;
    }

private:
    QIODevice &m_file;
    bool m_failed = false;
};

class Document
{
public:
    Document(QPdfWriter &writer, QPainter &painter) : m_writer(writer), m_painter(painter) {}

    void beginPage()
    {
        // The writer already has its first page when painting begins, so only later pages are
        // asked for; otherwise the document would open with a blank page.
        if (m_pageNumber > 0)
            m_writer.newPage();
        ++m_pageNumber;
        m_painter.fillRect(QRectF(column, qtY(749 + 3), columnWidth, 3), NolvarisFieldReportPDF::accent());
        drawTextBlock(QStringLiteral("NOLVARIS  /  FIELD REPORT"), style(10, true, NolvarisFieldReportPDF::accent()),
                      column, 778, 500, 20, 15);
        // The box starts at 612 - 148 = 464 and is 100 wide, so the number ends at 564, the
        // column's right edge.
        drawTextBlock(QStringLiteral("Page %1").arg(m_pageNumber),
                      style(9, false, NolvarisFieldReportPDF::muted(), Qt::AlignRight), pageWidth - 148, 38, 100, 16,
                      14);
    }

    // A block whose height is the text's own plus 5, within its bounds; lines beyond it are not drawn.
    qreal drawTextBlock(const QString &text, const TextStyle &textStyle, qreal left, qreal top, qreal width,
                        qreal maxHeight, qreal minHeight)
    {
        const PdfTextLayout layout(text, textStyle, width, &m_writer);
        // Taking off 0.001 keeps rounding noise from adding a point: 20.0004 gives 20 + 5 = 25.
        // The upper bound is applied last, so with bounds of 17 and 70 a text of 80 gets 70.
        const qreal height =
            std::min(std::max(std::ceil(layout.suggestedHeight() - 0.001) + 5, minHeight), maxHeight);
        layout.draw(m_painter, layout.fit(0, height), left, qtY(top));
        return height;
    }

    // Draws at the cursor but doesn't move it; the caller subtracts the returned height and its
    // own gap.
    qreal block(const QString &text, const TextStyle &textStyle, qreal maxHeight, qreal minHeight)
    {
        return drawTextBlock(text, textStyle, column, m_cursor, columnWidth, maxHeight, minHeight);
    }

    void details(const NolvarisReportWorkingDraft &draft)
    {
        beginPage();
        const QString title = draft.title.isEmpty() ? QStringLiteral("Untitled Field Report") : draft.title;
        m_cursor = 715;
        m_cursor -= block(title, style(23, true, NolvarisFieldReportPDF::ink()), 100, 28) + 18;
        const QString date = CaptureText::longDate(draft.reportDate); // as the preview shows it
        const std::pair<QString, QString> fields[] = {{QStringLiteral("CLIENT / PROJECT"), draft.clientProject},
                                                      {QStringLiteral("LOCATION"), draft.location},
                                                      {QStringLiteral("REPORT DATE"), date}};
        for (const auto &[label, value] : fields) {
            if (value.trimmed().isEmpty())
                continue;
            m_cursor -= block(label, style(9, true, NolvarisFieldReportPDF::muted()), 28, 14) + 3;
            m_cursor -= block(value, style(12, false, NolvarisFieldReportPDF::ink()), 70, 17) + 13;
        }
        m_cursor -= 14;
        m_cursor -= block(QStringLiteral("OBSERVATIONS & NOTES"), style(12, true, NolvarisFieldReportPDF::accent()), 28,
                          17)
            + 12;
        // Even with every block above at its greatest height the cursor stands at 715 - 118 - 3 ×
        // 114 - 14 - 40 = 201, so the notes start on the first page with at least 139 points of
        // room. Trimming lets notes of mere spaces count as none.
        notes(draft.notes.trimmed());
    }

    // The notes fill each page down to 62 points above the bottom edge and run on over new pages.
    void notes(const QString &text)
    {
        if (text.isEmpty()) {
            block(QStringLiteral("No observations entered."), style(11, false, NolvarisFieldReportPDF::muted()), 32, 16);
            return;
        }
        const TextStyle notesStyle{systemFont(11.5, false), QColor::fromRgbF(0.15, 0.15, 0.15), Qt::AlignLeft, 0};
        const PdfTextLayout layout(text, notesStyle, columnWidth, &m_writer);
        int position = 0;
        while (position < layout.length()) {
            if (m_cursor < notesPageBreak) {
                beginPage();
                m_cursor = continuationTop;
            }
            const PdfTextLayout::Fit fit = layout.fit(position, m_cursor - notesBottom);
            // Nothing fits, so the position would not move and the loop would never end.
            if (fit.characterCount == 0)
                break;
            layout.draw(m_painter, fit, column, qtY(m_cursor));
            position += fit.characterCount;
            // A new page is opened only while text remains, or notes that just fill a page would
            // be followed by one without any.
            if (position < layout.length()) {
                beginPage();
                m_cursor = continuationTop;
            }
        }
    }

    void attachment(const NolvarisFieldReportPDF::Attachment &attachment, int number, int count)
    {
        beginPage();
        m_cursor = 710;
        m_cursor -= block(QStringLiteral("ATTACHMENT %1 OF %2").arg(number).arg(count),
                          style(12, true, NolvarisFieldReportPDF::accent()), 35, 17)
            + 12;
        // Unlike block(), this moves the cursor itself, past the picture or placeholder and the
        // gap below it.
        picture(attachment.url.toLocalFile());
        const qreal nameHeight = block(attachment.name, style(11, true, NolvarisFieldReportPDF::ink()), 50, 16);
        if (attachment.caption.trimmed().isEmpty())
            return;
        m_cursor -= nameHeight + 7;
        // With the header, picture and name at their tallest the cursor is at 710 - 47 - 497 - 57
        // = 109, which still leaves the caption 54 points.
        block(attachment.caption, style(11, false, NolvarisFieldReportPDF::ink()), std::max(m_cursor - 55, qreal(30)),
              16);
    }

    // The picture fitted into the column's 516 × 475 box, proportions kept, small pictures enlarged;
    // a placeholder for anything that is no picture.
    void picture(const QString &path)
    {
        const QSize decodeBox(int(std::ceil(columnWidth * NolvarisFieldReportPDF::imagePixelsPerPoint)),
                              int(std::ceil(imageBoxHeight * NolvarisFieldReportPDF::imagePixelsPerPoint)));
        // A URL that is not a local file gives an empty path, which leads to the placeholder.
        const std::optional<ImageDecoding::Decoded> decoded =
            path.isEmpty() ? std::nullopt : ImageDecoding::decode(path, ImageDecoding::fittingInto(decodeBox));
        if (!decoded || decoded->originalSize.isEmpty()) {
            m_cursor -= block(QStringLiteral("DOCUMENT ATTACHMENT"), style(11, true, NolvarisFieldReportPDF::muted()), 30,
                              16)
                + 15;
            return;
        }
        const qreal aspect = qreal(decoded->originalSize.width()) / decoded->originalSize.height();
        // A 4000 × 3000 picture is limited by the width: 516 × 387. A 3000 × 4000 one is limited
        // by the height: 356.25 × 475, centred with 79.875 points on either side.
        const qreal width = std::min(imageBoxHeight * aspect, columnWidth);
        const qreal height = std::min(columnWidth / aspect, imageBoxHeight);
        const QRectF target(column + (columnWidth - width) / 2, qtY(m_cursor), width, height);
        m_painter.save();
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
        m_painter.drawImage(target, decoded->image);
        m_painter.restore();
        m_cursor = m_cursor - height - 22;
    }

private:
    QPdfWriter &m_writer;
    QPainter &m_painter;
    int m_pageNumber = 0;
    qreal m_cursor = 0; // the top of the next block, from the bottom edge
};

} // namespace

const QColor &NolvarisFieldReportPDF::ink()
{
    static const QColor colour = QColor::fromRgbF(0.13f, 0.13f, 0.13f);
    return colour;
}

const QColor &NolvarisFieldReportPDF::muted()
{
    static const QColor colour = QColor::fromRgbF(0.4f, 0.4f, 0.4f);
    return colour;
}

const QColor &NolvarisFieldReportPDF::accent()
{
    static const QColor colour = QColor::fromRgbF(0.1f, 0.31f, 0.56f);
    return colour;
}

QString NolvarisFieldReportPDF::suggestedFileName(const QString &title)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\:]"));
    const QString cleaned = QString(title).replace(separators, QStringLiteral("-")).trimmed();
    if (cleaned.isEmpty())
        return QStringLiteral("Field Report");
    // Counts characters as a reader sees them, so an emoji or accented letter made of several
    // UTF-16 units is not cut in two. Each boundary is a position in UTF-16 units, which is what
    // left() takes.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, cleaned);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0)
        if (++count == 100)
            return cleaned.left(graphemes.position());
    return cleaned;
}

void NolvarisFieldReportPDF::write(const NolvarisReportWorkingDraft &draft, const QVector<Attachment> &attachments,
                                   const QString &destination)
{
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        throw unableToCreate();
    CheckedOutput output(file);
    {
        // This scope ends the painter and the writer, in that order, before the output is judged.
        QPdfWriter writer(&output);
        // At 72 dots per inch one painter unit is one point, so the layout's numbers apply as they
        // stand.
        writer.setResolution(72);
        // Zero margins put the painter's origin at the page corner, where qtY() measures from.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setCreator(QStringLiteral("NOLVARIS"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw unableToCreate();
        Document document(writer, painter);
        document.details(draft);
        for (int i = 0; i < attachments.size(); ++i)
            document.attachment(attachments[i], i + 1, int(attachments.size()));
        // Ending the painter completes the PDF and may still write, so the output's flag is tested
        // after this.
        if (!painter.end())
            throw unableToCreate();
    }
    // The finished document replaces the destination in one step; until then it stays as it was.
    if (output.failed() || !file.flush() || !file.commit())
        throw unableToCreate();
}
