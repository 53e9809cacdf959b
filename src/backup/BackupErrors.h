#pragma once
#include "platform/DomainError.h"
#include "platform/FileSystemError.h"

#include <QString>
#include <exception>
#include <string>

// A failure with one user-facing text; what() gives the same text in UTF-8.
class DescribedError : public std::exception
{
public:
    explicit DescribedError(QString description)
        : m_description(std::move(description)), m_what(m_description.toStdString())
    {
    }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

// JSON that does not decode as the expected record.
class DecodingError : public DescribedError
{
public:
    using DescribedError::DescribedError;
};

// The error of copying a database into a recovery snapshot.
class RecoveryError : public DescribedError
{
public:
    enum class Case { sqliteOpen, sqliteBackup };

    RecoveryError(Case errorCase, const QString &message);
    Case errorCase() const { return m_case; }
    const QString &message() const { return m_message; }

private:
    Case m_case;
    QString m_message;
};
