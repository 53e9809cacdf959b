// The package rules of the receiver: the manifest's strict form, validation and file readiness.
#include "capture/CloudInboxWatcher.h"
#include "fieldreports/NolvarisFieldReportReceiver.h"
#include "fieldreports/PackageFiles.h"
#include "values/DateCoding.h"
#include "values/VeskItem.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// Every key is required and typed; the first miss fails the whole manifest.
class StrictObject
{
public:
    explicit StrictObject(const QJsonObject &object) : m_object(object) {}
    // A getter that misses returns a default value, such as an empty string or 0, so nothing read
    // from the object may be used until this has been checked.
    bool ok() const { return m_ok; }

    QString string(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isString())
            m_ok = false;
        return value.toString();
    }
    QUuid uuid(const char *key)
    {
        const std::optional<QUuid> id = parseUuid(string(key));
        if (!id)
            m_ok = false;
        return id.value_or(QUuid());
    }
    QDateTime date(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        const double seconds = value.toDouble();
        // Seconds since 2001; far beyond what a calendar holds is no date.
        if (!value.isDouble() || !std::isfinite(seconds) || std::abs(seconds) > 1e13) {
            m_ok = false;
            return {};
        }
        return DateCoding::fromSecondsSinceReferenceDate(seconds);
    }
    // Takes whole numbers only: 1 and 1.0 pass, 1.5 fails. The bound of 9e15 lies just under 2^53
    // (about 9.007e15), up to which a double holds every integer exactly, so the cast loses
    // nothing and can't overflow.
    qint64 integer(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        const double number = value.toDouble();
        if (!value.isDouble() || number != std::floor(number) || std::abs(number) > 9e15) {
            m_ok = false;
            return 0;
        }
        return qint64(number);
    }
    QJsonObject object(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isObject())
            m_ok = false;
        return value.toObject();
    }
    QJsonArray array(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isArray())
            m_ok = false;
        return value.toArray();
    }
    void fail() { m_ok = false; }

private:
    QJsonObject m_object;
    bool m_ok = true;
};

// Top-level fields are read first and tested together at the end, since a miss is remembered; keys
// beyond those asked for are ignored.
std::optional<NolvarisFieldReportReceiver::Report> decodeReport(const QJsonObject &object)
{
    StrictObject fields(object);
    NolvarisFieldReportReceiver::Report report;
    report.id = fields.uuid("id");
    report.title = fields.string("title");
    report.clientProject = fields.string("clientProject");
    report.location = fields.string("location");
    report.reportDate = fields.date("reportDate");
    report.createdAt = fields.date("createdAt");
    report.updatedAt = fields.date("updatedAt");
    report.notes = fields.string("notes");
    // If this is no array, the loop below runs over nothing and the final ok() test rejects the
    // report; a real empty array is a valid report without attachments.
    const QJsonArray attachments = fields.array("attachments");
    for (const QJsonValue &value : attachments) {
        if (!value.isObject())
            return std::nullopt;
        // Each element has its own miss flag, which the outer object can't see, so it is tested
        // inside the loop. One bad attachment rejects the whole report.
        StrictObject element(value.toObject());
        NolvarisFieldReportReceiver::Attachment attachment;
        attachment.id = element.uuid("id");
        attachment.originalName = element.string("originalName");
        attachment.storedName = element.string("storedName");
        attachment.addedAt = element.date("addedAt");
        if (!element.ok())
            return std::nullopt;
        report.attachments << attachment;
    }
    if (!fields.ok())
        return std::nullopt;
    return report;
}

// Accepts one plain path component: "photo.jpg" passes, "../photo.jpg" fails on the slash and ".."
// on the comparison. Without this a joined path could leave the attachments folder.
bool isSafeStoredName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

std::optional<NolvarisFieldReportReceiver::Manifest> NolvarisFieldReportReceiver::Manifest::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    StrictObject fields(document.object());
    Manifest manifest;
    manifest.format = fields.string("format");
    manifest.version = fields.integer("version");
    const QJsonObject report = fields.object("report");
    // Tested before the report is decoded, as object() returns an empty object on a miss. The
    // values of format and version are judged later, in validateReportFolder.
    if (!fields.ok())
        return std::nullopt;
    const std::optional<Report> decoded = decodeReport(report);
    if (!decoded)
        return std::nullopt;
    manifest.report = *decoded;
    return manifest;
}

bool NolvarisFieldReportReceiver::isReady(const QString &path, CloudDownloadState &downloads)
{
    // The item itself, never what a link points to: a link, a folder or a FIFO is not ready.
    const std::optional<qint64> size = PackageFiles::regularFileSize(path);
    if (!size)
        return false;
    if (!downloads.isDownloaded(path)) {
        downloads.requestDownload(path); // a refused request leaves the file not ready
        return false;
    }
    // A file of 0 bytes counts as not ready, so one empty attachment keeps the whole package out.
    return *size > 0;
}

// An empty result covers both a package that is broken and one that has yet to arrive; a scan
// passes over either and looks again next time. The id comes from the caller because a staging
// copy is checked here too, and its folder name is not the report's id.
std::optional<NolvarisFieldReportReceiver::Manifest>
NolvarisFieldReportReceiver::validateReportFolder(const QString &folder, const QUuid &id, CloudDownloadState &downloads)
{
    // A package is a folder of its own: a link to a folder elsewhere is none.
    if (PackageFiles::kindAt(folder) != PackageFiles::Kind::folder)
        return std::nullopt;
    const QString manifestPath = folder + QStringLiteral("/manifest.json");
    if (!isReady(manifestPath, downloads))
        return std::nullopt;
    const std::optional<QByteArray> json = OutsideFiles::readRegularFile(manifestPath, PackageFiles::manifestLimit);
    if (!json)
        return std::nullopt;
    const std::optional<Manifest> manifest = Manifest::decode(*json);
    if (!manifest || manifest->format != QLatin1String("nolvaris.fieldreport") || manifest->version != 1
        || manifest->report.id != id)
        return std::nullopt;
    // Without attachments the package needs no "Attachments" folder.
    if (manifest->report.attachments.isEmpty())
        return manifest;

    // Every attachment must lie in the package's own "Attachments" folder. With the package and
    // "Attachments" real folders, a plain name and a file that is no link, nothing on the way can
    // lead elsewhere.
    const QString attachmentsFolder = folder + QStringLiteral("/Attachments");
    const bool attachmentsInside = PackageFiles::kindAt(attachmentsFolder) == PackageFiles::Kind::folder;
    for (const Attachment &attachment : manifest->report.attachments) {
        if (!isSafeStoredName(attachment.storedName) || !attachmentsInside)
            return std::nullopt;
        // The first file that isn't ready ends the check, so of several attachments still to be
        // downloaded one call requests only the first.
        if (!isReady(attachmentsFolder + QLatin1Char('/') + attachment.storedName, downloads))
            return std::nullopt;
    }
    return manifest;
}

// Dates are hashed as milliseconds since the epoch: QDateTime values for the same instant in
// different time zones compare equal, so they must hash equal too.
size_t qHash(const NolvarisReceivedFieldReport::Attachment &attachment, size_t seed)
{
    return qHashMulti(seed, attachment.id, attachment.originalName, attachment.storedName,
                      attachment.addedAt.toMSecsSinceEpoch());
}

size_t qHash(const NolvarisReceivedFieldReport &report, size_t seed)
{
    seed = qHashMulti(seed, report.id, report.title, report.clientProject, report.location,
                      report.reportDate.toMSecsSinceEpoch(), report.createdAt.toMSecsSinceEpoch(),
                      report.updatedAt.toMSecsSinceEpoch(), report.notes);
    // Each result seeds the next call, so the attachments' order takes part in the hash.
    for (const NolvarisReceivedFieldReport::Attachment &attachment : report.attachments)
        seed = qHash(attachment, seed);
    return qHashMulti(seed, report.folderURL);
}
