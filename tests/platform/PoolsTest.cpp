/*
 * Checks that the table of pools and the threads that really run agree. Each row gives a name,
 * thread count and priority, and the tests read these back from process-wide pools, from pools a
 * caller owns and shapes, and from serial workers. The nice-value test goes down to the kernel,
 * because a Qt priority alone does not show that a thread was lowered. Work is submitted first and
 * its threads are inspected while they still exist.
 */
#include "platform/Async.h"
#include "platform/Pools.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

TEST(Pools, EachProcessPoolCarriesItsRowsNameThreadsAndPriority)
{
    // Rows sized by the machine are compared with the same Qt count, so the expected numbers hold
    // on any number of cores.
    const int cores = QThread::idealThreadCount();
    struct Case
    {
        Pool pool;
        const char *name;
        int threads;
        QThread::Priority priority;
    };
    // Today's counts and priorities, written out.
    const Case cases[] = {
        {Pool::Shared, "Shared", cores, QThread::NormalPriority},
        {Pool::SharedLowered, "Shared, lowered", cores, QThread::LowPriority},
        {Pool::Pictures, "Pictures", 2, QThread::NormalPriority},
        {Pool::SearchIndex, "Search index", cores, QThread::NormalPriority},
        {Pool::Checkpoints, "Database checkpoints", 1, QThread::NormalPriority},
        {Pool::Scoring, "Search scoring", cores, QThread::NormalPriority},
        {Pool::ReceiptText, "Receipt text", 1, QThread::LowPriority},
        {Pool::PhotoBookExport, "Photo-book export", 1, QThread::NormalPriority},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PoolRow &row = Async::row(c.pool);
        EXPECT_EQ(row.kind, PoolKind::Process);
        EXPECT_STREQ(row.name, c.name);
        EXPECT_EQ(row.priority, c.priority);
        QThreadPool &pool = Async::pool(c.pool);
        EXPECT_EQ(pool.objectName(), QString::fromUtf8(c.name));
        EXPECT_EQ(pool.maxThreadCount(), c.threads);
        EXPECT_EQ(Async::threadCount(c.pool), c.threads);
        // A pool at normal priority may keep Qt's inherit setting, so either value is accepted; a
        // lowered row must match exactly.
        if (c.priority == QThread::NormalPriority)
            EXPECT_TRUE(pool.threadPriority() == QThread::InheritPriority
                        || pool.threadPriority() == QThread::NormalPriority);
        else
            EXPECT_EQ(pool.threadPriority(), c.priority);
    }
    // Every process row is one of the cases above; lowered threads stay lowered, so they are never Qt's own.
    for (const PoolRow &row : Async::poolTable())
        if (row.kind == PoolKind::Process)
            EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                                    [&](const Case &c) { return c.pool == row.pool; }))
                << row.name;
    EXPECT_NE(&Async::pool(Pool::SharedLowered), &Async::pool(Pool::Shared));
    // Work started directly on Qt's global pool therefore shares threads and the thread limit with
    // Pool::Shared.
    EXPECT_EQ(&Async::pool(Pool::Shared), QThreadPool::globalInstance());
}

TEST(Pools, NamesAreUniqueAndEveryRowSaysWhoOwnsItAndHowLong)
{
    QSet<QString> names;
    for (const PoolRow &row : Async::poolTable()) {
        SCOPED_TRACE(row.name);
        // The names also become the pools' object names, so a duplicate would make two pools look
        // the same.
        EXPECT_FALSE(names.contains(QString::fromUtf8(row.name)));
        names.insert(QString::fromUtf8(row.name));
        EXPECT_GT(qstrlen(row.owner), 0u);
        EXPECT_GT(qstrlen(row.lifetime), 0u);
        EXPECT_FALSE(Async::describeThreads(row.threads).isEmpty());
    }
}

TEST(Pools, OwnedPoolsAndSerialWorkersTakeTheirRow)
{
    QThreadPool owned;
    // shape copies the row's name, thread limit and priority onto a pool that the caller creates
    // and keeps.
    Async::shape(owned, Pool::FaceCrops);
    EXPECT_EQ(owned.objectName(), QStringLiteral("Face crops"));
    // Half the cores, held between 2 and 4: 2 cores give 2, 6 give 3 and 16 give 4.
    EXPECT_EQ(owned.maxThreadCount(), std::clamp(QThread::idealThreadCount() / 2, 2, 4));
    EXPECT_EQ(owned.threadPriority(), QThread::LowPriority);
    EXPECT_EQ(Async::describeThreads(Async::row(Pool::FaceCrops).threads), QStringLiteral("half the cores, 2–4"));

    Async::SerialExecutor snapshots(Pool::RecoverySnapshots);
    // Name and priority belong to the worker's thread, so they are read inside a task and brought
    // back as its result.
    const auto seen = snapshots.submit([] {
        return std::make_pair(QThread::currentThread()->objectName(), QThread::currentThread()->priority());
    });
    EXPECT_EQ(seen.result().first, QStringLiteral(NOLVARIS_REVERSE_DNS_PREFIX ".Vesk.RecoverySnapshots"));
    EXPECT_EQ(seen.result().second, QThread::LowPriority);
}

// Linux's default scheduler gives QThread's lower priorities the same share as normal ones: a row below normal
// raises its threads' nice value, read back here from /proc by the thread's id, for each kind of row.
TEST(Pools, LoweredRowsRunTheirTasksOnThreadsOfAHigherNiceValue)
{
    // Expected values are relative to the process's own nice value, so the test also holds when it
    // is itself started with a raised one.
    const int base = Async::niceOfThread().value_or(0);
    const int low = std::min(19, base + 10);
    // The kernel's thread id, which is what /proc lists threads by.
    const auto tid = [] { return int(::syscall(SYS_gettid)); };
    const auto niceOf = [](int thread) { return Async::niceOfThread(thread).value_or(-100); };

    std::atomic<int> started = 0;
    QSemaphore done;
    Async::start(Pool::SharedLowered, [&] {
        // Stored before the semaphore is released, so the id is set once the acquire below
        // succeeds.
        started = tid();
        done.release();
    });
    ASSERT_TRUE(done.tryAcquire(1, 10000));
    // Read after the task has ended; this works because a QThreadPool keeps an idle thread for a
    // while before ending it.
    EXPECT_EQ(niceOf(started), low) << "a process pool through start";
    EXPECT_NE(started.load(), tid());

    EXPECT_EQ(niceOf(Async::submit(Pool::ReceiptText, tid).result()), low) << "a process pool through submit";

    QThreadPool owned;
    Async::shape(owned, Pool::PictureAnalysis);
    // Read while the task runs: waiting for an owned pool ends its threads.
    std::atomic<int> ownedNice = -100;
    // The task goes straight to the caller's own pool and not through Async::start, so it is
    // wrapped in lowered to have its thread's nice value raised.
    owned.start(Async::lowered(Pool::PictureAnalysis, [&] { ownedNice = niceOf(tid()); }));
    owned.waitForDone();
    EXPECT_EQ(ownedNice.load(), low) << "an owned pool";

    // The executor stays in scope, so its thread is still there when its nice value is read by id.
    Async::SerialExecutor snapshots(Pool::RecoverySnapshots);
    EXPECT_EQ(niceOf(snapshots.submit(tid).result()), low) << "a serial worker";

    // A second task on a lowered thread lowers it no further, and normal rows keep the process's value.
    EXPECT_EQ(snapshots.submit([] { return Async::niceOfThread().value_or(-100); }).result(), low);
    EXPECT_EQ(niceOf(Async::submit(Pool::Shared, tid).result()), base);
    Async::SerialExecutor vectors(Pool::SentenceVectors);
    EXPECT_EQ(niceOf(vectors.submit(tid).result()), base);
    Async::pool(Pool::SharedLowered).waitForDone();
}
