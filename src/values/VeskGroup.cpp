/*
 * Writes a group as a JSON object and reads it back whole or not at all.
 */
#include "values/VeskGroup.h"

#include "values/DateCoding.h"
#include "values/VeskItem.h"

#include <QHash>
#include <QJsonValue>

QJsonObject VeskGroup::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidText(id));
    object.insert(QStringLiteral("name"), name);
    // Whole seconds only: a createdAt with milliseconds comes back earlier by that fraction and no
    // longer compares equal.
    object.insert(QStringLiteral("createdAt"), DateCoding::iso8601(createdAt));
    return object;
}

std::optional<VeskGroup> VeskGroup::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue idValue = object.value(QLatin1String("id"));
    const QJsonValue nameValue = object.value(QLatin1String("name"));
    const QJsonValue createdValue = object.value(QLatin1String("createdAt"));
    // A missing key reads as undefined, which is no string, so it fails here like a wrong type. An
    // empty name passes.
    if (!idValue.isString() || !nameValue.isString() || !createdValue.isString())
        return std::nullopt;
    const auto id = parseUuid(idValue.toString());
    const auto created = DateCoding::parseIso8601(createdValue.toString());
    if (!id || !created)
        return std::nullopt;
    return VeskGroup{*id, nameValue.toString(), *created};
}

size_t qHash(const VeskGroup &group, size_t seed)
{
    // Hashes the instant, as dates in different zones compare equal when their instants match.
    return qHashMulti(seed, group.id, group.name, group.createdAt.toMSecsSinceEpoch());
}
