#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

// A scheduled call that can be cancelled; cancelling after it ran does nothing.
class ScheduledCall
{
public:
    virtual ~ScheduledCall() = default;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

// Time for components with timing rules: the wall clock, a monotonic clock that keeps counting
// while the machine sleeps, and one-shot calls on the context's thread. Tests inject ManualClock.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds of a clock that advances during suspend (CLOCK_BOOTTIME on Linux).
    virtual qint64 monotonicMs() const = 0;
    // Runs `call` on `context`'s thread after `delayMs`, unless cancelled or `context` is gone.
    virtual std::shared_ptr<ScheduledCall> schedule(qint64 delayMs, QObject *context, std::function<void()> call) = 0;

    // The real clock of the process.
    static Clock &system();
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    std::shared_ptr<ScheduledCall> schedule(qint64 delayMs, QObject *context, std::function<void()> call) override;
};

// A clock that moves only when told to; due calls run in time order during advance().
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }
    std::shared_ptr<ScheduledCall> schedule(qint64 delayMs, QObject *context, std::function<void()> call) override;

    // Moves both clocks forward, running every call that falls due, in order.
    void advance(qint64 ms);
    // Moves the wall clock only (a user changing the time).
    void setNow(const QDateTime &now) { m_now = now; }
    // A suspend: both clocks move forward but no call runs until the next advance().
    void sleep(qint64 ms);
    int pendingCount() const;

private:
    struct Entry;
    QDateTime m_now;
    qint64 m_monotonic = 0;
    quint64 m_sequence = 0;
    std::multimap<std::pair<qint64, quint64>, std::shared_ptr<Entry>> m_queue;
    friend class ManualScheduledCall;
};
