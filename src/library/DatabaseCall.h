#pragma once
#include <QString>
#include <exception>
#include <functional>

class SQLiteDatabase;

namespace DatabaseCall {

// Runs `call` on the library database and answers whether it reached it: false without a database
// (nothing is logged) and when the call threw, which logs "<failurePhrase><error>".
bool run(SQLiteDatabase *database, const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call);

// What became of a write that may meet another connection's lock.
struct Attempt
{
    enum class Result { done, busy, failed, noDatabase };
    Result result = Result::noDatabase;
    // Why a failed write failed, in words a person understands (the log has the engine's).
    QString reason;
    bool done() const { return result == Result::done; }
};

// As run, but a call that met another connection's lock is answered `busy` without a log line: the
// caller tries it again later. Any other failure logs as run does.
Attempt attempt(SQLiteDatabase *database, const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call);

} // namespace DatabaseCall
