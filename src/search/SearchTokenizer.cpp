/*
 * Cuts folded text into index words and relatedness terms, both measured in UTF-8 bytes.
 * tokenizePart gets the same part twice, as UTF-16 and as the bytes between `base` and `end`, and
 * the two must match, since one decides where words break and the other gives the offsets. Parts
 * of simple characters are walked by code point, others by grapheme cluster. associationPieces
 * needs the bytes alone and breaks at '#', which index words keep, so "#tag" is one word but gives
 * the piece "tag".
 */
#include "search/SearchTokenizer.h"

#include "search/VeskSearchText.h"

#include <QTextBoundaryFinder>

namespace SearchIndexing {

namespace {

// Summed over a cluster's units this gives its length in bytes: U+00E9 gives 2, U+20AC gives 3.
inline int utf8Width(char16_t unit)
{
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    if (QChar::isSurrogate(unit))
        return 2; // a pair gives 4 bytes
    return 3;
}

struct WordTable
{
    bool word[0x300];
    bool alnum[0x300];
    // Filled once for the code points below 0x300, with '#' as a word character that is not
    // alphanumeric.
    WordTable()
    {
        for (char32_t c = 0; c < 0x300; ++c) {
            alnum[c] = QChar::isLetterOrNumber(c);
            word[c] = alnum[c] || c == U'#';
        }
    }
};
const WordTable &wordTable()
{
    static const WordTable table;
    return table;
}

bool isAlphanumericCodePoint(char32_t c)
{
    return c < 0x300 ? wordTable().alnum[c] : VeskSearchText::isAlphanumeric(c);
}

bool isStopWordBytes(std::string_view word)
{
    // Words that are long or hold a byte outside ASCII are answered without a lookup; what remains
    // is ASCII, so fromLatin1 converts it exactly.
    if (word.size() > 16)
        return false;
    for (char c : word)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return VeskSearchText::isStopWord(QString::fromLatin1(word.data(), qsizetype(word.size())));
}

} // namespace

bool textIsSimple(QStringView text)
{
    // CR is excluded because CR LF is one grapheme cluster of two code units.
    for (QChar c : text)
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return false;
    return true;
}

void tokenizePart(const QString &part, std::string_view text, size_t base, size_t end, uint8_t field,
                  std::vector<WordOccurrence> &words, uint64_t &chars)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const WordTable &table = wordTable();
    if (textIsSimple(part)) {
        size_t i = base;
        // SIZE_MAX means that no word is open.
        size_t start = SIZE_MAX;
        uint32_t graphemes = 0;
        while (i < end) {
            const size_t at = i;
            const char32_t c = decodeUtf8(bytes, i);
            chars |= charBit(c);
            // The table has 0x300 entries and is read without a range check; textIsSimple has
            // ruled out larger code points.
            if (table.word[c]) {
                if (start == SIZE_MAX) {
                    start = at;
                    graphemes = 0;
                }
                ++graphemes;
            } else if (start != SIZE_MAX) {
                words.push_back({uint32_t(start), uint32_t(at - start), graphemes, true, field});
                start = SIZE_MAX;
            }
        }
        // A word reaching the end of the part has no separator after it to close it.
        if (start != SIZE_MAX)
            words.push_back({uint32_t(start), uint32_t(end - start), graphemes, true, field});
        return;
    }
    // Characters outside the simple range: walk grapheme clusters, tracking UTF-8 offsets.
    {
        // The character mask takes separators and combining marks too, so it is filled in a pass
        // of its own.
        size_t i = base;
        while (i < end)
            chars |= charBit(decodeUtf8(bytes, i));
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
    qsizetype from = 0;
    size_t byte = base;
    size_t start = SIZE_MAX;
    uint32_t graphemes = 0;
    bool simple = true;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next <= from)
            continue;
        size_t width = 0;
        bool clusterSimple = true;
        for (qsizetype k = from; k < next; ++k) {
            width += size_t(utf8Width(part.at(k).unicode()));
            clusterSimple = clusterSimple && part.at(k).unicode() < 0x300;
        }
        // The first code point decides for the whole cluster: "e" followed by U+0301 is a word
        // character of one grapheme and three bytes.
        char32_t c = part.at(from).unicode();
        if (QChar::isHighSurrogate(c) && from + 1 < next)
            c = QChar::surrogateToUcs4(part.at(from).unicode(), part.at(from + 1).unicode());
        const bool wordChar = c == U'#' || QChar::isLetterOrNumber(c);
        if (wordChar) {
            if (start == SIZE_MAX) {
                start = byte;
                graphemes = 0;
                simple = true;
            }
            ++graphemes;
            // One cluster of several units, or with a unit from 0x300 up, makes the whole word not
            // simple.
            simple = simple && clusterSimple && (next - from == 1);
        } else if (start != SIZE_MAX) {
            words.push_back({uint32_t(start), uint32_t(byte - start), graphemes, simple, field});
            start = SIZE_MAX;
        }
        // Separators move the byte offset as well, or later words would start too early.
        byte += width;
        from = next;
    }
    if (start != SIZE_MAX)
        words.push_back({uint32_t(start), uint32_t(byte - start), graphemes, simple, field});
}

void associationPieces(std::string_view text, std::vector<std::string> &out)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    size_t i = 0;
    size_t start = SIZE_MAX;
    bool letter = false;
    bool simple = true;
    uint32_t codePoints = 0;
    auto finish = [&](size_t end) {
        const std::string_view piece = text.substr(start, end - start);
        // Reset before the filters below, so that a dropped piece still lets the next one start.
        start = SIZE_MAX;
        // Pieces without a letter, such as "2024", give no term.
        if (!letter)
            return;
        uint32_t graphemes = codePoints;
        if (!simple) {
            const QString s = QString::fromUtf8(piece.data(), qsizetype(piece.size()));
            graphemes = uint32_t(VeskSearchText::graphemeCount(s));
        }
        // Length counts in graphemes, not bytes: "né" has three bytes but two graphemes and is
        // dropped. Repeated pieces are appended again.
        if (graphemes < 3 || isStopWordBytes(piece))
            return;
        out.emplace_back(piece);
    };
    while (i < text.size()) {
        const size_t at = i;
        const char32_t c = decodeUtf8(bytes, i);
        if (isAlphanumericCodePoint(c)) {
            if (start == SIZE_MAX) {
                start = at;
                letter = false;
                simple = true;
                codePoints = 0;
            }
            ++codePoints;
            letter = letter || QChar::isLetter(c);
            simple = simple && c < 0x300;
        } else if (start != SIZE_MAX) {
            finish(at);
        }
    }
    if (start != SIZE_MAX)
        finish(text.size());
}

} // namespace SearchIndexing
