/*
 * Implements scheduled calls twice: over QTimer and the system's clocks, and over a queue ordered
 * by due time that moves only when told to. SystemClock gives each call a timer parented to the
 * context, so the end of the context drops the call. ManualClock shares each entry between its
 * queue and the handle; cancelling only marks the entry, and advance() discards it on reaching it.
 */
#include "platform/Clock.h"

#include <QTimer>
#include <ctime>

namespace {

class TimerCall final : public ScheduledCall
{
public:
    explicit TimerCall(QTimer *timer) : m_timer(timer) {}
    ~TimerCall() override
    {
        // The timer is owned by its context; a dropped handle leaves the call scheduled.
    }
    void cancel() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }
    bool isPending() const override { return m_timer && m_timer->isActive(); }

private:
    // Turns null when the timer is deleted with its context or after it fired, so a handle may
    // outlive the timer.
    QPointer<QTimer> m_timer;
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::monotonicMs() const
{
    timespec ts{};
    // Where the boot clock can't be read, this falls back to CLOCK_MONOTONIC, which on Linux does
    // not count suspend.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::shared_ptr<ScheduledCall> SystemClock::schedule(qint64 delayMs, QObject *context, std::function<void()> call)
{
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, call = std::move(call)] {
        // The deletion waits for the event loop, so the timer and the lambda it holds last through
        // the call below.
        timer->deleteLater();
        call();
    });
    timer->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
    return std::make_shared<TimerCall>(timer);
}

struct ManualClock::Entry
{
    QPointer<QObject> context;
    // Tells a call scheduled without a context, which still runs, from one whose context was
    // destroyed, which is skipped.
    bool hasContext = false;
    std::function<void()> call;
    bool cancelled = false;
    bool done = false;
};

class ManualScheduledCall final : public ScheduledCall
{
public:
    explicit ManualScheduledCall(std::shared_ptr<ManualClock::Entry> entry) : m_entry(std::move(entry)) {}
    void cancel() override { m_entry->cancelled = true; }
    bool isPending() const override { return !m_entry->cancelled && !m_entry->done; }

private:
    std::shared_ptr<ManualClock::Entry> m_entry;
};

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

std::shared_ptr<ScheduledCall> ManualClock::schedule(qint64 delayMs, QObject *context, std::function<void()> call)
{
    auto entry = std::make_shared<Entry>();
    entry->context = context;
    entry->hasContext = context != nullptr;
    entry->call = std::move(call);
    // The sequence number keeps calls with the same due time in the order they were scheduled.
    m_queue.emplace(std::make_pair(m_monotonic + std::max<qint64>(0, delayMs), m_sequence++), entry);
    return std::make_shared<ManualScheduledCall>(entry);
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_monotonic + std::max<qint64>(0, ms);
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        auto it = m_queue.begin();
        const qint64 due = it->first.first;
        auto entry = it->second;
        // Erased before the call runs, so the call may schedule more. From 0, advance(100) runs a
        // call due at 30; if that schedules another after 50 ms, it runs at 80 in the same
        // advance.
        m_queue.erase(it);
        // After sleep() an entry can be overdue; the clocks then stay where they are instead of
        // moving back.
        if (due > m_monotonic) {
            m_now = m_now.addMSecs(due - m_monotonic);
            m_monotonic = due;
        }
        if (entry->cancelled || (entry->hasContext && !entry->context))
            continue;
        entry->done = true;
        entry->call();
    }
    if (target > m_monotonic) {
        m_now = m_now.addMSecs(target - m_monotonic);
        m_monotonic = target;
    }
}

void ManualClock::sleep(qint64 ms)
{
    m_now = m_now.addMSecs(ms);
    m_monotonic += ms;
}

int ManualClock::pendingCount() const
{
    int count = 0;
    for (const auto &[key, entry] : m_queue)
        if (!entry->cancelled && !(entry->hasContext && !entry->context))
            ++count;
    return count;
}
