/*
 * Turns an archive's manifest into JSON and back, and supplies the texts, errors, settings and
 * digest pieces that go with an archive. Writing builds nested QJsonObjects, and writeJSON puts
 * such an object on the disk through SafeFiles. Reading goes through ArchiveManifest::decode,
 * which uses Fields readers for the objects; the first missing or ill-typed member throws a
 * DecodingError naming its path, so a manifest is returned whole or not at all. Keys written by
 * the toJson methods have to match those decode asks for.
 */
#include "backup/VeskCompleteArchive.h"

#include "backup/SafeFiles.h"
#include "values/DateCoding.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

QString missing(const QString &key)
{
    return QStringLiteral("The data couldn't be read because it is missing: \"%1\"").arg(key);
}

QString badFormat(const QString &key)
{
    return QStringLiteral("The data couldn't be read because it isn't in the correct format: \"%1\"").arg(key);
}

// Reads the members of one JSON object, failing on a missing key or a value of the wrong type.
class Fields
{
public:
    Fields(const QJsonValue &value, QString where) : m_where(std::move(where))
    {
        if (!value.isObject())
            throw DecodingError(badFormat(m_where));
        m_object = value.toObject();
    }

    // A JSON null counts as missing, the same as an absent key; a value of the wrong type is left
    // for the typed readers built on this to refuse.
    QJsonValue required(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            throw DecodingError(missing(path(key)));
        return value;
    }
    QString string(const char *key) const
    {
        const QJsonValue value = required(key);
        if (!value.isString())
            throw DecodingError(badFormat(path(key)));
        return value.toString();
    }
    qint64 integer(const char *key) const
    {
        const QJsonValue value = required(key);
        // toInteger gives back its argument when the value is not a whole number in range, so
        // asking with two different defaults exposes it: 2.5 gives 0 and 1 and is refused, 7 gives
        // 7 both times, and a true 0 gives 0 both times.
        const qint64 low = value.toInteger(0);
        if (!value.isDouble() || low != value.toInteger(1))
            throw DecodingError(badFormat(path(key)));
        return low;
    }
    QDateTime date(const char *key) const
    {
        const auto date = DateCoding::parseIso8601(string(key));
        if (!date)
            throw DecodingError(badFormat(path(key)));
        return *date;
    }
    QJsonArray array(const char *key) const
    {
        const QJsonValue value = required(key);
        if (!value.isArray())
            throw DecodingError(badFormat(path(key)));
        return value.toArray();
    }
    // Only absence or null gives none; a value of another type throws, so a damaged entry does not
    // pass as one without the member.
    std::optional<QString> optionalString(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            throw DecodingError(badFormat(path(key)));
        return value.toString();
    }
    // Where m_where is "records[2]", the key item gives "records[2].item"; at the top the key
    // stands alone, without a leading dot.
    QString path(const char *key) const
    {
        return m_where.isEmpty() ? QLatin1String(key) : m_where + QLatin1Char('.') + QLatin1String(key);
    }

private:
    QJsonObject m_object;
    QString m_where;
};

QString indexed(const QString &where, qsizetype index)
{
    return where + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

} // namespace

QJsonObject VeskCompleteArchive::FileRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("relativePath"), relativePath},
                       {QStringLiteral("byteCount"), byteCount},
                       {QStringLiteral("sha256"), sha256}};
}

QJsonObject VeskCompleteArchive::ItemRecord::toJson() const
{
    QJsonObject object{{QStringLiteral("item"), item.toJson()}};
    // Left out rather than written as null when there is none; optionalString reads the absent key
    // back as none.
    if (exportedOriginal)
        object.insert(QStringLiteral("exportedOriginal"), *exportedOriginal);
    return object;
}

QJsonObject VeskCompleteArchive::ArchiveManifest::toJson() const
{
    QJsonArray groupArray;
    for (const VeskGroup &group : groups)
        groupArray.append(group.toJson());
    QJsonArray recordArray;
    for (const ItemRecord &record : records)
        recordArray.append(record.toJson());
    QJsonArray fileArray;
    for (const FileRecord &file : files)
        fileArray.append(file.toJson());
    return QJsonObject{{QStringLiteral("format"), format},
                       {QStringLiteral("schemaVersion"), schemaVersion},
                       {QStringLiteral("exportedAt"), DateCoding::iso8601(exportedAt)},
                       {QStringLiteral("numberOfItems"), numberOfItems},
                       {QStringLiteral("groups"), groupArray},
                       {QStringLiteral("records"), recordArray},
                       {QStringLiteral("files"), fileArray},
                       {QStringLiteral("originalFilesMissing"), QJsonArray::fromStringList(originalFilesMissing)}};
}

// Checks in a fixed order and reports only the first problem. It tests presence and type, not
// meaning: numberOfItems is not compared with the number of records, nor format and schemaVersion
// with expected values.
VeskCompleteArchive::ArchiveManifest VeskCompleteArchive::ArchiveManifest::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("The data couldn't be read because it isn't in the correct format: ")
                            + error.errorString());
    if (!document.isObject())
        throw DecodingError(QStringLiteral("The data couldn't be read because it isn't in the correct format."));
    const Fields fields(document.object(), QString());

    ArchiveManifest manifest;
    manifest.format = fields.string("format");
    manifest.schemaVersion = fields.integer("schemaVersion");
    manifest.exportedAt = fields.date("exportedAt");
    manifest.numberOfItems = fields.integer("numberOfItems");

    const QJsonArray groups = fields.array("groups");
    for (qsizetype i = 0; i < groups.size(); ++i) {
        // The group reader answers none without a reason, so the error can name only the group,
        // such as groups[4].
        const auto group = VeskGroup::fromJson(groups.at(i));
        if (!group)
            throw DecodingError(badFormat(indexed(QStringLiteral("groups"), i)));
        manifest.groups.append(*group);
    }
    const QJsonArray records = fields.array("records");
    for (qsizetype i = 0; i < records.size(); ++i) {
        // An entry that is no object throws here under its own name, such as records[3].
        const Fields record(records.at(i), indexed(QStringLiteral("records"), i));
        const auto item = VeskItem::fromJson(record.required("item"));
        if (!item)
            throw DecodingError(badFormat(record.path("item")));
        manifest.records.append({*item, record.optionalString("exportedOriginal")});
    }
    const QJsonArray files = fields.array("files");
    for (qsizetype i = 0; i < files.size(); ++i) {
        const Fields file(files.at(i), indexed(QStringLiteral("files"), i));
        // A braced list is evaluated left to right, so with several bad members relativePath is
        // reported before byteCount and sha256.
        manifest.files.append({file.string("relativePath"), file.integer("byteCount"), file.string("sha256")});
    }
    const QJsonArray missingOriginals = fields.array("originalFilesMissing");
    for (qsizetype i = 0; i < missingOriginals.size(); ++i) {
        // Tested because toString would turn a number or null into an empty string without
        // complaint.
        if (!missingOriginals.at(i).isString())
            throw DecodingError(badFormat(indexed(QStringLiteral("originalFilesMissing"), i)));
        manifest.originalFilesMissing << missingOriginals.at(i).toString();
    }
    return manifest;
}

// The base class is constructed before the members, so the lambda reads texts and message while
// they are still whole; the moves into m_texts and m_message come after. Building the text from
// the members instead would read them before they exist.
VeskCompleteArchive::ArchiveError::ArchiveError(Case errorCase, QStringList texts, QString message)
    : DescribedError([&] {
          switch (errorCase) {
          case Case::missingOriginals:
              // At most 15 entries go into the text, so 40 missing originals show the first 15;
              // m_texts keeps them all.
              return QStringLiteral("Archive not completed. Missing originals:\n") + texts.mid(0, 15).join(u'\n');
          case Case::sqlite: return QStringLiteral("SQLite backup error: ") + message;
          case Case::verificationFailed: return QStringLiteral("Archive verification failed: ") + message;
          case Case::invalidLocation:
              return QStringLiteral("Choose a new archive folder outside NOLVARIS's live storage.");
          }
          return message;
      }()),
      m_case(errorCase), m_texts(std::move(texts)), m_message(std::move(message))
{
}

VeskCompleteArchive::ArchiveError VeskCompleteArchive::ArchiveError::missingOriginals(const QStringList &texts)
{
    return {Case::missingOriginals, texts, QString()};
}

VeskCompleteArchive::ArchiveError VeskCompleteArchive::ArchiveError::sqlite(const QString &message)
{
    return {Case::sqlite, {}, message};
}

VeskCompleteArchive::ArchiveError VeskCompleteArchive::ArchiveError::verificationFailed(const QString &message)
{
    return {Case::verificationFailed, {}, message};
}

VeskCompleteArchive::ArchiveError VeskCompleteArchive::ArchiveError::invalidLocation()
{
    return {Case::invalidLocation, {}, QString()};
}

QString VeskCompleteArchive::readMeText()
{
    static const char16_t *const lines[] = {
        u"INDEPENDENT COLLECTION ARCHIVE \u2014 FORMAT 1",
        u"",
        u"Originals/ contains preserved, ordinary files from the managed collection.",
        u"ExternalOriginals/ contains copies of any linked originals outside managed storage.",
        u"Collection.json contains the item records, descriptions, sourceItemID lineage,",
        u"group relationships and portable paths via exportedOriginal.",
        u"Data/vesk.sqlite3 is a consistent SQLite snapshot for advanced recovery,",
        u"Data/Ferrold/ferrold.sqlite3 preserves Zenthar receipt records when present.",
        u"Receipts/Originals/ contains copies of managed Zenthar receipt originals.",
        u"including auxiliary tables and other application-specific relationships.",
        u"Data/local-state.json contains base64-encoded non-secret local metadata.",
        u"Collection.json files[] lists SHA-256 digests and file sizes for checking integrity.",
        u"",
        u"This archive is INDEPENDENT of Vesk. Its originals and JSON can be read with",
        u"standard tools. An automated import into a new Vesk installation is NOT yet",
        u"provided or tested. Do not delete your original library after exporting.",
        u"The export contains private personal content: store and share with care.",
    };
    QStringList text;
    for (const char16_t *line : lines)
        text << QString::fromUtf16(line);
    // Joining puts breaks between lines only, so the text ends without one.
    return text.join(u'\n');
}

// The whole choice of settings that localState exports: a key not listed here stays out of its
// result. The list is built once, and the reference stays valid while the process runs.
const QStringList &VeskCompleteArchive::localStateKeys()
{
    static const QStringList keys{QStringLiteral("Vesk.ManualTags.v1"), QStringLiteral("Vesk.BringBack.v1"),
                                  QStringLiteral("Vesk.UsageSignals.v1"),
                                  QStringLiteral("Vesk.PersonTimeline.Edits.v1"),
                                  QStringLiteral("NOLVARIS.Pets.Confirmed.v1")};
    return keys;
}

// Base64 because a JSON string cannot hold arbitrary bytes: the bytes abc become "YWJj". A setting
// without data is left out, so a reader has to expect missing keys.
QJsonObject VeskCompleteArchive::localState(const UserDefaults &defaults)
{
    QJsonObject state;
    for (const QString &key : localStateKeys())
        if (const auto bytes = defaults.data(key))
            state.insert(key, QString::fromLatin1(bytes->toBase64()));
    return state;
}

QByteArray VeskCompleteArchive::encodeJSON(const QJsonObject &value)
{
    // QJsonObject keeps its members sorted by key, so every depth comes out in ascending order.
    return QJsonDocument(value).toJson(QJsonDocument::Indented);
}

// The folder must exist already, since the temporary file is made inside it. Throws
// FileSystemError; an existing file then keeps its old content, unless only the final folder sync
// failed.
void VeskCompleteArchive::writeJSON(const QJsonObject &value, const QString &path)
{
    SafeFiles::writeAtomically(path, encodeJSON(value));
}

// Gives one piece per byte, not one string: a 32-byte SHA-256 digest yields 32 pieces that make 64
// digits once joined.
QStringList VeskCompleteArchive::hexString(const QByteArray &digest)
{
    QStringList pieces;
    pieces.reserve(digest.size());
    // The cast to quint8 is needed because char may be signed: byte e3 would otherwise widen to
    // ffffffe3.
    for (const char byte : digest)
        pieces << QString::asprintf("%02x", unsigned(quint8(byte)));
    return pieces;
}

// Domain and code are the same for every error made here, so only the message tells them apart.
DomainError VeskCompleteArchive::restoreError(const QString &message)
{
    return DomainError(QStringLiteral("NOLVARIS.Restore"), 1, message);
}

