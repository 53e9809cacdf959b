#pragma once
#include <QString>
#include <stdexcept>

namespace phone {

// An error of the phone exchange, named by a domain and a code; what() is the user-facing text in UTF-8.
class ExchangeError : public std::runtime_error
{
public:
    ExchangeError(QString domain, int code, const QString &description)
        : std::runtime_error(description.toStdString()), m_domain(std::move(domain)), m_code(code)
    {
    }
    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    QString m_domain;
    int m_code;
};

} // namespace phone
