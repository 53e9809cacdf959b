/*
 * Turns text into the forms the search compares: lower-cased, composed, stripped of accents, and
 * cut into words, whitespace terms, hashtags or relatedness terms. Folding starts with
 * lower-casing and ends in canonical composition, and relatedness terms are cut from that folded
 * text, while index words and whitespace terms are cut from the text just as the caller passes it.
 * Nothing is kept between calls except constants, and offsets count UTF-16 units throughout.
 */
#include "search/VeskSearchText.h"

#include "values/VeskItem.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

namespace VeskSearchText {

namespace {

// Code units below U+0300 never combine with their neighbours, so each is one grapheme (CR LF aside).
bool isSimple(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return false;
    return true;
}

char32_t firstCodePoint(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const char16_t c = text.at(0).unicode();
    if (QChar::isHighSurrogate(c) && text.size() > 1 && QChar::isLowSurrogate(text.at(1).unicode()))
        return QChar::surrogateToUcs4(c, text.at(1).unicode());
    return c;
}

// Calls visit(begin, end) for each grapheme in text order, with half-open UTF-16 offsets. 'e'
// followed by U+0301 and then 'x' gives (0, 2) and (2, 3), so a mark stays with its base.
template <typename Visit>
void forEachGrapheme(QStringView text, Visit visit)
{
    if (isSimple(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            visit(i, i + 1);
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            visit(start, next);
        start = next;
    }
}

// Entries must be lower-case ASCII of at most 16 characters, because isStopWord refuses longer
// words and non-ASCII ones before it looks here.
constexpr std::array<std::string_view, 107> kStopWords{
    "the", "and", "for", "with", "that", "this", "from", "into", "your", "you", "are", "was", "were", "have",
    "has", "had", "not", "but", "all", "any", "can", "could", "would", "should", "will", "just", "about",
    "what", "when", "where", "which", "there", "their", "they", "them", "then", "than", "also", "its", "our",
    "out", "one", "two", "three", "more", "some", "very", "much", "only", "here", "over", "under", "through",
    "created", "modified", "bytes", "public", "file", "files", "image", "images", "photo", "photos",
    "picture", "pictures", "png", "jpg", "jpeg", "heic", "heif", "gif", "tif", "tiff", "bmp", "webp", "html",
    "text", "application", "apple", "com", "www", "http", "https", "jan", "january", "feb", "february", "mar",
    "march", "apr", "april", "may", "jun", "june", "jul", "july", "aug", "august", "sep", "sept", "september",
    "oct", "october", "nov", "november", "dec", "december"};

const std::unordered_set<std::string_view> &stopWordSet()
{
    static const std::unordered_set<std::string_view> set(kStopWords.begin(), kStopWords.end());
    return set;
}

} // namespace

QString lowercased(const QString &text)
{
    return fullLowercase(text);
}

QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

namespace {

// Letters whose mark is part of their own shape, so no decomposition takes it off: their plain spelling.
QLatin1String plainSpelling(char16_t letter)
{
    // Only lower-case letters are listed, since folded lower-cases first. An empty result means
    // the letter keeps its own spelling.
    switch (letter) {
    case u'\u00df': return QLatin1String("ss"); // ß
    case u'\u00e6': return QLatin1String("ae"); // æ
    case u'\u00f0': return QLatin1String("d");  // ð
    case u'\u00f8': return QLatin1String("o");  // ø
    case u'\u00fe': return QLatin1String("th"); // þ
    case u'\u0111': return QLatin1String("d");  // đ
    case u'\u0127': return QLatin1String("h");  // ħ
    case u'\u0131': return QLatin1String("i");  // ı
    case u'\u0142': return QLatin1String("l");  // ł
    case u'\u0153': return QLatin1String("oe"); // œ
    case u'\u0167': return QLatin1String("t");  // ŧ
    default: return QLatin1String();
    }
}

} // namespace

// Takes accents off in two ways: decomposition splits a mark from its letter so it can be dropped,
// and plainSpelling handles letters that do not decompose. 'Ærø' becomes 'ærø' and then 'aero', so
// the result can be longer than the input.
QString folded(const QString &text)
{
    const QString lower = lowercased(text);
    // Below U+00C0 nothing decomposes or carries a mark.
    if (std::all_of(lower.cbegin(), lower.cend(), [](QChar c) { return c.unicode() < 0xC0; }))
        return lower;
    const QString decomposed = lower.normalized(QString::NormalizationForm_D);
    QString plain;
    plain.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const char16_t u = c.unicode();
        // The accents of Latin, Greek and Cyrillic letters; the marks of other scripts stay.
        if (u >= 0x300 && u < 0x370)
            continue;
        const QLatin1String spelling = plainSpelling(u);
        if (spelling.size())
            plain += spelling;
        else
            plain += c;
    }
    // The decomposition also split Hangul syllables and letters whose marks were kept, so they are
    // put together again to match text that is composed.
    return canonical(plain);
}

bool isWhitespace(char32_t c)
{
    return QChar::isSpace(c);
}

// Marks count as part of a word here, so a term is not cut in two at a combining vowel sign;
// associationTerms tests single code points and relies on this.
bool isAlphanumeric(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return QChar::isLetterOrNumber(c);
    }
}

QString trimmedWhitespace(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isWhitespace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

int graphemeCount(QStringView text)
{
    if (isSimple(text))
        return int(text.size());
    int count = 0;
    forEachGrapheme(text, [&](qsizetype, qsizetype) { ++count; });
    return count;
}

// The result is a view into the caller's text, so that text must outlive it. A count of zero or
// less gives an empty view.
QStringView graphemePrefix(QStringView text, int count)
{
    if (count <= 0)
        return text.first(0);
    if (isSimple(text))
        return text.first(std::min<qsizetype>(count, text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        position = next;
    }
    return text.first(position);
}

// Compares the units as they are, without composing them, so callers that need canonical
// equivalence pass canonical forms, as codePointLess and sortByCodePoints do.
int compareCodePoints(QStringView a, QStringView b)
{
    // UTF-16 order puts U+E000..U+FFFF after the surrogates; shift them so code-point order results.
    auto key = [](char16_t c) -> unsigned {
        if (c < 0xD800)
            return c;
        // U+E000..U+FFFF moves to 0xD800..0xF7FF and the surrogates to 0xF800..0xFFFF. U+FFFD gets
        // 0xF7FD and the high surrogate 0xD83D gets 0xF83D, so a supplementary character sorts
        // after U+FFFD.
        return c >= 0xE000 ? unsigned(c) - 0x800 : unsigned(c) + 0x2000;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return key(x) < key(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool codePointLess(const QString &a, const QString &b)
{
    return compareCodePoints(canonical(a), canonical(b)) < 0;
}

// Pairs each string with its canonical form so that composing happens once per string and not at
// each comparison. The stable sort leaves canonically equal strings in their given order, and the
// original spellings go back into the list.
void sortByCodePoints(QStringList &list)
{
    QVector<QPair<QString, QString>> keyed;
    keyed.reserve(list.size());
    for (const QString &s : list)
        keyed.append({canonical(s), s});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &x, const auto &y) { return compareCodePoints(x.first, y.first) < 0; });
    list.clear();
    for (const auto &pair : keyed)
        list.append(pair.second);
}

// Looks at the first code point of each grapheme, so marks travel with their base letter, while
// '#' counts as a word character. "don't #tag-2" gives 'don', 't', '#tag' and '2'. Case and
// accents are left as they come.
QStringList indexWords(const QString &text)
{
    QStringList words;
    qsizetype wordStart = -1;
    qsizetype wordEnd = -1;
    forEachGrapheme(QStringView(text), [&](qsizetype begin, qsizetype end) {
        const char32_t c = firstCodePoint(QStringView(text).sliced(begin, end - begin));
        const bool wordChar = c == U'#' || QChar::isLetterOrNumber(c);
        if (wordChar) {
            if (wordStart < 0)
                wordStart = begin;
            wordEnd = end;
        } else if (wordStart >= 0) {
            words.append(text.mid(wordStart, wordEnd - wordStart));
            wordStart = -1;
        }
    });
    if (wordStart >= 0)
        words.append(text.mid(wordStart, wordEnd - wordStart));
    return words;
}

bool isOneIndexWord(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            const QStringList words = indexWords(text);
            // Comparing with the text rejects input such as '(é)', where the only word is shorter
            // than the whole.
            return words.size() == 1 && words.first() == text;
        }
    }
    // ASCII: every character is a grapheme of its own (CR LF is not a word character either way).
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'#' || (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    });
}

std::string utf8Bytes(QStringView text)
{
    std::string bytes(size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0x80) {
            // The first non-ASCII unit abandons the partly filled copy and converts the whole
            // text.
            const QByteArray converted = text.toUtf8();
            return std::string(converted.constData(), size_t(converted.size()));
        }
        bytes[size_t(i)] = char(u);
    }
    return bytes;
}

QStringList whitespaceTerms(const QString &text)
{
    QStringList terms;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i).unicode(), text.at(i + 1).unicode());
            width = 2;
        }
        if (isWhitespace(c)) {
            if (start >= 0)
                terms.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
        // Skips the low half of a surrogate pair, which was already read together with its high
        // half.
        i += width - 1;
    }
    if (start >= 0)
        terms.append(text.mid(start));
    return terms;
}

QStringList hashtags(const QString &text)
{
    // The lookbehind keeps 'a#b' from counting as a tag, and the first character after '#' must be
    // a letter or number, so '#-x' gives none. '#Trip a#b #trip-2 #TRIP' gives 'trip' and
    // 'trip-2'.
    static const QRegularExpression expression(
        QStringLiteral("(?<![\\p{L}\\p{N}_])#([\\p{L}\\p{N}][\\p{L}\\p{N}_-]*)"));
    if (!expression.isValid() || !text.contains(QLatin1Char('#')))
        return {};
    QStringList tags;
    QSet<QString> seen;
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart(1) < 0)
            continue;
        const QString tag = lowercased(match.captured(1));
        if (tag.isEmpty())
            continue;
        if (seen.contains(canonical(tag)))
            continue;
        seen.insert(canonical(tag));
        tags.append(tag);
    }
    sortByCodePoints(tags);
    return tags;
}

bool isStopWord(QStringView word)
{
    // Guards the fixed buffer below; the longest entry, 'application', has 11 characters, so
    // nothing that could match is turned away.
    if (word.size() > 16)
        return false;
    char buffer[16];
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word.at(i).unicode();
        if (c >= 0x80)
            return false;
        buffer[i] = char(c);
    }
    return stopWordSet().count(std::string_view(buffer, size_t(word.size()))) != 0;
}

// Works by spelling alone and does not check that either part is a real word. An empty rest counts
// as a match, since the longer word is then the word itself.
bool isWordEnding(QStringView word, QStringView rest)
{
    if (rest.isEmpty())
        return true;
    static const std::array<std::u16string_view, 8> endings{u"s", u"es", u"ed", u"ing", u"er", u"ers", u"est", u"ly"};
    const auto isEnding = [](QStringView r) {
        return std::any_of(endings.cbegin(), endings.cend(), [&](std::u16string_view e) { return r == QStringView(e); });
    };
    if (isEnding(rest))
        return true;
    if (word.isEmpty())
        return false;
    const QChar last = word.back();
    // 'bake' -> 'baked', 'bike' -> 'bikers'.
    if (last == u'e')
        for (const std::u16string_view e : {u"d", u"r", u"rs", u"st"})
            if (rest == QStringView(e))
                return true;
    // A last consonant doubled: 'run' -> 'running', 'shop' -> 'shopped'.
    static const QString vowels = QStringLiteral("aeiouy");
    // For 'run' and 'ning' the first 'n' matches the last letter and 'ing' remains, which is
    // listed. The size test asks for something after the doubled letter, and 'y' counts as a vowel
    // here.
    if (rest.size() > 1 && rest.front() == last && last.unicode() < 0x80 && last.isLetter() && !vowels.contains(last))
        for (const std::u16string_view e : {u"ing", u"ed", u"er", u"ers"})
            if (rest.mid(1) == QStringView(e))
                return true;
    return false;
}

// Cuts the folded text into runs of alphanumeric code points and lets finish decide on each run.
// 'The 2024 trip to Oslo' gives 'trip' and 'oslo': 'the' is a stop word, '2024' has no letter and
// 'to' is under three characters.
QSet<QString> associationTerms(const QString &text)
{
    const QString lower = folded(text);
    QSet<QString> terms;
    qsizetype start = -1;
    auto finish = [&](qsizetype end) {
        const QStringView piece = QStringView(lower).sliced(start, end - start);
        // Reset before the early return, so a rejected piece does not run on into the next.
        start = -1;
        bool hasLetter = false;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            char32_t c = piece.at(i).unicode();
            // An unpaired surrogate is not alphanumeric and ends a piece, so a high half found in
            // here has its low half next to it.
            if (QChar::isHighSurrogate(c) && i + 1 < piece.size()) {
                c = QChar::surrogateToUcs4(piece.at(i).unicode(), piece.at(i + 1).unicode());
                ++i;
            }
            if (QChar::isLetter(c)) {
                hasLetter = true;
                break;
            }
        }
        if (!hasLetter || graphemeCount(piece) < 3 || isStopWord(piece))
            return;
        terms.insert(piece.toString());
    };
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char32_t c = lower.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lower.at(i).unicode(), lower.at(i + 1).unicode());
            width = 2;
        }
        if (isAlphanumeric(c)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            finish(i);
        }
        i += width - 1;
    }
    if (start >= 0)
        finish(lower.size());
    return terms;
}

// The order follows the set's iteration and is not fixed, and strings that differ only in case
// each keep an entry.
QStringList lowercasedArray(const QSet<QString> &strings)
{
    QStringList result;
    result.reserve(strings.size());
    for (const QString &s : strings)
        result.append(lowercased(s));
    return result;
}

QString personDisplayName(const QString &lowercasedName)
{
    QStringList pieces;
    for (const QString &piece : lowercasedName.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Takes a whole grapheme, so a base letter keeps its marks. The rest is cut by the size
        // before upper-casing, because toUpper can lengthen the text, as 'ß' becomes 'SS'.
        const QStringView first = graphemePrefix(piece, 1);
        pieces.append(first.toString().toUpper() + piece.mid(first.size()));
    }
    return pieces.join(QLatin1Char(' '));
}

} // namespace VeskSearchText
