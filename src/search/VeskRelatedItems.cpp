/*
 * Ranks the memories most related to a shown one and keeps each ranking in a cache keyed by the
 * shown memory's id. relatedItems tries cached first and otherwise calls rank, whose result it
 * stores whole and returns cut to the limit. rank turns the shown memory into term ids, title term
 * ids and a vector, scores the other slots against them in ranges, joins the ranges in items order
 * and picks the best few. An entry is filtered again when read, so memories removed since then
 * drop out without the cache being touched.
 */
#include "search/VeskRelatedItems.h"

#include "search/SentenceVectorTable.h"
#include "search/VeskLexicalSearch.h"
#include "search/VeskSearchText.h"
#include "search/VeskUsageSignals.h"

#include "platform/Async.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <numeric>

double veskCosineSimilarity(const QVector<double> &a, const QVector<double> &b)
{
    if (a.isEmpty() || a.size() != b.size())
        return 0;
    double dot = 0, na = 0, nb = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    if (na == 0 || nb == 0)
        return 0;
    // Taking the two roots before multiplying keeps the product of the squared lengths from
    // overflowing.
    return dot / (std::sqrt(na) * std::sqrt(nb));
}

QVector<QUuid> VeskRelatedItems::relatedItems(const VeskSearchIndex &index, const VeskItem &shown, int limit,
                                              const SentenceVectorTable &vectors,
                                              const VeskUsageSignals &usage, const QDateTime &now)
{
    limit = std::max(0, limit);
    if (index.count() < 2)
        return {};
    if (std::optional<QVector<QUuid>> answer = cached(index, shown.id, limit))
        return *answer;
    const QVector<QUuid> entry = rank(index, shown, limit, vectors, usage, now);
    m_cache.insert(shown.id, entry);
    return entry.mid(0, limit);
}

std::optional<QVector<QUuid>> VeskRelatedItems::cached(const VeskSearchIndex &index, const QUuid &shown,
                                                       int limit) const
{
    const auto found = m_cache.constFind(shown);
    if (found == m_cache.cend())
        return std::nullopt;
    QVector<QUuid> present;
    // Ids that have left the index are skipped before the limit counts, so lower entries move up.
    // With six ids kept, a limit of 4 and the second one removed, the answer is the first, third,
    // fourth and fifth.
    for (const QUuid &id : *found)
        if (index.contains(id) && present.size() < limit)
            present.append(id);
    return present;
}

QVector<QUuid> VeskRelatedItems::rank(const VeskSearchIndex &index, const VeskItem &shown, int limit,
                                      const SentenceVectorTable &vectors, const VeskUsageSignals &usage,
                                      const QDateTime &now)
{
    limit = std::max(0, limit);
    if (index.count() < 2)
        return {};
    using Slot = VeskSearchIndex::Slot;
    // A shown memory without a slot leaves the term list empty. Its title terms and its vector, if
    // it has one, then decide the score.
    const Slot shownSlot = index.slotOf(shown.id);
    std::vector<uint32_t> a;
    if (shownSlot != VeskSearchIndex::noSlot) {
        const SearchIndexing::PackedIds shownTerms = index.record(shownSlot).assoc();
        a.assign(shownTerms.begin(), shownTerms.end());
    }
    std::vector<uint32_t> titleTerms;
    for (const QString &term : VeskSearchText::associationTerms(shown.title)) {
        const uint32_t id = index.associationTermId(term);
        if (id != UINT32_MAX)
            titleTerms.push_back(id);
    }
    // Title ids come in the order of the terms, so they are sorted to the ascending order the
    // records' lists have. Terms unknown to the index were left out above, as no record can hold
    // them.
    std::sort(titleTerms.begin(), titleTerms.end());
    const SentenceVectorView shownVector = vectors.vector(shown.id);
    const bool hasVector = !shownVector.empty();
    const int64_t shownCreated = shown.createdAt.toMSecsSinceEpoch();
    const int64_t nowMs = now.toMSecsSinceEpoch();
    // Usage by slot, as the search stages read it: most memories have no signal, which the table's bit tells first.
    const VeskUsageSignals::SlotTable &signals = usage.slotTable(index);
    const double nowReference = VeskUsageSignals::secondsSinceReferenceDate(now);

    struct Candidate
    {
        Slot slot;
        double score;
        int64_t created;
    };
    // Every other memory is scored, in ranges spread over the scoring threads (the caller takes ranges too),
    // each range keeping its candidates in the order of items; since the caller takes ranges, a pool busy with a
    // search never holds it up.
    const std::vector<Slot> &order = index.itemsOrder();
    constexpr size_t rangeSize = 4096;
    // Rounded up, so 10,000 memories make three ranges. One range at the least lets an empty order
    // go through the same path.
    const size_t ranges = std::max<size_t>(1, (order.size() + rangeSize - 1) / rangeSize);
    std::vector<std::vector<Candidate>> rangeKept(ranges);
    const auto scoreRange = [&](size_t range) {
        // Each range writes its own vector, and the outer one was sized before, so the threads
        // need no lock.
        std::vector<Candidate> &kept = rangeKept[range];
        const size_t end = std::min(order.size(), (range + 1) * rangeSize);
        for (size_t at = range * rangeSize; at < end; ++at) {
            const Slot slot = order[at];
            const VeskSearchIndex::Record &other = index.record(slot);
            const QUuid &otherId = index.idOf(slot);
            if (otherId == shown.id)
                continue;
            const int64_t otherCreated = index.createdMs(slot);
            const SearchIndexing::PackedIds b = other.assoc();
            const size_t shared = SearchIndexing::sharedCount(a, b);
            double score = 8.0 * double(shared);
            score += 5.0 * double(SearchIndexing::sharedCount(titleTerms, other.titleAssoc()));
            // The share is measured against the shorter list, so a short memory isn't held back by
            // having few terms. Three shared terms between lists of 12 and 6 give 24 points above
            // and 10 * 3/6 = 5 here.
            if (shared > 0)
                score += 10.0 * (double(shared) / double(std::max<size_t>(1, std::min(a.size(), b.size()))));
            if (hasVector) {
                const double c = SentenceVectorTable::cosine(shownVector, vectors.vector(otherId));
                if (c >= 0.34)
                    score += 18.0 * c;
            }
            // The check stands before time, recency and usage: those only lift a memory that
            // shares terms or has a close vector, and never bring one in by themselves.
            if (!(score > 0))
                continue;
            const double apart = std::fabs(double(shownCreated - otherCreated) / 1000.0);
            if (apart < 86400)
                score += 1.0;
            else if (apart < 604800)
                score += 0.35;
            score += 0.45 * VeskLexicalSearch::recencyFactor(double(nowMs - otherCreated) / 1000.0);
            if (signals.has(slot))
                score += 0.7 * VeskUsageSignals::usageScore(signals.of(slot), nowReference);
            kept.push_back({slot, score, otherCreated});
        }
    };
    if (ranges == 1) {
        scoreRange(0);
    } else {
        QThreadPool &pool = Async::pool(Pool::Scoring);
        Async::forEachChunk(pool, uint32_t(ranges), pool.maxThreadCount() - 1, scoreRange);
    }
    std::vector<Candidate> kept;
    for (auto &range : rangeKept)
        kept.insert(kept.end(), range.begin(), range.end());

    // The best few, as a stable sort would put them: ties in the order of items.
    const size_t keep = std::min(kept.size(), size_t(std::max(limit, 6)));
    std::vector<uint32_t> ranked(kept.size());
    std::iota(ranked.begin(), ranked.end(), 0u);
    std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(keep), ranked.end(), [&](uint32_t i, uint32_t j) {
        const Candidate &x = kept[i], &y = kept[j];
        if (x.score != y.score)
            return x.score > y.score;
        if (x.created != y.created)
            return x.created > y.created;
        return i < j;
    });

    QVector<QUuid> entry;
    for (size_t i = 0; i < keep; ++i)
        entry.append(index.idOf(kept[ranked[i]].slot));
    return entry;
}
