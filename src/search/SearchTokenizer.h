#pragma once
#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Cutting folded texts into index words and relatedness terms, on their UTF-8 bytes.
namespace SearchIndexing {

// Decodes one code point at `i` and steps past it (valid UTF-8, as QString::toUtf8 produces).
inline char32_t decodeUtf8(const unsigned char *s, size_t &i)
{
    const unsigned char b = s[i];
    if (b < 0x80) {
        i += 1;
        return b;
    }
    if (b < 0xE0) {
        const char32_t c = (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
        i += 2;
        return c;
    }
    if (b < 0xF0) {
        const char32_t c = (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
        i += 3;
        return c;
    }
    const char32_t c = (char32_t(b & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12)
        | (char32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    i += 4;
    return c;
}

// Presence bit of a code point in a 64-bit character mask: a-z and 0-9 exact, the rest hashed.
inline uint64_t charBit(char32_t c)
{
    if (c >= U'a' && c <= U'z')
        return 1ull << (c - U'a');
    if (c >= U'0' && c <= U'9')
        return 1ull << (26 + (c - U'0'));
    return 1ull << (36 + (uint32_t(c) * 2654435761u >> 16) % 28);
}

// Texts below U+0300 (CR aside) have one grapheme per code unit, so they need no boundary finder.
bool textIsSimple(QStringView text);

// One index word inside a record's folded text.
struct WordOccurrence
{
    uint32_t offset;
    uint32_t length;
    uint32_t graphemes;
    bool simple;
    uint8_t field;
    // 0: gives no relatedness terms; 1: title word; 2: note, text or searchable-text word.
    uint8_t assocPart = 0;
};

// Splits one folded part, already appended to `text` between `base` and `end`, into index words tagged
// with `field`; adds the part's characters to `chars`.
void tokenizePart(const QString &part, std::string_view text, size_t base, size_t end, uint8_t field,
                  std::vector<WordOccurrence> &words, uint64_t &chars);

// Relatedness terms of a folded UTF-8 text, appended to `out`.
void associationPieces(std::string_view text, std::vector<std::string> &out);

} // namespace SearchIndexing
