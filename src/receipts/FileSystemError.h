#pragma once
#include <QString>
#include <stdexcept>

// A failure of the file system, described for the user.
class FileSystemError : public std::runtime_error
{
public:
    explicit FileSystemError(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description)
    {
    }
    const QString &description() const { return m_description; }

private:
    QString m_description;
};
