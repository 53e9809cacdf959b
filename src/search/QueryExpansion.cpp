/*
 * Widens a query by looking its terms up in a fixed table of topic groups. The table and an index
 * from word to group numbers are built on first use and only read afterwards. Added words are not
 * looked up in turn, which keeps the expansion one level deep. The table is lower case and
 * matching is exact, so terms need to arrive in lower case to match.
 */
#include "search/QueryExpansion.h"

#include <QHash>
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

namespace {

// Per word, the groups holding it, in table order.
const QHash<QString, QList<int>> &groupsOfWord()
{
    // A word may belong to several groups: "vehicle" maps to 3 and 4, counting from 0.
    static const QHash<QString, QList<int>> groups = [] {
        QHash<QString, QList<int>> of;
        const QVector<QStringList> &all = topicGroups();
        for (int g = 0; g < all.size(); ++g)
            for (const QString &word : all[g])
                of[word].append(g);
        return of;
    }();
    return groups;
}

} // namespace

QStringList expandedTerms(const QStringList &terms)
{
    // A query has a few terms: scanning the list is cheaper than a set then, which only long pastes need.
    const bool few = terms.size() <= 16;
    QStringList result;
    QSet<QString> seen;
    auto add = [&](const QString &word) {
        // For short queries the result list itself serves as the record of words already added.
        if (few ? result.contains(word) : seen.contains(word))
            return;
        if (!few)
            seen.insert(word);
        result.append(word);
    };
    // All input terms go in before any expansion, so they stay in front: "puppy", "cake" gives
    // puppy, cake, dog, dogs, puppies, canine, pet, birthday, party, celebration.
    for (const QString &term : terms)
        add(term);
    const QHash<QString, QList<int>> &groupsOf = groupsOfWord();
    // Groups follow the order of the terms, and only within one term the order of the table.
    for (const QString &term : terms) {
        const auto groups = groupsOf.constFind(term);
        if (groups == groupsOf.cend())
            continue;
        for (int g : *groups)
            for (const QString &word : topicGroups()[g])
                add(word);
    }
    return result;
}

} // namespace QueryExpansion
