/*
 * Turns persons' timeline arrangements into compact JSON bytes and back. Encoding appends text to
 * one buffer reserved up front, while decoding lets Qt parse the bytes and passes the values
 * through small helpers that answer none on a malformed one. That none travels up, so a single bad
 * id fails the whole decode instead of giving a partial map. The functions share no state; what
 * ties them together is the stored layout, so a change to one direction needs its match in the
 * other.
 */
#include "timelines/VeskTimelineEdits.h"

#include "values/VeskItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace timelines {

namespace {

std::optional<QUuid> editsUuid(const QJsonValue &value)
{
    // toString() gives an empty string for a number or an object, so the type is checked first and
    // a wrong type never reaches the parser.
    if (!value.isString())
        return std::nullopt;
    return parseUuid(value.toString());
}

std::optional<QVector<QUuid>> editsUuidArray(const QJsonValue &value)
{
    // A key absent from the record reads as undefined, so a person stored without "order" or
    // "hidden" gets an empty list. A value of another type, such as a string, is refused below.
    if (value.isUndefined() || value.isNull())
        return QVector<QUuid>();
    if (!value.isArray())
        return std::nullopt;
    QVector<QUuid> ids;
    for (const QJsonValue &entry : value.toArray()) {
        const std::optional<QUuid> id = editsUuid(entry);
        if (!id)
            return std::nullopt;
        ids.append(*id);
    }
    return ids;
}

std::optional<QHash<QUuid, QUuid>> editsCopies(const QJsonValue &value)
{
    QHash<QUuid, QUuid> copies;
    if (value.isUndefined() || value.isNull())
        return copies;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Both sides must parse: the key is the copy's id, the value the id of the memory it
        // shows.
        for (auto entry = object.begin(); entry != object.end(); ++entry) {
            const std::optional<QUuid> copy = parseUuid(entry.key());
            const std::optional<QUuid> memory = editsUuid(entry.value());
            if (!copy || !memory)
                return std::nullopt;
            copies.insert(*copy, *memory);
        }
        return copies;
    }
    // Keys and values alternating.
    const std::optional<QVector<QUuid>> flat = editsUuidArray(value);
    // An odd count would leave a copy without its memory. An empty array passes and gives no
    // copies.
    if (!flat || flat->size() % 2 != 0)
        return std::nullopt;
    // [C1, M1, C2, M2] becomes C1 to M1 and C2 to M2. When a copy id repeats, the later pair
    // replaces the earlier one.
    for (qsizetype i = 0; i < flat->size(); i += 2)
        copies.insert(flat->at(i), flat->at(i + 1));
    return copies;
}

// A key as the JSON writer quotes it; person keys are UUID texts, which need no escaping.
void appendJsonKey(QByteArray &out, const QString &key)
{
    // isLetterOrNumber() also accepts letters beyond ASCII, which the Latin-1 conversion below
    // would not write as UTF-8; the 0x80 bound sends those keys to the JSON writer. An empty key
    // counts as plain and becomes "".
    const bool plain = std::all_of(key.begin(), key.end(), [](QChar c) {
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-');
    });
    if (plain) {
        out.append('"').append(key.toLatin1()).append('"');
        return;
    }
    // Qt writes a whole document, so the key is wrapped in an array of one. Dropping the first and
    // last byte of ["a\"b"] leaves the quoted and escaped key.
    const QByteArray quoted = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
    out.append(quoted.constData() + 1, quoted.size() - 2);
}

// Takes a vector or a set. A vector's sequence is kept and carries meaning; a set comes in hash
// order, so the sequence written for "hidden" means nothing.
void appendIdArray(QByteArray &out, const auto &ids)
{
    out.append('[');
    bool first = true;
    for (const QUuid &id : ids) {
        if (!first)
            out.append(',');
        first = false;
        out.append('"');
        appendUuidText(out, id);
        out.append('"');
    }
    out.append(']');
}

} // namespace

// Written straight into bytes: an arrangement of a hundred persons holds tens of thousands of ids,
// and a JSON tree of them costs more than the rest of a save. Keys come in the order the JSON
// writer sorts them in, so the bytes are the ones it would give.
QByteArray encodeTimelineEdits(const QMap<QString, VeskTimelineEdits> &editsByPerson)
{
    // 36 characters of UUID text, two quotes and a separator.
    constexpr qsizetype idBytes = 36 + 3;
    qsizetype size = 2;
    // Only an estimate, as the buffer grows if it falls short. A copy counts twice because it
    // writes two ids: 10 ordered, 2 hidden and 1 copy give 80 + 39 * 14 = 626 bytes.
    for (const VeskTimelineEdits &edits : editsByPerson)
        size += 80 + idBytes * (edits.order.size() + edits.hidden.size() + 2 * edits.copies.size());
    QByteArray out;
    out.reserve(size);
    out.append('{');
    bool first = true;
    for (auto entry = editsByPerson.begin(); entry != editsByPerson.end(); ++entry) {
        if (!first)
            out.append(',');
        first = false;
        appendJsonKey(out, entry.key());
        out.append(":{\"copies\":{");
        // A hash has no fixed order, so the copies are gathered and sorted by their text, which is
        // what serves as the JSON key. The persons need no such step, since QMap already iterates
        // by ascending key.
        QVector<QPair<QString, QUuid>> copies;
        copies.reserve(entry->copies.size());
        for (auto copy = entry->copies.begin(); copy != entry->copies.end(); ++copy)
            copies.append({uuidText(copy.key()), copy.value()});
        std::sort(copies.begin(), copies.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (qsizetype i = 0; i < copies.size(); ++i) {
            if (i > 0)
                out.append(',');
            out.append('"').append(copies[i].first.toLatin1()).append("\":\"");
            appendUuidText(out, copies[i].second);
            out.append('"');
        }
        out.append("},\"hidden\":");
        appendIdArray(out, entry->hidden);
        out.append(",\"order\":");
        appendIdArray(out, entry->order);
        out.append('}');
    }
    out.append('}');
    return out;
}

std::optional<QMap<QString, VeskTimelineEdits>> decodeTimelineEdits(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QMap<QString, VeskTimelineEdits> decoded;
    const QJsonObject root = document.object();
    for (auto entry = root.begin(); entry != root.end(); ++entry) {
        if (!entry.value().isObject())
            return std::nullopt;
        const QJsonObject record = entry.value().toObject();
        const auto order = editsUuidArray(record.value(QStringLiteral("order")));
        const auto hidden = editsUuidArray(record.value(QStringLiteral("hidden")));
        const auto copies = editsCopies(record.value(QStringLiteral("copies")));
        // Checked before the three are dereferenced below.
        if (!order || !hidden || !copies)
            return std::nullopt;
        // An id listed twice under "hidden" collapses in the set. The person key is kept as text
        // without being parsed as a UUID.
        decoded.insert(entry.key(), VeskTimelineEdits{*order, QSet<QUuid>(hidden->begin(), hidden->end()), *copies});
    }
    return decoded;
}

} // namespace timelines
