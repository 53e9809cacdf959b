#pragma once
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class TextRecognizer;

// Proposes merchant, purchase date and total of a stored receipt original (a picture or a PDF). Keeps no state
// beyond the text recognizer it is given; every operation may run on any thread.
class VeskReceiptRecognizer
{
public:
    struct OCRLine
    {
        QString text;
        // Normalised to its page or picture (0 to 1), x and y of the lower-left corner, origin at the lower left.
        QRectF box;

        double verticalCentre() const { return box.y() + box.height() / 2; }
        double leftEdge() const { return box.x(); }
        double rightEdge() const { return box.x() + box.width(); }
    };

    struct Result
    {
        std::optional<QString> merchant;
        std::optional<QDateTime> purchaseDate;
        std::optional<qint64> totalCents;

        bool operator==(const Result &) const = default;
    };

    explicit VeskReceiptRecognizer(std::shared_ptr<const TextRecognizer> textRecognizer);

    // The proposals for the file; the empty result when it cannot be read. Never throws.
    Result recognize(const QString &path) const;

    // Boxed lines of a file: empty as soon as one of the first pages of a PDF has a text layer.
    std::vector<OCRLine> recognizedLines(const QString &path) const;
    std::vector<OCRLine> recognizedLines(const QImage &image) const;
    QStringList recognizedStrings(const QImage &image) const;
    // Text lines of a file, from the PDF text layer where there is one, cleaned.
    QStringList textLines(const QString &path) const;

    // The rules, pure functions of their input.
    static QStringList cleanedLines(const QStringList &lines);
    static std::optional<QString> merchant(const QStringList &lines);
    // Dates later than a week after `now` or not after 1970 are passed over.
    static std::optional<QDateTime> purchaseDate(const QStringList &lines,
                                                 const QDateTime &now = QDateTime::currentDateTime());
    // The rightmost well-formed amount of the text, in cents.
    static std::optional<qint64> amountCents(const QString &text);
    static bool isAmountOnly(const QString &text);
    static bool isTotalLabel(const QString &text);
    static std::optional<qint64> totalFromBoxes(const std::vector<OCRLine> &lines);
    static std::optional<qint64> amountBeside(const QString &label, const std::vector<OCRLine> &lines);
    static std::optional<qint64> totalFromText(const QStringList &lines);
    static std::optional<qint64> amountOnLine(const QString &label, const QStringList &lines);

    // The keyword of the tax line and the extra phrase that keeps a line from being a total label.
    static QString taxKeyword();
    static QString extraTotalExclusion();

    // At most this many PDF pages are read, each rendered into at most this size when it has no text.
    static constexpr int pdfPagesRead = 3;
    static constexpr int renderedPageWidth = 1600;
    static constexpr int renderedPageHeight = 2200;

private:
    std::shared_ptr<const TextRecognizer> m_textRecognizer;
};
