#pragma once
#include "phone/NolvarisPhoneRecords.h"
#include "phone/NolvarisSecurePairingTransport.h"
#include "platform/OutsideFiles.h"
#include "values/VeskItem.h"

#include <QSet>
#include <QString>
#include <QVector>

// The Mac side of the phone's edit requests: which requests wait for an answer, and how each is decided.
namespace phone {

// The most a sealed request may hold: its texts (title, details, body) twice over, with their base
// values, escaped and sealed, for the longest memory text anyone edits on a phone.
constexpr FileLimit requestLimit{qint64(64) << 20, QLatin1String("phone edit request")};

// The requests of the edits folder that open with the key, decode, match their file name and have no
// answer yet, oldest first (createdAt, then id). Only regular files of at most `requestLimit` are
// read; one that cannot be read, opened or decoded is passed over and the others are still taken.
// Names that cannot be a request or whose answer exists are passed over before anything is
// decrypted. Throws FileSystemError when the folder cannot be listed. Any thread.
QVector<NolvarisPhoneMemoryEdit> unansweredRequests(const QString &editsFolder, const PairedKey &key);

// What one read of the edits folder found, with the key and the folder it was read with.
struct WaitingEdits
{
    std::optional<PairedKey> key; // none: no phone is paired and nothing was read
    QString folder;
    QVector<NolvarisPhoneMemoryEdit> requests;
    std::optional<QString> error; // the folders could not be made or listed

    // The memories the requests are for.
    QSet<QUuid> memoryIDs() const;
};

// unansweredRequests() with its errors kept as text. Any thread.
WaitingEdits readWaitingEdits(const PairedKey &key, const QString &editsFolder);

enum class EditDecision { missing, changedOnMac, formattedText, apply };

// The first rule that holds: missing or protected, changed on the Mac since the phone's base values,
// a body change on formatted text, else apply. `memory` is null when the library has none.
EditDecision decideEdit(const NolvarisPhoneMemoryEdit &edit, const VeskItem *memory, bool hasFormattedText);

// The memory with the request's fields set (a text memory's searchable text follows its body).
VeskItem memoryWithEdit(VeskItem memory, const NolvarisPhoneMemoryEdit &edit);

NolvarisPhoneMemoryEditReceipt receiptFor(EditDecision decision, const QUuid &requestID);

} // namespace phone
