#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

// Text helpers of capture: note titles from text, readable text and titles of web pages, name parts
// and the date texts that titles and searchable text use. All pure; any thread.
namespace CaptureText {

constexpr int noteTitleLimit = 72;
constexpr int pageTextLimit = 120000;
inline const QString untitledMemory = QStringLiteral("Untitled Memory");

// User-perceived characters.
int graphemeCount(const QString &text);
// The first `count` user-perceived characters (the whole text when it is shorter).
QString graphemePrefix(const QString &text, int count);
// The first non-empty line, untrimmed, cut to 80 characters.
QString firstLinePreview(const QString &text);

// White space and line breaks removed at both ends.
QString trimmed(const QString &text);

// The first non-blank line, trimmed, cut to 72 characters followed by "…"; "Untitled Memory" without one.
QString titleFromText(const QString &text);
// The readable text of markup, one paragraph per line, at most 120,000 characters.
QString plainTextFromHTML(const QString &html);
// The text of the title element on one line, or none.
std::optional<QString> htmlTitle(const QString &html);
// The six entities &nbsp; &amp; &lt; &gt; &quot; &#39;, in that order.
QString decodeHTMLEntities(const QString &text);

// Path handling of a name: the extension is the part after the last dot of the last component
// (a leading dot starts no extension); the stem is the name without ".extension".
QString pathExtension(const QString &name);
QString pathStem(const QString &name);
QString lastPathComponent(const QString &name);

// The date with the long date style and no time, in the user's locale ("March 5, 2024").
QString longDate(const QDateTime &date);
// The date with an abbreviated date style and no time, in the user's locale ("Mar 5, 2024").
QString abbreviatedDate(const QDateTime &date);
// The date with an abbreviated date style and a short time style, in the user's locale.
QString abbreviatedDateTime(const QDateTime &date);

} // namespace CaptureText
