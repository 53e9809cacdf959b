#include "search/QueryExpansion.h"

#include <QSet>

namespace QueryExpansion {

const QVector<QStringList> &topicGroups()
{
    static const QVector<QStringList> groups{
        {"christmas", "santa", "sleigh", "reindeer", "holiday", "festive", "ornament", "tree"},
        {"dog", "dogs", "puppy", "puppies", "canine", "pet"},
        {"cat", "cats", "kitten", "kittens", "feline", "pet"},
        {"car", "cars", "automobile", "vehicle"},
        {"truck", "pickup", "vehicle"},
        {"ocean", "sea", "beach", "shore", "coast"},
        {"mountain", "mountains", "peak", "hiking", "trail"},
        {"food", "meal", "dish", "recipe", "cooking"},
        {"flower", "flowers", "blossom", "garden"},
        {"sunset", "sunrise", "sky", "dusk", "dawn"},
        {"snow", "winter", "ski", "skiing"},
        {"birthday", "cake", "party", "celebration"},
        {"wedding", "bride", "groom", "ceremony"},
        {"music", "song", "audio", "concert"},
        {"video", "movie", "film", "clip"},
    };
    return groups;
}

QStringList expandedTerms(const QStringList &terms)
{
    QStringList result;
    QSet<QString> seen;
    auto add = [&](const QString &word) {
        if (!seen.contains(word)) {
            seen.insert(word);
            result.append(word);
        }
    };
    for (const QString &term : terms)
        add(term);
    for (const QString &term : terms)
        for (const QStringList &group : topicGroups())
            if (group.contains(term))
                for (const QString &word : group)
                    add(word);
    return result;
}

} // namespace QueryExpansion
