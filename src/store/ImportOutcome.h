#pragma once
#include <QString>
#include <QUuid>
#include <optional>

// What became of one import: whether it succeeded and the memory it added or selected.
struct ImportOutcome
{
    bool result = false;
    std::optional<QUuid> memoryID;
    // The library could not take it (closed, or its row could not be written yet).
    bool libraryFailed = false;
    // The entry as it was when its bytes were read for the memory (DeliveredEntries::fingerprint);
    // none when not known, for a folder for instance.
    std::optional<QString> sourceFingerprint;
    // It failed on something that may pass by itself (a lock, a lease, a file that kept changing).
    bool passing = false;
};
