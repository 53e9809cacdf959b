/*
 * Reads an activity package from disk into a plain value for the preview. The manifest and the
 * photo list are gathered independently, so a broken manifest still leaves the photos, and the
 * other way round. Each path is first resolved against the package's canonical root, and only the
 * resolved path is read or returned. Within the manifest decoding is strict: the shared fields
 * come from the intake's decoder, the events are added here.
 */
#include "phone/VeskActivityPackageData.h"

#include "capture/PackagePaths.h"
#include "capture/PhonePackages.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>

namespace {

std::optional<VeskActivityTimelineEvent> activityEventFrom(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = PhonePackages::convertedKeys(value.toObject());
    VeskActivityTimelineEvent event;
    // Pairs each required key with the member it fills. A missing key reads as an undefined value,
    // which is not a string, so it rejects the event like a wrong type does.
    const std::pair<const char *, QString *> required[] = {
        {"eventID", &event.eventID}, {"kind", &event.kind}, {"createdAt", &event.createdAt}};
    for (const auto &[key, field] : required) {
        const QJsonValue text = object.value(QLatin1String(key));
        if (!text.isString())
            return std::nullopt;
        *field = text.toString();
    }
    // A false return rejects the event.
    if (!PhonePackages::readOptionalText(object, QStringLiteral("relativePath"), event.relativePath)
        || !PhonePackages::readOptionalText(object, QStringLiteral("text"), event.text))
        return std::nullopt;
    return event;
}

// The distant past: earlier than any birth time a file system reports.
const QDateTime &activityDistantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}

} // namespace

std::optional<VeskActivityManifest> VeskActivityManifest::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> raw = PhonePackages::jsonObject(json);
    if (!raw)
        return std::nullopt;
    const QJsonObject object = PhonePackages::convertedKeys(*raw);
    const std::optional<PhonePackages::ActivityManifest> fields = PhonePackages::ActivityManifest::fromObject(object);
    if (!fields)
        return std::nullopt;
    VeskActivityManifest manifest;
    // Fills only the inherited part; `events` is still absent and is set below.
    static_cast<PhonePackages::ActivityManifest &>(manifest) = *fields;
    const QJsonValue events = object.value(QStringLiteral("events"));
    // A manifest without the key leaves `events` absent, while an empty array gives a present but
    // empty list.
    if (events.isArray()) {
        QVector<VeskActivityTimelineEvent> list;
        for (const QJsonValue &value : events.toArray()) {
            std::optional<VeskActivityTimelineEvent> event = activityEventFrom(value);
            // The partly filled list is dropped with the manifest, so a caller never sees a
            // shortened timeline.
            if (!event)
                return std::nullopt;
            list << std::move(*event);
        }
        manifest.events = std::move(list);
    }
    return manifest;
}

const VeskActivityPackageData &VeskActivityPackageData::empty()
{
    static const VeskActivityPackageData value;
    return value;
}

const QStringList &VeskActivityPackageData::photoExtensions()
{
    // Kept in lower case, because load() lowers a suffix before looking it up: "IMG_1.HEIC" is
    // matched as "heic".
    static const QStringList extensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("tif"),
                                        QStringLiteral("tiff"), QStringLiteral("gif"),  QStringLiteral("webp")};
    return extensions;
}

QDateTime VeskActivityPackageData::creationDate(const QString &path)
{
    const QDateTime birth = QFileInfo(path).birthTime();
    // Some file systems report no birth time. The fixed early date keeps such files comparable and
    // puts them before the dated ones.
    return birth.isValid() ? birth : activityDistantPast();
}

bool VeskActivityPackageData::createdBefore(const QString &a, const QString &b)
{
    return creationDate(a) < creationDate(b);
}

void VeskActivityPackageData::sortByCreation(QStringList &paths)
{
    // Each date is read once, with the listing, not at every comparison.
    QVector<std::pair<QDateTime, QString>> dated;
    dated.reserve(paths.size());
    for (const QString &path : paths)
        dated.append({creationDate(path), path});
    // Compares the dates alone, never the paths. With the dates 5, none, 5 for a, b, c the result
    // is b, a, c.
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Both lists have the same length, so writing back by index replaces every path exactly once.
    for (qsizetype i = 0; i < dated.size(); ++i)
        paths[i] = dated.at(i).second;
}

VeskActivityPackageData VeskActivityPackageData::load(const QString &filePath)
{
    VeskActivityPackageData data;
    // Set before anything is read, so it is present even when manifest and photos turn out empty.
    data.packageURL = filePath;
    const QString root = PackagePaths::canonicalRoot(filePath);
    if (const std::optional<QString> manifestPath =
            PackagePaths::resolvedMember(root, filePath, QStringLiteral("activity.json"))) {
        // A file that reads but does not decode leaves `manifest` absent, just like one that
        // cannot be read.
        if (const std::optional<QByteArray> bytes =
                OutsideFiles::readRegularFile(*manifestPath, PhonePackages::manifestLimit))
            data.manifest = VeskActivityManifest::decode(*bytes);
    }
    const QDir media(filePath + QStringLiteral("/media"));
    // The listing by name fixes the order of photos with equal or unknown dates, since the later
    // sort is stable. A missing folder gives an empty list.
    const QStringList names =
        media.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (!photoExtensions().contains(QFileInfo(name).suffix().toLower()))
            continue;
        // An entry whose links lead out of the package is left out.
        if (const std::optional<QString> resolved =
                PackagePaths::resolvedMember(root, filePath, QStringLiteral("media/") + name))
            data.mediaURLs << *resolved;
    }
    sortByCreation(data.mediaURLs);
    return data;
}
