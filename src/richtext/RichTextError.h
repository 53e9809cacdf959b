#pragma once
#include <QString>
#include <exception>
#include <string>

// The error of reading rich-text bytes.
class RichTextError : public std::exception
{
public:
    enum class Case { notRTF };

    RichTextError(Case errorCase, QString detail)
        : m_case(errorCase), m_detail(std::move(detail)), m_what(description().toStdString())
    {
    }

    Case errorCase() const { return m_case; }
    const QString &detail() const { return m_detail; }
    // The case's fixed phrase followed by the detail.
    QString description() const
    {
        const QString phrase = QStringLiteral("The data is not in RTF format.");
        return m_detail.isEmpty() ? phrase : phrase + u' ' + m_detail;
    }
    const char *what() const noexcept override { return m_what.c_str(); }

    static RichTextError notRTF(const QString &detail = {}) { return {Case::notRTF, detail}; }

private:
    Case m_case;
    QString m_detail;
    std::string m_what;
};
