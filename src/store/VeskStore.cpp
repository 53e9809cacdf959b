#include "store/VeskStore.h"
#include "search/VeskSearchIndex.h"

#include "backup/VeskCompleteArchive.h"
#include "backup/VeskRecoverySnapshots.h"
#include "mainwindow/ThumbnailCache.h"
#include "platform/Clock.h"
#include "platform/DateCoding.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"
#include "store/SQLiteDatabase.h"
#include "store/StoreErrorText.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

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
    if (!services.applyPendingRestore)
        services.applyPendingRestore = [] { VeskCompleteArchive::applyPendingRestore(); };
    if (!services.openDatabase)
        services.openDatabase = [clock = services.clock](const QString &folder) {
            return std::make_unique<SQLiteDatabase>(folder, *clock);
        };
    if (!services.prewarmThumbnails) {
        services.prewarmThumbnails = [](const QVector<VeskItem> &items) {
            // Background work with its own copy of the list; it never touches the store.
            QThreadPool::globalInstance()->start([items] { ThumbnailCache::shared().prewarm(items); },
                                                 QThread::LowPriority);
        };
    }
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
    static const QStringList extensions{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"),
                                        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),
                                        QStringLiteral("webp")};
    return extensions;
}

VeskStore::VeskStore(VeskStoreServices services, QObject *parent)
    : QObject(parent), m_services(withDefaults(std::move(services)))
{
    // 1. Initial values; the recovery service is the shared one unless given.
    m_libraryFolder = m_services.libraryFolder;
    m_clock = m_services.clock;
    m_defaults = m_services.defaults;
    m_recoverySnapshots = m_services.recoverySnapshots;

    // 2. A staged restore goes in before anything opens the database.
    trace(QStringLiteral("applyPendingRestore"));
    m_services.applyPendingRestore();

    // 3. The database; a failure leaves it absent for the whole run, without a log line here.
    trace(QStringLiteral("openDatabase"));
    try {
        m_database = m_services.openDatabase(m_libraryFolder);
    } catch (const std::exception &) {
        m_database.reset();
    }

    // 4.
    trace(QStringLiteral("scheduleLaunchSnapshot"));
    m_recoverySnapshots->scheduleLaunchSnapshot();

    // 5-13. Loads.
    trace(QStringLiteral("loadItems"));
    loadItems();
    trace(QStringLiteral("loadGroups"));
    loadGroups();
    trace(QStringLiteral("repairImageKinds"));
    repairImageKinds();
    trace(QStringLiteral("loadRichText"));
    loadRichText();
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

    // 14-16.
    trace(QStringLiteral("rebuildSearchIndex"));
    rebuildSearchIndex();
    trace(QStringLiteral("checkBringBacks"));
    checkBringBacks();
    trace(QStringLiteral("showAllItems"));
    showAllItemsNewestFirst();

    // 17. Thumbnails for a copy of the memories, in the background.
    trace(QStringLiteral("prewarmThumbnails"));
    m_services.prewarmThumbnails(m_items);

    // 18.
    trace(QStringLiteral("scheduleEmbeddingBackfill"));
    scheduleEmbeddingBackfill();

    // 19. The two search stages follow searchText: duplicates dropped, then debounced. Like any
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

    // 20-21. The watchers start when they are made.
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

    // 22. The receiver hands over its stored reports before start() returns.
    trace(QStringLiteral("startFieldReportReceiver"));
    m_fieldReportReceiver = m_services.makeFieldReportReceiver(
        [weak](const QVector<NolvarisReceivedFieldReport> &reports) { fieldReportsDidLoad(weak, reports); });
    if (m_fieldReportReceiver)
        m_fieldReportReceiver->start();
    VeskLog(QStringLiteral("NOLVARIS Field Reports: receiver start called from VeskStore"));

    // 23.
    trace(QStringLiteral("startFaceBackfill"));
    startFaceBackfill();
}

VeskStore::~VeskStore() = default;

void VeskStore::trace(const QString &step) const
{
    if (m_services.observeStep)
        m_services.observeStep(step);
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
        trace(QStringLiteral("computeSentenceVector:") + uuidText(item.id));
        computeSentenceVector(item);
    });
}

QVector<VeskItem> VeskStore::newestFirst(QVector<VeskItem> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const VeskItem &a, const VeskItem &b) { return a.createdAt > b.createdAt; });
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

// MARK: Loads

void VeskStore::loadGroups()
{
    m_groups.clear();
    if (m_database) {
        try {
            m_groups = m_database->loadGroups();
        } catch (const std::exception &error) {
            VeskLog(QStringLiteral("Vesk group load error: ") + describeError(error));
            m_groups.clear();
        }
    }
    Q_EMIT groupsChanged();
}

void VeskStore::loadRichText()
{
    m_richTextByID.clear();
    if (m_database) {
        try {
            m_richTextByID = m_database->loadRichText();
        } catch (const std::exception &error) {
            VeskLog(QStringLiteral("Vesk rich-text load error: ") + describeError(error));
            m_richTextByID.clear();
        }
    }
    Q_EMIT richTextChanged();
}

void VeskStore::loadSemanticVectors()
{
    m_semanticVectors.clear();
    if (!m_database)
        return;
    try {
        m_semanticVectors = m_database->loadEmbeddings();
    } catch (const std::exception &error) {
        VeskLog(QStringLiteral("Vesk embedding load error: ") + describeError(error));
        m_semanticVectors.clear();
    }
}

void VeskStore::loadUsageSignals()
{
    m_usageModelStale = true;
    m_usageSignals.clear();
    const auto data = m_defaults->data(usageDefaultsKey);
    const auto decoded = data ? VeskUsageSignals::decode(*data) : std::nullopt;
    if (!decoded)
        return; // absent or undecodable: no signals, and the stored value stays until the next save
    for (auto it = decoded->cbegin(); it != decoded->cend(); ++it)
        m_usageSignals.insert(it.key(), UsageSignal{it.value().selectionCount,
                                                    DateCoding::fromSecondsSinceReferenceDate(it.value().lastSelectedAt)});
}

void VeskStore::loadFaceCaches()
{
    m_faceRecordsCache.clear();
    m_faceClustersCache.clear();
    m_faceRejectionsCache.clear();
    m_ignoredFaceIDsCache.clear();
    if (m_database) {
        try {
            m_faceRecordsCache = m_database->loadFaces();
            m_faceClustersCache = m_database->loadClusters();
            m_faceRejectionsCache = m_database->loadRejections();
            m_ignoredFaceIDsCache = m_database->loadIgnoredFaceIDs();
        } catch (const std::exception &error) {
            VeskLog(QStringLiteral("Vesk face cache load error: ") + describeError(error));
            m_faceRecordsCache.clear();
            m_faceClustersCache.clear();
            m_faceRejectionsCache.clear();
            m_ignoredFaceIDsCache.clear();
        }
    }
    m_facePreviewCache.clear();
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
