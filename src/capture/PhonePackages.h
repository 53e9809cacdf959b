#pragma once
#include "platform/OutsideFiles.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// The two package formats of the companion phone application, read strictly: a value of the wrong
// JSON type makes a manifest unreadable. Pure functions; any thread.
namespace PhonePackages {

// The most a package's manifest ("note.json", "activity.json" or a plain ".veskactivity" file) and
// a note's photo may hold; a larger one is read as an unreadable one.
constexpr FileLimit manifestLimit{qint64(16) << 20, QLatin1String("phone package manifest")};
constexpr FileLimit photoLimit{qint64(256) << 20, QLatin1String("phone note photo")};

// The strict readers of the manifests: none for anything of another JSON type.
std::optional<QJsonObject> jsonObject(const QByteArray &json);
// An integral JSON number; booleans and fractions are no integers.
std::optional<qint64> jsonInteger(const QJsonValue &value);
std::optional<QStringList> jsonStrings(const QJsonValue &value);
// An optional text field: absent or null leaves `field` empty; false for another type.
bool readOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &field);

// "note.json" of a ".vesknote" package; every key is required, names exactly as written.
struct NoteManifest
{
    qint64 schemaVersion = 0;
    QString kind;
    QString noteID;
    QString createdAt;
    QString text;
    QStringList attachments;

    static std::optional<NoteManifest> decode(const QByteArray &json);
    // schemaVersion 1, kind "note", a textual UUID as noteID and at least one attachment.
    bool isAcceptable() const;
    // "mobile-note-id:" followed by the note id lower-cased.
    QString marker() const;
};

bool isTextualUuid(const QString &text);

// Title, note and searchable text of a note memory, from the manifest's text trimmed.
QString noteTitle(const QString &trimmedText);
QString noteSearchableText(const QString &trimmedText, const QString &marker);

// A JSON key as the snake-case conversion reads it: started_at becomes startedAt; keys without an
// underscore stay as they are; leading and trailing underscores are kept.
QString convertFromSnakeCase(const QString &key);
// The object with every key converted (a later key wins over an earlier one of the same name).
QJsonObject convertedKeys(const QJsonObject &object);

// The manifest of a ".veskactivity" package; every field optional, null meaning absent.
struct ActivityManifest
{
    std::optional<QString> activityID;
    std::optional<QString> title;
    std::optional<QString> activityType;
    std::optional<QString> startedAt;
    std::optional<QString> endedAt;
    std::optional<QString> summary;
    std::optional<QString> notes;
    std::optional<QString> locationSummary;
    std::optional<qint64> captureCount;

    static std::optional<ActivityManifest> decode(const QByteArray &json);
    // From an object whose keys are already converted; "events" is only checked to be a list.
    static std::optional<ActivityManifest> fromObject(const QJsonObject &converted);
};

inline const QString activityMarker = QStringLiteral("__vesk_activity__");

// The manifest's trimmed title, else the package name's stem trimmed, else "Vesk Mobile Activity".
QString activityTitle(const std::optional<ActivityManifest> &manifest, const QString &packageFileName);
// Summary and notes, each trimmed, empty ones left out, joined by a newline.
QString activityNote(const std::optional<ActivityManifest> &manifest);
QString activitySearchableText(const QString &title, const QString &packageFileName,
                               const std::optional<ActivityManifest> &manifest);

// The activity's id as its own token of the searchable text: "activity-id:" followed by the trimmed
// id, with "%" and white space percent-encoded so the token never breaks; empty for a blank id.
QString activityIDToken(const QString &activityID);
// Whether the searchable text holds the token of exactly this id (trimmed) as a whole token.
bool hasActivityID(const QString &searchableText, const QString &activityID);

// Whether the data decodes as a picture (the image formats of Qt, and HEIF/HEIC).
bool isPhoto(const QByteArray &data);

// What the cloud watcher needs of the manifests to know a package is complete.
struct NoteReadiness
{
    QStringList attachments;
    static std::optional<NoteReadiness> decode(const QByteArray &json);
};
struct ActivityReadiness
{
    QStringList eventPaths; // the events' relative paths that are present and not empty
    static std::optional<ActivityReadiness> decode(const QByteArray &json);
};

} // namespace PhonePackages
