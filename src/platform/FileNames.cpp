/*
 * Converts between the bytes of file names and QString without losing a byte. decode() alternates
 * between runs that validUtf8Length() accepts and single bytes it rejects, each kept as one unit
 * from U+DC80 to U+DCFF, and encode() reverses this. readable() swaps those units for ordinary
 * characters, so its text may no longer lead back to the file. list() uses both directions: it
 * encodes the folder's path and decodes the entries found.
 */
#include "platform/FileNames.h"

#include <QStringDecoder>

#include <dirent.h>

namespace FileNames {

namespace {

constexpr char16_t foreignByteBase = 0xDC00; // byte b (0x80..0xFF) is U+DC00 + b

bool isForeignByte(char16_t unit)
{
    return unit >= foreignByteBase + 0x80 && unit <= foreignByteBase + 0xFF;
}

// Windows-1252 at 0x80..0x9F; U+FFFD where it has no character.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

} // namespace

// Stops at the start of the first sequence that is malformed or cut short: the bytes 63 61 66 E9
// give 3, since 0xE9 asks for three bytes and only one is left.
qsizetype validUtf8Length(QByteArrayView bytes)
{
    qsizetype at = 0;
    const qsizetype size = bytes.size();
    while (at < size) {
        const uchar lead = uchar(bytes[at]);
        int length = 0;
        uchar low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After 0xE0, a second byte below 0xA0 would be an overlong form; after 0xED, one
            // above 0x9F would encode a surrogate, which must be refused because decode() uses
            // lone surrogates as its own marks.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // Refuses overlong forms after 0xF0 and code points above U+10FFFF after 0xF4.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return at;
        }
        if (at + length > size)
            return at;
        for (int i = 1; i < length; ++i) {
            const uchar next = uchar(bytes[at + i]);
            if (i == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80)
                return at;
        }
        at += length;
    }
    return at;
}

QString decode(QByteArrayView bytes)
{
    QString text;
    while (!bytes.isEmpty()) {
        const qsizetype valid = validUtf8Length(bytes);
        // A byte-order mark is a character of the name like any other.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        text += utf8.decode(bytes.first(valid));
        if (valid == bytes.size())
            break;
        // The byte where well-formed UTF-8 stops is at least 0x80: ASCII is always well-formed.
        text += QChar(char16_t(foreignByteBase + uchar(bytes[valid])));
        bytes = bytes.sliced(valid + 1);
    }
    return text;
}

QByteArray encode(QStringView path)
{
    if (!hasForeignBytes(path))
        return path.toUtf8();
    QByteArray bytes;
    // One UTF-16 unit takes at most three bytes in UTF-8, so the appends need no reallocation.
    bytes.reserve(path.size() * 3);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // A low surrogate after a high one is half of a character, never a foreign byte.
        if (!isForeignByte(unit) || (i > 0 && QChar::isHighSurrogate(path[i - 1].unicode())))
            continue;
        // Writes the ordinary text before the mark, then the single byte it stands for: U+DCE9 -
        // 0xDC00 = 0xE9.
        bytes += path.sliced(runStart, i - runStart).toUtf8();
        bytes += char(unit - foreignByteBase);
        runStart = i + 1;
    }
    bytes += path.sliced(runStart).toUtf8();
    return bytes;
}

bool hasForeignBytes(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isForeignByte(text[i].unicode()) && (i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode())))
            return true;
    return false;
}

QString readable(QStringView text)
{
    QString result = text.toString();
    if (!hasForeignBytes(text))
        return result;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const char16_t unit = result.at(i).unicode();
        if (!isForeignByte(unit) || (i > 0 && result.at(i - 1).isHighSurrogate()))
            continue;
        const uchar byte = uchar(unit - foreignByteBase);
        // From 0xA0 up the byte is the code point itself, so 0xE9 becomes U+00E9; 0x80 takes table
        // entry 0, U+20AC.
        result[i] = QChar(byte < 0xA0 ? windows1252High[byte - 0x80] : char16_t(byte));
    }
    return result;
}

QString fileName(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text; a path that ends
    // in a slash gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString readableName(const QString &path)
{
    return readable(fileName(path));
}

std::optional<QStringList> list(const QString &folder)
{
    DIR *directory = ::opendir(encode(folder).constData());
    if (!directory)
        return std::nullopt;
    QStringList names;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            names << decode(name);
    }
    ::closedir(directory);
    return names;
}

} // namespace FileNames
