#include "library/DatabaseTestSupport.h"

#include "store/WaitingWrites.h"
#include "support/FakeLibrary.h"
#include "support/TestEnvironment.h"

#include <deque>
#include <gtest/gtest.h>

namespace {

using Result = DatabaseCall::Attempt::Result;

// Waiting writes on a fake library whose row saves answer what the test queues, busy once the queue is empty.
class WaitingWritesTest : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }

    VeskItem addMemory(const QString &title)
    {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = title;
        item.createdAt = library.manualClock().now();
        library.add(item);
        return item;
    }
    void retry() { library.manualClock().advance(WaitingWrites::retryMs); }
    static DatabaseCall::Attempt answer(Result result, const QString &reason = {}) { return {result, reason}; }

    FakeLibrary library;
    // The titles of the rows saved, as they were when each save was tried.
    QStringList saved;
    QStringList written;
    std::deque<DatabaseCall::Attempt> saveAnswers;
    QStringList dropped;
    WaitingWrites writes{library, WaitingWrites::Links{
                                      [this](const VeskItem &item) {
                                          saved << item.title;
                                          if (saveAnswers.empty())
                                              return answer(Result::busy);
                                          const DatabaseCall::Attempt next = saveAnswers.front();
                                          saveAnswers.pop_front();
                                          if (next.done())
                                              writes.rowSaved(item.id);
                                          return next;
                                      },
                                      [this](SQLiteDatabase &, const VeskItem &item) { written << item.title; },
                                      // As the store does: the memory's state goes, its waiters told.
                                      [this](const VeskItem &item, const QString &reason) {
                                          dropped << item.title + QStringLiteral(": ") + reason;
                                          writes.forget(item.id);
                                      },
                                      [] { return QStringLiteral("model-1"); }}};
};

} // namespace

// A round writes each waiting memory as the library holds it then, in the order they first waited, then the
// waiting vectors; a lock met anywhere ends the round, and the next comes a moment later.
TEST_F(WaitingWritesTest, EachRoundWritesTheMemoriesAsTheyAreThenAndStopsAtALock)
{
    VeskItem first = addMemory(QStringLiteral("first"));
    const VeskItem second = addMemory(QStringLiteral("second"));
    writes.waitForLock(first.id, false);
    writes.waitForLock(second.id, false);
    writes.waitForLock(first.id, false);
    writes.waitForLock(second.id, QVector<double>{0.5, 0.25});
    first.title = QStringLiteral("first, renamed");
    library.replace(first);
    EXPECT_TRUE(saved.isEmpty()) << "nothing is tried before the moment has passed";

    // The first row meets the lock again: nothing else is tried.
    retry();
    EXPECT_EQ(saved, QStringList{QStringLiteral("first, renamed")});
    EXPECT_TRUE(writes.hasWritesWaiting());

    // Both rows go; the vector meets the lock and waits for the next round alone.
    saved.clear();
    saveAnswers = {answer(Result::done), answer(Result::done)};
    library.writeOutcome = answer(Result::busy);
    retry();
    EXPECT_EQ(saved, (QStringList{QStringLiteral("first, renamed"), QStringLiteral("second")}));
    EXPECT_TRUE(writes.hasWritesWaiting());

    saved.clear();
    library.calls.clear();
    library.writeOutcome = answer(Result::done);
    retry();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(library.calls, QStringList{QStringLiteral("write:Vesk embedding save error: ")});
    EXPECT_FALSE(writes.hasWritesWaiting());
    retry();
    EXPECT_EQ(library.calls.size(), 1) << "no round without a write waiting";
}

// When a waiting row then fails for good, a new memory leaves (whoever waits on its row is told it went) and an
// edit stands; a memory deleted meanwhile is passed over, and one forgotten tells its waiters at once.
TEST_F(WaitingWritesTest, ARowThatThenFailsDropsANewMemoryButNotAnEdit)
{
    const VeskItem added = addMemory(QStringLiteral("added"));
    const VeskItem edited = addMemory(QStringLiteral("edited"));
    const QUuid deleted = QUuid::createUuid();
    const VeskItem forgotten = addMemory(QStringLiteral("forgotten"));
    writes.waitForLock(added.id, true);
    writes.waitForLock(deleted, true);
    writes.waitForLock(edited.id, false);
    writes.waitForLock(forgotten.id, true);
    EXPECT_TRUE(writes.waitsAsNew(added.id));
    EXPECT_FALSE(writes.waitsAsNew(edited.id));
    QVector<bool> addedTold;
    QVector<bool> forgottenTold;
    EXPECT_TRUE(writes.whenRowWritten(added.id, [&](bool written) { addedTold << written; }));
    EXPECT_TRUE(writes.whenRowWritten(forgotten.id, [&](bool written) { forgottenTold << written; }));
    EXPECT_FALSE(writes.whenRowWritten(edited.id, [](bool) { ADD_FAILURE() << "an edit keeps no waiter"; }));

    writes.forget(forgotten.id);
    EXPECT_EQ(forgottenTold, QVector<bool>{false});
    EXPECT_FALSE(writes.waitsAsNew(forgotten.id));

    const QString full = QStringLiteral("The disk is full.");
    saveAnswers = {answer(Result::failed, full), answer(Result::failed, full)};
    retry();
    EXPECT_EQ(saved, (QStringList{QStringLiteral("added"), QStringLiteral("edited")}));
    EXPECT_EQ(dropped, QStringList{QStringLiteral("added: The disk is full.")});
    EXPECT_EQ(addedTold, QVector<bool>{false});
    EXPECT_FALSE(writes.hasWritesWaiting());
}

// "Not saved" is told once, however many saves fail, and again only after a save worked or the library opened.
TEST_F(WaitingWritesTest, NotSavedIsToldOnceUntilASaveWorks)
{
    const VeskItem item = addMemory(QStringLiteral("note"));
    const auto notices = [&] { return library.calls.count(QStringLiteral("notice:Not saved")); };
    writes.tellNotSaved(QStringLiteral("The disk is full."));
    writes.tellNotSaved(QStringLiteral("The library could not be written."));
    EXPECT_EQ(notices(), 1);
    ASSERT_TRUE(library.intakeNotice);
    EXPECT_EQ(library.intakeNotice->kind, VeskIntakeNoticeKind::unsaved);
    EXPECT_EQ(library.intakeNotice->detail, QStringLiteral("The disk is full."));

    writes.rowSaved(item.id);
    writes.tellNotSaved(QStringLiteral("The disk is full."));
    EXPECT_EQ(notices(), 2);
    writes.libraryOpened();
    writes.tellNotSaved(QStringLiteral("The disk is full."));
    EXPECT_EQ(notices(), 3);
}

// At quit each memory still waiting is written as it is then, with the lock waited for; none without a database.
TEST_F(WaitingWritesTest, TheLastTryAtQuitWritesWhatStillWaits)
{
    VeskItem item = addMemory(QStringLiteral("note"));
    writes.waitForLock(item.id, true);
    writes.lastTry();
    EXPECT_TRUE(written.isEmpty()) << "nothing to write to";

    SQLiteDatabase database(TestEnvironment::dataHome() + QStringLiteral("/Vesk"), library.manualClock(), 0);
    library.openDatabase = &database;
    item.title = QStringLiteral("note, renamed");
    library.replace(item);
    writes.lastTry();
    EXPECT_EQ(written, QStringList{QStringLiteral("note, renamed")});
    EXPECT_EQ(DatabaseTesting::queryRows(database.handle(), QStringLiteral("PRAGMA busy_timeout;")),
              QStringList{QString::number(WaitingWrites::quitBusyTimeoutMs)});
}
