#pragma once
#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>

class Library;
namespace phone {
struct WaitingEdits;
}

// The phone's edit requests on this side: which memories they wait on, each decided, applied and
// answered. Each reads the paired key itself: without one they answer nothing and touch no folder.
class PhoneEditAnswers
{
public:
    // Writes one sealed file of the phone exchange whole (phone::writeWholeFile when empty); throws.
    using WriteFile = std::function<void(const QString &path, const QByteArray &bytes)>;

    PhoneEditAnswers(Library &library, WriteFile writeExchangeFile);

    // They throw the errors of the edits folder and of its listing; applying also throws when an
    // answer cannot be sealed or written.
    QSet<QUuid> pendingPhoneEdits();
    int applyPendingPhoneEdits();
    // The same in two halves, for the GUI thread: the key is read and the folders made here, the
    // requests listed, read and opened on the pool; the errors of the folders come back as text.
    QFuture<phone::WaitingEdits> readPhoneEdits();
    int applyPhoneEdits(const phone::WaitingEdits &waiting);

    // Answers no longer wait for deleted memories.
    void forget(const QSet<QUuid> &ids);
    void clear() { m_phoneEditsAwaitingAnswer.clear(); }

private:
    friend struct VeskStoreTestAccess; // tests set answers that wait without a phone to answer them

    Library &m_library;
    WriteFile m_writeExchangeFile;
    // Phone requests applied in this run whose answer could not be written, with the memory each
    // changed: answered "applied" next, unless that memory has been deleted meanwhile.
    QHash<QUuid, QUuid> m_phoneEditsAwaitingAnswer;
};
