// Files and folders, and the phone's note and activity packages. Each import runs in steps: the file work
// away from the GUI thread, each step's answer taken on the GUI thread, where the library changes.
#include "store/ImportQueue.h"

#include "capture/CaptureText.h"
#include "capture/FileImport.h"
#include "capture/FileNameTitles.h"
#include "capture/ManagedCopy.h"
#include "capture/PhonePackages.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"
#include "platform/VeskLog.h"
#include "search/SearchState.h"
#include "values/VeskIntakeNotice.h"

#include <QFileInfo>
#include <QPromise>
#include <algorithm>

namespace {

// Whether `free` bytes are less than a copy of `source` needs while the library's reserve stays free.
bool lacksRoomFor(qint64 free, const QString &source)
{
    // A negative number of free bytes never counts as a shortage.
    if (free < 0)
        return false;
    // A source whose size can't be told counts as 0 bytes, so only the reserve itself is tested
    // then. With 10 units free, 4 to copy and 7 to keep, 6 would be left and the answer is true.
    const qint64 size = OutsideFiles::copySize(source, OutsideFiles::Links::follow).value_or(0);
    return free - size < OutsideFiles::keptFreeBytes;
}

} // namespace

ImportQueue::ImportQueue(Library &library, Links links, QObject *parent)
    : QObject(parent), m_library(library), m_links(std::move(links))
{
}

ImportQueue::~ImportQueue() = default;

// Goes by the order of the library's list, not of the set, and returns a copy that outlives later
// changes to the list. Ids whose memories have gone since the worker found them simply match
// nothing.
std::optional<VeskItem> ImportQueue::firstOf(const QSet<QUuid> &ids) const
{
    if (ids.isEmpty())
        return std::nullopt;
    const QVector<VeskItem> &items = m_library.items();
    const auto found =
        std::find_if(items.cbegin(), items.cend(), [&](const VeskItem &item) { return ids.contains(item.id); });
    if (found == items.cend())
        return std::nullopt;
    return *found;
}

QFuture<bool> ImportQueue::importFile(const QString &path)
{
    // std::function needs a callable it can copy and a QPromise can only be moved, hence the
    // shared pointer. The future gives false also for a memory whose row still waits to be
    // written.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    startImport(path, [promise](const ImportOutcome &outcome) {
        promise->addResult(outcome.result);
        promise->finish();
    });
    return promise->future();
}

void ImportQueue::startImport(const QString &path, std::function<void(const ImportOutcome &)> done, bool delivered)
{
    // Nothing is copied into a library that is not open.
    if (!m_library.database()) {
        // The person is told only about an import they started; a delivery from a watched folder
        // is turned away quietly.
        if (!delivered)
            m_links.refuseWhileClosed();
        // Called before startImport() returns. libraryFailed is true here, which makes
        // DeliveryQueue offer the entry again later instead of blaming the file.
        if (done)
            done(ImportOutcome{false, std::nullopt, true, std::nullopt, false});
        return;
    }
    // Counts the running import and those behind it: one running and two waiting make 3.
    // finishImport() takes each off again, so a job that enters the queue must end there exactly
    // once.
    ++m_importCountInProgress;
    Q_EMIT importCountChanged();
    m_importQueue.push_back({path, std::move(done)});
    if (!m_importing)
        runNextImport();
}

// Takes the next job, or clears m_importing when none is left. The flag stays true through all the
// steps of an import, so startImport() only queues meanwhile and one import runs at a time.
void ImportQueue::runNextImport()
{
    m_importing = !m_importQueue.empty();
    if (!m_importing)
        return;
    // The first import's worker seeds the stored files from a few fields of each memory, gathered here a
    // slice per turn of the event loop.
    const bool seeding = !m_storedFiles->isSeeded();
    // Until the last slice is gathered this comes back here by way of the event loop. The job is
    // still in the queue and m_importing is already true, so an import started between two slices
    // waits its turn.
    if (seeding && !m_storedFilesGathering.gather(m_library.items(), storedFilesSlice)) {
        Async::onMain(this, [this] { runNextImport(); });
        return;
    }
    const QueuedImport job = std::move(m_importQueue.front());
    m_importQueue.pop_front();
    // The worker reads the stored files' sizes and a copy of the digests while the GUI thread goes on.
    QVector<StoredFileIndex::StoredFile> files =
        seeding ? m_storedFilesGathering.take() : QVector<StoredFileIndex::StoredFile>();
    Async::run(
        Pool::Shared, this,
        [path = job.path, stored = m_storedFiles, digests = m_fileHashes.entries(), seeding, files = std::move(files),
         items = m_library.itemsDirectory()] {
            // Must come before examine(), which compares the file with this index. Later imports
            // find it seeded and skip the gathering.
            if (seeding)
                stored->seed(files);
            return FileImport::examine(path, *stored, digests, items);
        },
        [this, job](const FileImport::Examination &examination) { importExamined(job, examination); });
}

void ImportQueue::finishImport(const QueuedImport &job, bool result, const std::optional<QUuid> &memoryID,
                               bool libraryFailed)
{
    finishImport(job, ImportOutcome{result, memoryID, libraryFailed, std::nullopt, false});
}

// Each import ends here. The count falls before the callback, so whoever asks from within it sees
// this import gone. m_importing is still true then: an import started by the callback is queued
// and taken up by runNextImport() below.
void ImportQueue::finishImport(const QueuedImport &job, const ImportOutcome &outcome)
{
    m_importCountInProgress = std::max(m_importCountInProgress - 1, 0);
    Q_EMIT importCountChanged();
    if (job.done)
        job.done(outcome);
    runNextImport();
}

void ImportQueue::finishInsertedImport(const QueuedImport &job, Insertion insertion, const QUuid &id,
                                       const std::optional<QString> &sourceFingerprint)
{
    // A refused memory has no id to report. A waiting one gives result false, its id and
    // libraryFailed true: by that id DeliveryQueue waits for the row to be written before it
    // removes the entry. A stored one gives result true and its id.
    if (insertion == Insertion::refused)
        finishImport(job, false, std::nullopt, true);
    else
        finishImport(job, ImportOutcome{insertion == Insertion::stored, id, insertion == Insertion::waiting,
                                        sourceFingerprint, false});
}

void ImportQueue::startAgain(const QueuedImport &job, const QUuid &id)
{
    // Nothing waits for this removal. The next attempt copies under a new id from
    // importExamined(), so the two can't meet in the same place.
    Async::start(Pool::Shared, [items = m_library.itemsDirectory(), id] { ManagedCopy::removeCopy(items, id); });
    if (job.restarts >= mostRestarts) {
        VeskLog(QStringLiteral("Vesk import of ") + escapedForLog(FileNames::readableName(job.path))
                + QStringLiteral(" waits: the file kept changing while it was read."));
        // Reported as passing, not as the library's failure: a delivered entry is offered again
        // later even if it doesn't change any more.
        finishImport(job, ImportOutcome{false, std::nullopt, false, std::nullopt, true});
        return;
    }
    // Goes to the front, so the file is examined again from the start before the others get their
    // turn. The callback travels with the job and finishImport() isn't called, so the count stays
    // as it is.
    QueuedImport again = job;
    ++again.restarts;
    m_importQueue.push_front(std::move(again));
    runNextImport();
}

void ImportQueue::importExamined(const QueuedImport &job, const FileImport::Examination &examination)
{
    // Packages have their own steps and their own test for duplicates; only plain files and
    // folders go on below.
    switch (examination.route) {
    case FileImport::Route::nothing:
        finishImport(job, false);
        return;
    case FileImport::Route::notePackage:
        importNotePackage(job);
        return;
    case FileImport::Route::activityPackage:
        importActivityPackage(job);
        return;
    case FileImport::Route::fileOrFolder:
        break;
    }

    // Digests worked out on the way are kept for memories that are still there.
    QHash<QString, QString> &digests = m_fileHashes.entries();
    // The worker had a copy of the digests and a memory may have been deleted while it ran. Its
    // digest is dropped here, as is one whose key is no valid id.
    for (auto it = examination.digests.cbegin(); it != examination.digests.cend(); ++it)
        if (const std::optional<QUuid> id = parseUuid(it.key()); id && m_storedFiles->contains(*id))
            digests.insert(it.key(), it.value());

    // The worker's ids are looked up in the list as it is now. If every duplicate has been deleted
    // meanwhile, the file is imported as a new memory.
    if (const std::optional<VeskItem> duplicate = firstOf(examination.duplicates)) {
        const VeskItem found = *duplicate;
        m_links.selectExisting(found.id);
        m_library.trace(QStringLiteral("recordSelection:") + uuidText(found.id));
        m_library.recordSelection(found.id);
        m_library.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::duplicate,
                                                         QStringLiteral("Already in NOLVARIS"), found.title, found.id));
        // A duplicate counts as a success though nothing was added. The fingerprint goes along so
        // that a delivered entry is removed only while it is still the file that was compared.
        finishImport(job, ImportOutcome{true, found.id, false, examination.sourceFingerprint, false});
        return;
    }

    // A library closed meanwhile (moved away, say) takes no copy: its folder is not made anew.
    if (!m_library.database()) {
        finishImport(job, false, std::nullopt, true);
        return;
    }
    // Chosen before the copy is made, as the copy is stored under it and startAgain() finds it by
    // it. The hash and siblings are copied out because the examination doesn't outlive this call.
    const QUuid id = QUuid::createUuid();
    const std::optional<QString> hash = examination.hash;
    const QSet<QUuid> siblings = examination.versionSiblings;
    Async::run(
        Pool::Shared, this,
        [path = job.path, id, items = m_library.itemsDirectory()] { return FileImport::copyAndRead(path, id, items); },
        [this, job, id, hash, siblings](const FileImport::CopiedFile &copied) {
            insertImportedFile(job, id, hash, siblings, copied);
        });
}

void ImportQueue::insertImportedFile(const QueuedImport &job, const QUuid &id, const std::optional<QString> &hash,
                                     const QSet<QUuid> &siblings, const FileImport::CopiedFile &copied)
{
    // While the index build at launch still reads the memories, adding one would copy the whole list on the
    // GUI thread: the import waits for the read instead.
    if (m_links.searchState().readsItems()) {
        // Everything is captured by value and the method runs again from its top. finishImport()
        // hasn't been called, so this import stays the current one and those behind it wait too.
        m_links.searchState().whenItemsRead(this, [this, job, id, hash, siblings, copied] {
            insertImportedFile(job, id, hash, siblings, copied);
        });
        return;
    }
    if (!copied.copyPath) {
        VeskLog(QStringLiteral("Vesk refused to create a fragile file reference for ") + job.path);
        // A copy that failed for want of room is the library's trouble, not the file's: the person is told,
        // and a delivery is offered again later.
        const bool full = lacksRoomFor(m_links.freeBytes(), job.path);
        // A full disk sets libraryFailed in the outcome below; any other failed copy leaves it
        // false and passes on whether the trouble may pass by itself.
        if (full)
            m_links.tellNotSaved(QStringLiteral("The disk is full."));
        finishImport(job, ImportOutcome{false, std::nullopt, full, std::nullopt, copied.passing});
        return;
    }
    // The digest kept for a memory is that of its stored copy, and the duplicate test must have seen the
    // same bytes: a file changed or replaced between its digest and its copy is looked at again.
    if (copied.sourceChanged || (hash && copied.digest && *hash != *copied.digest)) {
        // A digest that is missing on either side proves no change, so the import goes on unless
        // sourceChanged says otherwise. The copy just made is given up here, as its bytes may not
        // be those the duplicate test saw.
        startAgain(job, id);
        return;
    }
    // Looked for while the new memory was not yet in the list; a folder has no sibling.
    const std::optional<VeskItem> sibling = firstOf(siblings);
    const bool image = copied.facts.isImage();
    const QDateTime now = m_library.clock().now();
    // The title is set last because cleanedTitle() is handed the item and should find its kind,
    // path and searchable text filled in.
    VeskItem item;
    item.id = id;
    item.kind = image ? VeskKind::image : VeskKind::file;
    item.createdAt = now;
    item.filePath = *copied.copyPath;
    item.searchableText = copied.searchableText;
    item.title = FileNameTitles::cleanedTitle(FileNames::readableName(job.path), item, now);

    const Insertion insertion = m_library.insertNewItem(item);
    // Returns before the digest, the notice and the picture analysis, which would otherwise speak
    // of a memory the library doesn't have. A waiting memory goes on and gets all three.
    if (insertion == Insertion::refused) {
        finishInsertedImport(job, insertion, id);
        return;
    }
    // Lets later imports recognise the same bytes: these entries are what runNextImport() hands to
    // the next examination.
    if (copied.digest)
        m_fileHashes.entries().insert(uuidText(id), *copied.digest);
    if (sibling)
        m_library.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::version,
                                                         QStringLiteral("Looks like another version"), sibling->title,
                                                         sibling->id));
    if (image) {
        m_library.trace(QStringLiteral("analyzeItem:") + uuidText(id));
        m_links.analyzeNewPicture(item);
    }
    finishInsertedImport(job, insertion, id, copied.sourceFingerprint);
}

// Makes memories again for stored copies that no memory owns. Nothing is copied, no import is
// counted and no notice is shown; each copy stays where it is and becomes the file of a new
// memory.
void ImportQueue::bringBack(const QVector<FileImport::RecoveredCopy> &copies)
{
    // While the index build at launch still reads the memories, they wait as an import does.
    if (m_links.searchState().readsItems()) {
        m_links.searchState().whenItemsRead(this, [this, copies] { bringBack(copies); });
        return;
    }
    // Both tests are made anew for each copy, as the list may have changed during the wait above.
    // An id already in the library is passed over, so the same copies given twice add nothing
    // twice.
    for (const FileImport::RecoveredCopy &copy : copies) {
        // A closed library takes nothing; the copies stay for the next launch.
        if (!m_library.database() || m_library.find(copy.id))
            continue;
        // The copy's own id and time are used, not new ones: the file is already stored under that
        // id, and the memory keeps its place in time.
        VeskItem item;
        item.id = copy.id;
        item.kind = copy.facts.isImage() ? VeskKind::image : VeskKind::file;
        item.createdAt = copy.madeAt;
        item.filePath = copy.copyPath;
        item.searchableText = copy.searchableText;
        item.title = FileNameTitles::cleanedTitle(FileNames::readableName(copy.copyPath), item, copy.madeAt);
        if (m_library.insertNewItem(item) == Insertion::refused)
            continue;
        VeskLog(QStringLiteral("Vesk brought back a copy no memory owned: ") + uuidText(copy.id) + QLatin1Char('/')
                + escapedForLog(FileNames::readableName(copy.copyPath)));
        if (copy.digest)
            m_fileHashes.entries().insert(uuidText(copy.id), *copy.digest);
        if (item.kind == VeskKind::image)
            m_links.analyzeNewPicture(item);
    }
}

// Checks the package, looks for a memory that already holds it, then copies it and adds the
// memory. The checks and the copy run on a worker; the list is read and changed only in the
// callbacks.
void ImportQueue::importNotePackage(const QueuedImport &job)
{
    Async::run(
        Pool::Shared, this, [path = job.path] { return FileImport::checkNotePackage(path); },
        [this, job](const FileImport::NotePackageCheck &check) {
            // A package that can't be read just now and one that is broken both end here;
            // check.passing tells them apart, and only the first is offered again without a
            // change.
            if (!check.manifest) {
                VeskLog(QStringLiteral("Vesk note package manifest invalid: ") + FileNames::readableName(job.path));
                finishImport(job, ImportOutcome{false, std::nullopt, false, std::nullopt, check.passing});
                return;
            }
            if (!check.attachmentsValid) {
                finishImport(job, ImportOutcome{false, std::nullopt, false, std::nullopt, check.passing});
                return;
            }
            // The marker is the package's identity: noteSearchableText() below is given it for the
            // new memory, and this search finds it when the same package comes again. Looking
            // before the copy spares the copying of a duplicate.
            const QString marker = check.manifest->marker();
            for (const VeskItem &item : m_library.items()) {
                if (item.searchableText.contains(marker)) {
                    m_links.selectExisting(item.id);
                    // No fingerprint is given, so DeliveryQueue falls back on the one it took
                    // before the import.
                    finishImport(job, true, item.id);
                    return;
                }
            }
            const QUuid id = QUuid::createUuid();
            const QString text = CaptureText::trimmed(check.manifest->text);
            Async::run(
                Pool::Shared, this,
                [path = job.path, id, items = m_library.itemsDirectory()] {
                    return ManagedCopy::copyWithDigest(path, id, items);
                },
                [this, job, id, text, marker](const ManagedCopy::Copy &copied) {
                    const std::optional<QString> &copy = copied.path;
                    if (!copy) {
                        finishImport(job, ImportOutcome{false, std::nullopt, false, std::nullopt, copied.passing});
                        return;
                    }
                    VeskItem item;
                    item.id = id;
                    item.title = PhonePackages::noteTitle(text);
                    item.kind = VeskKind::text;
                    item.createdAt = m_library.clock().now();
                    item.text = text;
                    item.filePath = *copy;
                    item.searchableText = PhonePackages::noteSearchableText(text, marker);
                    const Insertion insertion = m_library.insertNewItem(item);
                    // Shown for a row that still waits too, since the library has accepted the
                    // memory.
                    if (insertion != Insertion::refused)
                        m_library.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured,
                                                                         QStringLiteral("Note with photos received"),
                                                                         item.title, item.id));
                    finishInsertedImport(job, insertion, id);
                });
        });
}

// Unlike a note, the activity is copied first: its manifest comes back with the copy, and the
// duplicate test needs the id in it.
void ImportQueue::importActivityPackage(const QueuedImport &job)
{
    const QUuid id = QUuid::createUuid();
    Async::run(
        Pool::Shared, this,
        [path = job.path, id, items = m_library.itemsDirectory()] {
            return FileImport::copyActivityPackage(path, id, items);
        },
        [this, job, id](const FileImport::CopiedActivity &copied) {
            if (!copied.copyPath) {
                VeskLog(QStringLiteral("Vesk could not preserve Activity package at ") + job.path);
                finishImport(job, ImportOutcome{false, std::nullopt, false, std::nullopt, copied.passing});
                return;
            }
            const QString packageName = FileNames::readableName(job.path);
            const QString activityID =
                CaptureText::trimmed(copied.manifest ? copied.manifest->activityID.value_or(QString()) : QString());
            // A package with no manifest, no id or an id of blanks only can't be recognised again.
            // It skips the search and is added each time it is imported.
            if (!activityID.isEmpty()) {
                for (const VeskItem &item : m_library.items()) {
                    // The kind is tested first, so an id that happens to stand in the text of a
                    // note or file doesn't count as a match.
                    if (item.kind == VeskKind::activity && PhonePackages::hasActivityID(item.searchableText, activityID)) {
                        m_links.selectExisting(item.id);
                        finishImport(job, true, item.id);
                        return;
                    }
                }
            }
            // The title is set before the searchable text, which is built from it. The manifest
            // may be absent here; the package's name is passed along to both.
            VeskItem item;
            item.id = id;
            item.title = PhonePackages::activityTitle(copied.manifest, packageName);
            item.kind = VeskKind::activity;
            item.createdAt = m_library.clock().now();
            item.filePath = *copied.copyPath;
            item.searchableText = PhonePackages::activitySearchableText(item.title, packageName, copied.manifest);
            item.note = PhonePackages::activityNote(copied.manifest);
            const Insertion insertion = m_library.insertNewItem(item);
            if (insertion != Insertion::refused)
                m_library.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured,
                                                                 QStringLiteral("Activity received"), item.title,
                                                                 item.id));
            finishInsertedImport(job, insertion, id);
        });
}
