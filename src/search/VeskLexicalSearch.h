#pragma once
#include "search/VeskSearchIndex.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVector>

#include <optional>
#include <vector>

class VeskUsageSignals;

// The parsed and scored query of the lexical stage.
class VeskLexicalSnapshot
{
public:
    QString query;
    QStringList literalTerms;
    QStringList expandedTerms;
    QSet<QString> requestedTags;
    QSet<QString> plainTagTerms;

    enum class Hint : uint8_t { none, tag, person, title, note, image, contents, close };
    struct Entry
    {
        VeskSearchIndex::Slot slot;
        QUuid id;
        int64_t createdMs;
        double score;
        Hint hint;
        uint32_t hintText; // index into the snapshot's hint texts, for tag, person and close-word hints
    };
    // Every memory that scored above 0, best first (the ranked ids with their scores).
    std::vector<Entry> ranked;

    QVector<QUuid> rankedIDs() const;
    QHash<QUuid, double> scores() const;
    QHash<QUuid, QString> hints() const;
    std::optional<QString> hintText(const Entry &entry) const;
    // The entry of a memory, or nullptr (looked up through a table built on first use).
    const Entry *entry(const QUuid &id) const;

private:
    friend class VeskLexicalSearch;
    QStringList m_hintTexts;
    mutable QHash<QUuid, uint32_t> m_entryOf;
    mutable bool m_entryTableBuilt = false;
};

// What the lexical stage publishes: the memories in order and the hints of the first six.
struct VeskLexicalResult
{
    bool blank = false; // a blank search text: every memory, no hints; the deep stage is to be cancelled
    QVector<QUuid> ids;
    QHash<QUuid, QString> hints;
    // Each memory's place in the order of items, in the order of ids.
    std::vector<uint32_t> itemsRanks;
};

// The fast half of the search: terms from the token index, scored by tags, people, title, note,
// contents and the whole query, then weighed by recency and usage.
class VeskLexicalSearch
{
public:
    static VeskLexicalSnapshot snapshot(const VeskSearchIndex &index, const QString &searchText);
    static VeskLexicalResult perform(const VeskSearchIndex &index, const QString &searchText,
                                     const VeskUsageSignals &usage, const QDateTime &now,
                                     const QSet<QUuid> &broughtBackIDs);
    // Every memory, brought-back ones first, then newest first.
    static QVector<QUuid> blankOrder(const VeskSearchIndex &index, const QSet<QUuid> &broughtBackIDs);

    // 1.0, 0.74, 0.48, 0.24 or 0.08 by age in seconds (negative ages count as under a day).
    static double recencyFactor(double ageSeconds);

    // How many candidates make a range when scoring searches texts (64 times as many when it only looks up
    // what the index found): a search with two ranges' worth is scored on several threads, in chunks of a
    // quarter range; one with fewer on the calling thread alone. Tests make it small.
    static void setScoringRangeSize(size_t candidates);
};
