/*
 * Reduces names to keys so that two spellings match when their keys are equal; the trimming rule
 * itself belongs to VeskSearchText.
 */
#include "people/PersonNames.h"

#include "search/VeskSearchText.h"

namespace PersonNames {

QString trimmed(const QString &name)
{
    return VeskSearchText::trimmedWhitespace(name);
}

QString trimmed(const std::optional<QString> &name)
{
    return name ? trimmed(*name) : QString();
}

QString matchingKey(const QString &name)
{
    // "é" becomes "e" plus a separate mark here; unsplit, the loop below would find nothing to
    // drop.
    const QString decomposed = trimmed(name).normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    return kept.toCaseFolded();
}

bool match(const QString &a, const QString &b)
{
    return matchingKey(a) == matchingKey(b);
}

} // namespace PersonNames
