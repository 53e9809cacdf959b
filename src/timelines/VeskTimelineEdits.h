#pragma once
#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

// A person's arrangement of their timeline: the order of occurrences (empty: chronological), the
// originals taken off it, and the copy occurrences with the memory each shows.
struct VeskTimelineEdits
{
    QVector<QUuid> order;
    QSet<QUuid> hidden;
    QHash<QUuid, QUuid> copies;

    bool operator==(const VeskTimelineEdits &other) const = default;
};

namespace timelines {

inline const QString personTimelineEditsKey = QStringLiteral("Vesk.PersonTimeline.Edits.v1");

// The stored form: one compact JSON object keyed by person id text, each value with "order",
// "hidden" and "copies" (written as an object keyed by copy id; also read as an array that
// alternates copy and memory ids). Ids are upper-case UUID texts.
QByteArray encodeTimelineEdits(const QMap<QString, VeskTimelineEdits> &editsByPerson);
// None when the value is not such an object.
std::optional<QMap<QString, VeskTimelineEdits>> decodeTimelineEdits(const QByteArray &data);

} // namespace timelines
