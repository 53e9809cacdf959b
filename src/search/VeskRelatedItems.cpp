#include "search/VeskRelatedItems.h"

#include "search/VeskLexicalSearch.h"
#include "search/VeskSearchText.h"
#include "search/StableSort.h"
#include "search/VeskUsageSignals.h"

#include <algorithm>
#include <cmath>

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
    return dot / (std::sqrt(na) * std::sqrt(nb));
}

namespace {

size_t intersectionSize(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    size_t count = 0;
    auto i = a.begin(), j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j)
            ++i;
        else if (*j < *i)
            ++j;
        else {
            ++count;
            ++i;
            ++j;
        }
    }
    return count;
}

} // namespace

QVector<QUuid> VeskRelatedItems::relatedItems(const VeskSearchIndex &index, const VeskItem &shown, int limit,
                                              const QHash<QUuid, QVector<double>> &vectors,
                                              const VeskUsageSignals &usage, const QDateTime &now)
{
    limit = std::max(0, limit);
    if (index.count() < 2)
        return {};

    const auto cached = m_cache.constFind(shown.id);
    if (cached != m_cache.cend()) {
        QVector<QUuid> present;
        for (const QUuid &id : *cached)
            if (index.contains(id) && present.size() < limit)
                present.append(id);
        return present;
    }

    using Slot = VeskSearchIndex::Slot;
    static const std::vector<uint32_t> noTerms;
    const Slot shownSlot = index.slotOf(shown.id);
    const std::vector<uint32_t> &a = shownSlot == VeskSearchIndex::noSlot ? noTerms : index.record(shownSlot).assoc;
    std::vector<uint32_t> titleTerms;
    for (const QString &term : VeskSearchText::associationTerms(shown.title)) {
        const uint32_t id = index.associationTermId(term);
        if (id != UINT32_MAX)
            titleTerms.push_back(id);
    }
    std::sort(titleTerms.begin(), titleTerms.end());
    const auto shownVector = vectors.constFind(shown.id);
    const bool hasVector = shownVector != vectors.cend();
    const int64_t shownCreated = shown.createdAt.toMSecsSinceEpoch();
    const int64_t nowMs = now.toMSecsSinceEpoch();

    struct Candidate
    {
        Slot slot;
        double score;
        int64_t created;
    };
    std::vector<Candidate> kept;
    for (Slot slot : index.itemsOrder()) {
        const VeskSearchIndex::Record &other = index.record(slot);
        if (other.id == shown.id)
            continue;
        const std::vector<uint32_t> &b = other.assoc;
        const size_t shared = intersectionSize(a, b);
        double score = 8.0 * double(shared);
        score += 5.0 * double(intersectionSize(titleTerms, other.titleAssoc));
        if (shared > 0)
            score += 10.0 * (double(shared) / double(std::max<size_t>(1, std::min(a.size(), b.size()))));
        if (hasVector) {
            const auto otherVector = vectors.constFind(other.id);
            if (otherVector != vectors.cend()) {
                const double c = veskCosineSimilarity(*shownVector, *otherVector);
                if (c >= 0.34)
                    score += 18.0 * c;
            }
        }
        if (!(score > 0))
            continue;
        const double apart = std::fabs(double(shownCreated - other.createdMs) / 1000.0);
        if (apart < 86400)
            score += 1.0;
        else if (apart < 604800)
            score += 0.35;
        score += 0.45 * VeskLexicalSearch::recencyFactor(double(nowMs - other.createdMs) / 1000.0);
        score += 0.7 * usage.usageScore(other.id, now);
        kept.push_back({slot, score, other.createdMs});
    }
    StableSort::mergeSort(kept, [](const Candidate &x, const Candidate &y) {
        if (x.score != y.score)
            return x.score > y.score;
        return x.created > y.created;
    });

    QVector<QUuid> entry;
    const size_t keep = std::min(kept.size(), size_t(std::max(limit, 6)));
    for (size_t i = 0; i < keep; ++i)
        entry.append(index.record(kept[i].slot).id);
    m_cache.insert(shown.id, entry);
    return entry.mid(0, limit);
}
