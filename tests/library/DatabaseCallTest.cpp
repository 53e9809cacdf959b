/*
 * Checks how a database call turns exceptions into an answer and a log line. Both tests walk a
 * table of cases, each with a function to call on the database and the exact outcome and log
 * expected. run answers only whether the call went through, while attempt separates success, a
 * lock and failure and gives a reason that can be shown. Errors are mostly thrown by the case
 * itself, so no second connection or full disk is needed.
 */
#include "library/DatabaseTestSupport.h"

#include "library/DatabaseCall.h"
#include "library/DatabaseError.h"
#include "support/TestEnvironment.h"

#include <stdexcept>

namespace {

using namespace DatabaseTesting;

// Derives from the shared library fixture, which supplies the open database db used by the cases.
class DatabaseCallTest : public LibraryDatabaseTest
{
};

TEST_F(DatabaseCallTest, AnswersWhetherTheCallReachedTheDatabaseAndLogsFailures)
{
    // Put in front of the error's own message in the log, so the space after the colon belongs to
    // it.
    const QString phrase = QStringLiteral("Vesk test write error: ");
    const struct
    {
        const char *name;
        bool withDatabase;
        std::function<void(SQLiteDatabase &)> call;
        // False for a call that threw as well as for one that had no database to run on. Just the
        // failures leave a log line.
        bool reached;
        QStringList log;
    } cases[] = {
        {"no database", false, [](SQLiteDatabase &) { ADD_FAILURE() << "ran without a database"; }, false, {}},
        {"a write that succeeds", true, [](SQLiteDatabase &db) { db.execute(QStringLiteral("CREATE TABLE t (x);")); },
         true, {}},
        {"a database error", true, [](SQLiteDatabase &db) { db.execute(QStringLiteral("INSERT INTO missing VALUES (1);")); },
         false, {QStringLiteral("Vesk test write error: Could not execute NOLVARIS database command: no such table: missing")}},
        {"another error", true, [](SQLiteDatabase &) { throw std::runtime_error("disk gone"); }, false,
         {QStringLiteral("Vesk test write error: disk gone")}},
        {"a lock", true,
         [](SQLiteDatabase &) { throw DatabaseError::stepFailed(QStringLiteral("database is locked"), SQLITE_BUSY); },
         false, {QStringLiteral("Vesk test write error: Could not complete NOLVARIS database command: database is locked")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so lines logged by an earlier one do not count here.
        LogCapture log;
        // A null database must skip the call altogether, and that case's function fails the test
        // if it runs.
        EXPECT_EQ(DatabaseCall::run(c.withDatabase ? db.get() : nullptr, phrase, c.call), c.reached);
        EXPECT_EQ(log.lines(), c.log);
    }
}

// A write that meets another connection's lock answers busy, unlogged, to a caller that writes it again later,
// and to any other a failure logged as run logs it; other failures are the same either way.
TEST_F(DatabaseCallTest, AWriteAnswersALockAsTheCallerAsks)
{
    using Result = DatabaseCall::Attempt::Result;
    using DatabaseCall::OnLock;
    const QString phrase = QStringLiteral("Vesk test write error: ");
    const QString locked = QStringLiteral("Vesk test write error: Could not complete NOLVARIS database command: database is locked");
    // Throws the error a locked database would give, with SQLITE_BUSY as its code; that code, and
    // not the message, is what sets it apart from the full disk below.
    const auto lock = [](SQLiteDatabase &) {
        throw DatabaseError::stepFailed(QStringLiteral("database is locked"), SQLITE_BUSY);
    };
    // Differs from a lock by its code, SQLITE_FULL, and must be a failure whichever OnLock is
    // chosen.
    const auto full = [](SQLiteDatabase &) { throw DatabaseError::stepFailed(QStringLiteral("database or disk is full"), SQLITE_FULL); };
    const struct
    {
        const char *name;
        std::function<void(SQLiteDatabase &)> call;
        OnLock onLock;
        Result result;
        // Plain wording without the database's own message, which goes to the log instead. It
        // stays empty when the answer is busy, since nothing has failed for good.
        QString reason;
        QStringList log;
    } cases[] = {
        {"a lock, written again later", lock, OnLock::answerBusy, Result::busy, {}, {}},
        {"a lock, not written again", lock, OnLock::fail, Result::failed, QStringLiteral("The library could not be written."),
         {locked}},
        {"a full disk, written again later", full, OnLock::answerBusy, Result::failed, QStringLiteral("The disk is full."),
         {QStringLiteral("Vesk test write error: Could not complete NOLVARIS database command: database or disk is full")}},
        {"a full disk, not written again", full, OnLock::fail, Result::failed, QStringLiteral("The disk is full."),
         {QStringLiteral("Vesk test write error: Could not complete NOLVARIS database command: database or disk is full")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Both lock cases run the same function, so the different outcomes can come only from
        // onLock.
        const DatabaseCall::Attempt attempt = DatabaseCall::attempt(db.get(), phrase, c.call, c.onLock);
        EXPECT_EQ(attempt.result, c.result);
        EXPECT_EQ(attempt.reason, c.reason);
        // For busy the expected list is empty: a write that will be tried again leaves no line.
        EXPECT_EQ(log.lines(), c.log);
    }
}

} // namespace
