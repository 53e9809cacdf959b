/*
 * Runs database calls so that a thrown std::exception ends as a log line and a false result
 * instead of reaching the caller.
 */
#include "store/DatabaseCall.h"

#include "platform/VeskLog.h"
#include "store/DatabaseError.h"

#include <exception>

QString DatabaseCall::describeError(const std::exception &error)
{
    // Asked first, because a DatabaseError is logged by its own description, not by what().
    if (const auto *databaseError = dynamic_cast<const DatabaseError *>(&error))
        return databaseError->description();
    return QString::fromUtf8(error.what());
}

bool DatabaseCall::run(SQLiteDatabase *database, const QString &failurePhrase,
                       const std::function<void(SQLiteDatabase &)> &call)
{
    if (!database)
        return false;
    try {
        call(*database);
    } catch (const std::exception &error) {
        VeskLog(failurePhrase + describeError(error));
        return false;
    }
    return true;
}
