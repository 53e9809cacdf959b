// The store's side of the phone's edit requests: the memories they wait on, and deciding them.
#include "store/VeskStore.h"

#include "phone/NolvarisPhoneRecords.h"
#include "phone/PhoneEditIntake.h"
#include "phone/SealedFile.h"
#include "platform/Async.h"
#include "platform/DescribedError.h"
#include "platform/Keychain.h"
#include "platform/VeskLog.h"

#include <QFileInfo>

Keychain &VeskStore::keychain() const
{
    return m_services.keychain ? *m_services.keychain : Keychain::system();
}

phone::SealedBox VeskStore::openSealedBox(const QByteArray &bytes)
{
    return phone::openSealedBox(bytes);
}

QSet<QUuid> VeskStore::pendingPhoneEdits()
{
    const std::optional<phone::PairedKey> key = NolvarisSecurePairingTransport::pairedKey(keychain());
    if (!key)
        return {};
    QSet<QUuid> memoryIDs;
    for (const NolvarisPhoneMemoryEdit &edit : phone::unansweredRequests(NolvarisPhoneMemory::editsFolder(), *key))
        memoryIDs.insert(edit.memoryID);
    return memoryIDs;
}

int VeskStore::applyPendingPhoneEdits()
{
    const std::optional<phone::PairedKey> key = NolvarisSecurePairingTransport::pairedKey(keychain());
    if (!key)
        return 0;
    const QString folder = NolvarisPhoneMemory::editsFolder();
    phone::WaitingEdits waiting;
    waiting.key = key;
    waiting.folder = folder;
    waiting.requests = phone::unansweredRequests(folder, *key);
    return applyPhoneEdits(waiting);
}

QFuture<phone::WaitingEdits> VeskStore::readPhoneEdits()
{
    const std::optional<phone::PairedKey> key = NolvarisSecurePairingTransport::pairedKey(keychain());
    if (!key)
        return QtFuture::makeReadyFuture(phone::WaitingEdits{});
    QString folder;
    try {
        folder = NolvarisPhoneMemory::editsFolder();
    } catch (const std::exception &error) {
        phone::WaitingEdits failed;
        failed.key = key;
        failed.error = describe(error);
        return QtFuture::makeReadyFuture(failed);
    }
    // The phone writes these files: they are listed, read and opened away from the GUI thread.
    return Async::submit(Pool::Shared, [key = *key, folder] { return phone::readWaitingEdits(key, folder); });
}

int VeskStore::applyPhoneEdits(const phone::WaitingEdits &waiting)
{
    if (!waiting.key)
        return 0;
    const QString &folder = waiting.folder;
    int applied = 0;
    for (const NolvarisPhoneMemoryEdit &edit : waiting.requests) {
        const QString answerPath = folder + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(edit.id);
        // Read a moment ago: another pass may have answered it meanwhile.
        if (QFileInfo::exists(answerPath))
            continue;
        NolvarisPhoneMemoryEditReceipt receipt = NolvarisPhoneMemoryEditReceipt::applied(edit.id);
        // A request saved earlier in this run whose answer was lost keeps its answer.
        if (!m_phoneEditsAwaitingAnswer.contains(edit.id)) {
            const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                            [&](const VeskItem &item) { return item.id == edit.memoryID; });
            const std::optional<VeskItem> memory =
                found == m_items.cend() ? std::nullopt : std::optional<VeskItem>(*found);
            const phone::EditDecision decision =
                phone::decideEdit(edit, memory ? &*memory : nullptr, memory && m_richTextByID.contains(memory->id));
            if (decision == phone::EditDecision::apply) {
                if (!updateItemIfSaved(phone::memoryWithEdit(*memory, edit))) {
                    VeskLog(QStringLiteral("NOLVARIS: phone edit %1 waits: the library could not be saved")
                                .arg(uuidText(edit.id)));
                    continue;
                }
                ++applied;
            }
            receipt = phone::receiptFor(decision, edit.id);
        }
        try {
            const QByteArray sealed = NolvarisPhoneMemory::seal(receipt.encoded(), *waiting.key);
            if (m_services.writeExchangeFile)
                m_services.writeExchangeFile(answerPath, sealed);
            else
                phone::writeWholeFile(answerPath, sealed);
        } catch (...) {
            if (receipt.result == QLatin1String("applied"))
                m_phoneEditsAwaitingAnswer.insert(edit.id, edit.memoryID);
            throw;
        }
        m_phoneEditsAwaitingAnswer.remove(edit.id);
    }
    return applied;
}
