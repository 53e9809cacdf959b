/*
 * Draws the accountant report as a paged PDF and formats cent amounts as exact decimals. Positions
 * are in points from the page's upper left corner and are scaled to device units only when
 * measuring or painting. A block normally reserves its height with breakIfNeeded, draws at m_top
 * and then moves m_top down; the ledger header leaves the reserving to its caller. Drawing needs
 * the object that create returns, with its first page already begun. drawReport runs the blocks in
 * order and ends with finish, after which nothing more can be drawn.
 */
#include "receipts/AccountantPDF.h"

#include "capture/CaptureText.h"
#include "search/VeskSearchText.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace VeskReceiptExporter {

namespace {

using UWideCents = unsigned __int128;

// Builds the digits from the last to the first by dividing by ten: 407 gives 7, then 0, then 4,
// each put in front. Zero is answered separately because the loop would leave the text empty.
QString decimal(UWideCents value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString digits;
    while (value > 0) {
        digits.prepend(QLatin1Char(char('0' + int(value % 10))));
        value /= 10;
    }
    return digits;
}

// The magnitude, exact also for the most negative value.
UWideCents magnitude(WideCents cents)
{
    // The subtraction is unsigned and wraps, so -1250 becomes 1250. Negating the signed value
    // instead would overflow for the smallest one.
    return cents < 0 ? UWideCents(0) - UWideCents(cents) : UWideCents(cents);
}

QString unsignedAmount(UWideCents cents)
{
    // Whole dollars and cents are split, and a trailing zero is dropped: 1205 gives 12 and 5,
    // written 12.05; 1250 gives 12 and 50, written 12.5; 1200 is just 12.
    QString text = decimal(cents / 100);
    const int fraction = int(cents % 100);
    if (fraction == 0)
        return text;
    text += QLatin1Char('.');
    text += QLatin1Char(char('0' + fraction / 10));
    if (fraction % 10 != 0)
        text += QLatin1Char(char('0' + fraction % 10));
    return text;
}

const QString separator = QStringLiteral("   •   ");

// Left edge and width of a ledger column in points. drawLedgerRow repeats these numbers, so change
// both together. The amounts there are right-aligned at 555, which is 478 + 77, the end of the
// last column.
struct LedgerColumn
{
    const char *title;
    double left;
    double width;
};

constexpr LedgerColumn ledgerColumns[] = {
    {"Date", 47, 62},      {"Merchant", 112, 113}, {"Type", 230, 73},
    {"Class", 307, 67},    {"Category", 378, 91},  {"Amount", 478, 77},
};

const char *const accountingNotes[] = {
    "Purchases add to gross spending. Refunds reduce net recorded spending in their classification.",
    "Returns document an event; they do not create a separate deduction.",
    "Shipping/drop-off, service and other records do not change spending totals.",
    "Store credits, exchanges, and accounting or tax treatment require accountant review.",
    "Unclassified purchases are shown separately and should be reviewed.",
    "Records marked for review may still contribute to totals if their amount is known.",
    "This report is a record export, not a tax calculation or a determination of deductibility.",
    "Original-Receipts contains copies. The saved NOLVARIS originals are unchanged.",
    "Receipts-Transactions.csv contains complete IDs, notes, and original-file references.",
};

// Counted in graphemes, not measured. A line within this limit that is still wider than 528 points
// is shortened by drawLine.
constexpr int paragraphLineLength = 96;

// The writer works in tenths of a point, so that fractional font sizes keep their exact metrics.
constexpr double deviceDpi = 720;
// 720 / 72 makes ten device units to a point.
constexpr double perPoint = deviceDpi / 72;

QRectF onDevice(const QRectF &points)
{
    return QRectF(points.x() * perPoint, points.y() * perPoint, points.width() * perPoint,
                  points.height() * perPoint);
}

} // namespace

QString plainAmount(WideCents cents)
{
    const QString text = unsignedAmount(magnitude(cents));
    return cents < 0 ? QLatin1Char('-') + text : text;
}

QString dollarAmount(WideCents cents)
{
    // The sign is put before the dollar sign, so the magnitude is formatted alone: -1250 becomes
    // 12.5 and then -$12.5.
    const QString text = unsignedAmount(magnitude(cents));
    return (cents < 0 ? QStringLiteral("-$") : QStringLiteral("$")) + text;
}

QStringList AccountantPDF::fontFamilies()
{
    // Liberation Sans has Helvetica's metrics; the others stand in where it is missing.
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica"), QStringLiteral("Arial"),
            QStringLiteral("DejaVu Sans")};
}

std::unique_ptr<AccountantPDF> AccountantPDF::create(const QString &path)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<AccountantPDF> drawer(new AccountantPDF);
    drawer->m_writer = std::make_unique<QPdfWriter>(path);
    QPdfWriter &writer = *drawer->m_writer;
    writer.setResolution(int(deviceDpi));
    // With zero margins the painter's origin is the corner of the page, which the fixed positions
    // in this class count on. Resolution and layout are set before the painter begins, so they
    // apply to the first page.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Point, QString(),
                                               QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setCreator(QString());
    writer.setTitle(QString());
    drawer->m_painter = std::make_unique<QPainter>();
    // On failure the half-built drawer is freed on return, and no page has been drawn.
    if (!drawer->m_painter->begin(&writer))
        return nullptr;
    drawer->m_painter->setRenderHint(QPainter::Antialiasing);
    drawer->m_painter->setRenderHint(QPainter::TextAntialiasing);
    drawer->beginPage();
    return drawer;
}

// The painter goes before the writer it paints on.
AccountantPDF::~AccountantPDF() = default;

QFont AccountantPDF::font(double size, bool bold) const
{
    QFont font;
    font.setFamilies(fontFamilies());
    font.setStyleHint(QFont::SansSerif);
    // Without hinting, glyph widths are not rounded to a pixel grid, so measured and drawn text
    // agree.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

double AccountantPDF::widthOf(const QString &text, double size, bool bold) const
{
    // Measured against the writer, so the result is in device units and is divided back to points.
    return QFontMetricsF(font(size, bold), m_writer.get()).horizontalAdvance(text) / perPoint;
}

void AccountantPDF::beginPage()
{
    // Beginning the painter already opened the first page, so newPage is called only from the
    // second on.
    ++m_page;
    if (m_page > 1)
        m_writer->newPage();
    // The header text sits on baseline 32 and its rule at 41, so content starts at 49, just below
    // them.
    m_top = 49;
    drawLine(QStringLiteral("NOLVARIS ZAR  /  RECEIPTS"), font(9, true), m_muted, 390, height - 760, margin);
    drawRule(height - 751);
}

void AccountantPDF::finishPage()
{
    // The footer rule lies at 752 and the footer text on baseline 769, both below lowestLine
    // (738), so blocks that keep to that limit never reach them.
    drawRule(height - 40);
    drawLine(QStringLiteral("Generated by NOLVARIS Zar • Accountant report"), font(8, false), m_muted, 390,
             height - 23, margin);
    drawLine(QStringLiteral("Page ") + QString::number(m_page), font(8, false), m_muted, 67, height - 23, 570, true);
}

void AccountantPDF::finish()
{
    if (m_finished)
        return;
    // The footer has to be drawn before the painter ends, as ending it completes the PDF.
    finishPage();
    m_painter->end();
    m_finished = true;
}

void AccountantPDF::breakIfNeeded(double blockHeight)
{
    // A block may end exactly on the limit: 15 points fit at m_top 723 but not at 724. Blocks are
    // moved whole to the next page.
    if (m_top + blockHeight > lowestLine) {
        finishPage();
        beginPage();
    }
}

void AccountantPDF::advance(double by)
{
    // A gap that does not fit opens a new page and is still added there: 18 points at 730 lead to
    // 49 + 18 = 67.
    breakIfNeeded(by);
    m_top += by;
}

void AccountantPDF::drawText(const QString &text, const QFont &font, const QColor &colour, double maxWidth,
                             double offset, double x, bool alignRight)
{
    // The font size stands in for the ascent: 9-point text at m_top 49 with no offset gets
    // baseline 58. The font must be sized in points, since pointSizeF() is -1 for one sized in
    // pixels.
    drawLine(text, font, colour, maxWidth, m_top + offset + font.pointSizeF(), x, alignRight);
}

void AccountantPDF::drawLine(const QString &text, const QFont &font, const QColor &colour, double maxWidth,
                             double baseline, double x, bool alignRight)
{
    const QFontMetricsF metrics(font, m_writer.get());
    QString line = text.isEmpty() ? QStringLiteral("—") : text;
    if (metrics.horizontalAdvance(line) > maxWidth * perPoint) {
        const QString truncated = metrics.elidedText(line, Qt::ElideRight, maxWidth * perPoint);
        if (!truncated.isEmpty())
            line = truncated;
    }
    // Worked out after shortening, so a truncated line still ends exactly at x.
    const double left = alignRight ? x - metrics.horizontalAdvance(line) / perPoint : x;
    QPainter &painter = *m_painter;
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(left * perPoint, baseline * perPoint), line);
    painter.restore();
}

void AccountantPDF::drawRule(double y)
{
    QPainter &painter = *m_painter;
    painter.save();
    QPen pen(m_rule);
    pen.setWidthF(0.7 * perPoint);
    // Flat caps keep the rule from sticking out past the margins at 42 and 570.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(margin * perPoint, y * perPoint), QPointF(570 * perPoint, y * perPoint));
    painter.restore();
}

void AccountantPDF::drawTitle(const QString &title, const QString &eyebrow)
{
    // Reserves 73 points although eyebrow and title use 18 + 42 = 60, so a title never ends right
    // at the limit.
    breakIfNeeded(73);
    drawText(eyebrow.toUpper(), font(10, true), m_muted, 528, 0, margin);
    m_top += 18;
    drawText(title, font(23, true), m_ink, 528, 0, margin);
    m_top += 42;
}

void AccountantPDF::drawMeta(const QString &text)
{
    breakIfNeeded(15);
    drawText(text, font(9, false), m_muted, 528, 0, margin);
    m_top += 15;
}

void AccountantPDF::drawSection(const QString &heading)
{
    // Takes 26 points but asks for 36, which leaves at least ten free below the heading.
    breakIfNeeded(36);
    drawText(heading, font(13, true), m_ink, 528, 0, margin);
    m_top += 26;
}

void AccountantPDF::drawMetric(const QString &label, const QString &value, bool emphasised)
{
    // The shaded box is 27 points high and 4 more separate it from the next one. The label ends by
    // 400 and the value starts no further left than 558 - 142 = 416, so the two cannot overlap.
    breakIfNeeded(31);
    m_painter->fillRect(onDevice(QRectF(margin, m_top, 528, 27)), m_pale);
    drawText(label, font(11, emphasised), m_ink, 347, 7, 53);
    drawText(value, font(12, true), m_ink, 142, 6, 558, true);
    m_top += 31;
}

void AccountantPDF::drawInventoryRow(const QString &label, const QString &value)
{
    breakIfNeeded(19);
    drawText(label, font(10, false), m_ink, 375, 0, margin);
    drawText(value, font(10, false), m_ink, 110, 0, 558, true);
    m_top += 19;
}

void AccountantPDF::drawLedgerHeader()
{
    // No page break is checked here: drawReport reserves room first, and drawLedgerRow calls this
    // at the top of a new page.
    m_painter->fillRect(onDevice(QRectF(margin, m_top, 528, 26)), m_pale);
    for (const LedgerColumn &column : ledgerColumns)
        drawText(QString::fromLatin1(column.title), font(9, true), m_ink, column.width, 7, column.left);
    m_top += 26;
}

void AccountantPDF::drawLedgerRow(const PDFRecord &record)
{
    // Breaks the page itself instead of calling breakIfNeeded, because the column titles must be
    // repeated on the new page. The row uses 45 of the 48 points asked for.
    if (m_top + 48 > lowestLine) {
        finishPage();
        beginPage();
        drawLedgerHeader();
    }
    drawText(record.date, font(8.2, false), m_ink, 62, 3, 47);
    drawText(record.merchant, font(9, true), m_ink, 113, 3, 112);
    drawText(record.type, font(8.6, false), m_ink, 73, 3, 230);
    drawText(record.classification, font(8.6, false), m_ink, 67, 3, 307);
    drawText(record.category, font(8.6, false), m_ink, 91, 3, 378);
    // An empty amount stays empty, so it is drawn as a dash and not as a lone dollar sign.
    drawText(record.amount.isEmpty() ? QString() : QLatin1Char('$') + record.amount, font(9, false), m_ink, 77, 3,
             555, true);
    // countsAsExpense is tested first and wins if both flags are set; a record with neither is
    // documentation.
    const QString kind = record.countsAsExpense ? QStringLiteral("Purchase (+)")
                         : record.isRefund      ? QStringLiteral("Refund (-)")
                                                : QStringLiteral("Documentation");
    const QString review = record.issues.isEmpty() ? QStringLiteral("Reviewed") : QStringLiteral("Review required");
    // This second line, 20 points down, runs under all the columns, so a long ID is not held to
    // one column's width.
    drawText(QStringLiteral("ID: ") + record.id + separator + kind + separator + review, font(7.6, false), m_muted,
             509, 20, 47);
    m_top += 40;
    drawRule(m_top);
    m_top += 5;
}

void AccountantPDF::drawReviewItem(const PDFRecord &record)
{
    // Reserves 52 points and uses 17 + 19 + 6 = 42, so the name, the issues and the rule stay on
    // one page.
    breakIfNeeded(52);
    drawText(record.merchant.isEmpty() ? QStringLiteral("Unknown merchant") : record.merchant, font(10, true), m_ink,
             300, 0, margin);
    drawText(record.id, font(9, false), m_muted, 145, 0, 555, true);
    m_top += 17;
    // All issues share one line, which is cut with an ellipsis when they are too long; they are
    // not wrapped.
    drawText(record.issues.join(QStringLiteral("; ")), font(9, false), m_muted, 514, 0, 50);
    m_top += 19;
    drawRule(m_top);
    m_top += 6;
}

void AccountantPDF::drawParagraph(const QString &text)
{
    QString line;
    // Fills each line with as many words as fit. After 90 graphemes a word of 5 still fits (90 + 1
    // + 5 = 96), while one of 6 starts the next line. Runs of spaces count as one, and a single
    // word over the limit gets a line to itself.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (line.isEmpty()) {
            line = word;
            continue;
        }
        const QString candidate = line + QLatin1Char(' ') + word;
        if (VeskSearchText::graphemeCount(candidate) > paragraphLineLength) {
            drawParagraphLine(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    // The last line is still pending when the words run out. Empty text draws no line and only
    // adds the gap.
    if (!line.isEmpty())
        drawParagraphLine(line);
    advance(3);
}

void AccountantPDF::drawParagraphLine(const QString &line)
{
    // Checked for each line, so a long paragraph may continue on the next page.
    breakIfNeeded(15);
    drawText(line, font(9.2, false), m_ink, 528, 0, margin);
    m_top += 15;
}

void AccountantPDF::drawReport(const QVector<PDFRecord> &records, const ReportFigures &figures,
                               const QDateTime &prepared)
{
    drawTitle(QStringLiteral("ACCOUNTANT REPORT"), QStringLiteral("NOLVARIS Zar  /  Receipts"));
    drawMeta(QStringLiteral("Prepared: ") + CaptureText::abbreviatedDateTime(prepared));
    advance(18);

    drawSection(QStringLiteral("Financial summary (USD)"));
    // Listed in the index order of the totals arrays, so names[index] and the totals below belong
    // together. Reordering one without the other would mislabel the money.
    const char *const names[] = {"Unclassified", "Business", "Personal"};
    // Business, then personal, then unclassified.
    const int order[] = {1, 2, 0};
    // Chosen by position in the printed order, not by classification; the last gap is wider
    // because a new section follows.
    const double gaps[] = {8, 8, 14};
    for (int i = 0; i < 3; ++i) {
        const int index = order[i];
        const QString name = QString::fromLatin1(names[index]);
        const WideCents purchases = figures.purchaseTotals[size_t(index)];
        const WideCents refunds = figures.refundTotals[size_t(index)];
        drawMetric(name + QStringLiteral(" purchases"), QLatin1Char('$') + plainAmount(purchases), false);
        // The minus is fixed text, so refund totals must come in as positive cents. Purchases of
        // 10000 and refunds of 2550 print $100, -$25.5 and a net of $74.5.
        drawMetric(name + QStringLiteral(" refunds"), QStringLiteral("-$") + plainAmount(refunds), false);
        // The net may fall below zero, so dollarAmount sets its sign: 1000 - 2500 prints -$15.
        drawMetric(name + QStringLiteral(" net"), dollarAmount(purchases - refunds), true);
        advance(gaps[i]);
    }

    drawSection(QStringLiteral("Package inventory"));
    // Counted from the records themselves; the other rows print the caller's figures as they are.
    drawInventoryRow(QStringLiteral("Receipt records"), QString::number(records.size()));
    drawInventoryRow(QStringLiteral("Purchase records"), QString::number(figures.purchaseRecords));
    drawInventoryRow(QStringLiteral("Refund records"), QString::number(figures.refundRecords));
    drawInventoryRow(QStringLiteral("Other receipt records"), QString::number(figures.otherRecords));
    drawInventoryRow(QStringLiteral("Original files copied"), QString::number(figures.copiedOriginals));
    drawInventoryRow(QStringLiteral("Records requiring review"), QString::number(figures.flaggedRecords));

    advance(15);
    drawSection(QStringLiteral("Transaction ledger"));
    if (records.isEmpty()) {
        drawParagraph(QStringLiteral("No receipt records were included in this export."));
    } else {
        // Keeps the 26-point column header from being drawn past the limit, as drawLedgerHeader
        // does not check.
        breakIfNeeded(48);
        drawLedgerHeader();
        for (const PDFRecord &record : records)
            drawLedgerRow(record);
    }

    advance(13);
    drawSection(QStringLiteral("Items requiring review"));
    // Goes through the same records again, so flagged ones appear in ledger order. The fallback
    // sentence depends on the issues found here, not on figures.flaggedRecords.
    bool anyFlagged = false;
    for (const PDFRecord &record : records) {
        if (record.issues.isEmpty())
            continue;
        anyFlagged = true;
        drawReviewItem(record);
    }
    if (!anyFlagged)
        drawParagraph(QStringLiteral("No records were flagged for review."));

    advance(13);
    drawSection(QStringLiteral("Important accounting notes"));
    // The bullet is part of the text, so it counts towards the line length, and wrapped lines
    // start at the margin without an indent.
    for (const char *note : accountingNotes)
        drawParagraph(QStringLiteral("• ") + QString::fromUtf8(note));
    finish();
}

} // namespace VeskReceiptExporter
