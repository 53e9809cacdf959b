#pragma once
#include "platform/Async.h"
#include "library/StorePart.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class QObject;
class ScheduledCall;
class UserDefaults;

// Bring-back reminders: the date each memory comes back, kept as JSON in the settings, the memories
// already brought back, and one wake-up at the earliest date that keeps counting through sleep.
class BringBackReminders final : public StorePart
{
public:
    static inline const QString defaultsKey = QStringLiteral("Vesk.BringBack.v1");

    // `changed` runs after every change of the dates or the brought-back marks; `due` when the
    // wake-up comes, on `context`'s thread and never once `context` is gone.
    BringBackReminders(Clock &clock, UserDefaults &defaults, QObject *context, std::function<void()> changed,
                       std::function<void()> due);
    ~BringBackReminders() override;

    const QHash<QUuid, QDateTime> &dates() const { return m_dates; }
    const QSet<QUuid> &broughtBackIDs() const { return m_broughtBackIDs; }
    std::optional<QDateTime> date(const QUuid &id) const;

    // A new date for the memory (which loses its brought-back mark), saved.
    void set(const QUuid &id, const QDateTime &date);
    // The memory's date and mark removed, saved.
    void cancel(const QUuid &id);
    // Answers whether the memory had the mark.
    bool clearBroughtBack(const QUuid &id);

    // Reads the stored dates; an absent or undecodable value gives none and stays stored as it is.
    void load();
    // Writes the dates unless that changes nothing; a date that cannot be written leaves the stored
    // value as it was.
    void save() const;

    // Looks at the dates at `now`: the dates of memories not in `known` are dropped, or with
    // `keepUnknown` set aside (kept in every save, never brought back, for memories this run could
    // not load); due dates become brought-back marks. Answers the due ids, earliest date first.
    QVector<QUuid> takeDue(const QSet<QUuid> &known, bool keepUnknown, const QDateTime &now);

    // Arms the wake-up for the earliest date, replacing the one armed before; none without dates.
    void scheduleWakeUp();
    // The machine woke from sleep: a wake-up already due runs now.
    void systemDidWake();
    bool hasWakeUp() const { return m_task.has_value(); }

    void forget(const QSet<QUuid> &ids) override;
    void clear() override;

private:
    friend struct VeskStoreTestAccess; // tests mark memories brought back without waiting for their dates

    void cancelWakeUp();
    void arm(const Async::CancellationToken &token);
    void fired(const Async::CancellationToken &token);

    Clock &m_clock;
    UserDefaults &m_defaults;
    QObject *m_context;
    std::function<void()> m_changed;
    std::function<void()> m_due;

    QHash<QUuid, QDateTime> m_dates;
    QHash<QUuid, QDateTime> m_setAside;
    QSet<QUuid> m_broughtBackIDs;

    std::optional<Async::CancellationToken> m_task;
    std::shared_ptr<ScheduledCall> m_call; // the wake-up's pending timer
    qint64 m_dueMs = 0;                    // monotonicMs at which the wake-up runs the check
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
