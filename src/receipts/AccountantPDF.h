#pragma once
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <memory>

class QPainter;
class QPdfWriter;

namespace VeskReceiptExporter {

// Cents summed over many receipts: wide enough that no sum of 64-bit amounts can overflow.
using WideCents = __int128;

// Cents as the shortest exact decimal: 1234 → 12.34, 1250 → 12.5, 1200 → 12, -1250 → -12.5.
QString plainAmount(WideCents cents);
// "$12.5", or "-$12.5" for a negative amount.
QString dollarAmount(WideCents cents);

// One receipt as the report shows it.
struct PDFRecord
{
    QString id;
    QString date;
    QString merchant;
    QString type;
    QString classification;
    QString category;
    QString amount;
    bool countsAsExpense = false;
    bool isRefund = false;
    QStringList issues;
    // Carried, not drawn.
    QString originalFile;
};

// The figures of the report's summary and inventory. Totals are indexed in the order of
// VeskReceipt::allClassifications().
struct ReportFigures
{
    std::array<WideCents, 3> purchaseTotals{};
    std::array<WideCents, 3> refundTotals{};
    qint64 purchaseRecords = 0;
    qint64 refundRecords = 0;
    qint64 otherRecords = 0;
    qint64 copiedOriginals = 0;
    qint64 flaggedRecords = 0;
};

// Draws the accountant report onto US Letter pages (612 × 792 pt) with a running header and footer. The
// cursor `top` is the distance from the page's upper edge to the next free line; no block passes 738.
class AccountantPDF
{
public:
    // The drawer with its first page begun; none when the file cannot be written.
    static std::unique_ptr<AccountantPDF> create(const QString &path);
    ~AccountantPDF();
    AccountantPDF(const AccountantPDF &) = delete;
    AccountantPDF &operator=(const AccountantPDF &) = delete;

    static constexpr double width = 612;
    static constexpr double height = 792;
    static constexpr double margin = 42;
    static constexpr double lowestLine = 738;

    void beginPage();
    void finishPage();
    // Ends the last page and closes the document; a second call does nothing.
    void finish();
    void advance(double by);

    void drawTitle(const QString &title, const QString &eyebrow);
    void drawMeta(const QString &text);
    void drawSection(const QString &heading);
    void drawMetric(const QString &label, const QString &value, bool emphasised);
    void drawInventoryRow(const QString &label, const QString &value);
    void drawLedgerHeader();
    void drawLedgerRow(const PDFRecord &record);
    void drawReviewItem(const PDFRecord &record);
    void drawParagraph(const QString &text);
    void drawParagraphLine(const QString &line);

    // The whole report, records in export order, then finish().
    void drawReport(const QVector<PDFRecord> &records, const ReportFigures &figures, const QDateTime &prepared);

    double top() const { return m_top; }
    int page() const { return m_page; }
    bool isFinished() const { return m_finished; }

    // The typographic width in points of a line in the report's sans.
    double widthOf(const QString &text, double size, bool bold) const;

    // The family the report asks for, then its fallbacks.
    static QStringList fontFamilies();

private:
    AccountantPDF() = default;
    void breakIfNeeded(double blockHeight);
    // One line of text, truncated with "…" to `maxWidth`; an empty text is drawn as "—". `x` is the left
    // edge, or the right edge when `alignRight`.
    void drawText(const QString &text, const QFont &font, const QColor &colour, double maxWidth, double offset,
                  double x, bool alignRight = false);
    // The same at a baseline measured from the page's upper edge.
    void drawLine(const QString &text, const QFont &font, const QColor &colour, double maxWidth, double baseline,
                  double x, bool alignRight = false);
    void drawRule(double y);
    QFont font(double size, bool bold) const;

    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    double m_top = 54;
    int m_page = 0;
    bool m_finished = false;
    const QColor m_ink = QColor::fromRgbF(0.13f, 0.13f, 0.13f);
    const QColor m_muted = QColor::fromRgbF(0.42f, 0.42f, 0.42f);
    const QColor m_rule = QColor::fromRgbF(0.84f, 0.84f, 0.84f);
    const QColor m_pale = QColor::fromRgbF(0.96f, 0.96f, 0.96f);
};

} // namespace VeskReceiptExporter
