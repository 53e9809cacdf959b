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
class PeopleCoordinator;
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
    explicit VeskStore(VeskStoreServices services = {}, QObject *parent = nullptr);
    ~VeskStore() override;

    // The coordinators, each with its own queue and state; callers use them directly.
    SearchStages &search() const { return *m_searchStages; }
    AnalysisScheduler &analysis() const { return *m_analysis; }
    ImportQueue &imports() const { return *m_imports; }
    DeliveryQueue &deliveries() const { return *m_deliveries; }
    FieldReportIntake &fieldReportIntake() const { return *m_fieldReportIntake; }
    PhoneEditAnswers &phoneEdits() const { return *m_phoneEdits; }
    PeopleCoordinator &people() const { return *m_people; }
    WaitingWrites &waitingWrites() const { return *m_waitingWrites; }
    // The parts the store keeps itself: usage, manual tags, bring-back dates and face caches.
    StoreParts &parts() { return m_parts; }

    // Published fields: each announces its changes through the signal of the same name below.
    const QVector<VeskItem> &items() const final { return m_items; }
    // The ids of `items`, in its order (announced with it).
    const QVector<QUuid> &itemIDs() const final { return m_itemIDs; }
    const QVector<VeskGroup> &groups() const { return m_groups; }
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    const QSet<QUuid> &selectedIDs() const { return m_selectedIDs; }
    const std::optional<VeskIntakeNotice> &intakeNotice() const { return m_intakeNotice; }
    void setIntakeNotice(const std::optional<VeskIntakeNotice> &notice) final;
    const std::optional<VeskBringBackNotice> &bringBackNotice() const { return m_bringBackNotice; }
    void setBringBackNotice(const std::optional<VeskBringBackNotice> &notice);

    // Collaborators
    const QString &libraryFolder() const { return m_libraryFolder; }
    Clock &clock() const final { return *m_clock; }
    UserDefaults &defaults() const { return *m_defaults; }

    // Whether the library database is open. While it is not (locked by another program, unreadable),
    // the store tries again every few seconds, shows nothing and refuses every new memory.
    bool isLibraryOpen() const { return m_database != nullptr; }
    // Why the library is not open: held or unreadable for now (tried again every few seconds); damaged
    // (opened again once its database file is replaced; the newest good recovery snapshot is named);
    // moved or removed while open (nothing is saved until it is back); or missing at launch where the
    // settings say a library was (opened once it is back, or started anew by startNewLibrary()).
    const LibraryTrouble &libraryTrouble() const { return m_libraryTrouble; }
    // At the person's word, an empty library where the missing one was.
    void startNewLibrary();

    // Editing memories. A write that meets another connection's lock is never waited for: it is tried
    // again a moment later with the memory as it is then.
    void updateItem(const VeskItem &item) final;
    // Whether imports that arrived together are being added as one burst (shown once, when its last import ends).
    bool isShowingBurst() const { return m_burst.has_value(); }

    // Groups
    std::optional<VeskGroup> createGroup(const QString &name);
    bool renameGroup(const QUuid &id, const QString &name);
    bool deleteGroup(const QUuid &id);

    // Manual tags
    bool addManualTag(const QString &text, const VeskItem &item);
    void removeManualTag(const QString &text, const VeskItem &item);
    void searchTag(const QString &text);

    // Selection
    void select(const QUuid &id);
    void toggleSelection(const QUuid &id);
    void extendSelection(const QUuid &id, const QVector<VeskItem> &visible);
    void selectAll(const QVector<VeskItem> &visible);
    void setSelection(const std::optional<QUuid> &selectedID, const QSet<QUuid> &selectedIDs) final;

    // Rich texts and their edits
    std::optional<QByteArray> richText(const QUuid &id) const;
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
    void setBringBack(const VeskItem &item, const QDateTime &date);
    void cancelBringBack(const VeskItem &item);

    // Deleting memories and clearing the library
    // Deletes exactly these memories (those still in the library); the selection loses them.
    void deleteItems(const QSet<QUuid> &ids);
    void clearLibrary();

    // Derived media versions. Each writes the new file away from the GUI thread and answers with the new
    // memory once it is made there; none when it could not be (a kind that has no such version, a file
    // that could not be written, a library that is closed or could not save it).
    QFuture<std::optional<VeskItem>> saveEditedImage(const QByteArray &data, const VeskItem &item,
                                                     const QString &fileExtension);
    QFuture<std::optional<VeskItem>> saveVideoMoment(const QString &clipPath, const VeskItem &item, double seconds);

    // Related memories and versions
    // The ranked related memories of a memory and the memories that look like its versions.
    QVector<VeskItem> relatedItems(const VeskItem &item, int limit = 8);
    // The related memories given to `done` on `context`'s thread: at once for a small library or an answer kept,
    // else once they are scored on the search thread (never, when the memories change meanwhile).
    void relatedItemsThen(const VeskItem &item, int limit, QObject *context,
                          std::function<void(const QVector<VeskItem> &)> done);
    QVector<VeskItem> versions(const VeskItem &item, int limit = 8) const;
    // The versions given to `done` on `context`'s thread: at once for a small library or once the index of the
    // stored files' names is in, else once it is built on a worker (first request only).
    void versionsThen(const VeskItem &item, int limit, QObject *context,
                      std::function<void(const QVector<VeskItem> &)> done);

    // Capture (src/capture). The text roads answer what became of the new memory; none when there was
    // nothing to add.
    std::optional<Insertion> addText(const QString &text);
    Insertion addLink(const QUrl &url);
    // None, adding nothing, when the bytes are not UTF-8.
    std::optional<Insertion> addHTMLClip(const QByteArray &html);
    std::optional<Insertion> addRichTextNote(const std::optional<QString> &title, const QString &plainText,
                                             const std::optional<QByteArray> &rtf);
    // The clipboard as one memory: file URLs, else a PNG or TIFF image, else RTF, HTML or plain text,
    // the first kind that works. Files and images are imported away from the GUI thread; the answer
    // is true when something was captured.
    QFuture<bool> captureClipboard();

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
    friend struct VeskStoreTestAccess; // tests read its own delays, keys and rich texts; run sourceItem, the bring-back check, the file worker

    // The store as its coordinators reach it (Library) and as the phone exchange does (PhoneLibrary).
    std::optional<VeskItem> find(const QUuid &id) const final;
    bool hasRichText(const QUuid &id) const final { return m_richTextByID.contains(id); }
    Insertion insertNewItem(const VeskItem &item) final;
    bool updateItemIfSaved(const VeskItem &item) final;
    DatabaseCall::Attempt write(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call,
                                DatabaseCall::OnLock onLock = DatabaseCall::OnLock::answerBusy) final;
    SQLiteDatabase *database() const final { return m_database.get(); }
    void recordSelection(const QUuid &id) final;
    QString itemsDirectory() const final;
    Keychain &keychain() const final;
    QFuture<phone::WaitingEdits> readPhoneEdits() final;
    int applyPhoneEdits(const phone::WaitingEdits &waiting) final;
    // The store itself: the publisher's steps after a read come back to it.
    QObject &guard() final { return *this; }

    // While the library is closed, it is tried again this often.
    static constexpr qint64 libraryRetryMs = 2000;
    // The settings key that names the library database last opened with memories in it.
    static constexpr const char *libraryDatabaseKey = "Nolvaris.LibraryDatabase.v1";
    // From this many entries on, the intake notice counts a burst's progress ("Adding 120 of 3,000") in place
    // of the imports' own notices.
    static constexpr int burstCountFrom = 20;
    // The search index takes a burst's memories in runs this long while it goes on.
    static constexpr int burstIndexRun = 64;
    // From how many memories versions are looked up in the index of names rather than over every stored file.
    static constexpr qsizetype versionsIndexFrom = 200;

    // Start-up loads
    // Answers the rich texts read with the rows; none where the rows could not be read.
    std::optional<QHash<QUuid, QByteArray>> loadItems();
    QString legacyJSONPath() const;
    void archiveLegacyJSON();
    void repairImageKinds();
    void loadGroups();
    // Takes rich texts already read, else reads them.
    void loadRichText(std::optional<QHash<QUuid, QByteArray>> read = std::nullopt);
    // False while the search index or the stored sentence vectors are still being read at start-up.
    bool startupLoadingDone() const;

    // Saving memories: answers whether the row reached the database; the published change stands either way.
    bool persist(const VeskItem &item);
    // Tells the person, with an intake notice, that nothing was added while the library is closed.
    void refuseWhileClosed();
    void clearBroughtBack(const QUuid &id);
    void checkBringBacks();
    void scheduleBringBackTimer();
    // Re-checks the wake-up after the machine resumed from sleep.
    void bringBackSystemDidWake();
    // The memory a derived version was made from; the memory itself when it is none or that one is gone.
    VeskItem sourceItem(const VeskItem &item) const;
    void deleteLegacySecureValues(const VeskItem &item);
    static const QStringList &videoFileExtensions();
    std::optional<VeskItem> familiarItem(const QString &text) const;
    // Imports image bytes through a temporary file "Vesk-Clipboard-<UUID>.<extension>", removed after.
    QFuture<bool> captureClipboardImage(const QByteArray &bytes, const QString &fileExtension);
    void warmThumbnail(const VeskItem &item);
    // A picture that has just become a memory (dropped, or an edited version saved): its thumbnail is made ready and
    // its analysis started, counted in the indexing count until its results are kept.
    void analyzeNewPicture(const VeskItem &item);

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
    void trace(const QString &step) const final;
    // Makes the coordinators and connects them with each other and with the store, once, at construction.
    void connectCoordinators();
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
    bool whenRowWritten(const QUuid &id, std::function<void(bool written)> told) final;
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
    void sortGroupsByName();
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
    bool changeItemsInPlace(const std::function<void()> &change);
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

    // The parts the store keeps itself and the list of every part; made before the search stages, which read them.
    StoreParts m_parts;
    // What the subsystems keep per memory. The search stages keep the search's part.
    std::unique_ptr<SearchStages> m_searchStages;
    // The phone's edit requests, decided and answered.
    std::unique_ptr<PhoneEditAnswers> m_phoneEdits;
    // Pool edits, face decisions and crops; made after the search stages, which it refreshes.
    std::unique_ptr<PeopleCoordinator> m_people;
    // The stored files' names, for the versions of a memory.
    std::unique_ptr<VersionIndex> m_versionIndex;
};
