#pragma once
#include "platform/Clock.h"
#include "platform/Pools.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QMutex>
#include <QPromise>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <deque>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Async {

// Queues `call` to `guard`'s thread (the GUI thread for the store); dropped once `guard` is gone.
template <typename Fn>
void onMain(QObject *guard, Fn &&call)
{
    QMetaObject::invokeMethod(guard, std::forward<Fn>(call), Qt::QueuedConnection);
}

// The object that results of background work are posted to: the application object, which lives on
// the GUI thread as long as any work can run. Receivers that may go away are checked only there.
QObject *resultRelay();

// `task` as run on a thread of the row `which`: below normal priority the thread lowers itself first (once, see
// lowerThisThread), so the row's threads must run nothing else. Owned pools of a lowered row start their tasks so.
template <typename Fn>
auto lowered(Pool which, Fn &&task)
{
    return [priority = row(which).priority, task = std::forward<Fn>(task)]() mutable -> decltype(auto) {
        lowerThisThread(priority);
        return task();
    };
}

// Runs `work` on `pool`; its result comes back to the GUI thread through `done`, which runs only
// while `guard` (a GUI-thread object) still exists.
template <typename Work, typename Done>
void run(QThreadPool &pool, QObject *guard, Work &&work, Done &&done)
{
    QPointer<QObject> weak(guard);
    QObject *relay = resultRelay();
    pool.start(
        [weak, relay, work = std::forward<Work>(work), done = std::forward<Done>(done)]() mutable {
            auto result = work();
            // The guard is read on its own thread only: here it may be going away at any moment.
            QMetaObject::invokeMethod(
                relay,
                [weak, done = std::move(done), result = std::move(result)]() mutable {
                    if (weak)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        });
}

// The same on a process pool of the table, on threads lowered as its row says.
template <typename Work, typename Done>
void run(Pool which, QObject *guard, Work &&work, Done &&done)
{
    run(pool(which), guard, lowered(which, std::forward<Work>(work)), std::forward<Done>(done));
}

// Runs `task` on a process pool of the table and forgets it, behind the work already waiting there, on threads
// lowered as its row says.
template <typename Fn>
void start(Pool which, Fn &&task)
{
    pool(which).start(lowered(which, std::forward<Fn>(task)));
}

// Runs `work` on `pool` for an owner that keeps the future: waits for it, asks whether it runs, or watches it.
template <typename Work>
auto submit(QThreadPool &pool, Work &&work)
{
    return QtConcurrent::run(&pool, std::forward<Work>(work));
}

template <typename Work>
auto submit(Pool which, Work &&work)
{
    return submit(pool(which), lowered(which, std::forward<Work>(work)));
}

// Runs work(chunk) for every chunk in [0, chunks) and returns once all are done. The calling thread starts on
// them at once and up to `helpers` threads of `pool` join in as they wake, each taking the next chunk nobody
// has taken, so no thread waits for another to wake. `work` runs on several threads at once and must not throw.
template <typename Fn>
void forEachChunk(QThreadPool &pool, uint32_t chunks, int helpers, Fn &&work)
{
    struct Shared
    {
        std::atomic<uint32_t> next{0};
        std::atomic<uint32_t> done{0};
        uint32_t chunks = 0;
        std::remove_reference_t<Fn> *work = nullptr;

        // Takes chunks until none is left; whoever finishes the last one wakes the caller.
        void take()
        {
            for (uint32_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
                (*work)(size_t(c));
                if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks)
                    done.notify_all();
            }
        }
    };
    // A helper that wakes after the last chunk was taken finds nothing to do: it holds the shared state
    // alone, never `work`, which belongs to the caller.
    auto shared = std::make_shared<Shared>();
    shared->chunks = chunks;
    shared->work = &work;
    for (int h = 0; h < std::min<int>(helpers, int(chunks) - 1); ++h)
        pool.start([shared] { shared->take(); });
    shared->take();
    for (uint32_t d; (d = shared->done.load(std::memory_order_acquire)) < chunks;)
        shared->done.wait(d, std::memory_order_acquire);
}

// A cancellation flag shared between the starter of a task and the task.
class CancellationToken
{
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { m_flag->store(true); }
    bool isCancelled() const { return m_flag->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

// One worker thread that runs submitted work strictly in order and answers with futures.
class SerialExecutor
{
public:
    explicit SerialExecutor(const QString &label = {});
    // A worker named and prioritised by its row of the pools table.
    explicit SerialExecutor(Pool pool);
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    template <typename Fn>
    auto submit(Fn &&work)
    {
        using Result = std::invoke_result_t<Fn>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start(); // a future that has not started answers result() at once
        enqueue([promise, work = std::forward<Fn>(work)]() mutable {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                promise->addResult(work());
            }
            promise->finish();
        });
        return future;
    }
    // Blocks until every job submitted so far has run.
    void waitForDone();
    QString label() const { return m_label; }

private:
    void enqueue(std::function<void()> job);
    void run();
    void begin(QThread::Priority priority);

    QString m_label;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

// A value stream with duplicates removed and the last distinct value delivered `delayMs` after it
// arrived, each new distinct value restarting the wait.
template <typename T>
class DebouncedStream
{
public:
    DebouncedStream(Clock &clock, qint64 delayMs, QObject *context, std::function<void(const T &)> deliver)
        : m_clock(clock), m_delayMs(delayMs), m_context(context), m_deliver(std::move(deliver))
    {
    }
    ~DebouncedStream()
    {
        if (m_pending)
            m_pending->cancel();
    }

    void send(const T &value)
    {
        if (m_last && *m_last == value)
            return;
        m_last = value;
        if (m_pending)
            m_pending->cancel();
        m_pending = m_clock.schedule(m_delayMs, m_context, [this, value] {
            m_pending.reset();
            m_deliver(value);
        });
    }
    bool isWaiting() const { return m_pending && m_pending->isPending(); }

private:
    Clock &m_clock;
    qint64 m_delayMs;
    QObject *m_context;
    std::function<void(const T &)> m_deliver;
    std::optional<T> m_last;
    std::shared_ptr<ScheduledCall> m_pending;
};

} // namespace Async
