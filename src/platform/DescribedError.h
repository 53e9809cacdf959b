#pragma once
#include <QString>
#include <exception>
#include <string>

// The base of every error we throw: one user-facing text, made once when the error is made; what() gives the
// same text in UTF-8.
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

// The text shown or logged for any error: the description of ours, what() read as UTF-8 otherwise.
QString describe(const std::exception &error);
