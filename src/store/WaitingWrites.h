#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <functional>
#include <memory>

class Library;
class ScheduledCall;
class SQLiteDatabase;
struct VeskItem;
namespace DatabaseCall {
struct Attempt;
enum class OnLock;
}

// The writes that met another connection's lock: memories' rows and sentence vectors, written again a
// moment later with what the library holds then, and once more at quit. Keeps, for a new memory whose row
// waits, who wants to know whether it got written, and tells the person once that something could not be
// saved until a save works again. Lives on the GUI thread.
class WaitingWrites : public QObject
{
    Q_OBJECT
public:
    // What the store does for the waiting writes that the library's narrow side does not.
    struct Links
    {
        // Writes a memory's row as every save does, answering what became of it.
        std::function<DatabaseCall::Attempt(const VeskItem &item)> saveItem;
        // The statements of a memory's row alone, for the last try at quit.
        std::function<void(SQLiteDatabase &db, const VeskItem &item)> writeRow;
        // A new memory whose row could not be written leaves the screen, its files and its state.
        std::function<void(const VeskItem &item, const QString &reason)> dropUnsavedMemory;
        // The identifier of the model the vectors are made with.
        std::function<QString()> vectorModel;
    };

    static constexpr qint64 retryMs = 1000;
    // How long the last try at quit waits for a lock, for each write still waiting.
    static constexpr int quitBusyTimeoutMs = 5000;

    WaitingWrites(Library &library, Links links, QObject *parent = nullptr);
    ~WaitingWrites() override;

    bool hasWritesWaiting() const { return !m_waitingItems.isEmpty() || !m_waitingVectors.isEmpty(); }
    // Whether the memory is new and its row still waits: it is written with its rich text then.
    bool waitsAsNew(const QUuid &id) const { return m_waitingInserts.contains(id); }

    // Writes again, a moment later, what met another connection's lock.
    void waitForLock(const QUuid &id, bool inserted);
    void waitForLock(const QUuid &id, const QVector<double> &vector);
    // A vector about to be written is no longer waiting.
    void forgetVector(const QUuid &id) { m_waitingVectors.remove(id); }
    // A memory's row reached the database: it waits no more, and a later failure is told again.
    void rowSaved(const QUuid &id);
    void tellRowWaiters(const QUuid &id, bool written);
    // Told, for a new memory whose row waits, whether the row got written (false: the memory went).
    bool whenRowWritten(const QUuid &id, std::function<void(bool written)> told);
    // Tells the person once that memories could not be saved; told again only after a save worked.
    void tellNotSaved(const QString &reason);
    // The library opened after all: a failure is told again.
    void libraryOpened() { m_toldNotSaved = false; }
    // A deleted memory's writes wait no more, and whoever waited for its row is told it went.
    void forget(const QUuid &id);
    void clear();
    // Rows and vectors still waiting get one last try at quit, waiting for the lock a few seconds each.
    void lastTry();

private:
    void scheduleSaveRetry();
    void saveWaitingWrites();
    DatabaseCall::Attempt writeVector(const QUuid &id, const QVector<double> &vector, DatabaseCall::OnLock onLock);

    Library &m_library;
    Links m_links;
    QVector<QUuid> m_waitingItems;
    QSet<QUuid> m_waitingInserts;
    QHash<QUuid, QVector<std::function<void(bool written)>>> m_rowWaiters;
    QHash<QUuid, QVector<double>> m_waitingVectors;
    std::shared_ptr<ScheduledCall> m_saveRetry;
    bool m_toldNotSaved = false;
};
