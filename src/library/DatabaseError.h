#pragma once
#include "platform/DescribedError.h"

#include <QString>

// The one error type of the library database.
class DatabaseError : public DescribedError
{
public:
    enum class Case { openFailed, prepareFailed, stepFailed, executeFailed };

    DatabaseError(Case errorCase, QString message, int resultCode = 0);

    Case errorCase() const { return m_case; }
    const QString &message() const { return m_message; }
    // The engine's primary result code, 0 when none was known.
    int resultCode() const { return m_resultCode; }
    // Another connection held the lock the call needed: the same call may well work a moment later.
    bool isBusy() const;
    // The disk (or the engine's size limit) had no room for the change.
    bool isFull() const;
    // The file is not a database, or its pages do not read as one: it will not mend by itself.
    bool isDamaged() const;

    static DatabaseError openFailed(const QString &message, int code = 0) { return {Case::openFailed, message, code}; }
    static DatabaseError prepareFailed(const QString &message, int code = 0) { return {Case::prepareFailed, message, code}; }
    static DatabaseError stepFailed(const QString &message, int code = 0) { return {Case::stepFailed, message, code}; }
    static DatabaseError executeFailed(const QString &message, int code = 0) { return {Case::executeFailed, message, code}; }

private:
    // The case's fixed phrase followed by the engine's message: the description.
    static QString describeCase(Case errorCase, const QString &message);

    Case m_case;
    QString m_message;
    int m_resultCode = 0;
};
