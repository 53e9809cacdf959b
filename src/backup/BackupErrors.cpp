#include "backup/BackupErrors.h"

#include <cerrno>

FileSystemError::FileSystemError(const QString &operation, const QString &path, int errorNumber)
    : DescribedError(operation + QStringLiteral(" \"") + path + QStringLiteral("\": ") + qt_error_string(errorNumber)),
      m_path(path), m_errorNumber(errorNumber)
{
}

void FileSystemError::raise(const QString &operation, const QString &path)
{
    throw FileSystemError(operation, path, errno);
}

namespace {
QString recoveryDescription(RecoveryError::Case errorCase, const QString &message)
{
    switch (errorCase) {
    case RecoveryError::Case::sqliteOpen: return QStringLiteral("Could not open recovery database: ") + message;
    case RecoveryError::Case::sqliteBackup: return QStringLiteral("Could not snapshot NOLVARIS database: ") + message;
    }
    return message;
}
} // namespace

RecoveryError::RecoveryError(Case errorCase, const QString &message)
    : DescribedError(recoveryDescription(errorCase, message)), m_case(errorCase), m_message(message)
{
}
