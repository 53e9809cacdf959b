#pragma once
#include "capture/FileHashCache.h"
#include "capture/StoredFileIndex.h"
#include "library/Library.h"
#include "store/ImportOutcome.h"
#include "values/VeskItem.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class SearchState;
namespace FileImport {
struct Examination;
struct CopiedFile;
struct RecoveredCopy;
}

// Files and folders made memories, one import after another in the order asked, so a file imported twice in
// quick succession meets its own first memory as an exact duplicate. The file work runs away from the GUI
// thread; each step's answer is taken on it. Keeps what the imports compare a new file with: the stored
// files (shared with the import worker) and the digests worked out so far, both parts of the store.
class ImportQueue : public QObject
{
    Q_OBJECT
public:
    // What the queue asks of the store besides the library; all of it outlives the queue.
    struct Links
    {
        // Tells the person, with a notice, that nothing was added while the library is closed.
        std::function<void()> refuseWhileClosed;
        // Tells the person once that memories could not be saved.
        std::function<void(const QString &reason)> tellNotSaved;
        // Selects a memory an import found already kept; announced even when it was selected already.
        std::function<void(const QUuid &id)> selectExisting;
        // The search's part: while the launch's index build reads the memories, a new one waits.
        std::function<SearchState &()> searchState;
        // The bytes free on the library's volume; -1 when unknown.
        std::function<qint64()> freeBytes;
        // A picture that has just become a memory: its thumbnail and its analysis.
        std::function<void(const VeskItem &item)> analyzeNewPicture;
    };

    // The first import gathers the memories' stored files in slices this large, one per turn.
    static constexpr qsizetype storedFilesSlice = 16384;
    // A file that changes between its digest and its copy this often fails as a passing failure.
    static constexpr int mostRestarts = 3;

    ImportQueue(Library &library, Links links, QObject *parent = nullptr);
    ~ImportQueue() override;

    // Answers true when the new memory's row reached the library database, when an exact duplicate was
    // found and selected, or when a routed package import succeeded; false otherwise.
    QFuture<bool> importFile(const QString &path);
    // A delivery is refused without a word while the library is closed; an import the person asked
    // for is refused with a notice.
    void startImport(const QString &path, std::function<void(const ImportOutcome &)> done, bool delivered = false);
    int importCountInProgress() const { return m_importCountInProgress; }
    // The first memory in list order among `ids`; none when it is empty or names no memory.
    std::optional<VeskItem> firstOf(const QSet<QUuid> &ids) const;
    // Finished copies that lost their rows (ManagedCopy::sweepLeftovers), read as imports read their copies,
    // become memories again, each under its own id.
    void bringBack(const QVector<FileImport::RecoveredCopy> &copies);

    // The store's parts this queue keeps, and what the store tells them of memories added or changed.
    FileHashCache &fileHashes() { return m_fileHashes; }
    const FileHashCache &fileHashes() const { return m_fileHashes; }
    StoredFileIndex &storedFiles() { return *m_storedFiles; }
    void noteStoredFile(const VeskItem &item) { m_storedFiles->note(item); }

Q_SIGNALS:
    void importCountChanged();

private:
    using Insertion = Library::Insertion;
    // Imports, one at a time: each answers with whether it succeeded and the memory it added or selected.
    struct QueuedImport
    {
        QString path;
        std::function<void(const ImportOutcome &)> done;
        int restarts = 0; // how often the file changed between its digest and its copy
    };
    void runNextImport();
    void finishImport(const QueuedImport &job, bool result, const std::optional<QUuid> &memoryID = std::nullopt,
                      bool libraryFailed = false);
    void finishImport(const QueuedImport &job, const ImportOutcome &outcome);
    // finishImport for a new memory, by what became of it.
    void finishInsertedImport(const QueuedImport &job, Insertion insertion, const QUuid &id,
                              const std::optional<QString> &sourceFingerprint = std::nullopt);
    void importExamined(const QueuedImport &job, const FileImport::Examination &examination);
    // The new memory of an imported file, copied into the library.
    void insertImportedFile(const QueuedImport &job, const QUuid &id, const std::optional<QString> &hash,
                            const QSet<QUuid> &siblings, const FileImport::CopiedFile &copied);
    // A copy that does not hold the bytes whose digest found no duplicate: the file changed between the
    // two reads. The copy goes and the import starts again from its look, a few times at most.
    void startAgain(const QueuedImport &job, const QUuid &id);
    // Note and activity packages from the phone: checked and copied away from the GUI thread, recognised
    // and inserted on it.
    void importNotePackage(const QueuedImport &job);
    void importActivityPackage(const QueuedImport &job);

    Library &m_library;
    Links m_links;
    int m_importCountInProgress = 0;
    std::deque<QueuedImport> m_importQueue;
    bool m_importing = false;
    StoredFileIndex::Gathering m_storedFilesGathering;
    FileHashCache m_fileHashes;
    // Shared with the import worker, which reads the stored files' sizes.
    std::shared_ptr<StoredFileIndex> m_storedFiles = std::make_shared<StoredFileIndex>();
};
