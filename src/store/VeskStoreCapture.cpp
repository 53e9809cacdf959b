// The store's capture operations: file import and text, link, HTML and rich-text notes. The work
// itself lives in the capture helpers; these members read and change the store's state.
#include "store/VeskStore.h"

#include "capture/CaptureText.h"
#include "capture/FamiliarText.h"
#include "capture/FileDigest.h"
#include "capture/FileImport.h"
#include "capture/FileNameTitles.h"
#include "capture/ImportedFile.h"
#include "capture/ManagedCopy.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/VeskLog.h"
#include "library/SQLiteDatabase.h"

#include <QPromise>
#include <QStringDecoder>
#include <algorithm>

namespace {
const QString htmlMarker = QStringLiteral("__vesk_source_html__ ");

// Whether `free` bytes are less than a copy of `source` needs (a folder: than a little).
bool lacksRoomFor(qint64 free, const QString &source)
{
    if (free < 0)
        return false;
    const QFileInfo info(source);
    return free < (info.isFile() ? info.size() : 0) + 64 * 1024;
}
} // namespace

// Thin members over the capture helpers.

QString VeskStore::titleFromText(const QString &text)
{
    return CaptureText::titleFromText(text);
}

QString VeskStore::plainText(const QString &html)
{
    return CaptureText::plainTextFromHTML(html);
}

std::optional<QString> VeskStore::htmlTitle(const QString &html)
{
    return CaptureText::htmlTitle(html);
}

QString VeskStore::decodeHTMLEntities(const QString &text)
{
    return CaptureText::decodeHTMLEntities(text);
}

std::optional<QString> VeskStore::kindWordFromGeneratedName(const QString &name)
{
    return FileNameTitles::kindWordFromGeneratedName(name);
}

bool VeskStore::isMachineGeneratedName(const QString &name)
{
    return FileNameTitles::isMachineGeneratedName(name);
}

QString VeskStore::cleanedTitle(const QString &fileName, const VeskItem &item, const QDateTime &date)
{
    return FileNameTitles::cleanedTitle(fileName, item, date);
}

std::optional<QString> VeskStore::sha256Hex(const QString &path)
{
    return FileDigest::sha256Hex(path);
}

std::optional<qint64> VeskStore::fileSize(const QString &path)
{
    return FileDigest::fileSize(path);
}

std::optional<VeskItem> VeskStore::firstOf(const QSet<QUuid> &ids) const
{
    if (ids.isEmpty())
        return std::nullopt;
    const auto found =
        std::find_if(m_items.cbegin(), m_items.cend(), [&](const VeskItem &item) { return ids.contains(item.id); });
    if (found == m_items.cend())
        return std::nullopt;
    return *found;
}

std::optional<VeskItem> VeskStore::familiarItem(const QString &text) const
{
    // Until the first index is in, every memory is scored.
    if (searchState().isBuilding() || !searchState().hasIndex())
        return FamiliarText::familiarItem(text, m_items);
    return FamiliarText::familiarItem(text, m_items, searchState().index());
}

QString VeskStore::itemsDirectory() const
{
    return m_libraryFolder + QStringLiteral("/Items");
}

std::optional<QString> VeskStore::copyIntoLibrary(const QString &source, const QUuid &id)
{
    return ManagedCopy::copyIntoLibrary(source, id, itemsDirectory());
}

void VeskStore::removeLeftoverCopies()
{
    if (!m_database)
        return;
    // Every copy made from now on is newer than this (with a margin for the file system's coarser
    // clock, a tick at most); an older folder without a row was left by a run that ended part of the way.
    const QDateTime madeBefore = QDateTime::currentDateTimeUtc().addMSecs(-100);
    Async::start(Pool::SharedLowered, [database = m_database->filePath(), items = itemsDirectory(), madeBefore] {
        QVector<ManagedCopy::StoredRow> rows;
        try {
            for (const auto &[id, filePath] : SQLiteDatabase::readStoredFilesAt(database))
                rows.append({id, filePath});
        } catch (const std::exception &) {
            return; // without the rows nothing can be told apart
        }
        ManagedCopy::removeLeftovers(items, rows, madeBefore);
    });
}

bool VeskStore::isActivityPackage(const QString &path, bool isDirectory)
{
    return FileImport::isActivityPackage(path, isDirectory);
}

// Files and folders. Each import runs in steps: the file work away from the GUI thread, each step's
// answer taken on the GUI thread, where the store changes. The imports run one after another, so a
// file imported twice in quick succession meets its own first memory as an exact duplicate.

QFuture<bool> VeskStore::importFile(const QString &path)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    startImport(path, [promise](const ImportOutcome &outcome) {
        promise->addResult(outcome.result);
        promise->finish();
    });
    return promise->future();
}

void VeskStore::startImport(const QString &path, std::function<void(const ImportOutcome &)> done, bool delivered)
{
    // Nothing is copied into a library that is not open.
    if (!m_database) {
        if (!delivered)
            refuseWhileClosed();
        if (done)
            done(ImportOutcome{false, std::nullopt, true});
        return;
    }
    ++m_importCountInProgress;
    Q_EMIT activityCountsChanged();
    m_importQueue.push_back({path, std::move(done)});
    if (!m_importing)
        runNextImport();
}

void VeskStore::runNextImport()
{
    m_importing = !m_importQueue.empty();
    if (!m_importing)
        return;
    // The first import's worker seeds the stored files from a few fields of each memory, gathered here a
    // slice per turn of the event loop.
    const bool seeding = !m_storedFiles->isSeeded();
    if (seeding && !m_storedFilesGathering.gather(m_items, storedFilesSlice)) {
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
         items = itemsDirectory()] {
            if (seeding)
                stored->seed(files);
            return FileImport::examine(path, *stored, digests, items);
        },
        [this, job](const FileImport::Examination &examination) { importExamined(job, examination); });
}

void VeskStore::finishImport(const QueuedImport &job, bool result, const std::optional<QUuid> &memoryID,
                             bool libraryFailed)
{
    m_importCountInProgress = std::max(m_importCountInProgress - 1, 0);
    Q_EMIT activityCountsChanged();
    if (job.done)
        job.done(ImportOutcome{result, memoryID, libraryFailed});
    runNextImport();
}

void VeskStore::finishInsertedImport(const QueuedImport &job, Insertion insertion, const QUuid &id)
{
    if (insertion == Insertion::refused)
        finishImport(job, false, std::nullopt, true);
    else
        finishImport(job, insertion == Insertion::stored, id, insertion == Insertion::waiting);
}

void VeskStore::importExamined(const QueuedImport &job, const FileImport::Examination &examination)
{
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
    for (auto it = examination.digests.cbegin(); it != examination.digests.cend(); ++it)
        if (const std::optional<QUuid> id = parseUuid(it.key()); id && m_storedFiles->contains(*id))
            digests.insert(it.key(), it.value());

    if (const std::optional<VeskItem> duplicate = firstOf(examination.duplicates)) {
        const VeskItem found = *duplicate;
        m_selectedID = found.id;
        m_selectedIDs = {found.id};
        Q_EMIT selectionChanged();
        trace(QStringLiteral("recordSelection:") + uuidText(found.id));
        recordSelection(found.id);
        setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::duplicate, QStringLiteral("Already in NOLVARIS"),
                                               found.title, found.id));
        finishImport(job, true, found.id);
        return;
    }

    const QUuid id = QUuid::createUuid();
    const std::optional<QString> hash = examination.hash;
    const QSet<QUuid> siblings = examination.versionSiblings;
    Async::run(
        Pool::Shared, this,
        [path = job.path, id, items = itemsDirectory()] { return FileImport::copyAndRead(path, id, items); },
        [this, job, id, hash, siblings](const FileImport::CopiedFile &copied) {
            insertImportedFile(job, id, hash, siblings, copied);
        });
}

void VeskStore::insertImportedFile(const QueuedImport &job, const QUuid &id, const std::optional<QString> &hash,
                                   const QSet<QUuid> &siblings, const FileImport::CopiedFile &copied)
{
    // While the index build at launch still reads the memories, adding one would copy the whole list on the
    // GUI thread: the import waits for the read instead.
    if (searchState().readsItems()) {
        searchState().whenItemsRead(this, [this, job, id, hash, siblings, copied] {
            insertImportedFile(job, id, hash, siblings, copied);
        });
        return;
    }
    if (!copied.copyPath) {
        VeskLog(QStringLiteral("Vesk refused to create a fragile file reference for ") + job.path);
        // A copy that failed for want of room is the library's trouble, not the file's: the person is told,
        // and a delivery is offered again later.
        const bool full = lacksRoomFor(m_services.freeBytes(m_libraryFolder), job.path);
        if (full)
            tellNotSaved(QStringLiteral("The disk is full."));
        finishImport(job, false, std::nullopt, full);
        return;
    }
    // Looked for while the new memory was not yet in the list; a folder has no sibling.
    const std::optional<VeskItem> sibling = firstOf(siblings);
    const bool image = copied.facts.isImage();
    const QDateTime now = m_clock->now();
    VeskItem item;
    item.id = id;
    item.kind = image ? VeskKind::image : VeskKind::file;
    item.createdAt = now;
    item.filePath = *copied.copyPath;
    item.searchableText = copied.searchableText;
    item.title = cleanedTitle(FileNames::readableName(job.path), item, now);

    const Insertion insertion = insertNewItem(item);
    if (insertion == Insertion::refused) {
        finishInsertedImport(job, insertion, id);
        return;
    }
    if (hash)
        m_fileHashes.entries().insert(uuidText(id), *hash);
    if (sibling)
        setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::version,
                                               QStringLiteral("Looks like another version"), sibling->title,
                                               sibling->id));
    if (image) {
        trace(QStringLiteral("analyzeItem:") + uuidText(id));
        analyzeNewPicture(item);
    }
    finishInsertedImport(job, insertion, id);
}

// Typed and pasted text, links, web clips and rich-text notes.

namespace {

// A typed or pasted note: its text is also what the search reads.
VeskItem newTextNote(const QString &title, const QString &text, const QDateTime &now)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = VeskKind::text;
    item.createdAt = now;
    item.text = text;
    item.searchableText = text;
    return item;
}

void raiseFamiliarNotice(VeskStore &store, const std::optional<VeskItem> &familiar)
{
    if (familiar)
        store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::version, QStringLiteral("Looks familiar"),
                                                     familiar->title, familiar->id));
}

} // namespace

std::optional<VeskStore::Insertion> VeskStore::addText(const QString &text)
{
    const QString trimmedText = CaptureText::trimmed(text);
    if (trimmedText.isEmpty())
        return std::nullopt;
    const QUrl url(trimmedText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return addLink(url);

    const std::optional<VeskItem> familiar = familiarItem(trimmedText);
    const VeskItem item = newTextNote(titleFromText(trimmedText), trimmedText, m_clock->now());
    const Insertion insertion = insertNewItem(item);
    if (insertion != Insertion::refused)
        raiseFamiliarNotice(*this, familiar);
    return insertion;
}

VeskStore::Insertion VeskStore::addLink(const QUrl &url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString host = url.host(QUrl::FullyDecoded);
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = host.isEmpty() ? address : host;
    item.kind = VeskKind::url;
    item.createdAt = m_clock->now();
    item.urlString = address;
    item.searchableText = address;
    return insertNewItem(item);
}

std::optional<VeskStore::Insertion> VeskStore::addHTMLClip(const QByteArray &html)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString markup = decoder.decode(html);
    if (decoder.hasError())
        return std::nullopt;
    const QString text = plainText(markup);
    const QString title = htmlTitle(markup).value_or(titleFromText(text));
    const std::optional<VeskItem> familiar = familiarItem(text);

    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = VeskKind::text;
    item.createdAt = m_clock->now();
    item.text = text;
    item.searchableText = htmlMarker + text;
    const Insertion insertion = insertNewItem(item);
    if (insertion != Insertion::refused)
        raiseFamiliarNotice(*this, familiar);
    return insertion;
}

std::optional<VeskStore::Insertion> VeskStore::addRichTextNote(const std::optional<QString> &title,
                                                                const QString &plainText,
                                                                const std::optional<QByteArray> &rtf)
{
    const QString trimmedText = CaptureText::trimmed(plainText);
    if (trimmedText.isEmpty())
        return std::nullopt;
    const QString trimmedTitle = CaptureText::trimmed(title.value_or(QString()));
    const std::optional<VeskItem> familiar = familiarItem(trimmedText);

    const VeskItem item =
        newTextNote(trimmedTitle.isEmpty() ? titleFromText(trimmedText) : trimmedTitle, trimmedText, m_clock->now());
    // The note comes with its formatting, so no view shows it as plain text first.
    if (rtf)
        m_richTextByID.insert(item.id, *rtf);
    const Insertion insertion = insertNewItem(item);
    if (insertion == Insertion::refused) {
        m_richTextByID.remove(item.id);
        return insertion;
    }
    raiseFamiliarNotice(*this, familiar);

    // A row that waits for a lock takes its rich text along when it is written.
    if (rtf && insertion == Insertion::waiting) {
        publishRichText(*rtf, item.id);
    } else if (rtf && !storeRichText(*rtf, item.id, QStringLiteral("Vesk rich-text save error: "))) {
        m_richTextByID.remove(item.id);
        Q_EMIT richTextChanged();
    }
    return insertion;
}
