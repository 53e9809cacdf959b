#pragma once
#include "platform/DescribedError.h"

#include <QString>

namespace phone {

// An error of the phone exchange, named by a domain and a code, with the user-facing text.
class ExchangeError : public DescribedError
{
public:
    ExchangeError(QString domain, int code, const QString &description)
        : DescribedError(description), m_domain(std::move(domain)), m_code(code)
    {
    }
    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }

private:
    QString m_domain;
    int m_code;
};

} // namespace phone
