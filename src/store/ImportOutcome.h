#pragma once
#include <QUuid>
#include <optional>

// What became of one import: whether it succeeded and the memory it added or selected.
struct ImportOutcome
{
    bool result = false;
    std::optional<QUuid> memoryID;
    // The library could not take it (closed, or its row could not be written yet).
    bool libraryFailed = false;
};
