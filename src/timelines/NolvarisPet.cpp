/*
 * Turns the pet list into JSON bytes for the settings and back. Both directions spell out the same
 * three keys, so a renamed key has to change on both sides. Decoding is all or nothing: the first
 * bad entry ends it with none, which lets the caller tell an unreadable value from an empty list.
 */
#include "timelines/NolvarisPet.h"

#include "values/VeskItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace timelines {

QByteArray encodePets(const QVector<NolvarisPet> &pets)
{
    QJsonArray array;
    for (const NolvarisPet &pet : pets) {
        QJsonArray photos;
        // The ids come out of a hash set in no fixed order, so equal pets can encode to different
        // bytes.
        for (const QUuid &id : pet.photoIDs)
            photos.append(uuidText(id));
        array.append(QJsonObject{{QStringLiteral("id"), uuidText(pet.id)},
                                 {QStringLiteral("name"), pet.name},
                                 {QStringLiteral("photoIDs"), photos}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QVector<NolvarisPet>> decodePets(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // "[]" passes and gives an empty list, while "{}" parses well but is refused.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QVector<NolvarisPet> pets;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue photos = object.value(QStringLiteral("photoIDs"));
        // A missing key reads as an undefined value, which has none of these types, so absent keys
        // end here too.
        if (!id.isString() || !name.isString() || !photos.isArray())
            return std::nullopt;
        NolvarisPet pet;
        const std::optional<QUuid> petID = parseUuid(id.toString());
        if (!petID)
            return std::nullopt;
        pet.id = *petID;
        pet.name = name.toString();
        for (const QJsonValue &photo : photos.toArray()) {
            const std::optional<QUuid> photoID = photo.isString() ? parseUuid(photo.toString()) : std::nullopt;
            if (!photoID)
                return std::nullopt;
            // An id listed twice ends up once in the set.
            pet.photoIDs.insert(*photoID);
        }
        pets.append(pet);
    }
    return pets;
}

} // namespace timelines
