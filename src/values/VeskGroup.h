/*
 * A value type for a named group, with its comparison, hash and JSON form.
 */
#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// A named group of memories.
struct VeskGroup
{
    QUuid id;
    QString name;
    QDateTime createdAt;

    // Groups that share an id but differ in name are unequal, so a renamed group shows as changed.
    bool operator==(const VeskGroup &other) const
    {
        return id == other.id && name == other.name && createdAt == other.createdAt;
    }
    bool operator!=(const VeskGroup &other) const { return !(*this == other); }

    QJsonObject toJson() const;
    static std::optional<VeskGroup> fromJson(const QJsonValue &value);
};

size_t qHash(const VeskGroup &group, size_t seed = 0);
