#pragma once
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

// A pet: a name and the memories chosen for it by hand.
struct NolvarisPet
{
    QUuid id;
    QString name;
    QSet<QUuid> photoIDs;

    bool operator==(const NolvarisPet &other) const = default;
};

namespace timelines {

inline const QString petsKey = QStringLiteral("NOLVARIS.Pets.Confirmed.v1");

// Compact JSON: an array of {"id","name","photoIDs"} with upper-case UUID texts.
QByteArray encodePets(const QVector<NolvarisPet> &pets);
// Strict: every object needs all three keys with the right types and UUID texts; none otherwise.
std::optional<QVector<NolvarisPet>> decodePets(const QByteArray &data);

} // namespace timelines
