#pragma once
#include "platform/DescribedError.h"
#include "platform/DomainError.h"
#include "platform/FileSystemError.h"

#include <QString>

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
