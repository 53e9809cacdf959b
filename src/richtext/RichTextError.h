/*
 * Carries a failure to read rich-text bytes as a message made of a fixed phrase and an optional
 * detail, and keeps the case and the detail for callers that want them apart.
 */
#pragma once
#include "platform/DescribedError.h"

#include <QString>

// The error of reading rich-text bytes.
class RichTextError : public DescribedError
{
public:
    enum class Case { notRTF };

    // The base class is initialised before the members, so the message is built before detail is
    // moved from.
    RichTextError(Case errorCase, QString detail)
        : DescribedError(describeCase(errorCase, detail)), m_case(errorCase), m_detail(std::move(detail))
    {
    }

    Case errorCase() const { return m_case; }
    const QString &detail() const { return m_detail; }

    static RichTextError notRTF(const QString &detail = {}) { return {Case::notRTF, detail}; }

private:
    // The case's fixed phrase followed by the detail.
    static QString describeCase(Case, const QString &detail)
    {
        const QString phrase = QStringLiteral("The data is not in RTF format.");
        return detail.isEmpty() ? phrase : phrase + u' ' + detail;
    }

    Case m_case;
    QString m_detail;
};
