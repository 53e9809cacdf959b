/*
 * Decodes a binary property list from a byte array and hands back its root dictionary, or nothing
 * if a check fails. The trailer at the end of the bytes gives the widths and position of the
 * offset table, and objects are then reached by index through that table, recursively from the
 * root. Failure travels in one ok flag that the helpers clear and do not set again, so a fault
 * deep in the tree rejects the whole read.
 */
#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

// Reads back a binary property list whose root is a dictionary of strings to integers and data,
// following the format's own rules rather than the writer's choices.
class PropertyListReader
{
public:
    static std::optional<QVariantMap> readDictionary(const QByteArray &bytes)
    {
        PropertyListReader reader(bytes);
        return reader.read();
    }

private:
    explicit PropertyListReader(const QByteArray &bytes) : m_bytes(bytes) {}

    // Reads big-endian: the bytes 01 02 with width 2 give 258. A range outside the buffer clears
    // ok and yields 0, so callers may chain several reads and test the flag once.
    quint64 number(qsizetype at, int width, bool &ok) const
    {
        if (at < 0 || width <= 0 || at + width > m_bytes.size()) {
            ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | quint8(m_bytes[at + i]);
        return value;
    }

    std::optional<QVariantMap> read()
    {
        // 40 is the 8-byte header plus the 32-byte trailer; with fewer bytes the two would
        // overlap.
        if (m_bytes.size() < 40 || !m_bytes.startsWith("bplist00"))
            return std::nullopt;
        bool ok = true;
        const qsizetype trailer = m_bytes.size() - 32;
        m_offsetWidth = quint8(m_bytes[trailer + 6]);
        m_referenceWidth = quint8(m_bytes[trailer + 7]);
        m_objectCount = number(trailer + 8, 8, ok);
        const quint64 top = number(trailer + 16, 8, ok);
        m_table = qsizetype(number(trailer + 24, 8, ok));
        if (!ok || top >= m_objectCount)
            return std::nullopt;
        const auto root = object(top, ok);
        if (!ok || !root.canConvert<QVariantMap>() || root.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        return root.toMap();
    }

    qsizetype offsetOf(quint64 index, bool &ok) const
    {
        if (index >= m_objectCount) {
            ok = false;
            return 0;
        }
        // With the table at 100 and 2-byte offsets, index 3 is read from bytes 106 and 107.
        return qsizetype(number(m_table + qsizetype(index) * m_offsetWidth, m_offsetWidth, ok));
    }

    // The count in a marker's low nibble, or the integer object that follows a 0xF nibble.
    quint64 count(qsizetype &at, bool &ok) const
    {
        const int low = quint8(m_bytes.at(at)) & 0xf;
        ++at;
        if (low != 0xf)
            return quint64(low);
        if (at >= m_bytes.size()) {
            ok = false;
            return 0;
        }
        const int marker = quint8(m_bytes.at(at));
        if ((marker >> 4) != 0x1) {
            ok = false;
            return 0;
        }
        // The nibble is an exponent. For the bytes 5F 10 14 the width is 1, the count is 20, and
        // at ends three bytes on, at the first content byte.
        const int width = 1 << (marker & 0xf);
        const quint64 value = number(at + 1, width, ok);
        at += 1 + width;
        return value;
    }

    QVariant object(quint64 index, bool &ok, int depth = 0) const
    {
        qsizetype at = offsetOf(index, ok);
        // The depth limit ends the recursion when a dictionary refers back to itself.
        if (!ok || at >= m_bytes.size() || depth > 4) {
            ok = false;
            return {};
        }
        const int marker = quint8(m_bytes.at(at));
        switch (marker >> 4) {
        case 0x1: {
            const int width = 1 << (marker & 0xf);
            const quint64 raw = number(at + 1, width, ok);
            // Shorter integers are zero-extended, so a single byte FF reads as 255.
            return QVariant(qint64(raw)); // 8-byte integers are signed
        }
        case 0x4: {
            const quint64 length = count(at, ok);
            if (!ok || at + qsizetype(length) > m_bytes.size())
                break;
            return QVariant(m_bytes.mid(at, qsizetype(length)));
        }
        case 0x5: {
            const quint64 length = count(at, ok);
            return QVariant(QString::fromLatin1(m_bytes.mid(at, qsizetype(length))));
        }
        case 0x6: {
            const quint64 length = count(at, ok);
            QString text;
            // The count is in 16-bit units, not bytes, hence the step of two.
            for (quint64 i = 0; i < length; ++i)
                text.append(QChar(char16_t(number(at + qsizetype(2 * i), 2, ok))));
            return QVariant(text);
        }
        case 0xd: {
            const quint64 entries = count(at, ok);
            QVariantMap map;
            for (quint64 i = 0; ok && i < entries; ++i) {
                // All key references come first, then all value references. With three entries of
                // 1-byte references, entry 1 has its key at offset 1 and its value at offset 4.
                const quint64 key = number(at + qsizetype(i) * m_referenceWidth, m_referenceWidth, ok);
                const quint64 value =
                    number(at + qsizetype(entries + i) * m_referenceWidth, m_referenceWidth, ok);
                const QVariant keyObject = object(key, ok, depth + 1);
                if (keyObject.typeId() != QMetaType::QString) {
                    ok = false;
                    break;
                }
                map.insert(keyObject.toString(), object(value, ok, depth + 1));
            }
            return QVariant(map);
        }
        default:
            break;
        }
        // Reached for a type without a case and for data running past the end.
        ok = false;
        return {};
    }

    QByteArray m_bytes;
    int m_offsetWidth = 0;
    int m_referenceWidth = 0;
    quint64 m_objectCount = 0;
    qsizetype m_table = 0;
};
