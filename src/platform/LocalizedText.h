#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>

// Text comparisons as a person expects them in lists and searches.
namespace LocalizedText {

// The text without diacritics (decomposed, combining marks dropped) and case-folded.
QString folded(const QString &text);

// Containment ignoring case and diacritics: "CAFÉ" is found in "Cafe Roma". The needle is folded once.
class StandardSearch
{
public:
    explicit StandardSearch(const QString &needle);
    bool isEmpty() const { return m_needle.isEmpty(); }
    bool foundIn(const QString &text) const;

private:
    QString m_needle; // folded, so lower case
    bool m_asciiNeedle = false;
};

bool standardContains(const QString &text, const QString &needle);

// Ordering ignoring case, runs of digits compared by value ("Scan 9" before "Scan 10"), in the user's locale.
// Negative, zero or positive.
int standardCompare(const QString &a, const QString &b);

// The date alone in the locale's abbreviated style ("Jan 5, 2026"), in the local time zone.
QString abbreviatedDate(const QDateTime &date, const QLocale &locale = QLocale());

} // namespace LocalizedText
