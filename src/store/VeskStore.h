#pragma once
#include "capture/CloudInboxWatcher.h"
#include "capture/InboxWatcher.h"
#include "values/VeskIntakeNotice.h"
#include "fieldreports/NolvarisFieldReportReceiver.h"
#include "library/Library.h"
#include "store/ImportOutcome.h"
#include "people/FaceCaches.h"
#include "people/PeopleEdits.h"
#include "phone/PhoneLibrary.h"
#include "platform/Async.h"
#include "platform/AnalysisModels.h"
#include "search/SearchState.h"
#include "search/SelectionHistory.h"
#include "store/BringBackReminders.h"
#include "store/StoreParts.h"
#include "library/DatabaseCall.h"
#include "search/ManualTags.h"
#include "values/VeskBringBackNotice.h"
#include "values/VeskFaceRecords.h"
#include "values/VeskFilenameCleanupCandidate.h"
#include "values/VeskGroup.h"
#include "values/VeskItem.h"
#include "values/LibraryTrouble.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVector>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class AnalysisScheduler;
class Clock;
class ScheduledCall;
class SearchStages;
struct ChecklistToggle;
class DeliveryQueue;
class FieldReportIntake;
class ImportQueue;
class LibraryPlace;
class PhoneEditAnswers;
class ItemAnalyzer;
class Keychain;
class SemanticEmbeddingEngine;
class SQLiteDatabase;
class PreparedPreviewCache;
class ThumbnailCache;
class UserDefaults;
class VeskRecoverySnapshots;
class VeskLexicalSnapshot;
class VeskSearchIndex;
class VersionIndex;
class WaitingWrites;
namespace phone {
struct SealedBox;
struct WaitingEdits;
}

// What the store works with. Every empty member means the application's real one, so the
// application passes nothing and tests replace what they want to observe.
struct VeskStoreServices
{
    // The library folder "Vesk" (Paths::libraryFolder() when empty).
    QString libraryFolder;
    Clock *clock = nullptr;                          // Clock::system()
    UserDefaults *defaults = nullptr;                // UserDefaults::standard()
    VeskRecoverySnapshots *recoverySnapshots = nullptr; // VeskRecoverySnapshots::shared()
    Keychain *keychain = nullptr;                    // Keychain::system()
    ThumbnailCache *thumbnails = nullptr;            // ThumbnailCache::shared()
    PreparedPreviewCache *preparedPreviews = nullptr; // PreparedPreviewCache::shared()
    // Installs a staged archive restore before the database opens.
    std::function<void()> applyPendingRestore;
    // Opens the library database in the folder; may throw or answer null (no database).
    std::function<std::unique_ptr<SQLiteDatabase>(const QString &libraryFolder)> openDatabase;
    // Starts the background thumbnail pre-warm with its own copy of the memories (the thumbnail
    // cache's own pre-warm, in the background, when empty).
    std::function<void(const QVector<VeskItem> &items)> prewarmThumbnails;
    std::function<std::unique_ptr<InboxWatcher>(InboxWatcher::Handler)> makeInboxWatcher;
    std::function<std::unique_ptr<CloudInboxWatcher>(CloudInboxWatcher::Handler)> makeCloudInboxWatcher;
    std::function<std::unique_ptr<NolvarisFieldReportReceiver>(NolvarisFieldReportReceiver::Handler)>
        makeFieldReportReceiver;
    // The bytes free on the volume of a folder (its file system's answer when empty; -1 when unknown).
    std::function<qint64(const QString &folder)> freeBytes;
    // Writes one sealed file of the phone exchange whole (phone::writeWholeFile when empty); throws.
    std::function<void(const QString &path, const QByteArray &bytes)> writeExchangeFile;
    // Told the name of each start-up step and of each call the store makes into the search subsystem
    // ("refreshSearch", "performSearch:<text>", "startDeepSearch:<text>", "embedItemVector:<id>",
    // "recordSelection:<id>"), so the order can be followed.
    std::function<void(const QString &step)> observeStep;
    // Sentence vectors and picture analysis; without them memories get no vectors and pictures no
    // recognised text, labels or faces.
    AnalysisModels models;
};

// The library while the application runs: memories, groups and everything derived from them.
// Lives on the GUI thread; published fields announce their changes through the signals below.
// Subsystems add their operations in their own folders.
class VeskStore : public QObject, public Library, public PhoneLibrary
{
    Q_OBJECT
public:
    // How often and when a memory was last opened.
    using UsageSignal = SelectionHistory::Entry;

    explicit VeskStore(VeskStoreServices services = {}, QObject *parent = nullptr);
    ~VeskStore() override;

    static inline const QString &bringBackDefaultsKey = BringBackReminders::defaultsKey;
    static inline const QString usageDefaultsKey = VeskUsageSignals::defaultsKey();
    static inline const QString &manualTagsDefaultsKey = ManualTags::defaultsKey;
    static constexpr int deepCandidateLimit = 240;
    static constexpr int deepSemanticFallbackThreshold = 24;
    static constexpr int deepSafetyCandidateCount = 24;
    static constexpr qint64 fastSearchDelayMs = 55;
    static constexpr qint64 deepSearchDelayMs = 240;
    static constexpr qint64 faceBackfillPauseMs = 40;
    static const QStringList &imageFileExtensions();

    // Published fields: each announces its changes through the signal of the same name below.
    const QVector<VeskItem> &items() const final { return m_items; }
    // The ids of `items`, in its order (announced with it).
    const QVector<QUuid> &itemIDs() const final { return m_itemIDs; }
    const QVector<VeskGroup> &groups() const { return m_groups; }
    const QString &searchText() const;
    // The memories listed, as copies, made on first use after the search stages publish a ranking.
    const QVector<VeskItem> &filteredItems() const;
    // The same without copying them: their count, and each by its row in the list.
    qsizetype filteredCount() const;
    const VeskItem &filteredItem(qsizetype row) const;
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    const QSet<QUuid> &selectedIDs() const { return m_selectedIDs; }
    int importCountInProgress() const;
    int indexingCount() const;
    // The launch's index build waits while held: the main window holds it until its first frame is drawn,
    // which the build's threads would otherwise slow down.
    void holdSearchIndexBuild(bool hold);
    // False while the search index or the stored sentence vectors are still being read at start-up.
    bool startupLoadingDone() const;
    int inboxImportCount() const;
    int cloudImportCount() const;
    const QHash<QUuid, QByteArray> &richTextByID() const { return m_richTextByID; }
    const std::optional<VeskIntakeNotice> &intakeNotice() const { return m_intakeNotice; }
    const QHash<QUuid, QString> &retrievalHints() const;
    const QHash<QUuid, QDateTime> &bringBackDates() const { return m_parts.bringBack.dates(); }
    const QSet<QUuid> &broughtBackIDs() const { return m_parts.bringBack.broughtBackIDs(); }
    const std::optional<VeskBringBackNotice> &bringBackNotice() const { return m_bringBackNotice; }
    int faceDataRevision() const { return m_parts.faces.revision(); }
    const QVector<NolvarisReceivedFieldReport> &fieldReports() const;

    void setSearchText(const QString &text);
    void setIntakeNotice(const std::optional<VeskIntakeNotice> &notice) final;
    void setBringBackNotice(const std::optional<VeskBringBackNotice> &notice);

    // Collaborators and the state of the subsystems' parts
    const QString &libraryFolder() const { return m_libraryFolder; }
    QString legacyJSONPath() const;
    SQLiteDatabase *database() const final { return m_database.get(); }
    VeskRecoverySnapshots &recoverySnapshots() const { return *m_recoverySnapshots; }
    Clock &clock() const final { return *m_clock; }
    UserDefaults &defaults() const { return *m_defaults; }
    const SentenceVectorTable &semanticVectors() const;
    const QHash<QString, UsageSignal> &usageSignals() const { return m_parts.usage.entries(); }
    const QHash<QString, QStringList> &manualTagsByID() const { return m_parts.tags.byID(); }
    const QVector<VeskFaceRecord> &faceRecordsCache() const { return m_parts.faces.records(); }
    const QVector<VeskFaceClusterRecord> &faceClustersCache() const { return m_parts.faces.clusters(); }
    const QVector<VeskFaceRejectionRecord> &faceRejectionsCache() const { return m_parts.faces.rejections(); }
    const QSet<QUuid> &ignoredFaceIDsCache() const { return m_parts.faces.ignoredFaceIDs(); }
    const QHash<QUuid, QImage> &facePreviewCache() const { return m_parts.faces.previews(); }

    // Start-up loads
    // Answers the rich texts read with the rows; none where the rows could not be read.
    std::optional<QHash<QUuid, QByteArray>> loadItems();
    void archiveLegacyJSON();
    void repairImageKinds();
    void loadGroups();
    // Takes rich texts already read, else reads them.
    void loadRichText(std::optional<QHash<QUuid, QByteArray>> read = std::nullopt);
    void loadSemanticVectors();
    void loadUsageSignals();
    void loadFaceCaches();
    // The receiver's handler; logs the count even when the store is gone.
    static void fieldReportsDidLoad(const QPointer<VeskStore> &store,
                                    const QVector<NolvarisReceivedFieldReport> &reports);
    // Hands a deletion to the receiver; throws its error, or DomainError "NOLVARIS" 1 without one.
    void deleteFieldReport(const NolvarisReceivedFieldReport &report);

    // Whether the library database is open. While it is not (locked by another program, unreadable),
    // the store tries again every few seconds, shows nothing and refuses every new memory.
    bool isLibraryOpen() const { return m_database != nullptr; }
    static constexpr qint64 libraryRetryMs = 2000;
    // Why the library is not open: held or unreadable for now (tried again every few seconds); damaged
    // (opened again once its database file is replaced; the newest good recovery snapshot is named);
    // moved or removed while open (nothing is saved until it is back); or missing at launch where the
    // settings say a library was (opened once it is back, or started anew by startNewLibrary()).
    const LibraryTrouble &libraryTrouble() const { return m_libraryTrouble; }
    // At the person's word, an empty library where the missing one was.
    void startNewLibrary();
    // The settings key that names the library database last opened with memories in it.
    static constexpr const char *libraryDatabaseKey = "Nolvaris.LibraryDatabase.v1";

    // Saving and editing memories. persist answers whether the row reached the database; the
    // published change stands either way. A write that meets another connection's lock is never
    // waited for: it is tried again a moment later with the memory as it is then.
    bool persist(const VeskItem &item);
    void updateItem(const VeskItem &item) final;
    bool updateItemIfSaved(const VeskItem &item) final;
    Insertion insertNewItem(const VeskItem &item) final;
    // Imports that arrive together (a delivery of the watched folders, a drop of many files) form a burst: each
    // memory is written as it comes, and the burst is shown once, when its last import ends: one change of the
    // list, one search, the last file's memory selected. From this many entries on, the intake notice counts
    // the burst's progress ("Adding 120 of 3,000") in place of the imports' own notices.
    static constexpr int burstCountFrom = 20;
    // The search index takes a burst's memories in runs this long while it goes on.
    static constexpr int burstIndexRun = 64;
    bool isShowingBurst() const { return m_burst.has_value(); }
    std::optional<VeskItem> find(const QUuid &id) const final;
    bool hasRichText(const QUuid &id) const final { return m_richTextByID.contains(id); }
    DatabaseCall::Attempt write(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call,
                                DatabaseCall::OnLock onLock = DatabaseCall::OnLock::answerBusy) final;
    // WaitingWrites::retryMs.
    static constexpr qint64 saveRetryMs = 1000;
    // Memories and vectors whose writes wait for another connection's lock.
    bool hasWritesWaiting() const;
    // Tells the person, with an intake notice, that nothing was added while the library is closed.
    void refuseWhileClosed();
    VeskItem sourceItem(const VeskItem &item) const;

    // Groups
    std::optional<VeskGroup> createGroup(const QString &name);
    bool renameGroup(const QUuid &id, const QString &name);
    bool deleteGroup(const QUuid &id);

    // Manual tags
    static QString normalizedTagName(const QString &text);
    QSet<QString> manualTags(const VeskItem &item) const;
    bool addManualTag(const QString &text, const VeskItem &item);
    void removeManualTag(const QString &text, const VeskItem &item);
    void loadManualTags();
    void saveManualTags();
    QStringList allTags(const VeskItem &item) const;
    void searchTag(const QString &text);

    // Selection
    void select(const QUuid &id);
    void toggleSelection(const QUuid &id);
    void extendSelection(const QUuid &id, const QVector<VeskItem> &visible);
    void selectAll(const QVector<VeskItem> &visible);
    void setSelection(const std::optional<QUuid> &selectedID, const QSet<QUuid> &selectedIDs) final;
    void clearBroughtBack(const QUuid &id);
    std::optional<QByteArray> richText(const QUuid &id) const;
    std::optional<QString> retrievalHint(const QUuid &id) const;

    // Rich-text edits
    void updateRichText(const QByteArray &rtf, const QUuid &id);
    bool saveRichTextEdit(const QUuid &id, const QString &title, const QString &text,
                          const std::optional<QByteArray> &rtfData);
    // Stores the RTF of a note after a click on one of its markers and, once it is stored, turns
    // the same marker in the note's text and searchable text.
    void saveChecklistToggle(const QUuid &id, const QByteArray &rtf, const ChecklistToggle &toggle);

    // Filename cleanup
    QVector<VeskFilenameCleanupCandidate> filenameCleanupCandidates() const;
    int applyFilenameCleanup(const QVector<VeskFilenameCleanupCandidate> &accepted);

    // Bring-back reminders
    std::optional<QDateTime> bringBackDate(const QUuid &id) const;
    void setBringBack(const VeskItem &item, const QDateTime &date);
    void cancelBringBack(const VeskItem &item);
    void loadBringBackDates();
    void checkBringBacks();
    void saveBringBackDates();
    void scheduleBringBackTimer();
    // Re-checks the wake-up after the machine resumed from sleep.
    void bringBackSystemDidWake();
    bool hasBringBackTask() const { return m_parts.bringBack.hasWakeUp(); }

    // Deleting memories and clearing the library
    void deleteSelectedItems();
    // Deletes exactly these memories (those still in the library); the selection loses them.
    void deleteItems(const QSet<QUuid> &ids);
    void clearLibrary();
    // Removes the memory's managed folder here and now; deletes hand theirs to the file worker.
    void removeManagedFiles(const VeskItem &item);
    // Blocks until the file worker has done what it was given (removals of deleted memories' folders).
    void waitForFileWork();
    void deleteLegacySecureValues(const VeskItem &item);

    // Derived media versions
    static const QStringList &videoFileExtensions();
    // Each writes the new file away from the GUI thread and answers with the new memory once it is made
    // there; none when it could not be (a kind that has no such version, a file that could not be
    // written, a library that is closed or could not save it).
    QFuture<std::optional<VeskItem>> saveEditedImage(const QByteArray &data, const VeskItem &item,
                                                     const QString &fileExtension);
    QFuture<std::optional<VeskItem>> saveVideoMoment(const QString &clipPath, const VeskItem &item, double seconds);

    // Search and indexing (src/search)
    void rebuildSearchIndex();
    // True when the text is blank: the list published is final, and the deep stage has nothing to add.
    bool performSearch(const QString &text);
    // The fast stage as the search text's subscription runs it: a library searched in the background has its
    // ranking published once it is made, and only while the text is still the one searched.
    void startLexicalSearch(const QString &text);
    void startDeepSearch(const QString &text);
    // The deep stage's ranking once the query's vector is there; publishes nothing when cancelled or
    // when the search text has changed meanwhile.
    void deepRank(const VeskLexicalSnapshot &snapshot, const std::optional<QVector<double>> &vector,
                  const Async::CancellationToken &cancellation);
    // The same for a library searched in the background: the query's lexical ranking and the deep stage's on the
    // search thread, published on the GUI thread.
    void deepRankInBackground(const QString &query, const std::optional<QVector<double>> &vector,
                              const Async::CancellationToken &cancellation);
    void refreshSearch();
    // Both stages again for the current text; a blank text's list is final after the first.
    void searchAgain();
    // The same, only while a text is searched: after a change that leaves the memories and their order as they
    // are (a vector, a person's name), a blank text's list is what it was.
    void searchAgainForText();
    void scheduleEmbeddingBackfill();
    void startFaceBackfill();
    void embedItemVector(const VeskItem &item);
    // title, note, text and searchable text joined by line feeds.
    static QString embeddingText(const VeskItem &item);
    static double cosineSimilarity(const QVector<double> &a, const QVector<double> &b);
    SemanticEmbeddingEngine &embeddingEngine() const;
    void recordSelection(const QUuid &id) final;
    // The ranked related memories of a memory and the memories that look like its versions.
    QVector<VeskItem> relatedItems(const VeskItem &item, int limit = 8);
    // The related memories given to `done` on `context`'s thread: at once for a small library or an answer kept,
    // else once they are scored on the search thread (never, when the memories change meanwhile).
    void relatedItemsThen(const VeskItem &item, int limit, QObject *context,
                          std::function<void(const QVector<VeskItem> &)> done);
    // From how many memories the search stages and the related memories are worked out on the search thread
    // rather than the GUI thread (handing a small library's search over costs more than it saves). Tests lower it.
    static void setBackgroundSearchFrom(qsizetype memories);
    bool searchesInBackground() const;
    QVector<VeskItem> versions(const VeskItem &item, int limit = 8) const;
    // The versions given to `done` on `context`'s thread: at once for a small library or once the index of the
    // stored files' names is in, else once it is built on a worker (first request only).
    void versionsThen(const VeskItem &item, int limit, QObject *context,
                      std::function<void(const QVector<VeskItem> &)> done);
    // From how many memories versions are looked up in the index of names rather than over every stored file.
    static constexpr qsizetype versionsIndexFrom = 200;
    const VeskSearchIndex &searchIndex() const;
    // Tells the index that one memory changed (or was removed); the next rebuild applies just that.
    void noteSearchChange(const QUuid &id);
    // Tells the index that many memories or their people changed; the next rebuild starts afresh.
    void noteSearchRebuildNeeded();
    void saveUsageSignals();
    static QStringList hashtags(const QString &text);
    // Starts the analysis of a newly imported picture away from the GUI thread and returns at once;
    // it lowers indexingCount when it ends.
    void analyzeItem(const QString &filePath, const QUuid &itemID);
    // A picture that has just become a memory (dropped, or an edited version saved): its thumbnail is made ready and
    // its analysis started, counted in the indexing count until its results are kept.
    void analyzeNewPicture(const VeskItem &item);
    // Keeps what a picture's analysis found: faces and the analysis mark always, the text and labels
    // (appended to the searchable text) when there are any; lowers indexingCount.
    void saveAnalysisResults(const QUuid &id, const QString &text, const QString &labels,
                             const QVector<VeskFaceRecord> &faces);

    // People (src/people)
    // The faces of deleted memories leave the caches, with their rejections, marks and crops.
    void purgeFaces(const QSet<QUuid> &itemIDs);
    // The memory's cached face records become `faces`, after all others; callers raise the revision.
    void replaceCachedFaces(const QVector<VeskFaceRecord> &faces, const QUuid &id);
    void raiseFaceDataRevision();
    VeskFaceSummary faceClusterSummaries() const;
    QVector<VeskPersonPoolSummary> personPoolSummaries() const;
    std::optional<VeskPersonPoolSummary> buildPersonPoolSummary(const VeskFaceClusterRecord &pool) const;
    // The newest faces still waiting for a decision.
    QVector<QUuid> unassignedFaces(int limit) const;
    QVector<VeskFaceSuggestion> faceSuggestions(const QUuid &poolID, int limit, double minimumSimilarity) const;
    // Pool edits and face decisions answer whether they were applied; each applied one raises
    // faceDataRevision once, and those that change who is in a pool refresh search.
    bool createPersonPool(const QString &name, const QUuid &faceID);
    bool renamePersonPool(const QUuid &poolID, const QString &name);
    bool mergePersonPools(const QUuid &source, const QUuid &target);
    bool confirmFace(const QUuid &faceID, const QUuid &poolID);
    // The number of faces confirmed.
    int confirmFaces(const QVector<QUuid> &faceIDs, const QUuid &poolID);
    bool rejectFace(const QUuid &faceID, const QUuid &poolID);
    bool ignoreFace(const QUuid &faceID);
    // Indexes the memories noted as changed, then reruns both search stages for a non-blank search text.
    void refreshSearchAfterPeopleChange();
    // The face's crop from its memory's picture, kept once made; null when there is none.
    QImage faceImage(const QUuid &faceID);
    // Cuts the crops not kept yet of these faces in the background, one decode per picture, and keeps
    // each as it arrives (faceImagesArrived). Faces without a picture, or already on their way, are skipped.
    void requestFaceImages(const QVector<QUuid> &faceIDs);
    // Blocks until every crop asked for is cut; the crops are kept once the event loop delivers them.
    void waitForFaceImages();
    // The memories with an image file extension that hold a confirmed face of the pool, in items order.
    QVector<VeskItem> personPhotos(const QUuid &poolID) const;

    // Capture (src/capture)
    static QString titleFromText(const QString &text);
    static QString plainText(const QString &html);
    static std::optional<QString> htmlTitle(const QString &html);
    static QString decodeHTMLEntities(const QString &text);
    static std::optional<QString> kindWordFromGeneratedName(const QString &name);
    static bool isMachineGeneratedName(const QString &name);
    static QString cleanedTitle(const QString &fileName, const VeskItem &item, const QDateTime &date);
    static std::optional<QString> sha256Hex(const QString &path);
    static std::optional<qint64> fileSize(const QString &path);
    // The first memory in list order among `ids`; none when it is empty or names no memory.
    std::optional<VeskItem> firstOf(const QSet<QUuid> &ids) const;
    const QHash<QString, QString> &fileHashCache() const;
    QString itemsDirectory() const final;
    std::optional<QString> copyIntoLibrary(const QString &source, const QUuid &id);
    void warmThumbnail(const VeskItem &item);
    // Makes a memory of a file or folder. The file work (digests, the managed copy, reading the
    // contents) runs away from the GUI thread; the store changes only on it, one import after another
    // in the order asked. The answer is true when the new memory's row reached the library database,
    // when an exact duplicate was found and selected, or when a routed package import succeeded;
    // false otherwise, so delivered files are removed only once they are safe.
    QFuture<bool> importFile(const QString &path);
    // The text roads answer what became of the new memory; none when there was nothing to add.
    std::optional<Insertion> addText(const QString &text);
    Insertion addLink(const QUrl &url);
    // None, adding nothing, when the bytes are not UTF-8.
    std::optional<Insertion> addHTMLClip(const QByteArray &html);
    std::optional<Insertion> addRichTextNote(const std::optional<QString> &title, const QString &plainText,
                                             const std::optional<QByteArray> &rtf);
    std::optional<VeskItem> familiarItem(const QString &text) const;
    static bool isActivityPackage(const QString &path, bool isDirectory);
    // The clipboard as one memory: file URLs, else a PNG or TIFF image, else RTF, HTML or plain text,
    // the first kind that works. Files and images are imported away from the GUI thread; the answer
    // is true when something was captured.
    QFuture<bool> captureClipboard();
    // Imports image bytes through a temporary file "Vesk-Clipboard-<UUID>.<extension>", removed after.
    QFuture<bool> captureClipboardImage(const QByteArray &bytes, const QString &fileExtension);
    // The first non-empty line, untrimmed, cut to 80 characters.
    static QString firstLinePreview(const QString &text);
    static void removeTemporaryFile(const QString &path);
    // The watchers' deliveries, imported one entry after another in the order delivered. An entry is
    // deleted only once its memory is in the library database and the entry is still as it was
    // when it was looked at before the import.
    void importInboxFiles(const QStringList &paths);
    void importCloudInboxFiles(const QStringList &paths);
    bool hasDeliveriesInProgress() const;
    static QStringList packageFolders(const QStringList &paths);

    // Phone exchange (src/phone). Both read the paired key themselves: without one they answer
    // nothing and touch no folder. They throw the errors of the edits folder and of its listing;
    // applying also throws when an answer cannot be sealed or written.
    Keychain &keychain() const final;
    static phone::SealedBox openSealedBox(const QByteArray &bytes);
    QSet<QUuid> pendingPhoneEdits();
    int applyPendingPhoneEdits();
    // The same in two halves, for the GUI thread: the key is read and the folders made here, the
    // requests listed, read and opened on the pool; the errors of the folders come back as text.
    QFuture<phone::WaitingEdits> readPhoneEdits() final;
    // Decides and answers what readPhoneEdits() found; throws when an answer cannot be sealed or written.
    int applyPhoneEdits(const phone::WaitingEdits &waiting) final;
    // The store itself: the publisher's steps after a read come back to it.
    QObject &guard() final { return *this; }

Q_SIGNALS:
    void itemsChanged();
    void groupsChanged();
    void searchTextChanged();
    void filteredItemsChanged();
    void selectionChanged();        // selectedID or selectedIDs
    void activityCountsChanged();   // the import, inbox, cloud and indexing counters
    void richTextChanged();
    void intakeNoticeChanged();
    void retrievalHintsChanged();
    void bringBackChanged();        // bringBackDates or broughtBackIDs
    void bringBackNoticeChanged();
    void faceDataRevisionChanged();
    void faceImagesArrived(const QVector<QUuid> &faceIDs); // crops now kept in facePreviewCache
    void fieldReportsChanged();
    void libraryOpenChanged();
    void libraryTroubleChanged();

private:
    // Once the launch's (or a burst's) loading, indexing and imports are over, the free memory its temporaries
    // left behind goes back to the system, once, on a worker.
    void releaseFreeMemoryWhenIdle();
    // Tidies, on a low-priority worker, what an earlier run left in the managed copies' folder: unfinished
    // copies and the folders of deleted memories go; a finished copy without a row becomes a memory again.
    void removeLeftoverCopies();
    // The memories whose managed copies went in this run: never brought back by the launch's tidying.
    QSet<QUuid> m_copiesRemovedThisRun;
    // Copies brought back as memories: a memory of one that cannot be saved leaves its copy in place.
    QSet<QUuid> m_copiesBroughtBack;
    // The files of a new memory that was not saved, unless it is a copy brought back.
    void removeNewMemoryFiles(const VeskItem &item);
    friend struct VeskStoreTestAccess; // tests set state that only later subsystems change

    void trace(const QString &step) const final;
    // Opens the library database, or leaves it closed (no log line); never waits for a lock.
    void openDatabase();
    // The loads that need the database: memories, groups, rich texts, vectors, faces, then the index.
    void loadLibrary();
    // While the library is closed, tries to open and load it again every libraryRetryMs.
    void retryOpeningLibrary();
    void tryOpeningAgain();
    std::shared_ptr<ScheduledCall> m_libraryRetry;
    // Whether a closed library may be tried again now: a damaged one once its file changed, a moved or
    // missing one once its database is back in its place.
    bool mayTryOpeningAgain() const;
    // After an attempt to open and load: tells of a library that is not open, once per change of why.
    void noteLibraryState();
    // Follows the open library's folder; a move or removal closes it (checkLibraryPlace).
    void watchLibraryPlace();
    void checkLibraryPlace();
    QString libraryDatabasePath() const;
    // Records in the settings that a library with memories is kept here.
    void rememberLibrary();
    bool m_rememberedLibrary = false;
    LibraryTrouble m_libraryTrouble;
    LibraryTrouble m_toldTrouble;
    std::unique_ptr<LibraryPlace> m_libraryPlace;
    std::shared_ptr<ScheduledCall> m_placeCheck;
    // The damaged database file's look (inode, size, time) when it was found damaged.
    QString m_damagedLook;
    bool m_loadFoundDamage = false;
    bool m_startingNewLibrary = false;
    // Writes a memory's row, telling a write that met a lock from one that failed.
    DatabaseCall::Attempt saveItem(const VeskItem &item);
    void writeRow(SQLiteDatabase &db, const VeskItem &item) const;
    // A new memory whose row could not be written leaves the screen, its files and its state.
    void dropUnsavedMemory(const VeskItem &item, const QString &reason);
    // Tells the person once that memories could not be saved; told again only after a save worked.
    void tellNotSaved(const QString &reason);
    bool whenRowWritten(const QUuid &id, std::function<void(bool written)> told) final;
    // The parts are reached in the order they were added.
    void addPart(const QString &name, StorePart &part);
    void forgetInParts(const QSet<QUuid> &ids);
    // What the store itself keeps per memory besides its parts: rich texts, hints, unanswered phone edits,
    // writes waiting for a lock.
    void forgetOwnState(const QSet<QUuid> &ids);
    // The managed copies (on the file worker), legacy keychain values, thumbnails and prepared previews
    // of memories whose rows are gone.
    void removeOutsideTheDatabase(const QVector<VeskItem> &items);
    static void removeManagedFolder(const QString &storedPath, const QUuid &id, const QString &itemsDirectory);
    // One thread for the store's file work that nobody waits for, in the order given.
    Async::SerialExecutor &fileWork();
    std::unique_ptr<Async::SerialExecutor> m_fileWork;
    void clearParts();
    // The search's part, kept by the search stages.
    SearchState &searchState() const;
    void refreshSearchNow();
    // Raises the revision for an applied change and, when pool membership or names changed, notes
    // the renamed memories and refreshes search.
    bool applyPeopleChange(const PeopleEdits::Change &change, bool membershipChanged);
    // Lists these copies of memories (every memory, or a blank search's order); announces nothing.
    void setListedItems(QVector<VeskItem> listed);
    static int64_t blankOrderDate(const VeskItem &item);
    void startSentenceVectorTask(const VeskItem &item);
    void sortGroupsByName();
    void showAllItemsNewestFirst();
    static QVector<VeskItem> newestFirst(QVector<VeskItem> items);
    // Runs `task` on the thumbnail cache in the background at low priority; nobody waits for it.
    void startThumbnailTask(const QString &step, std::function<void(ThumbnailCache &)> task);
    // Removes the memory's thumbnail and prepared previews in the background.
    void startThumbnailRemoval(const VeskItem &item);
    // Writes a derived version's file through `write` on the pool, then makes its memory with `insert`.
    QFuture<std::optional<VeskItem>> fileDerivedVersion(
        const QUuid &id, const QString &fileName, const QString &failurePhrase,
        std::function<void(const QString &destination)> write,
        std::function<std::optional<VeskItem>(const QString &destination)> insert);
    // Replaces the memory of the same id in `items`; answers whether there was one.
    bool replaceItem(const VeskItem &item);
    // Runs `change` on `items`. While every memory is listed, the list shown shares `items`, and a change would
    // first copy the whole library: that share is let go of before and taken up again after, so the list shown is
    // then `items` as changed until the next search publishes. Answers whether the list shown was `items`.
    template <typename Change>
    bool changeItemsInPlace(Change &&change)
    {
        const bool listsAll = releaseSharedList();
        change();
        if (listsAll)
            shareItemsAgain();
        return listsAll;
    }
    bool releaseSharedList();
    void shareItemsAgain();
    // The search and the sentence vector follow a new or changed memory.
    void itemDidChange(const VeskItem &item);
    // insertNewItem in two halves: the row written and the memory put first in `items`, then the list, the
    // selection, the search and its sentence vector following it. Answers whether the blank list stays in order.
    Insertion addNewItem(const VeskItem &item, bool &keepsBlankOrder);
    // Imports: a memory that an import adds or finds, shown at once or with its burst.
    friend class ImportingLibrary;
    static std::unique_ptr<Library> importingLibrary(VeskStore &store);
    Insertion insertImportedItem(const VeskItem &item);
    void selectImported(const QUuid &id);
    void setImportNotice(const std::optional<VeskIntakeNotice> &notice);
    // Whether imports or deliveries wait after the one under way.
    bool importsContinue() const;
    // Counts one more import of the burst, and tells it once the burst is long.
    void countBurst(const QString &title);
    // Shows the burst when nothing is being imported any more.
    void followImportBurst();
    void showImportBurst();
    struct ImportBurst
    {
        QVector<QUuid> added;          // in the order they came
        std::optional<QUuid> selected; // the last file's memory
        bool selectedExisting = false; // an exact duplicate or an earlier package: both selection fields
        bool keepsBlankOrder = true;
        int done = 0;
        bool counting = false;
        qint64 toldAtMs = -1;
        QString lastTitle;
    };
    std::optional<ImportBurst> m_burst;
    // The parts that know the stored files hear of a memory added or given another file or title.
    void noteStoredFile(const VeskItem &item);
    // Writes the note's rich text and publishes it once the write reached the database (or there is none).
    bool storeRichText(const QByteArray &rtf, const QUuid &id, const QString &failurePhrase);
    void publishRichText(const QByteArray &rtf, const QUuid &id);

    // Imports, one at a time: each answers with whether it succeeded and the memory it added or selected.
    // A delivery is refused without a word while the library is closed; an import the person asked
    // for is refused with a notice.
    void startImport(const QString &path, std::function<void(const ImportOutcome &)> done, bool delivered = false);

    VeskStoreServices m_services;
    QString m_libraryFolder;
    Clock *m_clock = nullptr;
    UserDefaults *m_defaults = nullptr;

    // Published
    QVector<VeskItem> m_items;
    // The ids of `m_items` in its order, changed wherever a memory is added, removed or moved: a list to
    // publish is compared with them without reading every memory.
    QVector<QUuid> m_itemIDs;
    QVector<VeskGroup> m_groups;
    std::optional<QUuid> m_selectedID;
    QSet<QUuid> m_selectedIDs;
    QHash<QUuid, QByteArray> m_richTextByID;
    std::optional<VeskIntakeNotice> m_intakeNotice;
    std::optional<VeskBringBackNotice> m_bringBackNotice;

    std::unique_ptr<SQLiteDatabase> m_database;
    VeskRecoverySnapshots *m_recoverySnapshots = nullptr;
    // Rows and vectors that met another connection's lock; made before anything is saved.
    std::unique_ptr<WaitingWrites> m_waitingWrites;
    // Sentence vectors and picture analysis; made before the search stages, which read its embedding engine.
    std::unique_ptr<AnalysisScheduler> m_analysis;
    // The library as the imports see it: what they add joins the burst under way.
    std::unique_ptr<Library> m_importLibrary;
    // File imports, the stored files and the digests they compare with.
    std::unique_ptr<ImportQueue> m_imports;
    std::unique_ptr<DeliveryQueue> m_deliveries;
    std::unique_ptr<FieldReportIntake> m_fieldReportIntake;

    // Whether the memories came from the database at start-up; without them nothing can be pruned
    // against the library.
    bool m_itemsLoaded = false;
    // The memories of `ids` that are still in `items`, in that order.
    QVector<VeskItem> itemsWithIDs(const QVector<QUuid> &ids) const;

    // The parts the store keeps itself and the list of every part; made before the search stages, which read them.
    StoreParts m_parts;
    // What the subsystems keep per memory. The search stages keep the search's part.
    std::unique_ptr<SearchStages> m_searchStages;
    // The phone's edit requests, decided and answered.
    std::unique_ptr<PhoneEditAnswers> m_phoneEdits;
    // The stored files' names, for the versions of a memory.
    std::unique_ptr<VersionIndex> m_versionIndex;
};
