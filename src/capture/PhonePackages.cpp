/*
 * Reads the JSON manifests of note and activity packages and derives titles, notes and searchable
 * text from them. The decoders share the small JSON helpers, which keep an absent value apart from
 * one of the wrong type: a wrong type refuses the whole manifest. Activity keys pass through a
 * snake-case conversion first, note keys are taken as written. The readiness types read just the
 * lists of member paths. The marker and id token put into the searchable text are how a package
 * can be found again, so writing and matching must agree on their form.
 */
#include "capture/PhonePackages.h"

#include "capture/CaptureText.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <libheif/heif.h>

namespace PhonePackages {

// Empty input, broken JSON and a top-level array or plain value all give none.
std::optional<QJsonObject> jsonObject(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// JSON has one number type, so 3.0 is taken as 3 while 3.5 and the string "3" are refused.
std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The bound is 2 to the power of 53, beyond which a double no longer holds every whole number.
    // It also keeps the cast below within range.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.007199254740992e15)
        return std::nullopt;
    return qint64(number);
}

// One element that is not a string refuses the whole list, so the result does not silently lose
// entries. An empty array gives an empty list, not none.
std::optional<QStringList> jsonStrings(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        strings << element.toString();
    }
    return strings;
}

// False means a value of the wrong type. A missing or null key is a success that leaves `field` as
// it was.
bool readOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

namespace {

bool present(const std::optional<QString> &field)
{
    return field && !field->isEmpty();
}

} // namespace

// Checks the shape alone: both the list and the version must be there, and the four texts must be
// strings, though they may be empty. Whether the values are usable is isAcceptable's question, so
// a manifest with version 2 still decodes.
std::optional<NoteManifest> NoteManifest::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = jsonObject(json);
    if (!object)
        return std::nullopt;
    NoteManifest manifest;
    const std::optional<qint64> version = jsonInteger(object->value(QStringLiteral("schemaVersion")));
    const std::optional<QStringList> attachments = jsonStrings(object->value(QStringLiteral("attachments")));
    if (!version || !attachments)
        return std::nullopt;
    manifest.schemaVersion = *version;
    manifest.attachments = *attachments;
    const std::pair<const char *, QString *> texts[] = {{"kind", &manifest.kind},
                                                         {"noteID", &manifest.noteID},
                                                         {"createdAt", &manifest.createdAt},
                                                         {"text", &manifest.text}};
    for (const auto &[key, field] : texts) {
        const QJsonValue value = object->value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }
    return manifest;
}

// The hyphenated form without braces, in either case. The pattern is anchored with \A and \z
// because "$" would also accept a newline at the end.
bool isTextualUuid(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return pattern.match(text).hasMatch();
}

bool NoteManifest::isAcceptable() const
{
    return schemaVersion == 1 && kind == QLatin1String("note") && isTextualUuid(noteID) && !attachments.isEmpty();
}

// Lower case, so that the same id written in capitals gives the same marker.
QString NoteManifest::marker() const
{
    return QStringLiteral("mobile-note-id:") + noteID.toLower();
}

// Expects text that is trimmed already: a lone space would not count as empty here.
QString noteTitle(const QString &trimmedText)
{
    return trimmedText.isEmpty() ? QStringLiteral("Photo Note") : CaptureText::titleFromText(trimmedText);
}

// An empty text keeps its place in the join, so the result then begins with a space.
QString noteSearchableText(const QString &trimmedText, const QString &marker)
{
    return QStringList{trimmedText, marker, QStringLiteral("attached photos"), QStringLiteral("Vesk Mobile")}.join(
        QLatin1Char(' '));
}

// Underscores at either end are kept and those between words are folded: "__started_at_" has the
// middle "started_at" and becomes "__startedAt_". A key with a single word comes back untouched,
// capitals included, so "startedAt" survives, while "STARTED_AT" becomes "startedAt".
QString convertFromSnakeCase(const QString &key)
{
    if (!key.contains(QLatin1Char('_')))
        return key;
    qsizetype first = 0;
    while (first < key.size() && key.at(first) == QLatin1Char('_'))
        ++first;
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    // Needs no lower bound: the check above made sure that some character is not an underscore.
    while (key.at(last) == QLatin1Char('_'))
        --last;
    const QString middle = key.mid(first, last - first + 1);
    const QStringList pieces = middle.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (pieces.size() == 1)
        return key;
    QString converted = pieces.first().toLower();
    for (qsizetype i = 1; i < pieces.size(); ++i)
        converted += pieces.at(i).left(1).toUpper() + pieces.at(i).mid(1).toLower();
    return key.left(first) + converted + key.mid(last + 1);
}

// Converts this object's own keys and leaves nested objects as they are. When two keys convert to
// the same name, the one visited later replaces the earlier.
QJsonObject convertedKeys(const QJsonObject &object)
{
    QJsonObject converted;
    for (auto it = object.begin(); it != object.end(); ++it)
        converted.insert(convertFromSnakeCase(it.key()), it.value());
    return converted;
}

std::optional<ActivityManifest> ActivityManifest::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> raw = jsonObject(json);
    if (!raw)
        return std::nullopt;
    return fromObject(convertedKeys(*raw));
}

// Expects converted keys. Every field may be missing, so an empty object decodes to an empty
// manifest.
std::optional<ActivityManifest> ActivityManifest::fromObject(const QJsonObject &object)
{
    ActivityManifest manifest;
    const std::pair<const char *, std::optional<QString> *> texts[] = {
        {"activityID", &manifest.activityID}, {"title", &manifest.title},
        {"activityType", &manifest.activityType}, {"startedAt", &manifest.startedAt},
        {"endedAt", &manifest.endedAt}, {"summary", &manifest.summary},
        {"notes", &manifest.notes}, {"locationSummary", &manifest.locationSummary}};
    for (const auto &[key, field] : texts)
        if (!readOptionalText(object, QLatin1String(key), *field))
            return std::nullopt;
    const QJsonValue count = object.value(QStringLiteral("captureCount"));
    if (!count.isUndefined() && !count.isNull()) {
        // jsonInteger gives none for a count that is not a whole number, which refuses the
        // manifest rather than passing for a missing count.
        manifest.captureCount = jsonInteger(count);
        if (!manifest.captureCount)
            return std::nullopt;
    }
    // Just the type is checked here; the entries are read by ActivityReadiness::decode.
    const QJsonValue events = object.value(QStringLiteral("events"));
    if (!events.isUndefined() && !events.isNull() && !events.isArray())
        return std::nullopt;
    return manifest;
}

// Falls back from the manifest's title to the package's file name without its extension, then to a
// fixed text. A title of nothing but blanks counts as missing.
QString activityTitle(const std::optional<ActivityManifest> &manifest, const QString &packageFileName)
{
    if (manifest && manifest->title) {
        const QString title = CaptureText::trimmed(*manifest->title);
        if (!title.isEmpty())
            return title;
    }
    const QString stem = CaptureText::trimmed(CaptureText::pathStem(packageFileName));
    return stem.isEmpty() ? QStringLiteral("Vesk Mobile Activity") : stem;
}

// Summary first, then notes, one below the other; an empty one leaves no blank line.
QString activityNote(const std::optional<ActivityManifest> &manifest)
{
    if (!manifest)
        return {};
    QStringList parts;
    for (const std::optional<QString> &field : {manifest->summary, manifest->notes}) {
        const QString text = CaptureText::trimmed(field.value_or(QString()));
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(QLatin1Char('\n'));
}

QString activitySearchableText(const QString &title, const QString &packageFileName,
                               const std::optional<ActivityManifest> &manifest)
{
    QStringList parts{activityMarker, QStringLiteral("activity"), QStringLiteral("Vesk Mobile"), title,
                      packageFileName};
    if (manifest) {
        // The token goes in as a part of its own between spaces, which hasActivityID relies on to
        // tell whole tokens from parts of longer ones.
        if (const QString token = activityIDToken(manifest->activityID.value_or(QString())); !token.isEmpty())
            parts << token;
        if (present(manifest->activityType))
            parts << *manifest->activityType;
        if (present(manifest->startedAt))
            parts << QStringLiteral("started ") + *manifest->startedAt;
        if (present(manifest->endedAt))
            parts << QStringLiteral("ended ") + *manifest->endedAt;
        for (const std::optional<QString> &field : {manifest->summary, manifest->notes, manifest->locationSummary})
            if (present(field))
                parts << *field;
        if (manifest->captureCount)
            parts << QString::number(*manifest->captureCount) + QStringLiteral(" captures");
    }
    return parts.join(QLatin1Char(' '));
}

// Gives an id that contains no blanks, so that it stays one word in the searchable text. "a b"
// becomes "activity-id:a%20b"; "%" itself becomes "%25", so an id that already contains "%20"
// cannot be mistaken for one with a space.
QString activityIDToken(const QString &activityID)
{
    const QString id = CaptureText::trimmed(activityID);
    if (id.isEmpty())
        return {};
    QString token = QStringLiteral("activity-id:");
    for (const QChar c : id) {
        if (c == QLatin1Char('%') || c.isSpace()) {
            // A blank outside ASCII takes several bytes in UTF-8, and each is written as two hex
            // digits in capitals.
            for (const char byte : QString(c).toUtf8())
                token += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            token += c;
        }
    }
    return token;
}

bool hasActivityID(const QString &searchableText, const QString &activityID)
{
    const QString token = activityIDToken(activityID);
    if (token.isEmpty())
        return false;
    // A hit must be bounded by blanks or by the ends of the text. Looking for id 12 in
    // "activity-id:123 activity-id:12", the hit at 0 is followed by "3" and passed over; the one
    // at 16 ends with the text and counts.
    for (qsizetype at = searchableText.indexOf(token); at >= 0; at = searchableText.indexOf(token, at + 1)) {
        const qsizetype end = at + token.size();
        const bool starts = at == 0 || searchableText.at(at - 1).isSpace();
        const bool ends = end == searchableText.size() || searchableText.at(end).isSpace();
        if (starts && ends)
            return true;
    }
    return false;
}

// Qt's readers are asked first and must decode the whole image, as a readable header alone says
// little about the rest.
bool isPhoto(const QByteArray &data)
{
    if (data.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.canRead() && !reader.read().isNull())
        return true;

    // Reached when Qt could not read the data, for instance without a HEIF plugin. The context
    // works on the bytes in `data` without copying them, so it has to be freed before they go.
    heif_context *context = heif_context_alloc();
    if (!context)
        return false;
    bool decoded = false;
    if (heif_context_read_from_memory_without_copy(context, data.constData(), size_t(data.size()), nullptr).code
        == heif_error_Ok) {
        heif_image_handle *handle = nullptr;
        if (heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok && handle) {
            // Here a primary image with a width and height is enough; its pixels are not decoded.
            decoded = heif_image_handle_get_width(handle) > 0 && heif_image_handle_get_height(handle) > 0;
            heif_image_handle_release(handle);
        }
    }
    heif_context_free(context);
    return decoded;
}

// Asks for the attachments alone, so it can succeed on a manifest that NoteManifest::decode
// refuses.
std::optional<NoteReadiness> NoteReadiness::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = jsonObject(json);
    if (!object)
        return std::nullopt;
    const std::optional<QStringList> attachments = jsonStrings(object->value(QStringLiteral("attachments")));
    if (!attachments)
        return std::nullopt;
    return NoteReadiness{*attachments};
}

std::optional<ActivityReadiness> ActivityReadiness::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> raw = jsonObject(json);
    if (!raw)
        return std::nullopt;
    const QJsonValue events = convertedKeys(*raw).value(QStringLiteral("events"));
    ActivityReadiness readiness;
    // Without events there is nothing to wait for: the answer is an empty list, not a failure.
    if (events.isUndefined() || events.isNull())
        return readiness;
    if (!events.isArray())
        return std::nullopt;
    for (const QJsonValue &event : events.toArray()) {
        if (!event.isObject())
            return std::nullopt;
        std::optional<QString> path;
        // Nested keys are converted here, event by event, because the conversion above reached the
        // outer object only. An event without a path is skipped, but a path that is not a string
        // refuses the manifest.
        if (!readOptionalText(convertedKeys(event.toObject()), QStringLiteral("relativePath"), path))
            return std::nullopt;
        if (path && !path->isEmpty())
            readiness.eventPaths << *path;
    }
    return readiness;
}

} // namespace PhonePackages
