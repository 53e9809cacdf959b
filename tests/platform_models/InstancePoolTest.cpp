/*
 * Drives the pool with factories that count their calls, so the tests can tell a new instance from
 * a reused one. One test lets up to twelve threads compete for one or three instances and records
 * the highest number lent at once; the other makes the factory fail twice and checks that the
 * single place is still usable.
 */
#include "platform/models/InstancePool.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <gtest/gtest.h>

// Many callers at once: never more than the limit made or lent out, every caller served, idle ones reused.
TEST(InstancePool, BoundsTheInstancesOfConcurrentCallers)
{
    for (const int limit : {1, 3}) {
        SCOPED_TRACE(limit);
        std::atomic<int> made{0}, lent{0}, mostLent{0};
        InstancePool<int> pool([&] { return std::make_unique<int>(made++); }, limit);
        QThreadPool callers;
        callers.setMaxThreadCount(12);
        QList<QFuture<bool>> runs;
        for (int i = 0; i < 48; ++i)
            runs.append(QtConcurrent::run(&callers, [&] {
                auto lease = pool.borrow();
                const int now = ++lent;
                int seen = mostLent;
                // A failed exchange reloads `seen`, so the loop ends as soon as this thread's
                // count is stored or another thread has stored one at least as high.
                while (now > seen && !mostLent.compare_exchange_weak(seen, now)) {
                }
                QThread::usleep(500);
                // The count drops before the lease is destroyed at the return, so `lent` never
                // includes an instance already given back.
                --lent;
                return lease.valid();
            }));
        for (auto &run : runs)
            EXPECT_TRUE(run.result());
        EXPECT_LE(made.load(), limit);
        EXPECT_LE(mostLent.load(), limit);
        EXPECT_EQ(pool.instanceCount(), made.load());
    }
}

// An instance that cannot be made leaves its place free for the next caller.
TEST(InstancePool, AFailedInstanceFreesItsPlace)
{
    int attempts = 0;
    // Calls one and two return null and the third makes 7. With a limit of 1, a place lost to
    // either failure would leave the third borrow nothing.
    InstancePool<int> pool([&]() -> std::unique_ptr<int> { return ++attempts < 3 ? nullptr : std::make_unique<int>(7); }, 1);
    EXPECT_FALSE(pool.borrow().valid());
    EXPECT_FALSE(pool.borrow().valid());
    {
        auto lease = pool.borrow();
        ASSERT_TRUE(lease.valid());
        EXPECT_EQ(*lease, 7);
    }
    EXPECT_EQ(*pool.borrow(), 7) << "the idle instance is reused";
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(pool.instanceCount(), 1);
}
