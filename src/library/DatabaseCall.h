#pragma once
#include <QString>
#include <exception>
#include <functional>

class SQLiteDatabase;

namespace DatabaseCall {

// What became of a write.
struct Attempt
{
    enum class Result { done, busy, failed, noDatabase };
    Result result = Result::noDatabase;
    // Why a failed write failed, in words a person understands (the log has the engine's).
    QString reason;
    bool done() const { return result == Result::done; }
    // It reached the database and did not land there (without a database nothing failed).
    bool failed() const { return result == Result::failed; }
};

// What a write that meets another connection's lock answers: `busy`, without a log line, to a caller that
// writes it again later; or `failed`, logged as any other failure, to one that does not.
enum class OnLock { answerBusy, fail };

// Runs `call` on the library database: done; noDatabase without one (nothing is logged); failed when the
// call threw, which logs "<failurePhrase><error>"; busy on another connection's lock, as `onLock` says.
// Every write goes through here (the store's Library::write).
Attempt attempt(SQLiteDatabase *database, const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call,
                OnLock onLock = OnLock::answerBusy);

// For reads: runs `call` and answers whether it reached the database, a lock being a failure like any other.
bool run(SQLiteDatabase *database, const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call);

} // namespace DatabaseCall
