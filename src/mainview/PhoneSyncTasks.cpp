#include "mainview/PhoneSyncTasks.h"

#include "platform/Clock.h"
#include "platform/DescribedError.h"
#include "phone/PhoneEditIntake.h"
#include "platform/VeskLog.h"
#include "store/VeskStore.h"
#include "store/PhoneEditAnswers.h"

// One run of the receiver loop; a new start or the window going away cancels it.
struct PhoneSyncTasks::ReceiverRun
{
    bool cancelled = false;
    // From the first read of a pass to its fresh marks: a cancellation here clears the marks.
    bool insidePass = false;
    std::shared_ptr<ScheduledCall> wait;
};

namespace {

// The store as the phone exchange sees it.
PhoneLibrary &phoneLibrary(VeskStore &store)
{
    return store;
}

} // namespace

PhoneSyncTasks::PhoneSyncTasks(VeskStore &store, QObject *parent) : QObject(parent), m_store(&store)
{
    connect(&store, &VeskStore::itemsChanged, this, [this] {
        if (m_windowShown)
            scheduleMemoryAutoPublish();
    });
}

PhoneSyncTasks::~PhoneSyncTasks()
{
    cancelPendingPublish();
    if (m_receiver) {
        m_receiver->cancelled = true;
        if (m_receiver->wait)
            m_receiver->wait->cancel();
    }
}

void PhoneSyncTasks::start()
{
    m_windowShown = true;
    scheduleMemoryAutoPublish();
    startMobileEditReceiver();
}

void PhoneSyncTasks::startMobileEditReceiver()
{
    stopMobileEditReceiver();
    if (!m_store)
        return;
    auto run = std::make_shared<ReceiverRun>();
    m_receiver = run;
    run->wait = m_store->clock().schedule(0, this, [this, run] { receiverPass(run); });
}

void PhoneSyncTasks::stop()
{
    m_windowShown = false;
    stopMobileEditReceiver();
}

void PhoneSyncTasks::stopMobileEditReceiver()
{
    const std::shared_ptr<ReceiverRun> run = std::exchange(m_receiver, nullptr);
    if (!run)
        return;
    run->cancelled = true;
    if (run->wait)
        run->wait->cancel();
    // Cancelled inside a pass (reading or waiting to apply): the marks go; in the long wait they stay.
    if (run->insidePass)
        setPendingMobileMemoryIDs({});
}

void PhoneSyncTasks::readEditsThen(const std::shared_ptr<ReceiverRun> &run,
                                   std::function<void(const phone::WaitingEdits &)> next)
{
    run->insidePass = true;
    // The requests are read and opened on the pool; the store decides them here.
    m_store->phoneEdits().readPhoneEdits().then(this, [this, run, next = std::move(next)](const phone::WaitingEdits &waiting) {
        if (run->cancelled || !m_store)
            return;
        if (waiting.error) {
            VeskLog(QStringLiteral("NOLVARIS: mobile edit receiver will retry: %1").arg(*waiting.error));
            run->insidePass = false;
            waitForNextPass(run);
            return;
        }
        next(waiting);
    });
}

void PhoneSyncTasks::receiverPass(const std::shared_ptr<ReceiverRun> &run)
{
    if (run->cancelled || !m_store)
        return;
    readEditsThen(run, [this, run](const phone::WaitingEdits &waiting) {
        const QSet<QUuid> pending = waiting.memoryIDs();
        setPendingMobileMemoryIDs(pending);
        if (!pending.isEmpty()) {
            run->wait = m_store->clock().schedule(applyDelayMs, this, [this, run] { receiverApply(run); });
            return;
        }
        receiverApply(run);
    });
}

void PhoneSyncTasks::receiverApply(const std::shared_ptr<ReceiverRun> &run)
{
    if (!m_store)
        return;
    if (run->cancelled) {
        setPendingMobileMemoryIDs({});
        return;
    }
    readEditsThen(run, [this, run](const phone::WaitingEdits &waiting) {
        int applied = 0;
        try {
            applied = m_store->phoneEdits().applyPhoneEdits(waiting);
        } catch (const std::exception &error) {
            VeskLog(QStringLiteral("NOLVARIS: mobile edit receiver will retry: %1")
                        .arg(describe(error)));
            run->insidePass = false;
            waitForNextPass(run);
            return;
        }
        // The memories whose edits got their answers drop out of the fresh marks.
        readEditsThen(run, [this, run, applied](const phone::WaitingEdits &fresh) {
            setPendingMobileMemoryIDs(fresh.memoryIDs());
            run->insidePass = false;
            if (applied > 0)
                scheduleMemoryAutoPublish();
            waitForNextPass(run);
        });
    });
}

void PhoneSyncTasks::waitForNextPass(const std::shared_ptr<ReceiverRun> &run)
{
    if (run->cancelled || !m_store)
        return;
    run->wait = m_store->clock().schedule(receiverIntervalMs, this, [this, run] { receiverPass(run); });
}

void PhoneSyncTasks::setPendingMobileMemoryIDs(const QSet<QUuid> &ids)
{
    m_pendingMobileMemoryIDs = ids;
    Q_EMIT pendingMobileMemoryIDsChanged(m_pendingMobileMemoryIDs);
}

void PhoneSyncTasks::scheduleMemoryAutoPublish()
{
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

bool PhoneSyncTasks::isPublishPending() const
{
    return m_publish && m_publish->isPending();
}

void PhoneSyncTasks::publishNow()
{
    m_publish.reset();
    // Unpaired, it stays silent; a locked keyring is worth the deferred line.
    if (!m_store
        || (!NolvarisSecurePairingTransport::pairedKey(phoneLibrary(*m_store).keychain())
            && !NolvarisSecurePairingTransport::pairedKeyIsLocked(phoneLibrary(*m_store).keychain())))
        return;
    // Once begun the publish runs to its end; a later trigger only schedules the next one.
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
