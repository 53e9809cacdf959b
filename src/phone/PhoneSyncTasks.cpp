/*
 * Drives the exchange with two one-shot timers on the store's clock. Library changes keep pushing
 * the publish timer back, while the receiver timer arms itself again after each round. Edits that
 * were applied lead back to the publish timer, so the phone gets the new state. A store that is
 * gone stops both.
 */
#include "phone/PhoneSyncTasks.h"

#include "platform/Clock.h"
#include "platform/VeskLog.h"
#include "store/VeskStore.h"

PhoneSyncTasks::PhoneSyncTasks(VeskStore &store, QObject *parent) : QObject(parent), m_store(&store)
{
    connect(&store, &VeskStore::itemsChanged, this, &PhoneSyncTasks::schedulePublish);
}

PhoneSyncTasks::~PhoneSyncTasks()
{
    // The waiting calls capture `this`, so both are cancelled before the members go.
    cancelPendingPublish();
    if (m_receiver)
        m_receiver->cancel();
}

void PhoneSyncTasks::start()
{
    schedulePublish();
    if (m_receiver)
        m_receiver->cancel();
    if (m_store)
        m_receiver = m_store->clock().schedule(receiverIntervalMs, this, [this] { receiveEdits(); });
}

void PhoneSyncTasks::schedulePublish()
{
    // Changes at 0 s and 2 s give a single publish at 5 s.
    cancelPendingPublish();
    if (m_store)
        m_publish = m_store->clock().schedule(publishDelayMs, this, [this] { publishNow(); });
}

void PhoneSyncTasks::cancelPendingPublish()
{
    if (m_publish)
        m_publish->cancel();
    m_publish.reset();
}

void PhoneSyncTasks::publishNow()
{
    // This call has fired, so its handle is dropped.
    m_publish.reset();
    // Without a key nothing is re-armed here; the next schedulePublish() leads to another try.
    if (!m_store || !NolvarisSecurePairingTransport::pairedKey(m_store->keychain()))
        return;
    QPointer<PhoneSyncTasks> self(this);
    NolvarisMemoryPublisher::publish(*m_store).then(this, [self](const NolvarisPublishOutcome &outcome) {
        if (outcome.count)
            VeskLog(QStringLiteral("NOLVARIS: automatically published %1 memories to iCloud").arg(*outcome.count));
        else
            VeskLog(QStringLiteral("NOLVARIS: automatic iPhone memory sync deferred: %1").arg(outcome.error));
        if (self)
            Q_EMIT self->published(outcome);
    });
}

void PhoneSyncTasks::receiveEdits()
{
    if (!m_store)
        return;
    try {
        if (!m_store->pendingPhoneEdits().isEmpty() && m_store->applyPendingPhoneEdits() > 0)
            schedulePublish();
    } catch (const std::exception &error) {
        VeskLog(QStringLiteral("NOLVARIS: mobile edit receiver will retry: %1")
                    .arg(NolvarisMemoryPublisher::errorText(error)));
    }
    // Reached after a caught error too, so a failed round is repeated 12 s later.
    m_receiver = m_store->clock().schedule(receiverIntervalMs, this, [this] { receiveEdits(); });
}
