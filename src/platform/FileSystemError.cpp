/*
 * Builds the error for a failed system call and throws it.
 */
#include "platform/FileSystemError.h"

#include <cerrno>

FileSystemError FileSystemError::fromErrno(const QString &operation, const QString &path, int errorNumber)
{
    return FileSystemError(operation + QStringLiteral(" \"") + path + QStringLiteral("\": ") + qt_error_string(errorNumber),
                           path, errorNumber);
}

void FileSystemError::raise(const QString &operation, const QString &path)
{
    // Saved first, since building the message may itself change errno.
    const int errorNumber = errno;
    throw fromErrno(operation, path, errorNumber);
}
