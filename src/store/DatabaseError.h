#pragma once
#include <QString>
#include <exception>
#include <string>

// The one error type of the library database.
class DatabaseError : public std::exception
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
    // The case's fixed phrase followed by the engine's message.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    static DatabaseError openFailed(const QString &message, int code = 0) { return {Case::openFailed, message, code}; }
    static DatabaseError prepareFailed(const QString &message, int code = 0) { return {Case::prepareFailed, message, code}; }
    static DatabaseError stepFailed(const QString &message, int code = 0) { return {Case::stepFailed, message, code}; }
    static DatabaseError executeFailed(const QString &message, int code = 0) { return {Case::executeFailed, message, code}; }

private:
    Case m_case;
    QString m_message;
    int m_resultCode = 0;
    std::string m_what;
};
