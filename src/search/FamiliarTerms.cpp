#include "search/FamiliarTerms.h"

#include "search/VeskSearchText.h"

#include <QRegularExpression>

namespace FamiliarTerms {

namespace {

const QSet<QString> &stopWords()
{
    static const QSet<QString> words{"the",  "and",   "for",   "that", "with",  "this", "from",  "have",
                                     "your", "you",   "are",   "was",  "were",  "but",  "not",   "into",
                                     "its",  "our",   "out",   "can",  "will",  "just", "than",  "then",
                                     "they", "them",  "there", "what", "when",  "where", "which", "who",
                                     "why",  "how",   "has",   "had",  "his",   "her",  "she",   "him"};
    return words;
}

// Drops accents and folds compatibility forms such as full-width letters to their plain form.
QString foldWhole(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        result += c;
    }
    return result.normalized(QString::NormalizationForm_C);
}

// The same fold, normalising only each run of other characters with the ASCII character before it (the
// base its marks may belong to). An ASCII character is its own decomposition, never moves past a mark and
// never composes with what precedes it, so the text may be cut before any of them.
QString fold(const QString &text)
{
    const auto ascii = [&](qsizetype at) { return text.at(at).unicode() < 0x80; };
    const qsizetype size = text.size();
    QString result;
    result.reserve(size);
    qsizetype at = 0;
    while (at < size) {
        qsizetype other = at;
        while (other < size && ascii(other))
            ++other;
        if (other == size) {
            result += QStringView(text).mid(at);
            break;
        }
        const qsizetype start = other > at ? other - 1 : other;
        result += QStringView(text).mid(at, start - at);
        qsizetype end = other;
        while (end < size && !ascii(end))
            ++end;
        result += foldWhole(text.mid(start, end - start));
        at = end;
    }
    return result;
}

} // namespace

QString normalForm(const QString &text)
{
    static const QRegularExpression link(QStringLiteral(R"(https?://\S+)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QString folded = VeskSearchText::lowercased(text);
    bool ascii = true;
    for (QChar c : std::as_const(folded))
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii)
        folded = fold(folded);
    if (folded.contains(QLatin1String("http")))
        folded.replace(link, QStringLiteral(" "));

    // Every run of characters outside a-z, 0-9 and "#" (white space included) becomes one space,
    // without spaces at either end.
    QString normal;
    normal.reserve(folded.size());
    bool pendingSpace = false;
    for (QChar c : std::as_const(folded)) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '#') {
            if (pendingSpace && !normal.isEmpty())
                normal += QLatin1Char(' ');
            pendingSpace = false;
            normal += c;
        } else {
            pendingSpace = true;
        }
    }
    return normal;
}

QSet<QString> familiarTerms(const QString &normal)
{
    QSet<QString> terms;
    for (const QString &word : normal.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (word.size() >= 3 && !stopWords().contains(word))
            terms.insert(word);
    return terms;
}

} // namespace FamiliarTerms
