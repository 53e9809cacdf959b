#include "timelines/VeskTimelineEdits.h"

#include "store/VeskItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace timelines {

namespace {

std::optional<QUuid> editsUuid(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return parseUuid(value.toString());
}

std::optional<QVector<QUuid>> editsUuidArray(const QJsonValue &value)
{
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
    if (!flat || flat->size() % 2 != 0)
        return std::nullopt;
    for (qsizetype i = 0; i < flat->size(); i += 2)
        copies.insert(flat->at(i), flat->at(i + 1));
    return copies;
}

QJsonArray editsIdArray(const auto &ids)
{
    QJsonArray array;
    for (const QUuid &id : ids)
        array.append(uuidText(id));
    return array;
}

} // namespace

QByteArray encodeTimelineEdits(const QMap<QString, VeskTimelineEdits> &editsByPerson)
{
    QJsonObject root;
    for (auto entry = editsByPerson.begin(); entry != editsByPerson.end(); ++entry) {
        QJsonObject copies;
        for (auto copy = entry->copies.begin(); copy != entry->copies.end(); ++copy)
            copies.insert(uuidText(copy.key()), uuidText(copy.value()));
        root.insert(entry.key(), QJsonObject{{QStringLiteral("order"), editsIdArray(entry->order)},
                                             {QStringLiteral("hidden"), editsIdArray(entry->hidden)},
                                             {QStringLiteral("copies"), copies}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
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
        if (!order || !hidden || !copies)
            return std::nullopt;
        decoded.insert(entry.key(), VeskTimelineEdits{*order, QSet<QUuid>(hidden->begin(), hidden->end()), *copies});
    }
    return decoded;
}

} // namespace timelines
