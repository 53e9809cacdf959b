#pragma once
#include <QString>
#include <stdexcept>

// A failure of the file system, described for the user. Failed system calls also keep the path and
// the error number.
class FileSystemError : public std::runtime_error
{
public:
    explicit FileSystemError(const QString &description, const QString &path = {}, int errorNumber = 0)
        : std::runtime_error(description.toStdString()), m_description(description), m_path(path),
          m_errorNumber(errorNumber)
    {
    }

    // "<operation> "<path>": <the system's text for the error number>"
    static FileSystemError fromErrno(const QString &operation, const QString &path, int errorNumber);
    // Throws fromErrno for the current errno.
    [[noreturn]] static void raise(const QString &operation, const QString &path);

    const QString &description() const { return m_description; }
    const QString &path() const { return m_path; }
    int errorNumber() const { return m_errorNumber; }

private:
    QString m_description;
    QString m_path;
    int m_errorNumber;
};
