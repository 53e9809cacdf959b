#pragma once
#include "platform/DescribedError.h"

#include <QString>

// A failure of the file system, described for the user. Failed system calls also keep the path and
// the error number.
class FileSystemError : public DescribedError
{
public:
    explicit FileSystemError(const QString &description, const QString &path = {}, int errorNumber = 0)
        : DescribedError(description), m_path(path), m_errorNumber(errorNumber)
    {
    }

    // "<operation> "<path>": <the system's text for the error number>"
    static FileSystemError fromErrno(const QString &operation, const QString &path, int errorNumber);
    // Throws fromErrno for the current errno.
    [[noreturn]] static void raise(const QString &operation, const QString &path);

    const QString &path() const { return m_path; }
    int errorNumber() const { return m_errorNumber; }

private:
    QString m_path;
    int m_errorNumber;
};
