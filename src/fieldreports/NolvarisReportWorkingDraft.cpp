/*
 * Keeps the user's edits to a received report in a JSON file beside the local store, so the
 * received package stays as it arrived. A save turns the draft into compact JSON and writes it
 * atomically; a load reads the file within a size limit and decodes it strictly, one DomainError
 * ending the whole decode. Opening a draft and looking up a title fall back to the report's own
 * values on such an error, while renaming lets it through so that stored edits are not
 * overwritten. Title lookups share a mutex-guarded cache whose entries hold only while the file's
 * stamp stays the same.
 */
#include "fieldreports/NolvarisReportWorkingDraft.h"

#include "fieldreports/PackageFiles.h"
#include "values/DateCoding.h"
#include "platform/DomainError.h"
#include "values/VeskItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <sys/stat.h>

namespace {

const QString workingFileName = QStringLiteral("working.json");

using PackageFiles::fileError;

// Decoding failures end here with one domain and code, and only the detail text differs.
// loadOrCreate and storedTitleIn catch the error; saveTitle passes it on.
[[noreturn]] void unreadable(const QString &detail)
{
    throw DomainError(QStringLiteral("NOLVARIS.WorkingCopy"), 1,
                      QStringLiteral("The working copy couldn't be read: ") + detail);
}

QJsonValue required(const QJsonObject &object, const char *key)
{
    // An absent key and an explicit null count alike as missing. The optional addedFileName is
    // therefore read without this helper.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        unreadable(QStringLiteral("the key \u201C%1\u201D is missing.").arg(QLatin1String(key)));
    return value;
}

[[noreturn]] void mistyped(const char *key)
{
    unreadable(QStringLiteral("the key \u201C%1\u201D has the wrong type.").arg(QLatin1String(key)));
}

QString requiredText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = required(object, key);
    // The type is checked first because toString() would turn a number or an object into an empty
    // text without any error.
    if (!value.isString())
        mistyped(key);
    return value.toString();
}

QString reportFolder(const NolvarisReceivedFieldReport &report)
{
    // cleanPath drops a trailing slash. With one left in place, QFileInfo::path() would give the
    // report folder itself instead of its parent, and the edits would land inside the received
    // package.
    return QDir::cleanPath(report.folderURL.toLocalFile());
}

} // namespace

NolvarisReportWorkingDraft::NolvarisReportWorkingDraft(const NolvarisReceivedFieldReport &report)
    : title(report.title), clientProject(report.clientProject), location(report.location),
      reportDate(report.reportDate), notes(report.notes)
{
    media.reserve(report.attachments.size());
    for (const NolvarisReceivedFieldReport::Attachment &attachment : report.attachments)
        media.append({attachment.id, attachment.originalName, true, QString(), std::nullopt});
}

QString NolvarisReportWorkingDraft::workingFolderURL(const NolvarisReceivedFieldReport &report)
{
    // For a report in /L/FieldReports/X this gives /L/FieldReports/.FieldReportEdits/ followed by
    // the id. The last part comes from report.id, not from the folder's name.
    return QFileInfo(reportFolder(report)).path() + QStringLiteral("/.FieldReportEdits/") + uuidText(report.id);
}

QString NolvarisReportWorkingDraft::workingFileURL(const NolvarisReceivedFieldReport &report)
{
    return workingFolderURL(report) + QLatin1Char('/') + workingFileName;
}

QString NolvarisReportWorkingDraft::assetsFolderURL(const NolvarisReceivedFieldReport &report)
{
    return workingFolderURL(report) + QStringLiteral("/Assets");
}

QByteArray NolvarisReportWorkingDraft::encoded() const
{
    QJsonArray mediaArray;
    for (const Media &medium : media) {
        QJsonObject object{{QStringLiteral("id"), uuidText(medium.id)},
                           {QStringLiteral("displayName"), medium.displayName},
                           {QStringLiteral("isIncluded"), medium.isIncluded},
                           {QStringLiteral("caption"), medium.caption}};
        // The key is left out when there is no added file; decoded() reads an absent key and a
        // null alike as none.
        if (medium.addedFileName)
            object.insert(QStringLiteral("addedFileName"), *medium.addedFileName);
        mediaArray.append(object);
    }
    const QJsonObject object{{QStringLiteral("title"), title},
                             {QStringLiteral("clientProject"), clientProject},
                             {QStringLiteral("location"), location},
                             {QStringLiteral("reportDate"), DateCoding::secondsSinceReferenceDate(reportDate)},
                             {QStringLiteral("notes"), notes},
                             {QStringLiteral("media"), mediaArray}};
    // A slash appears only inside strings, where the stored form escapes it.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

NolvarisReportWorkingDraft NolvarisReportWorkingDraft::decoded(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        unreadable(error.errorString() + QLatin1Char('.'));
    if (!document.isObject())
        unreadable(QStringLiteral("it is not a JSON object."));
    const QJsonObject object = document.object();
    NolvarisReportWorkingDraft draft;
    draft.title = requiredText(object, "title");
    draft.clientProject = requiredText(object, "clientProject");
    draft.location = requiredText(object, "location");
    const QJsonValue date = required(object, "reportDate");
    // The bound of 1e13 seconds is roughly 317,000 years either side of the reference date and
    // keeps absurd numbers away from the date conversion. Exactly 1e13 passes; 1.1e13 is refused
    // as mistyped although it is a number.
    if (!date.isDouble() || !std::isfinite(date.toDouble()) || std::abs(date.toDouble()) > 1e13)
        mistyped("reportDate");
    draft.reportDate = DateCoding::fromSecondsSinceReferenceDate(date.toDouble());
    draft.notes = requiredText(object, "notes");
    const QJsonValue mediaValue = required(object, "media");
    if (!mediaValue.isArray())
        mistyped("media");
    // The array's order becomes the draft's order, and an empty array is valid. One bad entry
    // rejects the whole draft, so a partly read media list is never returned.
    for (const QJsonValue &value : mediaValue.toArray()) {
        if (!value.isObject())
            mistyped("media");
        const QJsonObject entry = value.toObject();
        Media medium;
        const std::optional<QUuid> id = parseUuid(requiredText(entry, "id"));
        // A text that does not parse as a UUID is reported as a wrong type, like a value that is
        // not usable at all.
        if (!id)
            mistyped("id");
        medium.id = *id;
        medium.displayName = requiredText(entry, "displayName");
        const QJsonValue included = required(entry, "isIncluded");
        if (!included.isBool())
            mistyped("isIncluded");
        medium.isIncluded = included.toBool();
        medium.caption = requiredText(entry, "caption");
        const QJsonValue added = entry.value(QLatin1String("addedFileName"));
        if (added.isString())
            medium.addedFileName = added.toString();
        else if (!added.isUndefined() && !added.isNull())
            mistyped("addedFileName");
        draft.media.append(medium);
    }
    return draft;
}

NolvarisReportWorkingDraft NolvarisReportWorkingDraft::loadOrCreate(const NolvarisReceivedFieldReport &report)
{
    if (const std::optional<QByteArray> bytes =
            OutsideFiles::readRegularFile(workingFileURL(report), PackageFiles::workingFileLimit)) {
        // A damaged file is treated like an absent one: the error is dropped and the starting copy
        // below is returned. The file on disk stays as it is until something is written.
        try {
            return decoded(*bytes);
        } catch (const DomainError &) {
        }
    }
    return NolvarisReportWorkingDraft(report);
}

void NolvarisReportWorkingDraft::write(const NolvarisReportWorkingDraft &draft, const NolvarisReceivedFieldReport &report)
{
    const QString folder = workingFolderURL(report);
    // mkpath also succeeds when the folder already exists, so repeated saves pass here.
    if (!QDir().mkpath(folder))
        throw fileError(QStringLiteral("The folder \u201C%1\u201D couldn't be created.").arg(QFileInfo(folder).fileName()));
    if (const std::optional<QString> error = PackageFiles::writeAtomically(workingFileURL(report), draft.encoded()))
        throw fileError(*error);
}

namespace {

// The non-blank title a working file holds; none when it cannot be read or holds a blank one.
std::optional<QString> storedTitleIn(const QString &path)
{
    const std::optional<QByteArray> bytes = OutsideFiles::readRegularFile(path, PackageFiles::workingFileLimit);
    if (!bytes)
        return std::nullopt;
    try {
        const NolvarisReportWorkingDraft draft = NolvarisReportWorkingDraft::decoded(*bytes);
        if (draft.title.trimmed().isEmpty())
            return std::nullopt;
        // Trimming only decides whether the title is blank; the text is returned as stored, with
        // any outer spaces.
        return draft.title;
    } catch (const DomainError &) {
        return std::nullopt;
    }
}

// What tells one version of a working file from another: an atomic save makes a new file.
struct WorkingFileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static std::optional<WorkingFileStamp> of(const QString &path)
    {
        struct stat status;
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return std::nullopt;
        return WorkingFileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    }
    bool operator==(const WorkingFileStamp &other) const
    {
        // The nanosecond parts tell apart two changes within the same second. The change time also
        // moves when a tool sets the modification time back after editing.
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// An empty title is cached too, so a blank or undecodable file is not read again until its stamp
// changes.
struct CachedWorkingTitle
{
    WorkingFileStamp stamp;
    std::optional<QString> title;
};

} // namespace

QString NolvarisReportWorkingDraft::titleFor(const NolvarisReceivedFieldReport &report)
{
    static QMutex mutex;
    static QHash<QString, CachedWorkingTitle> cache;
    const QString path = workingFileURL(report);
    const std::optional<WorkingFileStamp> stamp = WorkingFileStamp::of(path);
    QMutexLocker lock(&mutex);
    // Without a stamp the entry is dropped, so the cache does not keep titles of working files
    // that are gone.
    if (!stamp) {
        cache.remove(path);
        return report.title;
    }
    auto found = cache.find(path);
    if (found == cache.end() || !(found->stamp == *stamp)) {
        // The lock is released while the file is read and parsed, so a slow read does not hold up
        // other lookups. Other threads may change the hash meanwhile, so the old iterator must not
        // be used again; the insert below supplies a new one.
        lock.unlock();
        // Read first, then look again: a file replaced during the read is not kept under the old stamp.
        std::optional<QString> title = storedTitleIn(path);
        const bool unchanged = WorkingFileStamp::of(path) == stamp;
        lock.relock();
        // If the stamp was A before the read and is B after it, the title just read is returned
        // but not cached, and the next call reads again.
        if (!unchanged)
            return title.value_or(report.title);
        found = cache.insert(path, CachedWorkingTitle{*stamp, std::move(title)});
    }
    // The fallback is applied on return rather than stored, so it comes from the report passed in
    // this time.
    return found->title.value_or(report.title);
}

QString NolvarisReportWorkingDraft::readTitleFor(const NolvarisReceivedFieldReport &report)
{
    return storedTitleIn(workingFileURL(report)).value_or(report.title);
}

void NolvarisReportWorkingDraft::saveTitle(const QString &newTitle, const NolvarisReceivedFieldReport &report)
{
    const QString trimmed = newTitle.trimmed();
    if (trimmed.isEmpty())
        return;
    const QString path = workingFileURL(report);
    NolvarisReportWorkingDraft draft(report);
    // Only a missing file lets the rename start from the report's own values. Anything else at the
    // path must be read and decoded, or the rename throws before writing.
    if (PackageFiles::kindAt(path) != PackageFiles::Kind::missing) {
        const std::optional<QByteArray> bytes = OutsideFiles::readRegularFile(path, PackageFiles::workingFileLimit);
        if (!bytes)
            throw fileError(QStringLiteral("The file \u201C%1\u201D couldn't be opened.").arg(workingFileName));
        draft = decoded(*bytes);
    }
    // Only the title is replaced, so stored notes, media and captions survive a rename. Given "
    // Roof ", the file holds "Roof". The save changes the file's stamp, which makes titleFor read
    // it again.
    draft.title = trimmed;
    write(draft, report);
}
