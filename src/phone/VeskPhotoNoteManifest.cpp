/*
 * Turns a package's note.json into a list of resolved photo paths. photoURLs locates the manifest
 * inside the package root, reads it up to a size limit and passes the bytes to decode; each stage
 * hands an empty optional on to the next, so one check covers a failure in any of them.
 */
#include "phone/VeskPhotoNoteManifest.h"

#include "capture/PackagePaths.h"
#include "capture/PhonePackages.h"

std::optional<VeskPhotoNoteManifest> VeskPhotoNoteManifest::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = PhonePackages::jsonObject(json);
    if (!object)
        return std::nullopt;
    const std::optional<qint64> version = PhonePackages::jsonInteger(object->value(QStringLiteral("schemaVersion")));
    const std::optional<QStringList> attachments = PhonePackages::jsonStrings(object->value(QStringLiteral("attachments")));
    const QJsonValue kind = object->value(QStringLiteral("kind"));
    const QJsonValue text = object->value(QStringLiteral("text"));
    // An absent key gives an undefined QJsonValue, which is not a string, so a missing kind or
    // text rejects the manifest just as a wrong type does. An empty string passes.
    if (!version || !attachments || !kind.isString() || !text.isString())
        return std::nullopt;
    return VeskPhotoNoteManifest{*version, kind.toString(), text.toString(), *attachments};
}

QStringList VeskPhotoNoteManifest::photoURLs(const std::optional<QString> &filePath)
{
    if (!filePath)
        return {};
    const QString root = PackagePaths::canonicalRoot(*filePath);
    const std::optional<QString> manifestPath = PackagePaths::resolvedMember(root, *filePath, QStringLiteral("note.json"));
    const std::optional<QByteArray> bytes =
        manifestPath ? OutsideFiles::readRegularFile(*manifestPath, PhonePackages::manifestLimit) : std::nullopt;
    const std::optional<VeskPhotoNoteManifest> manifest = bytes ? decode(*bytes) : std::nullopt;
    if (!manifest || manifest->schemaVersion != 1 || manifest->kind != QLatin1String("note"))
        return {};
    QStringList photos;
    for (const QString &name : manifest->attachments) {
        // A name outside the folder is passed over without spoiling the rest, and a name listed
        // twice is answered twice.
        if (!name.startsWith(QLatin1String("media/")))
            continue;
        if (const std::optional<QString> resolved = PackagePaths::resolvedMember(root, *filePath, name))
            photos << *resolved;
    }
    return photos;
}
