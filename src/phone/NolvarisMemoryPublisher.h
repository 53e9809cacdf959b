#pragma once
#include "phone/NolvarisPhoneRecords.h"
#include "phone/NolvarisSecurePairingTransport.h"
#include "phone/ExchangeError.h"
#include "values/VeskItem.h"

#include <QFuture>
#include <QSet>
#include <QString>
#include <QVector>
#include <optional>

class PhoneLibrary;

// What one publish came to: the number of memories in the written index, or the error's text.
struct NolvarisPublishOutcome
{
    std::optional<int> count;
    QString error;
};

// Writes the library, as the paired phone is to see it, into the memories folder: the sealed
// index and one sealed attachment per memory whose stored file is small enough. Keeps no state.
class NolvarisMemoryPublisher
{
public:
    static constexpr qint64 largestAttachment = 20'000'000;
    static constexpr int searchableLimit = 15'000;

    // "Pair the iPhone with Pellivar before publishing memories."
    static phone::ExchangeError notPaired();
    // "Unlock your login keyring before publishing memories.": the key may be there, in a locked keyring.
    static phone::ExchangeError keyringLocked();

    // On the calling (GUI) thread: reads the key; the phone's pending edits are read on the pool, then
    // applied back on the GUI thread, where the folders are made and the memories copied; then the
    // files are read, sealed and written on the publisher's serial worker. Errors of any step end up
    // in the outcome; without a key nothing is touched, and a locked keyring is told apart from a missing
    // key.
    static QFuture<NolvarisPublishOutcome> publish(PhoneLibrary &library);

    // The worker's part over a copy of the memories: attachments, the index, then the clean-up.
    // Answers the number of records; throws the first error of sealing or writing.
    static int writeMemories(const QVector<VeskItem> &items, const phone::PairedKey &key, const QString &memoriesFolder);

    // The record of one memory, without its attachment name.
    static NolvarisPhoneMemory record(const VeskItem &item);

    // Removes the regular files "memory-<UUID>.enc" (either case) not named in `keeping`. Never throws.
    static void removeObsoleteAttachments(const QSet<QString> &keeping, const QString &memoriesFolder);
};
