/*
 * Searches match on folded text: StandardSearch folds its needle once, and foundIn() then folds
 * each text it is given, or compares directly when that text is plain ASCII. Ordering does not use
 * the folded form; it walks both strings in alternating runs of digits and other text and stops at
 * the first pair of runs that differs. Dates are written from the locale's own long pattern, cut
 * down to a shorter one.
 */
#include "platform/LocalizedText.h"

#include <QCollator>
#include <QRegularExpression>

namespace LocalizedText {

namespace {
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}
} // namespace

QString folded(const QString &text)
{
    if (isAscii(text))
        return text.toCaseFolded();
    // Form D splits "é" into "e" and a combining accent, which the loop drops. Form C then rejoins
    // what D also took apart but the loop kept, such as Hangul syllables.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            kept += c;
    }
    return kept.normalized(QString::NormalizationForm_C).toCaseFolded();
}

StandardSearch::StandardSearch(const QString &needle) : m_needle(folded(needle)), m_asciiNeedle(isAscii(m_needle)) {}

bool StandardSearch::foundIn(const QString &text) const
{
    if (m_needle.isEmpty())
        return true;
    if (isAscii(text)) {
        // Plain ASCII text needs no decomposition; an ASCII needle is compared letter by letter.
        if (!m_asciiNeedle)
            return text.contains(m_needle, Qt::CaseInsensitive);
        // Negative when the needle is longer than the text (3 letters against 5 gives -2), so the
        // loop never runs and the answer is false.
        const qsizetype last = text.size() - m_needle.size();
        const QChar *haystack = text.constData();
        const QChar *needle = m_needle.constData();
        for (qsizetype start = 0; start <= last; ++start) {
            qsizetype i = 0;
            while (i < m_needle.size()) {
                char16_t c = haystack[start + i].unicode();
                // Only the text is lowered here; the needle was folded by the constructor.
                if (c >= u'A' && c <= u'Z')
                    c = char16_t(c + (u'a' - u'A'));
                if (c != needle[i].unicode())
                    break;
                ++i;
            }
            if (i == m_needle.size())
                return true;
        }
        return false;
    }
    return folded(text).contains(m_needle);
}

bool standardContains(const QString &text, const QString &needle)
{
    return StandardSearch(needle).foundIn(text);
}

int standardCompare(const QString &a, const QString &b)
{
    // Runs of digits compare by value; the text between them by the locale's collation, ignoring case.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a.at(i).isDigit();
        const bool digitB = b.at(j).isDigit();
        qsizetype endA = i;
        while (endA < a.size() && a.at(endA).isDigit() == digitA)
            ++endA;
        qsizetype endB = j;
        while (endB < b.size() && b.at(endB).isDigit() == digitB)
            ++endB;
        int order = 0;
        if (digitA && digitB) {
            QStringView numberA = QStringView(a).sliced(i, endA - i);
            QStringView numberB = QStringView(b).sliced(j, endB - j);
            // Leading zeros go, but one digit stays so that "000" still counts as 0. After that
            // the longer run is the larger number, and equal lengths compare digit by digit: "007"
            // against "12" is one digit against two, so -1. Nothing is converted to an integer, so
            // a long run cannot overflow.
            while (numberA.size() > 1 && numberA.front() == QLatin1Char('0'))
                numberA = numberA.sliced(1);
            while (numberB.size() > 1 && numberB.front() == QLatin1Char('0'))
                numberB = numberB.sliced(1);
            order = numberA.size() != numberB.size() ? (numberA.size() < numberB.size() ? -1 : 1)
                                                     : numberA.compare(numberB);
        } else {
            order = collator.compare(QStringView(a).sliced(i, endA - i), QStringView(b).sliced(j, endB - j));
        }
        if (order != 0)
            return order < 0 ? -1 : 1;
        // Equal runs can differ in length, as "07" and "7" do, so each index moves to the end of
        // its own run.
        i = endA;
        j = endB;
    }
    // Every pair of runs was equal and at least one string is used up; the one with text left
    // sorts later, "Scan" before "Scan2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QString abbreviatedDate(const QDateTime &date, const QLocale &locale)
{
    // The long pattern without the weekday and with the month's short name.
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Takes the weekday together with the commas and spaces on one side of it: "dddd, MMMM d,
    // yyyy" becomes "MMMM d, yyyy", and the month step below makes it "MMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,\\s]*|[,\\s]*d{4}"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date.toLocalTime().date(), pattern.trimmed());
}

} // namespace LocalizedText
