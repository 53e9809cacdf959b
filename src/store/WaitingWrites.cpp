/*
 * Holds memories and vectors whose database write met a lock, and tries them again on a timer.
 * waitForLock queues them, and saveWaitingWrites goes through the rows first and the vectors
 * after, arming the timer again when the lock is still there. Rows are queued by id and read from
 * the library at each try, so the newest state is written, while vectors are held by value. The
 * ids marked as inserts decide whether whenRowWritten takes a callback, and tellRowWaiters, forget
 * or clear later answers it. lastTry makes a final pass that arms no retry.
 */
#include "store/WaitingWrites.h"

#include "library/DatabaseCall.h"
#include "library/Library.h"
#include "library/SQLiteDatabase.h"
#include "platform/Clock.h"
#include "values/VeskIntakeNotice.h"
#include "values/VeskItem.h"

WaitingWrites::WaitingWrites(Library &library, Links links, QObject *parent)
    : QObject(parent), m_library(library), m_links(std::move(links))
{
}

WaitingWrites::~WaitingWrites() = default;

void WaitingWrites::waitForLock(const QUuid &id, bool inserted)
{
    if (!m_waitingItems.contains(id))
        m_waitingItems.append(id);
    if (inserted)
        m_waitingInserts.insert(id);
    scheduleSaveRetry();
}

// A second vector for the same memory replaces the first, so only the latest is written.
void WaitingWrites::waitForLock(const QUuid &id, const QVector<double> &vector)
{
    m_waitingVectors.insert(id, vector);
    scheduleSaveRetry();
}

// A row that got through also rearms the notice, so a later failure is told again. The waiters are
// not called here; that is left to tellRowWaiters.
void WaitingWrites::rowSaved(const QUuid &id)
{
    m_waitingItems.removeAll(id);
    m_waitingInserts.remove(id);
    m_toldNotSaved = false;
}

void WaitingWrites::tellRowWaiters(const QUuid &id, bool written)
{
    // The list is taken out of the map before any waiter runs, so each is called once and may
    // safely cause changes to the map.
    const QVector<std::function<void(bool)>> waiters = m_rowWaiters.take(id);
    for (const std::function<void(bool)> &waiter : waiters)
        waiter(written);
}

// False means that no new row is waiting and told will not be called, so the caller has to carry
// on by itself.
bool WaitingWrites::whenRowWritten(const QUuid &id, std::function<void(bool written)> told)
{
    if (!m_waitingInserts.contains(id))
        return false;
    m_rowWaiters[id].append(std::move(told));
    return true;
}

void WaitingWrites::scheduleSaveRetry()
{
    // One pending retry serves the whole queue; ten writes meeting the lock still arm one timer.
    if (m_saveRetry && m_saveRetry->isPending())
        return;
    m_saveRetry = m_library.clock().schedule(retryMs, this, [this] { saveWaitingWrites(); });
}

// Each waiting memory as it is now, in the order they first waited, then the waiting vectors; a write
// that still meets the lock ends the round, and the next one comes a moment later.
void WaitingWrites::saveWaitingWrites()
{
    // Each pass must either take the first id out or return, or the loop would not end. A busy
    // memory stays at the front and is the first one tried next time.
    while (!m_waitingItems.isEmpty()) {
        const QUuid id = m_waitingItems.first();
        const std::optional<VeskItem> found = m_library.find(id);
        if (!found) {
            m_waitingItems.removeFirst();
            m_waitingInserts.remove(id);
            continue;
        }
        const VeskItem item = *found;
        const DatabaseCall::Attempt attempt = m_links.saveItem(item);
        if (attempt.result == DatabaseCall::Attempt::Result::busy) {
            scheduleSaveRetry();
            return;
        }
        m_waitingItems.removeAll(id);
        // A new memory whose row never got written does not stay; an edit stands, as any failed save.
        if (!attempt.done() && m_waitingInserts.remove(id))
            m_links.dropUnsavedMemory(item, attempt.reason);
    }
    for (auto it = m_waitingVectors.begin(); it != m_waitingVectors.end();) {
        const DatabaseCall::Attempt attempt = writeVector(it.key(), it.value(), DatabaseCall::OnLock::answerBusy);
        if (attempt.result == DatabaseCall::Attempt::Result::busy) {
            scheduleSaveRetry();
            return;
        }
        // Anything but a busy answer ends the wait, so a vector that failed for another reason is
        // not tried again.
        it = m_waitingVectors.erase(it);
    }
}

// Shows one notice for a run of failures; the flag is reset by rowSaved.
void WaitingWrites::tellNotSaved(const QString &reason)
{
    if (m_toldNotSaved)
        return;
    m_toldNotSaved = true;
    m_library.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::unsaved, QStringLiteral("Not saved"), reason));
}

void WaitingWrites::forget(const QUuid &id)
{
    m_waitingItems.removeAll(id);
    m_waitingInserts.remove(id);
    m_waitingVectors.remove(id);
    tellRowWaiters(id, false);
}

void WaitingWrites::clear()
{
    m_waitingItems.clear();
    m_waitingInserts.clear();
    m_waitingVectors.clear();
    // keys() gives a copy, which the loop needs because tellRowWaiters takes entries out of the
    // map.
    for (const QUuid &id : m_rowWaiters.keys())
        tellRowWaiters(id, false);
}

void WaitingWrites::lastTry()
{
    SQLiteDatabase *database = m_library.database();
    if (!database || !hasWritesWaiting())
        return;
    // Set before the writes so that it governs all of them. They fail on a lock instead of
    // answering busy, and the queues are left as they are.
    database->setBusyTimeout(quitBusyTimeoutMs);
    for (const QUuid &id : std::as_const(m_waitingItems)) {
        const std::optional<VeskItem> found = m_library.find(id);
        if (found)
            m_library.write(
                QStringLiteral("Vesk SQLite save error: "), [&](SQLiteDatabase &db) { m_links.writeRow(db, *found); },
                DatabaseCall::OnLock::fail);
    }
    for (auto it = m_waitingVectors.cbegin(); it != m_waitingVectors.cend(); ++it)
        writeVector(it.key(), it.value(), DatabaseCall::OnLock::fail);
}

// The model is asked for when the write runs, not when the vector was queued.
DatabaseCall::Attempt WaitingWrites::writeVector(const QUuid &id, const QVector<double> &vector,
                                                 DatabaseCall::OnLock onLock)
{
    return m_library.write(
        QStringLiteral("Vesk embedding save error: "),
        [&](SQLiteDatabase &db) { db.updateEmbedding(m_links.vectorModel(), vector, id); }, onLock);
}
