// The store's delivery roads: phone note and activity packages, and the handlers of the two watched
// folders, which delete an entry only once its memory is safe in the library database.
#include "store/VeskStore.h"

#include "capture/CaptureText.h"
#include "capture/DeliveredEntries.h"
#include "capture/PackagePaths.h"
#include "capture/PhonePackages.h"
#include "platform/Clock.h"
#include "platform/VeskLog.h"
#include "store/SQLiteDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// Distinguishes a failed read from an empty file: nullopt for the first, an empty array for the
// second. Callers that need content must test for emptiness themselves.
std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    // readAll reports no failure of its own and may hand back only part of the file, so the error
    // state has to be checked before the bytes are used.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// Whether the memory has its row in the library database.
bool rowStored(SQLiteDatabase *database, const std::optional<QUuid> &id)
{
    // No open database or no selected memory counts as not stored, which makes
    // importDeliveredEntry keep the delivered entry.
    if (!database || !database->handle() || !id)
        return false;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(database->handle(), "SELECT 1 FROM vesks WHERE id = ?1;", -1, &statement, nullptr)
        != SQLITE_OK) {
        // The statement is finalized on each way out. After a failed prepare it is null, which
        // sqlite3_finalize accepts as a no-op.
        sqlite3_finalize(statement);
        return false;
    }
    // The id is compared as text, so it must be spelled by uuidText in the same form as in the id
    // column. The length passed below is in UTF-8 bytes, and SQLITE_TRANSIENT makes SQLite take
    // its own copy of them.
    const QByteArray key = uuidText(*id).toUtf8();
    sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
}

} // namespace

// Note and activity packages from the phone.

bool VeskStore::importNotePackage(const QString &path)
{
    // The package is checked completely before anything is copied: first the manifest, then every
    // attachment. A rejected package therefore leaves no trace in the library.
    const QString packageName = QFileInfo(path).fileName();
    const std::optional<QByteArray> json = readWholeFile(path + QStringLiteral("/note.json"));
    const std::optional<PhonePackages::NoteManifest> manifest =
        json ? PhonePackages::NoteManifest::decode(*json) : std::nullopt;
    // A missing, unreadable, undecodable or unacceptable manifest all end here with one log entry.
    if (!manifest || !manifest->isAcceptable()) {
        VeskLog(QStringLiteral("Vesk note package manifest invalid: ") + packageName);
        return false;
    }

    const QString root = PackagePaths::canonicalRoot(path);
    // One bad attachment rejects the whole package. Each must be listed under media/, resolve to a
    // member of the package, be readable and not empty, and pass the photo test.
    for (const QString &attachment : manifest->attachments) {
        if (!attachment.startsWith(QLatin1String("media/")))
            return false;
        const std::optional<QString> member = PackagePaths::resolvedMember(root, path, attachment);
        if (!member)
            return false;
        const std::optional<QByteArray> data = readWholeFile(*member);
        if (!data || data->isEmpty() || !PhonePackages::isPhoto(*data))
            return false;
    }

    // The marker identifies the package across deliveries. It is handed to noteSearchableText when
    // the memory is made and looked for here when the package comes again. A match selects the
    // existing memory and returns true without making a second copy; importDeliveredEntry then
    // checks the row of that selected memory before it deletes the delivery.
    const QString marker = manifest->marker();
    for (const VeskItem &item : std::as_const(m_items)) {
        if (item.searchableText.contains(marker)) {
            m_selectedID = item.id;
            m_selectedIDs = {item.id};
            Q_EMIT selectionChanged();
            return true;
        }
    }

    // The same id names the library copy and the memory, so it has to exist before copyIntoLibrary
    // is called.
    const QUuid id = QUuid::createUuid();
    const std::optional<QString> copy = copyIntoLibrary(path, id);
    if (!copy)
        return false;

    const QString text = CaptureText::trimmed(manifest->text);
    VeskItem item;
    item.id = id;
    item.title = PhonePackages::noteTitle(text);
    item.kind = VeskKind::text;
    item.createdAt = m_clock->now();
    item.text = text;
    item.filePath = *copy;
    item.searchableText = PhonePackages::noteSearchableText(text, marker);
    const bool stored = insertNewItem(item);
    setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, QStringLiteral("Note with photos received"),
                                           item.title, item.id));
    return stored;
}

// Copies the package into the library first and reads the manifest from that copy. Unlike a note,
// an activity without a usable manifest is still kept: the title, searchable text and note are
// then built from an empty manifest, with the package name to help. Only a failed copy or insert
// makes it return false.
bool VeskStore::importActivityPackage(const QString &path)
{
    const QString packageName = QFileInfo(path).fileName();
    const QUuid id = QUuid::createUuid();
    const std::optional<QString> copy = copyIntoLibrary(path, id);
    if (!copy) {
        VeskLog(QStringLiteral("Vesk could not preserve Activity package at ") + path);
        return false;
    }

    // A delivery can be a folder holding activity.json or a single file, in which case the copy is
    // itself the manifest.
    const QString manifestPath = QFileInfo(*copy).isDir() ? *copy + QStringLiteral("/activity.json") : *copy;
    const std::optional<QByteArray> json = readWholeFile(manifestPath);
    const std::optional<PhonePackages::ActivityManifest> manifest =
        json ? PhonePackages::ActivityManifest::decode(*json) : std::nullopt;

    const QString activityID = CaptureText::trimmed(manifest ? manifest->activityID.value_or(QString()) : QString());
    // Without an activity ID there is nothing to recognise an earlier delivery by, so the search
    // is skipped and a new memory is made.
    if (!activityID.isEmpty()) {
        for (const VeskItem &item : std::as_const(m_items)) {
            // The kind is tested too, so a note or file whose text happens to contain the ID is
            // not taken for the activity.
            if (item.kind == VeskKind::activity && PhonePackages::containsWord(item.searchableText, activityID)) {
                m_selectedID = item.id;
                m_selectedIDs = {item.id};
                Q_EMIT selectionChanged();
                return true;
            }
        }
    }

    VeskItem item;
    item.id = id;
    item.title = PhonePackages::activityTitle(manifest, packageName);
    item.kind = VeskKind::activity;
    item.createdAt = m_clock->now();
    item.filePath = *copy;
    item.searchableText = PhonePackages::activitySearchableText(item.title, packageName, manifest);
    item.note = PhonePackages::activityNote(manifest);
    const bool stored = insertNewItem(item);
    setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, QStringLiteral("Activity received"),
                                           item.title, item.id));
    return stored;
}

// Entries of the two watched folders.

QStringList VeskStore::packageFolders(const QStringList &paths)
{
    return DeliveredEntries::packageFolders(paths);
}

// Runs one entry through import, row check and deletion. The counter is the caller's own member,
// either the inbox or the cloud count, and activityCountsChanged is emitted after both the rise
// and the fall, so listeners see the work begin and end.
bool VeskStore::importDeliveredEntry(const QString &path, int &counter, const QString &cleanupMessage)
{
    ++counter;
    Q_EMIT activityCountsChanged();
    // The import answers true once the memory is stored; a recognised duplicate or earlier package
    // is selected, and its row must be in the database too before the delivered entry goes.
    const bool imported = importFile(path) && rowStored(m_database.get(), m_selectedID);
    // Failing to delete the entry is only logged. The memory is stored by then, so the result
    // stays true and the cloud handler does not record a failure.
    if (imported) {
        if (const std::optional<QString> error = DeliveredEntries::remove(path))
            VeskLog(cleanupMessage + QFileInfo(path).fileName() + QStringLiteral(": ") + *error);
    }
    // The count is held at zero or above, even if it was reset while the import ran.
    counter = std::max(counter - 1, 0);
    Q_EMIT activityCountsChanged();
    return imported;
}

// Entries may have gone since the paths were gathered, so each is checked just before its import.
// Results are not remembered here: a failed entry is tried again whenever its path is passed in
// again.
void VeskStore::importInboxFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!DeliveredEntries::exists(path))
            continue;
        importDeliveredEntry(path, m_inboxImportCount, QStringLiteral("Vesk Inbox cleanup error for "));
    }
}

void VeskStore::importCloudInboxFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // The paths are first turned into package folders, so the existence check, the fingerprint and
    // the failure record all refer to the delivered entry as a whole.
    for (const QString &path : packageFolders(paths)) {
        if (!DeliveredEntries::exists(path))
            continue;
        // An entry that failed stays in the folder and is offered at every poll: it is tried again
        // only once it has changed, and its failure is logged once.
        const QString fingerprint = DeliveredEntries::fingerprint(path);
        // For example, an entry that failed with fingerprint A is skipped while it still reads A.
        // Once it reads B it is imported again, and another failure replaces A with B.
        const auto failed = m_failedCloudDeliveries.constFind(path);
        if (failed != m_failedCloudDeliveries.constEnd() && *failed == fingerprint)
            continue;
        if (importDeliveredEntry(path, m_cloudImportCount, QStringLiteral("Vesk cloud Inbox cleanup error for "))) {
            m_failedCloudDeliveries.remove(path);
        } else {
            // Stores the fingerprint taken before the import began. If the entry was still
            // changing during the attempt, the next poll sees a different one and tries again.
            m_failedCloudDeliveries.insert(path, fingerprint);
            VeskLog(QStringLiteral("Vesk cloud Inbox import failed for ") + QFileInfo(path).fileName()
                    + QStringLiteral("; it is tried again once it changes."));
        }
    }
}
