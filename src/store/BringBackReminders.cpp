/*
 * Turns dates held per memory into brought-back marks and keeps one timer for the earliest date.
 * The dates live in a hash that load() fills from one JSON entry and save() writes back, together
 * with the dates set aside for unknown memories. scheduleWakeUp() measures the wait once, arm()
 * covers it in short timers, and fired() either arms again or runs the due callback. takeDue() is
 * what moves dates that have come into the marks. Changing a date here does not itself move the
 * timer; that takes a call of scheduleWakeUp().
 */
#include "store/BringBackReminders.h"

#include "platform/Clock.h"
#include "values/DateCoding.h"
#include "platform/UserDefaults.h"
#include "values/VeskItem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// While waiting, the wake-up looks at the suspend-aware clock at least this often: a timer does not
// count while the machine sleeps, so a long sleep could otherwise delay the check by its length.
constexpr qint64 wakeUpGuardMs = 60 * 1000;

} // namespace

BringBackReminders::BringBackReminders(Clock &clock, UserDefaults &defaults, QObject *context,
                                       std::function<void()> changed, std::function<void()> due)
    : m_clock(clock), m_defaults(defaults), m_context(context), m_changed(std::move(changed)), m_due(std::move(due))
{
}

BringBackReminders::~BringBackReminders()
{
    cancelWakeUp();
}

std::optional<QDateTime> BringBackReminders::date(const QUuid &id) const
{
    const auto found = m_dates.constFind(id);
    if (found == m_dates.cend())
        return std::nullopt;
    return found.value();
}

void BringBackReminders::set(const QUuid &id, const QDateTime &date)
{
    m_dates.insert(id, date);
    m_broughtBackIDs.remove(id);
    m_changed();
    save();
}

void BringBackReminders::cancel(const QUuid &id)
{
    m_dates.remove(id);
    m_broughtBackIDs.remove(id);
    m_changed();
    save();
}

bool BringBackReminders::clearBroughtBack(const QUuid &id)
{
    if (!m_broughtBackIDs.remove(id))
        return false;
    // Nothing is saved, since the marks are not part of the stored entry.
    m_changed();
    return true;
}

void BringBackReminders::load()
{
    m_dates.clear();
    m_setAside.clear();
    if (const auto stored = m_defaults.jsonObject(defaultsKey)) {
        // Filled apart from m_dates, so an entry that turns out bad halfway leaves no dates rather
        // than some of them.
        QHash<QUuid, QDateTime> loaded;
        bool decodes = true;
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            if (!it.value().isDouble()) {
                decodes = false; // one value that is not a date spoils the whole entry
                break;
            }
            const auto id = parseUuid(it.key());
            // A key that is no id is skipped alone; the other dates still load.
            if (!id)
                continue;
            const QDateTime date = DateCoding::fromSecondsSinceReferenceDate(it.value().toDouble());
            // Two keys for one memory (differing in letter case): the earlier date wins, so the
            // reminder is never late.
            const auto existing = loaded.constFind(*id);
            if (existing == loaded.cend() || date < existing.value())
                loaded.insert(*id, date);
        }
        if (decodes)
            m_dates = std::move(loaded);
    }
    m_changed();
}

void BringBackReminders::save() const
{
    QJsonObject object;
    // m_dates goes second, so its date wins when a memory is in both hashes.
    for (const QHash<QUuid, QDateTime> *dates : {&m_setAside, &m_dates}) {
        for (auto it = dates->cbegin(); it != dates->cend(); ++it) {
            const double seconds = DateCoding::secondsSinceReferenceDate(it.value());
            if (!it.value().isValid() || !std::isfinite(seconds))
                return; // a value that cannot be written leaves the stored entry as it was
            object.insert(uuidText(it.key()), seconds);
        }
    }
    // Rewriting what is already stored changes nothing.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // QJsonObject keeps its keys sorted, so equal dates give equal bytes whatever order the hashes
    // are walked in.
    if (m_defaults.data(defaultsKey) == bytes)
        return;
    m_defaults.setData(defaultsKey, bytes);
}

QVector<QUuid> BringBackReminders::takeDue(const QSet<QUuid> &known, bool keepUnknown, const QDateTime &now)
{
    for (auto it = m_dates.begin(); it != m_dates.end();) {
        if (known.contains(it.key())) {
            ++it;
            continue;
        }
        // Set aside, the date still reaches each save() but is no longer looked at for being due.
        if (keepUnknown)
            m_setAside.insert(it.key(), it.value());
        it = m_dates.erase(it);
    }

    QVector<std::pair<QUuid, QDateTime>> due;
    for (auto it = m_dates.cbegin(); it != m_dates.cend(); ++it)
        if (it.value() <= now)
            due.append({it.key(), it.value()});
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.second < b.second; });

    QVector<QUuid> ids;
    for (const auto &[id, date] : std::as_const(due)) {
        m_dates.remove(id);
        m_broughtBackIDs.insert(id);
        ids.append(id);
    }
    // The stored entry still holds the dates taken here until save() next runs.
    m_changed();
    return ids;
}

void BringBackReminders::cancelWakeUp()
{
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    if (m_call) {
        m_call->cancel();
        m_call.reset();
    }
}

void BringBackReminders::scheduleWakeUp()
{
    cancelWakeUp();
    if (m_dates.isEmpty())
        return;

    QDateTime earliest;
    // A valid date replaces an invalid one, never the reverse. With no valid date the wait is 0,
    // as it is for a date already past.
    for (const QDateTime &date : std::as_const(m_dates))
        if (!earliest.isValid() || (date.isValid() && date < earliest))
            earliest = date;
    // Measured once, on the clock that keeps counting through sleep; wall-clock changes after this
    // point do not move the wake-up.
    const qint64 waitMs = earliest.isValid() ? std::max<qint64>(0, m_clock.now().msecsTo(earliest)) : 0;

    Async::CancellationToken token;
    m_task = token;
    m_dueMs = m_clock.monotonicMs() + waitMs;
    arm(token);
}

void BringBackReminders::arm(const Async::CancellationToken &token)
{
    // With 150 s left the timers run 60 s, 60 s and 30 s, each measured afresh from m_dueMs, so
    // lateness in one does not add up.
    const qint64 remaining = std::max<qint64>(0, m_dueMs - m_clock.monotonicMs());
    m_call = m_clock.schedule(std::min(remaining, wakeUpGuardMs), m_context,
                              [this, alive = std::weak_ptr<bool>(m_alive), token] {
                                  // The weak pointer expires with this object, which the context
                                  // may outlive; it is tested before any member is touched.
                                  if (alive.expired() || token.isCancelled())
                                      return;
                                  fired(token);
                              });
}

void BringBackReminders::fired(const Async::CancellationToken &token)
{
    if (token.isCancelled() || !m_task)
        return;
    if (m_clock.monotonicMs() < m_dueMs) {
        arm(token);
        return;
    }
    // Cleared before the callback runs, so a wake-up scheduled from inside it is not wiped
    // afterwards.
    m_task.reset();
    m_call.reset();
    m_due();
}

void BringBackReminders::systemDidWake()
{
    if (!m_task || m_task->isCancelled())
        return;
    // The pending timer goes first because fired() may arm a new one, and two would then run side
    // by side.
    if (m_call) {
        m_call->cancel();
        m_call.reset();
    }
    fired(*m_task);
}

void BringBackReminders::forget(const QSet<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        m_dates.remove(id);
        m_setAside.remove(id);
        m_broughtBackIDs.remove(id);
    }
    m_changed();
    save();
}

void BringBackReminders::clear()
{
    m_dates.clear();
    m_setAside.clear();
    m_broughtBackIDs.clear();
    cancelWakeUp();
    m_changed();
    // With both hashes empty this stores an empty JSON object rather than removing the entry.
    save();
}
