#pragma once
#include "library/DatabaseCall.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <functional>
#include <optional>

class Clock;
class Keychain;
class SQLiteDatabase;
struct VeskIntakeNotice;
struct VeskItem;

// What the store's coordinators may reach of the library: its memories, how a memory is added and
// changed, the selection and notices, the one way to write to the database, and the services they use.
// VeskStore implements it; tests give coordinators a fake.
class Library
{
public:
    virtual ~Library() = default;

    virtual const QVector<VeskItem> &items() const = 0;
    // The ids of `items`, in its order.
    virtual const QVector<QUuid> &itemIDs() const = 0;
    // The memory with this id; none when there is none.
    virtual std::optional<VeskItem> find(const QUuid &id) const = 0;
    virtual bool hasRichText(const QUuid &id) const = 0;

    // What became of a new memory: its row is in the database; it shows and its row waits for
    // another connection's lock; or it was not added (the library is closed, or the write failed),
    // the person has been told and its managed copy goes.
    enum class Insertion { stored, waiting, refused };
    virtual Insertion insertNewItem(const VeskItem &item) = 0;
    virtual void updateItem(const VeskItem &item) = 0;
    // updateItem that answers whether the change reached the database; when the save fails the
    // previous memory is put back and nothing else follows.
    virtual bool updateItemIfSaved(const VeskItem &item) = 0;

    // Sets both selection fields as given: no usage is counted and no brought-back mark changes.
    virtual void setSelection(const std::optional<QUuid> &selectedID, const QSet<QUuid> &selectedIDs) = 0;
    virtual void recordSelection(const QUuid &id) = 0;
    virtual void setIntakeNotice(const std::optional<VeskIntakeNotice> &notice) = 0;

    // The one write to the library database (DatabaseCall::attempt): done, busy (another connection's lock,
    // nothing logged; with OnLock::fail a failure instead, for a caller that does not write it again later),
    // failed (logs "<failurePhrase><error>") or noDatabase.
    virtual DatabaseCall::Attempt write(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call,
                                        DatabaseCall::OnLock onLock = DatabaseCall::OnLock::answerBusy) = 0;
    // A read of the library database, answered as a write is: done, busy on another connection's lock (to
    // be asked again; nothing logged), failed (logged) or noDatabase.
    virtual DatabaseCall::Attempt read(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call)
    {
        return DatabaseCall::attempt(database(), failurePhrase, call, DatabaseCall::OnLock::answerBusy);
    }
    // Null while the library is closed.
    virtual SQLiteDatabase *database() const = 0;
    // For a new memory whose row waits for another connection's lock: keeps `told` for when the row is
    // written (true) or the memory goes (false), and answers true; answers false, keeping nothing, otherwise.
    virtual bool whenRowWritten(const QUuid &id, std::function<void(bool written)> told) = 0;

    virtual Clock &clock() const = 0;
    virtual Keychain &keychain() const = 0;
    // The folder of the managed copies.
    virtual QString itemsDirectory() const = 0;
    // Names a step to whoever follows the store's order of work.
    virtual void trace(const QString &step) const = 0;
};
