/*
 * Runs a library database call and turns its exceptions into a result with a message, logging real
 * failures under the caller's phrase.
 */
#include "library/DatabaseCall.h"

#include "platform/DescribedError.h"
#include "platform/VeskLog.h"
#include "library/DatabaseError.h"

#include <exception>

DatabaseCall::Attempt DatabaseCall::attempt(SQLiteDatabase *database, const QString &failurePhrase,
                                            const std::function<void(SQLiteDatabase &)> &call, OnLock onLock)
{
    if (!database)
        return {};
    try {
        call(*database);
    } catch (const DatabaseError &error) {
        // A lock is reported as busy, without a log entry, only to callers that asked for it; for
        // others it is an ordinary failure.
        if (error.isBusy() && onLock == OnLock::answerBusy)
            return {Attempt::Result::busy, {}};
        VeskLog(failurePhrase + error.description());
        return {Attempt::Result::failed, error.isFull() ? QStringLiteral("The disk is full.")
                                                       : QStringLiteral("The library could not be written.")};
    } catch (const std::exception &error) {
        VeskLog(failurePhrase + describe(error));
        return {Attempt::Result::failed, QStringLiteral("The library could not be written.")};
    }
    return {Attempt::Result::done, {}};
}

bool DatabaseCall::run(SQLiteDatabase *database, const QString &failurePhrase,
                       const std::function<void(SQLiteDatabase &)> &call)
{
    // With this choice a locked database gives false, just like a missing one or a failed write.
    return attempt(database, failurePhrase, call, OnLock::fail).done();
}
