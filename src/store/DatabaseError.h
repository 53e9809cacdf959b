#pragma once
#include <QString>
#include <exception>
#include <string>

// The one error type of the library database.
class DatabaseError : public std::exception
{
public:
    enum class Case { openFailed, prepareFailed, stepFailed, executeFailed };

    DatabaseError(Case errorCase, QString message);

    Case errorCase() const { return m_case; }
    const QString &message() const { return m_message; }
    // The case's fixed phrase followed by the engine's message.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    static DatabaseError openFailed(const QString &message) { return {Case::openFailed, message}; }
    static DatabaseError prepareFailed(const QString &message) { return {Case::prepareFailed, message}; }
    static DatabaseError stepFailed(const QString &message) { return {Case::stepFailed, message}; }
    static DatabaseError executeFailed(const QString &message) { return {Case::executeFailed, message}; }

private:
    Case m_case;
    QString m_message;
    std::string m_what;
};
