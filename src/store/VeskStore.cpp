#include "store/VeskStore.h"

#include "capture/FileNameTitles.h"
#include "search/VersionIndex.h"

#include "search/SearchIndexFile.h"
#include "search/VeskSearchIndex.h"
#include "store/DeliveryQueue.h"
#include "store/FieldReportIntake.h"
#include "store/ImportQueue.h"
#include "store/PeopleCoordinator.h"
#include "store/PhoneEditAnswers.h"

#include "backup/VeskCompleteArchive.h"
#include "backup/VeskRecoverySnapshots.h"
#include "images/PreparedPreviewCache.h"
#include "images/ThumbnailCache.h"
#include "platform/Clock.h"
#include "platform/MemoryRelease.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"
#include "search/SemanticEmbeddingEngine.h"
#include "store/AnalysisScheduler.h"
#include "library/DatabaseCall.h"
#include "library/LibraryPlace.h"
#include "library/SQLiteDatabase.h"
#include "store/SearchStages.h"
#include "store/WaitingWrites.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>

namespace {

VeskStoreServices withDefaults(VeskStoreServices services)
{
    if (services.libraryFolder.isEmpty())
        services.libraryFolder = Paths::libraryFolder();
    if (!services.clock)
        services.clock = &Clock::system();
    if (!services.defaults)
        services.defaults = &UserDefaults::standard();
    if (!services.recoverySnapshots)
        services.recoverySnapshots = &VeskRecoverySnapshots::shared();
    if (!services.thumbnails)
        services.thumbnails = &ThumbnailCache::shared();
    if (!services.preparedPreviews)
        services.preparedPreviews = &PreparedPreviewCache::shared();
    if (!services.applyPendingRestore)
        services.applyPendingRestore = [] { VeskCompleteArchive::applyPendingRestore(); };
    if (!services.openDatabase)
        services.openDatabase = [clock = services.clock](const QString &folder) -> std::unique_ptr<SQLiteDatabase> {
            // A restore cut short that cannot be told apart holds the library closed: a new database would
            // take the place of the one it moved aside.
            if (VeskCompleteArchive::restoreHoldsLibrary(folder))
                return nullptr;
            return std::make_unique<SQLiteDatabase>(folder, *clock, 0);
        };
    if (!services.freeBytes)
        services.freeBytes = [](const QString &folder) {
            const QStorageInfo volume(folder);
            return volume.isValid() ? volume.bytesAvailable() : qint64(-1);
        };
    if (!services.makeInboxWatcher)
        services.makeInboxWatcher = [](InboxWatcher::Handler handler) {
            return std::make_unique<InboxWatcher>(std::move(handler));
        };
    if (!services.makeCloudInboxWatcher)
        services.makeCloudInboxWatcher = [](CloudInboxWatcher::Handler handler) {
            return std::make_unique<CloudInboxWatcher>(std::move(handler));
        };
    if (!services.makeFieldReportReceiver)
        services.makeFieldReportReceiver = [](NolvarisFieldReportReceiver::Handler handler) {
            return std::make_unique<NolvarisFieldReportReceiver>(std::move(handler));
        };
    return services;
}

} // namespace

VeskStore::VeskStore(VeskStoreServices services, QObject *parent)
    : QObject(parent),
      m_services(withDefaults(std::move(services))),
      m_libraryFolder(m_services.libraryFolder),
      m_clock(m_services.clock),
      m_defaults(m_services.defaults),
      m_recoverySnapshots(m_services.recoverySnapshots),
      m_parts(
          *m_clock, *m_defaults, this, [this] { Q_EMIT bringBackChanged(); }, [this] { checkBringBacks(); },
          [this] { Q_EMIT faceDataRevisionChanged(); })
{
    connectCoordinators();

    // A staged restore goes in before anything opens the database.
    trace(QStringLiteral("applyPendingRestore"));
    m_services.applyPendingRestore();

    // A database that fails to open is tried again every few seconds (below); no log line here.
    trace(QStringLiteral("openDatabase"));
    openDatabase();

    trace(QStringLiteral("scheduleLaunchSnapshot"));
    m_recoverySnapshots->scheduleLaunchSnapshot();

    loadLibrary();

    // The two search stages follow searchText: duplicates dropped, then debounced. Like any
    // subscription they see the current text first.
    trace(QStringLiteral("subscribeSearch"));
    m_searchStages->subscribe();
    QPointer<VeskStore> weak(this);

    // The watchers start when they are made.
    trace(QStringLiteral("startInboxWatcher"));
    // A missing library's Inbox is not made anew: it is watched once the library is back.
    if (m_libraryTrouble.kind != LibraryTrouble::Kind::missing)
        m_deliveries->startInboxWatcher(m_services.makeInboxWatcher);
    trace(QStringLiteral("startCloudInboxWatcher"));
    m_deliveries->startCloudInboxWatcher(m_services.makeCloudInboxWatcher);

    // The receiver hands over its stored reports before start() returns.
    trace(QStringLiteral("startFieldReportReceiver"));
    m_fieldReportIntake->start();

    trace(QStringLiteral("startFaceBackfill"));
    m_analysis->startFaceBackfill();
    releaseFreeMemoryWhenIdle();
    removeLeftoverCopies();
    noteLibraryState();
    if (!m_database)
        retryOpeningLibrary();
    else
        watchLibraryPlace();
}

void VeskStore::connectCoordinators()
{
    // Rows and vectors that meet another connection's lock wait here; the rows are written by the store.
    m_waitingWrites = std::make_unique<WaitingWrites>(
        *this, WaitingWrites::Links{
                   [this](const VeskItem &item) { return saveItem(item); },
                   [this](SQLiteDatabase &db, const VeskItem &item) { writeRow(db, item); },
                   [this](const VeskItem &item, const QString &reason) { dropUnsavedMemory(item, reason); },
                   [this] { return m_analysis->embeddingEngine().modelIdentifier(); }});

    // Sentence vectors and picture analysis: what they find goes back into the memories, the face caches and
    // the search.
    m_analysis = std::make_unique<AnalysisScheduler>(AnalysisScheduler::Links{
        m_items,
        [this] { return m_database.get(); },
        [this](const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call,
               DatabaseCall::OnLock onLock) { return write(failurePhrase, call, onLock); },
        *m_clock,
        m_services.models,
        [this]() -> SearchStages & { return *m_searchStages; },
        [this](const QUuid &id) { m_waitingWrites->forgetVector(id); },
        [this](const QUuid &id, const QVector<double> &vector) { m_waitingWrites->waitForLock(id, vector); },
        [this](const QVector<VeskFaceRecord> &faces, const QUuid &id) {
            m_parts.faces.replaceFaces(id, faces);
            m_parts.faces.raiseRevision();
        },
        [this](const VeskItem &analysed) {
            replaceItem(analysed);
            persist(analysed);
            m_searchStages->state().noteChange(analysed.id);
            m_searchStages->refreshSearchNow();
        },
        [this](const QString &step) { trace(step); }});
    connect(m_analysis.get(), &AnalysisScheduler::indexingCountChanged, this, &VeskStore::activityCountsChanged);

    // The search stages read the memories, the parts and the analysis' sentence encoder.
    m_searchStages = std::make_unique<SearchStages>(SearchStages::Links{
        m_items, m_itemIDs, *m_clock, m_parts.usage, m_parts.tags, m_parts.bringBack, m_parts.faces,
        m_analysis->embeddingEngine(), [this](const QString &step) { trace(step); }});
    connect(m_searchStages.get(), &SearchStages::searchTextChanged, this, &VeskStore::searchTextChanged);
    connect(m_searchStages.get(), &SearchStages::filteredItemsChanged, this, &VeskStore::filteredItemsChanged);
    connect(m_searchStages.get(), &SearchStages::retrievalHintsChanged, this, &VeskStore::retrievalHintsChanged);

    // File imports see the library through the burst under way; deliveries start imports of their own.
    m_importLibrary = importingLibrary(*this);
    m_imports = std::make_unique<ImportQueue>(
        *m_importLibrary, ImportQueue::Links{[this] { refuseWhileClosed(); },
                                             [this](const QString &reason) { m_waitingWrites->tellNotSaved(reason); },
                                             [this](const QUuid &id) { selectImported(id); },
                                             [this]() -> SearchState & { return m_searchStages->state(); },
                                             [this] { return m_services.freeBytes(m_libraryFolder); },
                                             [this](const VeskItem &item) { analyzeNewPicture(item); }});
    m_deliveries = std::make_unique<DeliveryQueue>(
        *this, [this](const QString &path, std::function<void(const ImportOutcome &)> done) {
            m_imports->startImport(path, std::move(done), true);
        });
    connect(m_imports.get(), &ImportQueue::importCountChanged, this, &VeskStore::activityCountsChanged);
    connect(m_deliveries.get(), &DeliveryQueue::countsChanged, this, &VeskStore::activityCountsChanged);
    // A burst whose last import added nothing is shown once nothing is imported any more.
    connect(m_imports.get(), &ImportQueue::importCountChanged, this, &VeskStore::followImportBurst);
    connect(m_deliveries.get(), &DeliveryQueue::idle, this, &VeskStore::followImportBurst);

    m_fieldReportIntake = std::make_unique<FieldReportIntake>(m_services.makeFieldReportReceiver);
    connect(m_fieldReportIntake.get(), &FieldReportIntake::reportsChanged, this, &VeskStore::fieldReportsChanged);
    m_phoneEdits = std::make_unique<PhoneEditAnswers>(*this, m_services.writeExchangeFile);
    m_people = std::make_unique<PeopleCoordinator>(*this, m_parts.faces, *m_searchStages);
    m_versionIndex = std::make_unique<VersionIndex>(m_items, &FileNameTitles::hasNoReadableName);

    // Every part, in the order deleting and clearing reach them.
    m_parts.add(QStringLiteral("search"), m_searchStages->state());
    m_parts.add(QStringLiteral("fileHashes"), m_imports->fileHashes());
    m_parts.add(QStringLiteral("storedFiles"), m_imports->storedFiles());
    m_parts.add(QStringLiteral("versions"), *m_versionIndex);
    m_parts.addOwn();
}

void VeskStore::openDatabase()
{
    m_loadFoundDamage = false;
    const QString path = libraryDatabasePath();
    // A library that was here before and is gone is not made anew without a word: it may have been moved.
    if (!m_startingNewLibrary && !QFileInfo::exists(path) && m_defaults->stringValue(QLatin1String(libraryDatabaseKey)) == path) {
        m_database.reset();
        m_libraryTrouble = LibraryTrouble{LibraryTrouble::Kind::missing, m_libraryFolder, {}};
        return;
    }
    bool damaged = false;
    try {
        m_database = m_services.openDatabase(m_libraryFolder);
    } catch (const DatabaseError &error) {
        m_database.reset();
        damaged = error.isDamaged();
    } catch (const std::exception &) {
        m_database.reset();
    }
    if (!m_database) {
        m_libraryTrouble = LibraryTrouble{damaged ? LibraryTrouble::Kind::damaged : LibraryTrouble::Kind::unavailable,
                                          m_libraryFolder, {}};
        return;
    }
    // Snapshots, archives and other programs hold locks for a while: the GUI thread never waits for them.
    m_database->setBusyTimeout(0);
    m_libraryTrouble = {};
    m_startingNewLibrary = false;
}

void VeskStore::loadLibrary()
{
    // Rich texts are read in the same pass as the rows.
    trace(QStringLiteral("loadItems"));
    std::optional<QHash<QUuid, QByteArray>> richText = loadItems();
    trace(QStringLiteral("loadGroups"));
    loadGroups();
    trace(QStringLiteral("repairImageKinds"));
    repairImageKinds();
    trace(QStringLiteral("loadRichText"));
    loadRichText(std::move(richText));
    trace(QStringLiteral("loadSemanticVectors"));
    m_analysis->loadSemanticVectors();
    trace(QStringLiteral("loadUsageSignals"));
    m_parts.usage.load();
    trace(QStringLiteral("loadManualTags"));
    m_parts.tags.load();
    trace(QStringLiteral("loadBringBackDates"));
    m_parts.bringBack.load();
    trace(QStringLiteral("loadFaceCaches"));
    m_parts.faces.load(m_database.get());

    // The index is built on the pool while the window opens; the list needs it only once text is typed.
    trace(QStringLiteral("rebuildSearchIndex"));
    if (m_database)
        m_searchStages->state().keepIndexAt(SearchIndexFile::pathIn(QFileInfo(m_database->filePath()).path()));
    m_searchStages->state().buildInBackground(m_items, m_parts.tags.byUuid(),
                                              peopleNamesByItem(m_parts.faces.records(), m_parts.faces.clusters()),
                                              this, [this] { m_searchStages->rebuildSearchIndex(); });
    // A large note is indexed on the pool; the list is searched again once it is in.
    m_searchStages->state().setLargeChangeHandler(this, [this] { m_searchStages->searchAgain(); });
    trace(QStringLiteral("checkBringBacks"));
    checkBringBacks();
    trace(QStringLiteral("showAllItems"));
    m_searchStages->showAllItemsNewestFirst();

    // Thumbnails for a copy of the memories, in the background; the task never touches the store.
    trace(QStringLiteral("prewarmThumbnails"));
    if (m_services.prewarmThumbnails)
        m_services.prewarmThumbnails(m_items);
    else
        startThumbnailTask({}, [items = m_items](ThumbnailCache &cache) { cache.thumbnail(items); });

    trace(QStringLiteral("scheduleEmbeddingBackfill"));
    m_analysis->scheduleEmbeddingBackfill();
    if (!m_items.isEmpty())
        rememberLibrary();
}

void VeskStore::retryOpeningLibrary()
{
    m_libraryRetry = m_clock->schedule(libraryRetryMs, this, [this] { tryOpeningAgain(); });
}

void VeskStore::tryOpeningAgain()
{
    if (!mayTryOpeningAgain()) {
        retryOpeningLibrary();
        return;
    }
    trace(QStringLiteral("retryOpeningLibrary"));
    openDatabase();
    if (!m_database) {
        noteLibraryState();
        retryOpeningLibrary();
        return;
    }
    loadLibrary();
    // Memories that cannot be read leave the library closed, as one that cannot be opened.
    noteLibraryState();
    if (!m_database) {
        retryOpeningLibrary();
        return;
    }
    watchLibraryPlace();
    if (!m_deliveries->hasInboxWatcher())
        m_deliveries->startInboxWatcher(m_services.makeInboxWatcher);
    VeskLog(QStringLiteral("Vesk database opened after all."));
    m_waitingWrites->libraryOpened();
    m_analysis->startFaceBackfill();
    if (!m_searchStages->searchText().isEmpty())
        m_searchStages->searchAgain();
    Q_EMIT libraryOpenChanged();
    // What waited in the Inbox and the shared folder comes in now.
    m_deliveries->retryDeliveriesNow();
}

void VeskStore::releaseFreeMemoryWhenIdle()
{
    QTimer::singleShot(1000, this, [this] {
        if (!startupLoadingDone() || m_analysis->indexingCount() > 0 || m_imports->importCountInProgress() > 0) {
            releaseFreeMemoryWhenIdle();
            return;
        }
        Async::start(Pool::SharedLowered, [] { releaseFreeMemory(); });
    });
}

VeskStore::~VeskStore()
{
    // Rows and vectors still waiting for another program's lock get one last try at quit, now that no window
    // waits for this thread: up to a few seconds each, and nothing is published any more.
    m_waitingWrites->lastTry();
}

void VeskStore::trace(const QString &step) const
{
    if (m_services.observeStep)
        m_services.observeStep(step);
}

std::optional<VeskItem> VeskStore::find(const QUuid &id) const
{
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(), [&](const VeskItem &item) { return item.id == id; });
    if (found == m_items.cend())
        return std::nullopt;
    return *found;
}

DatabaseCall::Attempt VeskStore::write(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call,
                                       DatabaseCall::OnLock onLock)
{
    return DatabaseCall::attempt(m_database.get(), failurePhrase, call, onLock);
}

bool VeskStore::whenRowWritten(const QUuid &id, std::function<void(bool written)> told)
{
    return m_waitingWrites->whenRowWritten(id, std::move(told));
}

void VeskStore::setIntakeNotice(const std::optional<VeskIntakeNotice> &notice)
{
    m_intakeNotice = notice;
    Q_EMIT intakeNoticeChanged();
}

void VeskStore::setBringBackNotice(const std::optional<VeskBringBackNotice> &notice)
{
    m_bringBackNotice = notice;
    Q_EMIT bringBackNoticeChanged();
}

void VeskStore::loadGroups()
{
    m_groups.clear();
    if (!DatabaseCall::run(m_database.get(), QStringLiteral("Vesk group load error: "),
                           [this](SQLiteDatabase &db) { m_groups = db.loadGroups(); }))
        m_groups.clear();
    Q_EMIT groupsChanged();
}

void VeskStore::loadRichText(std::optional<QHash<QUuid, QByteArray>> read)
{
    if (read) {
        m_richTextByID = std::move(*read);
        Q_EMIT richTextChanged();
        return;
    }
    m_richTextByID.clear();
    if (!DatabaseCall::run(m_database.get(), QStringLiteral("Vesk rich-text load error: "),
                           [this](SQLiteDatabase &db) { m_richTextByID = db.loadRichText(); }))
        m_richTextByID.clear();
    Q_EMIT richTextChanged();
}

