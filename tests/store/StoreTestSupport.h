/*
 * Provides the fixture for the store tests: a store on a library folder and settings file of the
 * test environment, with services that record instead of doing real work. Tests seed rows or set
 * the fixture's switches, call openStore() and then read events, log lines, rows or counters.
 * Fakes and the store's step reports share one event list, which gives the order between them. The
 * store keeps pointers and callbacks into the fixture, so it must be destroyed first and its
 * background tasks finished.
 */
#pragma once
#include "library/DatabaseTestSupport.h"
#include "platform/Async.h"
#include "backup/VeskRecoverySnapshots.h"
#include "images/PreparedPreviewCache.h"
#include "images/ThumbnailCache.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"
#include "search/ItemAnalyzer.h"
#include "library/SQLiteDatabase.h"
#include "store/AnalysisScheduler.h"
#include "store/ImportQueue.h"
#include "store/PhoneEditAnswers.h"
#include "store/SearchStages.h"
#include "store/VeskStore.h"
#include "support/TestEnvironment.h"
#include "support/VeskStoreTestAccess.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

using namespace DatabaseTesting;

// Records what the store asks of the recovery service, into the shared event list.
class RecordingSnapshots final : public VeskRecoverySnapshots
{
public:
    // Keeps a reference, so the event list must outlive this object.
    explicit RecordingSnapshots(QStringList &events) : m_events(events) {}
    void scheduleLaunchSnapshot() override { m_events << QStringLiteral("fake:launchSnapshot"); }
    void noteChange() override
    {
        ++changes;
        m_events << QStringLiteral("fake:noteChange");
    }
    void snapshotBeforeDestructiveChange(const QString &reason) override
    {
        reasons << reason;
        m_events << QStringLiteral("fake:snapshot:") + reason;
    }

    // Counted apart from the events, so tests can clear the event list and still know the number
    // of changes.
    int changes = 0;
    QStringList reasons;

private:
    QStringList &m_events;
};

// Hands a fixed list of reports to its handler when started; keeps the handler for later calls.
class FakeReceiver final : public NolvarisFieldReportReceiver
{
public:
    // The handler is moved into the base class first, so the copy to keep is taken from m_handler
    // and not from the emptied parameter.
    FakeReceiver(Handler handler, QStringList &events, QVector<NolvarisReceivedFieldReport> reports,
                 std::shared_ptr<Handler> keep)
        : NolvarisFieldReportReceiver(std::move(handler)), m_events(events), m_reports(std::move(reports))
    {
        *keep = m_handler;
    }
    void start() override
    {
        m_events << QStringLiteral("fake:receiverStart");
        // Runs the handler at once, on the calling thread, so its effects are in place when
        // start() returns.
        m_handler(m_reports);
    }

private:
    QStringList &m_events;
    QVector<NolvarisReceivedFieldReport> m_reports;
};

// Records what the store asks of the thumbnail cache; the calls come from the thread pool.
class RecordingThumbnails final : public ThumbnailCache
{
public:
    // Answers at once with no image, so a caller sees the same result as for a memory without a
    // thumbnail.
    QFuture<std::optional<QImage>> thumbnail(const VeskItem &item, double maxDimension) override
    {
        const QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("thumbnail:%1:%2").arg(uuidText(item.id)).arg(maxDimension);
        return QtFuture::makeReadyFuture(std::optional<QImage>());
    }
    // Records how many memories were passed, not which, so tests need not know the generated IDs.
    QFuture<void> thumbnail(const QVector<VeskItem> &items) override
    {
        const QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("prewarm:%1").arg(items.size());
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> removeThumbnail(const VeskItem &item) override
    {
        const QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("remove:") + uuidText(item.id);
        return QtFuture::makeReadyFuture();
    }
    // The calls so far, sorted, once the background tasks have run.
    QStringList calls()
    {
        // The waits come before the lock: a task still running needs the same mutex to record its
        // call, and waiting while holding it would never end.
        Async::pool(Pool::SearchIndex).waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        Async::pool(Pool::SharedLowered).waitForDone();
        const QMutexLocker lock(&m_mutex);
        QStringList sorted = m_calls;
        // Tasks on different threads can record in any order, so sorting makes the list
        // comparable.
        sorted.sort();
        return sorted;
    }

private:
    QMutex m_mutex;
    QStringList m_calls;
};

// Each call makes a new random ID, so two items with the same title are still different memories.
// Fields not set here keep their defaults.
inline VeskItem makeItem(const QString &title, const QDateTime &createdAt, VeskKind kind = VeskKind::text)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = kind;
    item.createdAt = createdAt;
    return item;
}

// A store on a temporary library folder and settings file, with recording services and a manual clock.
class StoreTest : public ::testing::Test
{
protected:
    ~StoreTest() override
    {
        // Comes before the waits so that the store cannot start further tasks once the pools have
        // been emptied.
        store.reset();
        Async::pool(Pool::SearchIndex).waitForDone();
        QThreadPool::globalInstance()->waitForDone(); // no task may reach the recording cache after it is gone
        Async::pool(Pool::SharedLowered).waitForDone();
    }

    // Used by seed() and by the store alike, which is how seeded rows reach it.
    QString libraryFolder() const { return TestEnvironment::dataHome() + QStringLiteral("/Vesk"); }

    // Each call builds a fresh set that points at the fixture's members, so a test can change one
    // entry before making its own store.
    VeskStoreServices services()
    {
        VeskStoreServices s;
        s.libraryFolder = libraryFolder();
        s.clock = &clock;
        s.defaults = defaults.get();
        s.recoverySnapshots = &snapshots;
        s.thumbnails = &thumbnails;
        s.preparedPreviews = &previews;
        s.applyPendingRestore = [this] { events << QStringLiteral("fake:restore"); };
        s.openDatabase = [this](const QString &folder) -> std::unique_ptr<SQLiteDatabase> {
            events << QStringLiteral("fake:openDatabase");
            // Read when the store opens its database, so the switch must be set before
            // openStore(). The exception takes the store down its path without a database.
            if (withoutDatabase)
                throw DatabaseError::openFailed(QStringLiteral("unable to open database file"));
            return std::make_unique<SQLiteDatabase>(folder, clock, 0);
        };
        s.prewarmThumbnails = [this](const QVector<VeskItem> &items) {
            events << QStringLiteral("fake:prewarm:%1").arg(items.size());
        };
        s.makeInboxWatcher = [this](InboxWatcher::Handler handler) {
            events << QStringLiteral("fake:inboxWatcher");
            return std::make_unique<InboxWatcher>(std::move(handler));
        };
        s.makeCloudInboxWatcher = [this](CloudInboxWatcher::Handler handler) {
            events << QStringLiteral("fake:cloudWatcher");
            return std::make_unique<CloudInboxWatcher>(std::move(handler));
        };
        s.makeFieldReportReceiver = [this](NolvarisFieldReportReceiver::Handler handler) {
            // Copies the reports while the store is being built; changing the list afterwards does
            // not affect that receiver.
            return std::make_unique<FakeReceiver>(std::move(handler), events, reports, receiverHandler);
        };
        s.observeStep = [this](const QString &step) { events << step; };
        return s;
    }

    VeskStore &openStore()
    {
        // On a second call the new store is fully built before the old one is destroyed. Tests
        // that need the old one gone first reset it themselves.
        store = std::make_unique<VeskStore>(services());
        return *store;
    }

    // Writes rows before the store opens the library.
    void seed(const QVector<VeskItem> &items, const QVector<VeskGroup> &groups = {})
    {
        {
            // The inner block closes this connection before the wait below. Rows have to be in
            // place before openStore(), because the store loads them while it is being built.
            SQLiteDatabase db(libraryFolder(), clock);
            for (const VeskGroup &group : groups)
                db.upsert(group);
            for (const VeskItem &item : items)
                db.upsert(item);
        }
        settleSeededLibrary();
    }
    // A long seed's commits copy the log back on the checkpoint thread through a connection of its own,
    // which would meet the store's first reads (they never wait for a lock) on a busy machine.
    static void settleSeededLibrary() { Async::pool(Pool::Checkpoints).waitForDone(); }

    // Needs an open store with a database. Using the store's own connection means its temporary
    // triggers and settings apply here too.
    QStringList rows(const QString &sql) { return queryRows(static_cast<Library &>(*store).database()->handle(), sql); }
    // Matches the whole event text, while logCount() below matches the start of a line, because
    // log lines end in details that vary.
    int eventCount(const QString &event) const { return int(events.count(event)); }
    int logCount(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : log.lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Makes every later write of the store's connection fail.
    void breakWrites() { rawExecute(static_cast<Library &>(*store).database()->handle(), QStringLiteral("PRAGMA query_only = ON;")); }

    ManualClock clock{utc(2026, 3, 5, 14, 7)};
    std::unique_ptr<UserDefaults> defaults =
        std::make_unique<UserDefaults>(TestEnvironment::configHome() + QStringLiteral("/store-test.ini"));
    // Declared before snapshots, which takes a reference to it; in the same way thumbnails comes
    // before previews.
    QStringList events;
    RecordingSnapshots snapshots{events};
    RecordingThumbnails thumbnails;
    PreparedPreviewCache previews{thumbnails, TestEnvironment::dataHome()};
    LogCapture log;
    bool withoutDatabase = false;
    QVector<NolvarisReceivedFieldReport> reports;
    // Shared with the fake receiver, which puts its handler in here while a store is opened; until
    // then there is nothing to call.
    std::shared_ptr<NolvarisFieldReportReceiver::Handler> receiverHandler =
        std::make_shared<NolvarisFieldReportReceiver::Handler>();
    std::unique_ptr<VeskStore> store;
};
