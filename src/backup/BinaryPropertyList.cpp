/*
 * Serializes an ordered list of key and value pairs into one binary property list held in memory.
 * The objects are written first, and the start of each is recorded on the way. A table of those
 * starts and a fixed-size trailer that locates the table follow. The small append helpers share
 * the output buffer, and the reference and offset widths are chosen from the largest number each
 * has to hold.
 */
#include "backup/BinaryPropertyList.h"

namespace BinaryPropertyList {

namespace {

void appendBigEndian(QByteArray &out, quint64 value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

// Integers take 1, 2 or 4 bytes when unsigned and small enough, else 8 signed bytes.
void appendInteger(QByteArray &out, qint64 value)
{
    // The marker's low nibble is the power of two of the byte count: 300 becomes 0x11 0x01 0x2c.
    // Negative values skip the short forms and end up as eight two's complement bytes.
    if (value >= 0 && value <= 0xff) {
        out.append(char(0x10));
        appendBigEndian(out, quint64(value), 1);
    } else if (value >= 0 && value <= 0xffff) {
        out.append(char(0x11));
        appendBigEndian(out, quint64(value), 2);
    } else if (value >= 0 && value <= 0xffffffffLL) {
        out.append(char(0x12));
        appendBigEndian(out, quint64(value), 4);
    } else {
        out.append(char(0x13));
        appendBigEndian(out, quint64(value), 8);
    }
}

// An object marker with its count in the low nibble, or 0xF and a following integer.
void appendMarker(QByteArray &out, int type, qint64 count)
{
    // The nibble value 15 is the escape, so 14 is the last count that fits: type 0x5 with count 20
    // gives 0x5f 0x10 0x14.
    if (count < 15) {
        out.append(char((type << 4) | int(count)));
    } else {
        out.append(char((type << 4) | 0xf));
        appendInteger(out, count);
    }
}

void appendString(QByteArray &out, const QString &text)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        appendMarker(out, 0x5, text.size());
        out.append(text.toLatin1());
        return;
    }
    // The count is in UTF-16 units, not characters or bytes, so a surrogate pair counts as two.
    appendMarker(out, 0x6, text.size());
    for (const QChar c : text)
        appendBigEndian(out, c.unicode(), 2);
}

int widthFor(quint64 largest)
{
    if (largest <= 0xff)
        return 1;
    if (largest <= 0xffff)
        return 2;
    if (largest <= 0xffffffffULL)
        return 4;
    return 8;
}

} // namespace

QByteArray serialize(const Dictionary &dictionary)
{
    // Objects: the dictionary, then every key, then every value.
    const qint64 objectCount = 1 + 2 * qint64(dictionary.size());
    // References are object indexes from 0 to objectCount - 1: 127 entries end at index 254 and
    // fit one byte, 128 end at 256 and need two.
    const int referenceWidth = widthFor(quint64(objectCount - 1));

    QByteArray out("bplist00");
    QVector<quint64> offsets;
    offsets.reserve(int(objectCount));

    offsets.append(quint64(out.size()));
    appendMarker(out, 0xd, dictionary.size());
    for (qsizetype i = 0; i < dictionary.size(); ++i)
        appendBigEndian(out, quint64(1 + i), referenceWidth);
    for (qsizetype i = 0; i < dictionary.size(); ++i)
        appendBigEndian(out, quint64(1 + dictionary.size() + i), referenceWidth);

    // Keys and then values must be written in dictionary order, because the references above
    // already fixed their indexes.
    for (const auto &[key, value] : dictionary) {
        offsets.append(quint64(out.size()));
        appendString(out, key);
    }
    for (const auto &[key, value] : dictionary) {
        offsets.append(quint64(out.size()));
        if (const auto *number = std::get_if<qint64>(&value)) {
            appendInteger(out, *number);
        } else {
            const QByteArray &bytes = std::get<QByteArray>(value);
            appendMarker(out, 0x4, bytes.size());
            out.append(bytes);
        }
    }

    const quint64 offsetTableStart = quint64(out.size());
    // Every object starts before the table, so a width that holds the table's own start holds each
    // offset too.
    const int offsetWidth = widthFor(offsetTableStart);
    for (const quint64 offset : offsets)
        appendBigEndian(out, offset, offsetWidth);

    // Trailer: six unused bytes, the two widths, the object count, the top object, the table's offset.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetWidth));
    out.append(char(referenceWidth));
    appendBigEndian(out, quint64(objectCount), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, offsetTableStart, 8);
    return out;
}

} // namespace BinaryPropertyList
