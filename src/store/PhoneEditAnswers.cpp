/*
 * Applies the memory edits a paired phone has asked for and answers each with a sealed receipt in
 * the same folder. The requests are gathered either directly or through a future, and both ways
 * end in applyPhoneEdits. A receipt's file marks its request as answered, so an edit is saved
 * first and answered second. When the save succeeds but the receipt fails, the request is
 * remembered in memory, and the next pass writes only the receipt instead of editing again.
 */
#include "store/PhoneEditAnswers.h"

#include "library/Library.h"
#include "phone/NolvarisPhoneRecords.h"
#include "phone/PhoneEditIntake.h"
#include "phone/SealedFile.h"
#include "platform/Async.h"
#include "platform/DescribedError.h"
#include "platform/Keychain.h"
#include "platform/VeskLog.h"
#include "values/VeskItem.h"

#include <QFileInfo>

PhoneEditAnswers::PhoneEditAnswers(Library &library, WriteFile writeExchangeFile)
    : m_library(library), m_writeExchangeFile(std::move(writeExchangeFile))
{
}

QSet<QUuid> PhoneEditAnswers::pendingPhoneEdits()
{
    const std::optional<phone::PairedKey> key = NolvarisSecurePairingTransport::pairedKey(m_library.keychain());
    if (!key)
        return {};
    QSet<QUuid> memoryIDs;
    for (const NolvarisPhoneMemoryEdit &edit : phone::unansweredRequests(NolvarisPhoneMemory::editsFolder(), *key))
        memoryIDs.insert(edit.memoryID);
    return memoryIDs;
}

int PhoneEditAnswers::applyPendingPhoneEdits()
{
    const std::optional<phone::PairedKey> key = NolvarisSecurePairingTransport::pairedKey(m_library.keychain());
    if (!key)
        return 0;
    const QString folder = NolvarisPhoneMemory::editsFolder();
    phone::WaitingEdits waiting;
    waiting.key = key;
    waiting.folder = folder;
    waiting.requests = phone::unansweredRequests(folder, *key);
    return applyPhoneEdits(waiting);
}

QFuture<phone::WaitingEdits> PhoneEditAnswers::readPhoneEdits()
{
    const std::optional<phone::PairedKey> key = NolvarisSecurePairingTransport::pairedKey(m_library.keychain());
    // An empty result has no key, so applyPhoneEdits answers 0 for it.
    if (!key)
        return QtFuture::makeReadyFuture(phone::WaitingEdits{});
    QString folder;
    try {
        folder = NolvarisPhoneMemory::editsFolder();
    } catch (const std::exception &error) {
        // The key is set even here, which tells a folder error apart from having no paired phone.
        // There are no requests in it, so applying it changes nothing.
        phone::WaitingEdits failed;
        failed.key = key;
        failed.error = describe(error);
        return QtFuture::makeReadyFuture(failed);
    }
    // The phone writes these files: they are listed, read and opened away from the GUI thread.
    return Async::submit(Pool::Shared, [key = *key, folder] { return phone::readWaitingEdits(key, folder); });
}

int PhoneEditAnswers::applyPhoneEdits(const phone::WaitingEdits &waiting)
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
            // Looked up now, not when the request was read; a memory deleted since reaches
            // decideEdit as null.
            const std::optional<VeskItem> memory = m_library.find(edit.memoryID);
            const phone::EditDecision decision =
                phone::decideEdit(edit, memory ? &*memory : nullptr, memory && m_library.hasRichText(memory->id));
            if (decision == phone::EditDecision::apply) {
                if (!m_library.updateItemIfSaved(phone::memoryWithEdit(*memory, edit))) {
                    VeskLog(QStringLiteral("NOLVARIS: phone edit %1 waits: the library could not be saved")
                                .arg(uuidText(edit.id)));
                    // No receipt is written, so the request stays unanswered and a later pass can
                    // try it again.
                    continue;
                }
                // Counts only edits saved in this call: one applied, one refused and one answer
                // sent again give 1, though three receipts are written.
                ++applied;
            }
            receipt = phone::receiptFor(decision, edit.id);
        }
        try {
            const QByteArray sealed = NolvarisPhoneMemory::seal(receipt.encoded(), *waiting.key);
            if (m_writeExchangeFile)
                m_writeExchangeFile(answerPath, sealed);
            else
                phone::writeWholeFile(answerPath, sealed);
        } catch (...) {
            // Other results changed nothing in the library, so they can be decided afresh next
            // time.
            if (receipt.result == QLatin1String("applied"))
                m_phoneEditsAwaitingAnswer.insert(edit.id, edit.memoryID);
            // Ends the pass; the requests after this one wait for the next.
            throw;
        }
        m_phoneEditsAwaitingAnswer.remove(edit.id);
    }
    return applied;
}

void PhoneEditAnswers::forget(const QSet<QUuid> &ids)
{
    // The key is the request and the value its memory, so every waiting answer of a deleted memory
    // goes.
    m_phoneEditsAwaitingAnswer.removeIf(
        [&](QHash<QUuid, QUuid>::iterator edit) { return ids.contains(edit.value()); });
}
