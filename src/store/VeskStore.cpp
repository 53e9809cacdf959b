#include "store/VeskStore.h"

#include "people/FaceCropLoader.h"
#include "search/VeskSearchIndex.h"

#include "backup/VeskCompleteArchive.h"
#include "backup/VeskRecoverySnapshots.h"
#include "images/PreparedPreviewCache.h"
#include "images/ThumbnailCache.h"
#include "platform/Clock.h"
#include "platform/MemoryRelease.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"
#include "search/ItemAnalyzer.h"
#include "search/SemanticEmbeddingEngine.h"
#include "store/DatabaseCall.h"
#include "store/SQLiteDatabase.h"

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
        services.openDatabase = [clock = services.clock](const QString &folder) {
            return std::make_unique<SQLiteDatabase>(folder, *clock);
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

const QStringList &VeskStore::imageFileExtensions()
{
    return ThumbnailCache::imageExtensions();
}

VeskStore::VeskStore(VeskStoreServices services, QObject *parent)
    : QObject(parent),
      m_services(withDefaults(std::move(services))),
      m_libraryFolder(m_services.libraryFolder),
      m_clock(m_services.clock),
      m_defaults(m_services.defaults),
      m_recoverySnapshots(m_services.recoverySnapshots),
      m_embeddings(std::make_unique<SemanticEmbeddingEngine>(m_services.models.sentenceEmbedder)),
      m_analyzer(std::make_unique<ItemAnalyzer>(m_services.models, [clock = m_clock] { return clock->now(); })),
      m_usage(*m_defaults),
      m_tags(*m_defaults),
      m_bringBack(
          *m_clock, *m_defaults, this, [this] { Q_EMIT bringBackChanged(); }, [this] { checkBringBacks(); }),
      m_faces([this] { Q_EMIT faceDataRevisionChanged(); })
{
    addPart(QStringLiteral("search"), m_search);
    addPart(QStringLiteral("fileHashes"), m_fileHashes);
    addPart(QStringLiteral("storedFiles"), *m_storedFiles);
    addPart(QStringLiteral("usageSignals"), m_usage);
    addPart(QStringLiteral("manualTags"), m_tags);
    addPart(QStringLiteral("bringBack"), m_bringBack);
    addPart(QStringLiteral("faceCaches"), m_faces);

    // A staged restore goes in before anything opens the database.
    trace(QStringLiteral("applyPendingRestore"));
    m_services.applyPendingRestore();

    // A database that fails to open stays absent for the whole run, without a log line here.
    trace(QStringLiteral("openDatabase"));
    try {
        m_database = m_services.openDatabase(m_libraryFolder);
    } catch (const std::exception &) {
        m_database.reset();
    }

    trace(QStringLiteral("scheduleLaunchSnapshot"));
    m_recoverySnapshots->scheduleLaunchSnapshot();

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
    loadSemanticVectors();
    trace(QStringLiteral("loadUsageSignals"));
    loadUsageSignals();
    trace(QStringLiteral("loadManualTags"));
    loadManualTags();
    trace(QStringLiteral("loadBringBackDates"));
    loadBringBackDates();
    trace(QStringLiteral("loadFaceCaches"));
    loadFaceCaches();

    // The index is built on the pool while the window opens; the list needs it only once text is typed.
    trace(QStringLiteral("rebuildSearchIndex"));
    m_search.buildInBackground(m_items, m_tags.byUuid(), peopleNamesByItem(m_faces.records(), m_faces.clusters()),
                               this, [this] { rebuildSearchIndex(); });
    // A large note is indexed on the pool; the list is searched again once it is in.
    m_search.setLargeChangeHandler(this, [this] { searchAgain(); });
    trace(QStringLiteral("checkBringBacks"));
    checkBringBacks();
    trace(QStringLiteral("showAllItems"));
    showAllItemsNewestFirst();

    // Thumbnails for a copy of the memories, in the background; the task never touches the store.
    trace(QStringLiteral("prewarmThumbnails"));
    if (m_services.prewarmThumbnails)
        m_services.prewarmThumbnails(m_items);
    else
        startThumbnailTask({}, [items = m_items](ThumbnailCache &cache) { cache.thumbnail(items); });

    trace(QStringLiteral("scheduleEmbeddingBackfill"));
    scheduleEmbeddingBackfill();

    // The two search stages follow searchText: duplicates dropped, then debounced. Like any
    // subscription they see the current text first.
    trace(QStringLiteral("subscribeSearch"));
    QPointer<VeskStore> weak(this);
    m_fastSearchStream = std::make_unique<Async::DebouncedStream<QString>>(
        *m_clock, fastSearchDelayMs, this, [weak](const QString &text) {
            if (!weak)
                return;
            weak->trace(QStringLiteral("performSearch:") + text);
            weak->performSearch(text);
        });
    m_deepSearchStream = std::make_unique<Async::DebouncedStream<QString>>(
        *m_clock, deepSearchDelayMs, this, [weak](const QString &text) {
            if (!weak)
                return;
            weak->trace(QStringLiteral("startDeepSearch:") + text);
            weak->startDeepSearch(text);
        });
    m_fastSearchStream->send(m_searchText);
    m_deepSearchStream->send(m_searchText);

    // The watchers start when they are made.
    trace(QStringLiteral("startInboxWatcher"));
    m_inboxWatcher = m_services.makeInboxWatcher([weak](const QStringList &paths) {
        if (weak)
            weak->importInboxFiles(paths);
    });
    trace(QStringLiteral("startCloudInboxWatcher"));
    m_cloudInboxWatcher = m_services.makeCloudInboxWatcher([weak](const QStringList &paths) {
        if (weak)
            weak->importCloudInboxFiles(paths);
    });

    // The receiver hands over its stored reports before start() returns.
    trace(QStringLiteral("startFieldReportReceiver"));
    m_fieldReportReceiver = m_services.makeFieldReportReceiver(
        [weak](const QVector<NolvarisReceivedFieldReport> &reports) { fieldReportsDidLoad(weak, reports); });
    if (m_fieldReportReceiver)
        m_fieldReportReceiver->start();
    VeskLog(QStringLiteral("NOLVARIS Field Reports: receiver start called from VeskStore"));

    trace(QStringLiteral("startFaceBackfill"));
    startFaceBackfill();
    releaseLaunchMemoryWhenIdle();
    removeLeftoverCopies();
}

void VeskStore::releaseLaunchMemoryWhenIdle()
{
    QTimer::singleShot(1000, this, [this] {
        if (!startupLoadingDone() || m_indexingCount > 0 || m_importCountInProgress > 0) {
            releaseLaunchMemoryWhenIdle();
            return;
        }
        Async::startLowPriority([] { releaseFreeMemory(); });
    });
}

VeskStore::~VeskStore() = default;

void VeskStore::trace(const QString &step) const
{
    if (m_services.observeStep)
        m_services.observeStep(step);
}

void VeskStore::addPart(const QString &name, StorePart &part)
{
    m_parts.append({name, &part});
}

void VeskStore::refreshSearchNow()
{
    trace(QStringLiteral("refreshSearch"));
    refreshSearch();
}

void VeskStore::startSentenceVectorTask(const VeskItem &item)
{
    // A task on the GUI thread, dropped once the store is gone.
    Async::onMain(this, [this, item] {
        trace(QStringLiteral("embedItemVector:") + uuidText(item.id));
        embedItemVector(item);
    });
}

QVector<VeskItem> VeskStore::newestFirst(QVector<VeskItem> items)
{
    const auto newer = [](const VeskItem &a, const VeskItem &b) { return a.createdAt > b.createdAt; };
    // Memories come from the database newest first: then there is nothing to move.
    if (std::is_sorted(std::as_const(items).begin(), std::as_const(items).end(), newer))
        return items;
    std::stable_sort(items.begin(), items.end(), newer);
    return items;
}

void VeskStore::showAllItemsNewestFirst()
{
    m_filteredItems = newestFirst(m_items);
    Q_EMIT filteredItemsChanged();
}

void VeskStore::setSearchText(const QString &text)
{
    if (text != m_searchText) {
        m_searchText = text;
        Q_EMIT searchTextChanged();
    }
    if (m_fastSearchStream)
        m_fastSearchStream->send(text);
    if (m_deepSearchStream)
        m_deepSearchStream->send(text);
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

void VeskStore::fieldReportsDidLoad(const QPointer<VeskStore> &store,
                                    const QVector<NolvarisReceivedFieldReport> &reports)
{
    if (store) {
        store->m_fieldReports = reports;
        Q_EMIT store->fieldReportsChanged();
    }
    VeskLog(QStringLiteral("NOLVARIS Field Reports: %1 reports loaded into store").arg(reports.size()));
}
