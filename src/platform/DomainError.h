#pragma once
#include "platform/DescribedError.h"

#include <QString>

// A plain error named by a domain and a code, with the description callers show as it is.
class DomainError : public DescribedError
{
public:
    DomainError(QString domain, int code, QString description)
        : DescribedError(std::move(description)), m_domain(std::move(domain)), m_code(code)
    {
    }

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }

private:
    QString m_domain;
    int m_code;
};
