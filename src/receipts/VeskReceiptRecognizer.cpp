/*
 * Turns a stored receipt, picture or PDF, into a proposed merchant, purchase date and total.
 * recognize() first asks for text lines with boxes; when that comes back empty, as it does for a
 * PDF with a text layer, textLines() reads the file again as plain text. The cleaned lines then go
 * through static rules, which depend on the order of the lines. The total is sought by position on
 * the page first and by the text of single lines second. The rules share the compiled patterns and
 * the small amount helpers, and a rule that finds nothing answers with an empty optional.
 */
#include "receipts/VeskReceiptRecognizer.h"

#include "platform/ImageDecoding.h"
#include "platform/models/TextRecognizer.h"

#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <cmath>

namespace {

using OCRLine = VeskReceiptRecognizer::OCRLine;

// The opening lines are joined before the slogan is sought, so a slogan broken over two or more of
// them is still found.
constexpr int linesJoinedForSlogan = 14;
constexpr int linesTriedAsMerchant = 10;
constexpr int shortestMerchant = 3;
constexpr int longestMerchant = 60;
// Seven days in milliseconds: 604,800 seconds times 1000.
constexpr qint64 futureLimitMs = 604800LL * 1000;

// Compared with the lowercased line, so each entry has to be lowercase. An entry also matches
// inside a longer word: "sale" passes over "Wholesale Market" too.
const QStringList merchantSkipPhrases = {
    QStringLiteral("how doers"),     QStringLiteral("get more done"), QStringLiteral("receipt"),
    QStringLiteral("invoice"),       QStringLiteral("thank you"),     QStringLiteral("tel:"),
    QStringLiteral("phone"),         QStringLiteral("www."),          QStringLiteral("http"),
    QStringLiteral("date:"),         QStringLiteral("order #"),       QStringLiteral("store manager"),
    QStringLiteral("lake forest"),   QStringLiteral("self checkout"), QStringLiteral("sale"),
    QStringLiteral("visa"),          QStringLiteral("mastercard"),    QStringLiteral("subtotal"),
    QStringLiteral("total"),         QStringLiteral("tax"),           QStringLiteral("auth"),
    QStringLiteral("return policy"), QStringLiteral("policy id"),
};

// The recognised patterns keep the meaning they have with Unicode-aware \d and \b. Each thread compiles its own
// copy, so recognitions may run side by side.
QRegularExpression pattern(const QString &text, bool caseInsensitive = false)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(text, options);
}

// Group 1 is the whole part, group 2 the two decimals: "$1,234.56" gives "1,234" and "56". The
// second alternative takes ungrouped digits such as "1234.56". The closing \b refuses a third
// decimal, so "1.234" is no amount.
const QRegularExpression &amountPattern()
{
    thread_local const QRegularExpression expression =
        pattern(QStringLiteral("(?:\\$\\s*)?(\\d{1,3}(?:,\\d{3})*|\\d+)\\.(\\d{2})\\b"));
    return expression;
}

const QRegularExpression &amountOnlyPattern()
{
    thread_local const QRegularExpression expression =
        pattern(QStringLiteral("^(?:USD\\s*)?\\$?\\s*\\d{1,3}(?:,\\d{3})*\\.\\d{2}\\s*$|"
                               "^(?:USD\\s*)?\\$?\\s*\\d+\\.\\d{2}\\s*$"),
                true);
    return expression;
}

// The word boundaries let "Grand Total" match but not "Subtotal", where "total" follows a letter.
const QRegularExpression &totalWordPattern()
{
    thread_local const QRegularExpression expression = pattern(QStringLiteral("\\btotal\\b"), true);
    return expression;
}

// Finds tokens only by their shape, month or year first. Impossible dates such as 99/99/2024 and
// mixed separators such as 3/14-24 match here and are turned down by parsedDate().
const QRegularExpression &dateTokenPattern()
{
    thread_local const QRegularExpression expression = pattern(
        QStringLiteral("\\b(?:\\d{1,2}[/-]\\d{1,2}[/-]\\d{2,4}|\\d{4}[/-]\\d{1,2}[/-]\\d{1,2})\\b"));
    return expression;
}

// A whole number written in ASCII digits, when it fits.
std::optional<qint64> wholeNumber(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        // The patterns' \d also matches digits of other scripts. Those end here without a value,
        // and amountCents() goes on to the next candidate.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // The builtins return true on overflow, so a run of digits too long for 64 bits gives no
        // value instead of a wrapped one.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c.unicode() - '0', &value))
            return std::nullopt;
    }
    return value;
}

std::optional<qint64> checkedSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

// The text after the first whole word "total", in any letter case.
std::optional<QString> textAfterTotalWord(const QString &text)
{
    const QRegularExpressionMatch match = totalWordPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return text.mid(match.capturedEnd());
}

// An amount in front of the word is ignored: "3.00 Total 12.50" gives 1250.
std::optional<qint64> amountAfterTotalWord(const QString &text)
{
    const auto after = textAfterTotalWord(text);
    return after ? VeskReceiptRecognizer::amountCents(*after) : std::nullopt;
}

std::optional<qint64> amountOfAmountOnlyText(const QString &text)
{
    return VeskReceiptRecognizer::isAmountOnly(text) ? VeskReceiptRecognizer::amountCents(text) : std::nullopt;
}

// Compares vertical centres, with a tolerance taken from the label's height. A label 0.03 high
// allows 0.0165; one 0.01 high would allow just 0.0055, so the floor of 0.012 applies. As the
// height is the label's, swapping the arguments can change the answer.
bool onSameRow(const OCRLine &label, const OCRLine &other)
{
    const double tolerance = std::max(0.55 * label.box.height(), 0.012);
    return std::abs(other.verticalCentre() - label.verticalCentre()) <= tolerance;
}

// The comparison is strict, so a line that overlaps or touches the label's right edge doesn't
// count. It also keeps a line from being paired with itself when a caller loops over all lines.
bool rightOf(const OCRLine &label, const OCRLine &other)
{
    return other.leftEdge() > label.rightEdge();
}

// User-perceived characters of a text, each as the code point that starts it.
std::vector<char32_t> characterHeads(const QString &text)
{
    std::vector<char32_t> heads;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end <= start)
            continue;
        const QChar first = text.at(start);
        // A code point beyond the basic plane takes two units. They are joined so that the letter
        // and number tests see the real character and not half of it.
        if (first.isHighSurrogate() && start + 1 < end && text.at(start + 1).isLowSurrogate())
            heads.push_back(QChar::surrogateToUcs4(first, text.at(start + 1)));
        else
            heads.push_back(first.unicode());
        start = end;
    }
    return heads;
}

// Splits at every line break, as text layers break their lines.
QStringList splitAtLineBreaks(const QString &text)
{
    // CR LF counts as two breaks and leaves an empty string between them, which cleanedLines()
    // removes later.
    thread_local const QRegularExpression breaks(QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(breaks);
}

// Large photos are read at the size of a rendered page (in their own orientation): text stays legible and
// recognition takes a fraction of the time.
QSize recognitionSize(const QSize &size)
{
    // Comparing long and short sides gives portrait and landscape the same limits. A 4000 by 3000
    // photo has the ratios 0.55 and 0.533; the smaller one wins and the result is about 2133 by
    // 1600.
    const int longSide = std::max(size.width(), size.height());
    const int shortSide = std::min(size.width(), size.height());
    if (longSide <= VeskReceiptRecognizer::renderedPageHeight && shortSide <= VeskReceiptRecognizer::renderedPageWidth)
        return size;
    const double scale = std::min(double(VeskReceiptRecognizer::renderedPageHeight) / longSide,
                                  double(VeskReceiptRecognizer::renderedPageWidth) / shortSide);
    // The lower bound of 1 keeps a very narrow picture from being scaled to a width or height of
    // zero.
    return QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
}

// A picture through Qt's readers, or HEIC/HEIF through libheif; null when unreadable.
QImage readPicture(const QString &path)
{
    const std::optional<ImageDecoding::Decoded> decoded = ImageDecoding::decode(path, recognitionSize);
    return decoded ? decoded->image : QImage();
}

// A PDF of the receipt, open when the file has the extension pdf and loads as one.
class ReceiptPdf
{
public:
    explicit ReceiptPdf(const QString &path)
    {
        // A file named .pdf that doesn't load leaves m_open false, and the callers then try the
        // same path as a picture.
        if (QFileInfo(path).suffix().toLower() == QLatin1String("pdf"))
            m_open = m_document.load(path) == QPdfDocument::Error::None;
    }

    bool isOpen() const { return m_open; }
    int pagesRead() const { return std::min(m_document.pageCount(), VeskReceiptRecognizer::pdfPagesRead); }
    bool hasPage(int page) const { return m_document.pagePointSize(page).isValid(); }

    // The page's text layer when it is not blank.
    std::optional<QString> text(int page)
    {
        const QString text = m_document.getAllText(page).text();
        // A layer of nothing but white space counts as no text, so such a page is rendered and
        // recognised instead.
        if (text.trimmed().isEmpty())
            return std::nullopt;
        return text;
    }

    // The page fitted into the rendering size by its media box, on white; null when nothing renders.
    QImage render(int page)
    {
        const QSizeF points = m_document.pagePointSize(page);
        // An empty size would lead to a division by zero in the scale below.
        if (points.isEmpty())
            return {};
        // The smaller ratio keeps both sides within the limits. A page of 612 by 792 points has
        // the ratios 2.614 and 2.778, so it becomes about 1600 by 2070 pixels.
        const double scale = std::min(VeskReceiptRecognizer::renderedPageWidth / points.width(),
                                      VeskReceiptRecognizer::renderedPageHeight / points.height());
        const QSize size(std::max(1, int(std::floor(points.width() * scale))),
                         std::max(1, int(std::floor(points.height() * scale))));
        const QImage rendered = m_document.render(page, size);
        if (rendered.isNull())
            return {};
        // Transparent parts of the rendering show this white canvas once the page is painted over
        // it.
        QImage onWhite(rendered.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        // The page's true resolution guides the recogniser's size estimates.
        const int dotsPerMeter = qRound(size.width() / (points.width() / 72.0) / 0.0254);
        onWhite.setDotsPerMeterX(dotsPerMeter);
        onWhite.setDotsPerMeterY(dotsPerMeter);
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, rendered);
        return onWhite;
    }

private:
    QPdfDocument m_document;
    bool m_open = false;
};

} // namespace

VeskReceiptRecognizer::VeskReceiptRecognizer(std::shared_ptr<const TextRecognizer> textRecognizer)
    : m_textRecognizer(std::move(textRecognizer))
{
}

// Has to be lowercase, because amountBeside() and amountOnLine() look for it in lowercased text.
QString VeskReceiptRecognizer::taxKeyword()
{
    return QStringLiteral("tax");
}

// Lowercase for the same reason: isTotalLabel() compares it with the lowercased line.
QString VeskReceiptRecognizer::extraTotalExclusion()
{
    return QStringLiteral("discount");
}

VeskReceiptRecognizer::Result VeskReceiptRecognizer::recognize(const QString &path) const
{
    const std::vector<OCRLine> boxed = recognizedLines(path);
    QStringList lines;
    // Boxed lines already hold the recognised text, so it is reused here and the file isn't read a
    // second time.
    if (!boxed.empty()) {
        QStringList texts;
        for (const OCRLine &line : boxed)
            texts.append(line.text);
        lines = cleanedLines(texts);
    } else {
        lines = textLines(path);
    }
    if (lines.isEmpty())
        return {};

    Result result;
    result.merchant = merchant(lines);
    result.purchaseDate = purchaseDate(lines);
    // Without boxes this gives nothing and the text rules decide. With boxes the text rules still
    // run when no total could be placed by position.
    result.totalCents = totalFromBoxes(boxed);
    if (!result.totalCents)
        result.totalCents = totalFromText(lines);
    return result;
}

std::vector<OCRLine> VeskReceiptRecognizer::recognizedLines(const QString &path) const
{
    ReceiptPdf pdf(path);
    if (pdf.isOpen()) {
        // A text layer on a later page also discards the lines gathered from earlier ones.
        // textLines() then reads the whole document again and chooses between layer and
        // recognition page by page.
        std::vector<OCRLine> lines;
        for (int page = 0; page < pdf.pagesRead(); ++page) {
            if (!pdf.hasPage(page))
                continue;
            // A text layer makes the text rules take over.
            if (pdf.text(page))
                return {};
            const QImage image = pdf.render(page);
            if (image.isNull())
                continue;
            const std::vector<OCRLine> pageLines = recognizedLines(image);
            lines.insert(lines.end(), pageLines.begin(), pageLines.end());
        }
        return lines;
    }
    const QImage image = readPicture(path);
    if (image.isNull())
        return {};
    return recognizedLines(image);
}

std::vector<OCRLine> VeskReceiptRecognizer::recognizedLines(const QImage &image) const
{
    std::vector<OCRLine> lines;
    // Without a recogniser pictures give no lines, but the text layer of a PDF can still be read
    // through textLines().
    if (!m_textRecognizer || image.isNull())
        return lines;
    for (const RecognizedTextLine &line : m_textRecognizer->recognize(image))
        lines.push_back({line.text, line.box});
    return lines;
}

QStringList VeskReceiptRecognizer::recognizedStrings(const QImage &image) const
{
    QStringList texts;
    for (const OCRLine &line : recognizedLines(image))
        texts.append(line.text);
    return texts;
}

QStringList VeskReceiptRecognizer::textLines(const QString &path) const
{
    QStringList lines;
    ReceiptPdf pdf(path);
    if (pdf.isOpen()) {
        for (int page = 0; page < pdf.pagesRead(); ++page) {
            if (!pdf.hasPage(page))
                continue;
            // Each page decides for itself, so a document that mixes text pages and scanned pages
            // contributes lines from both, in page order.
            if (const auto text = pdf.text(page)) {
                lines.append(splitAtLineBreaks(*text));
                continue;
            }
            const QImage image = pdf.render(page);
            if (!image.isNull())
                lines.append(recognizedStrings(image));
        }
    } else {
        const QImage image = readPicture(path);
        if (!image.isNull())
            lines = recognizedStrings(image);
    }
    return cleanedLines(lines);
}

// Keeps the order of the lines. merchant() looks at the first few by position, so dropping blanks
// here keeps them from using up those places.
QStringList VeskReceiptRecognizer::cleanedLines(const QStringList &lines)
{
    QStringList cleaned;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            cleaned.append(trimmed);
    }
    return cleaned;
}

std::optional<QString> VeskReceiptRecognizer::merchant(const QStringList &lines)
{
    const QString opening = lines.mid(0, linesJoinedForSlogan).join(QLatin1Char(' ')).toLower();
    // Either the name or both halves of the slogan will do; one half alone isn't enough. This
    // check comes first because the loop below would skip the slogan lines.
    if (opening.contains(QLatin1String("home depot"))
        || (opening.contains(QLatin1String("how doers")) && opening.contains(QLatin1String("get more done"))))
        return QStringLiteral("Home Depot");

    // The first line that passes every test is taken, with its letter case unchanged. Lines after
    // the tenth aren't considered.
    for (const QString &line : lines.mid(0, linesTriedAsMerchant)) {
        const std::vector<char32_t> characters = characterHeads(line);
        const qsizetype count = qsizetype(characters.size());
        if (count < shortestMerchant || count > longestMerchant)
            continue;
        if (std::none_of(characters.begin(), characters.end(), [](char32_t c) { return QChar::isLetter(c); }))
            continue;
        const QString lower = line.toLower();
        if (std::any_of(merchantSkipPhrases.begin(), merchantSkipPhrases.end(),
                        [&](const QString &phrase) { return lower.contains(phrase); }))
            continue;
        const auto numeric = std::count_if(characters.begin(), characters.end(),
                                           [](char32_t c) { return QChar::isNumber(c); });
        // Integer division rounds the limit down: a line of 11 characters may hold 3 numerals, and
        // a fourth rules it out. This passes over lines such as phone numbers and street addresses
        // with long codes.
        if (numeric > count / 3)
            continue;
        return line;
    }
    return std::nullopt;
}

namespace {

// One of the date formats that a token is tried with, in the fixed order.
struct DateFormat
{
    QChar separator;
    bool yearFirst;
    // "yy": exactly two digits take the two-digit-year window; any other count is the year as written.
    bool twoDigitYear;
};

// The order matters together with the date window in purchaseDate(). "3/14/24" is first read with
// the year as written, the year 24, which lies before 1970 and is passed over; a later entry with
// twoDigitYear then reads it as 2024.
const DateFormat dateFormats[] = {
    {QLatin1Char('/'), false, false}, // M/d/yyyy
    {QLatin1Char('/'), false, false}, // MM/dd/yyyy
    {QLatin1Char('/'), false, true},  // M/d/yy
    {QLatin1Char('/'), false, true},  // MM/dd/yy
    {QLatin1Char('-'), false, false}, // M-d-yyyy
    {QLatin1Char('-'), false, false}, // MM-dd-yyyy
    {QLatin1Char('-'), false, true},  // M-d-yy
    {QLatin1Char('-'), false, true},  // MM-dd-yy
    {QLatin1Char('-'), true, false},  // yyyy-MM-dd
    {QLatin1Char('/'), true, false},  // yyyy/MM/dd
};

// Four digits at most keep the value within 9999, so it can't overflow. Unlike wholeNumber(), this
// accepts decimal digits of any script.
std::optional<int> decimalField(QStringView text)
{
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        const int digit = c.digitValue();
        if (digit < 0)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The century window of two-digit years: from 80 years before `now` to 20 years after.
int yearOfTwoDigits(int twoDigits, const QDateTime &now)
{
    const int start = now.date().year() - 80;
    int year = start / 100 * 100 + twoDigits;
    if (year < start)
        year += 100;
    return year;
}

// The day the whole token names in the format, at midnight local time.
std::optional<QDateTime> parsedDate(const QString &token, const DateFormat &format, const QDateTime &now)
{
    const QStringList fields = token.split(format.separator);
    // A token with another separator, or with two different ones, doesn't split into three fields
    // and fails here.
    if (fields.size() != 3)
        return std::nullopt;
    const QString &yearText = format.yearFirst ? fields[0] : fields[2];
    const auto year = decimalField(yearText);
    const auto month = decimalField(format.yearFirst ? fields[1] : fields[0]);
    const auto day = decimalField(format.yearFirst ? fields[2] : fields[1]);
    // A month or day of zero gets past this line and is refused by QDate::isValid() below, as is a
    // day the month doesn't have, such as 30 February.
    if (!year || !month || !day || *month > 12 || *day > 31)
        return std::nullopt;
    const int fullYear = format.twoDigitYear && yearText.size() == 2 ? yearOfTwoDigits(*year, now) : *year;
    const QDate date(fullYear, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

} // namespace

// Takes the first acceptable date in reading order, not the latest one. A candidate outside the
// window doesn't end the search: the next format is tried, then the next token, then the next
// line.
std::optional<QDateTime> VeskReceiptRecognizer::purchaseDate(const QStringList &lines, const QDateTime &now)
{
    const QRegularExpression &tokens = dateTokenPattern();
    if (!tokens.isValid())
        return std::nullopt;
    const qint64 latest = now.toMSecsSinceEpoch() + futureLimitMs;
    for (const QString &line : lines) {
        QRegularExpressionMatchIterator matches = tokens.globalMatch(line);
        while (matches.hasNext()) {
            const QString token = matches.next().captured(0);
            for (const DateFormat &format : dateFormats) {
                const auto candidate = parsedDate(token, format, now);
                if (!candidate)
                    continue;
                const qint64 ms = candidate->toMSecsSinceEpoch();
                // The lower limit does more than drop old dates: it sends a two-digit year that
                // was read literally on to the formats that expand it.
                if (ms <= latest && ms > 0)
                    return candidate;
            }
        }
    }
    return std::nullopt;
}

std::optional<qint64> VeskReceiptRecognizer::amountCents(const QString &text)
{
    const QRegularExpression &amounts = amountPattern();
    if (!amounts.isValid())
        return std::nullopt;
    // The iterator runs forward only, so the matches are collected to be walked from the right. "2
    // @ 5.00 10.00" therefore gives 1000, the amount at the end.
    std::vector<QRegularExpressionMatch> matches;
    QRegularExpressionMatchIterator iterator = amounts.globalMatch(text);
    while (iterator.hasNext())
        matches.push_back(iterator.next());
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        // Grouping commas go before the conversion: "1,234.56" becomes 1234 * 100 + 56 = 123456
        // cents.
        const QString dollarsText = match->captured(1).remove(QLatin1Char(','));
        const auto dollars = wholeNumber(dollarsText);
        const auto cents = wholeNumber(match->capturedView(2));
        if (!dollars || !cents)
            continue;
        qint64 amount = 0;
        // An amount too large for 64 bits is passed over, and the next one to its left gets its
        // turn.
        if (__builtin_mul_overflow(*dollars, qint64(100), &amount) || __builtin_add_overflow(amount, *cents, &amount))
            continue;
        return amount;
    }
    return std::nullopt;
}

bool VeskReceiptRecognizer::isAmountOnly(const QString &text)
{
    return amountOnlyPattern().match(text.trimmed()).hasMatch();
}

bool VeskReceiptRecognizer::isTotalLabel(const QString &text)
{
    const QString lower = text.toLower();
    if (!totalWordPattern().match(lower).hasMatch())
        return false;
    // The word boundary already keeps a plain "Subtotal" out. This list removes lines that also
    // hold "total" as a word of its own, such as "Total savings 3.00" or "Total tax 0.80".
    for (const QString &excluded : {QStringLiteral("subtotal"), QStringLiteral("savings"), QStringLiteral("tax"),
                                    extraTotalExclusion()})
        if (lower.contains(excluded))
            return false;
    return true;
}

// Tries the total labels in order and settles on the first that has an amount, either in its own
// text after the word or beside it on the row. If none has one, subtotal plus tax may stand in for
// it.
std::optional<qint64> VeskReceiptRecognizer::totalFromBoxes(const std::vector<OCRLine> &lines)
{
    if (lines.empty())
        return std::nullopt;
    // These pointers refer into `lines`, which has to stay unchanged while they are in use.
    std::vector<const OCRLine *> labels;
    std::vector<std::pair<const OCRLine *, qint64>> amountLines;
    for (const OCRLine &line : lines) {
        if (isTotalLabel(line.text))
            labels.push_back(&line);
        if (const auto amount = amountOfAmountOnlyText(line.text))
            amountLines.emplace_back(&line, *amount);
    }

    for (const OCRLine *label : labels) {
        if (const auto amount = amountAfterTotalWord(label->text))
            return amount;
        std::optional<qint64> nearest;
        double nearestDistance = 0;
        for (const auto &[line, amount] : amountLines) {
            if (!onSameRow(*label, *line) || !rightOf(*label, *line))
                continue;
            const double distance = std::abs(line->verticalCentre() - label->verticalCentre());
            // Nearest means closest in height, not closest sideways. On a tie the earlier line
            // stays, because the comparison is strict.
            if (!nearest || distance < nearestDistance) {
                nearest = amount;
                nearestDistance = distance;
            }
        }
        if (nearest)
            return nearest;
    }

    // The sum has to be confirmed by the receipt: with 10.00 and 0.80 the answer is 1080 only if
    // some line consists of 10.80 alone and a total label was seen.
    const auto subtotal = amountBeside(QStringLiteral("subtotal"), lines);
    const auto tax = amountBeside(taxKeyword(), lines);
    if (!subtotal || !tax || labels.empty())
        return std::nullopt;
    const auto sum = checkedSum(*subtotal, *tax);
    if (!sum)
        return std::nullopt;
    const bool printed = std::any_of(amountLines.begin(), amountLines.end(),
                                     [&](const auto &entry) { return entry.second == *sum; });
    return printed ? sum : std::nullopt;
}

// `label` has to be lowercase. For each line containing it, an amount in the line itself goes
// first, then the first amount-only line to its right on the same row, in list order and not by
// distance. A line with neither passes the search on to the next match.
std::optional<qint64> VeskReceiptRecognizer::amountBeside(const QString &label, const std::vector<OCRLine> &lines)
{
    for (const OCRLine &line : lines) {
        if (!line.text.toLower().contains(label))
            continue;
        if (const auto amount = amountCents(line.text))
            return amount;
        for (const OCRLine &other : lines) {
            if (!onSameRow(line, other) || !rightOf(line, other))
                continue;
            if (const auto amount = amountOfAmountOnlyText(other.text))
                return amount;
        }
    }
    return std::nullopt;
}

// The counterpart of totalFromBoxes() for lines without positions: an amount counts for a label
// only when both are on the same line. The fallback through subtotal and tax keeps the same
// conditions.
std::optional<qint64> VeskReceiptRecognizer::totalFromText(const QStringList &lines)
{
    bool anyLabel = false;
    for (const QString &line : lines) {
        if (!isTotalLabel(line))
            continue;
        anyLabel = true;
        if (const auto amount = amountAfterTotalWord(line))
            return amount;
    }
    const auto subtotal = amountOnLine(QStringLiteral("subtotal"), lines);
    const auto tax = amountOnLine(taxKeyword(), lines);
    if (!subtotal || !tax)
        return std::nullopt;
    const auto sum = checkedSum(*subtotal, *tax);
    if (!sum || !anyLabel)
        return std::nullopt;
    // `sum` holds a value by now, so lines that aren't a bare amount give an empty optional and
    // can't equal it.
    const bool printed = std::any_of(lines.begin(), lines.end(),
                                     [&](const QString &line) { return amountOfAmountOnlyText(line) == sum; });
    return printed ? sum : std::nullopt;
}

// Works like amountBeside() without the search along the row. A line that names the label but
// holds no amount is passed over, and a later one may answer.
std::optional<qint64> VeskReceiptRecognizer::amountOnLine(const QString &label, const QStringList &lines)
{
    for (const QString &line : lines) {
        if (!line.toLower().contains(label))
            continue;
        if (const auto amount = amountCents(line))
            return amount;
    }
    return std::nullopt;
}
