#pragma once
#include <QSet>
#include <QUuid>

// State that one subsystem keeps per memory. The store owns its parts and reaches every one of them
// when memories are deleted or the library is cleared, so a new part needs no edits there.
class StorePart
{
public:
    virtual ~StorePart() = default;

    // The memories with these ids are gone (some ids may name no memory): drop what belongs to
    // them and save what the part keeps outside the database.
    virtual void forget(const QSet<QUuid> &ids) = 0;
    // The library was emptied: drop everything and save the empty state.
    virtual void clear() = 0;
};
