#include "search/VeskDeepSearch.h"

#include "search/SentenceVectorTable.h"
#include "search/StableSort.h"
#include "search/VeskUsageSignals.h"

#include <algorithm>
#include <cmath>

namespace {

using Slot = VeskSearchIndex::Slot;

// A vector with the square root of its sum of squares, so that cosines with it need only a dot product: the
// query's doubles or a stored vector. The cosine comes out exactly as veskCosineSimilarity computes it.
struct DeepNormedVector
{
    const double *doubles = nullptr;
    SentenceVectorView stored;
    size_t size = 0;
    double root = 0;

    double at(size_t i) const { return doubles ? doubles[i] : stored.at(i); }
    static DeepNormedVector of(const QVector<double> &values)
    {
        return rooted({values.constData(), {}, size_t(values.size()), 0});
    }
    static DeepNormedVector of(const SentenceVectorView &values) { return rooted({nullptr, values, values.size, 0}); }
    double cosine(const DeepNormedVector &other) const
    {
        if (size == 0 || size != other.size || !(root > 0) || !(other.root > 0))
            return 0;
        double dot = 0;
        if (doubles && other.stored.codes) {
            // The query against 8-bit codes: one step for the whole sum.
            for (size_t i = 0; i < size; ++i)
                dot += doubles[i] * double(other.stored.codes[i]);
            dot *= double(other.stored.step);
        } else {
            for (size_t i = 0; i < size; ++i)
                dot += at(i) * other.at(i);
        }
        return dot / (root * other.root);
    }

private:
    static DeepNormedVector rooted(DeepNormedVector normed)
    {
        double squares = 0;
        if (normed.stored.codes) {
            int64_t codes = 0;
            for (size_t i = 0; i < normed.size; ++i)
                codes += int32_t(normed.stored.codes[i]) * int32_t(normed.stored.codes[i]);
            squares = double(codes) * double(normed.stored.step) * double(normed.stored.step);
        } else {
            for (size_t i = 0; i < normed.size; ++i)
                squares += normed.at(i) * normed.at(i);
        }
        normed.root = squares > 0 ? std::sqrt(squares) : 0;
        return normed;
    }
};
using DeepNormedRow = DeepNormedVector;

// Whether the run was cancelled.
bool deepCancelled(const VeskDeepSearch::Input &input)
{
    return input.cancellation && input.cancellation->isCancelled();
}

} // namespace

double VeskDeepSearch::semanticScore(double cosine)
{
    double weight = 0;
    if (cosine >= 0.46)
        weight = 15;
    else if (cosine >= 0.32)
        weight = 9;
    else if (cosine >= 0.24)
        weight = 4.5;
    return cosine * weight;
}

double VeskDeepSearch::associationValue(size_t sharedTokens, size_t seedTokens, size_t candidateTokens,
                                        double vectorCosine, double seedScore)
{
    const double overlap = double(sharedTokens) / double(std::max<size_t>(1, std::min(seedTokens, candidateTokens)));
    const double vectorPart = vectorCosine >= 0.36 ? 1.5 * vectorCosine : 0.0;
    if (overlap == 0 && vectorPart == 0)
        return 0;
    return (1.25 * overlap + vectorPart) * std::min(1.0, seedScore / 18.0);
}

std::optional<VeskDeepResult> VeskDeepSearch::rank(const Input &input)
{
    if (deepCancelled(input))
        return std::nullopt;
    const VeskSearchIndex &index = input.index;
    const VeskLexicalSnapshot &snap = input.snapshot;
    const size_t slotCount = index.slotCount();
    const int64_t nowMs = input.now.toMSecsSinceEpoch();
    const double nowReference = VeskUsageSignals::secondsSinceReferenceDate(input.now);
    const auto recency = [&](Slot slot) {
        return VeskLexicalSearch::recencyFactor(double(nowMs - index.createdMs(slot)) / 1000.0);
    };

    // Usage of a slot: most have no signal, which the table's bit tells first.
    const VeskUsageSignals::SlotTable &signals = input.usage.slotTable(index);
    const auto usageOf = [&](Slot slot) {
        return signals.has(slot) ? VeskUsageSignals::usageScore(signals.of(slot), nowReference) : 0.0;
    };

    // Lexical position of each slot (-1: no lexical score).
    std::vector<int32_t> lexicalAt(slotCount, -1);
    for (size_t i = 0; i < snap.ranked.size(); ++i)
        if (snap.ranked[i].slot < slotCount && index.flags(snap.ranked[i].slot) & VeskSearchIndex::Live)
            lexicalAt[snap.ranked[i].slot] = int32_t(i);

    std::vector<uint8_t> isCandidate(slotCount, 0);
    std::vector<Slot> candidates;
    const auto addCandidate = [&](Slot slot) {
        if (!isCandidate[slot]) {
            isCandidate[slot] = 1;
            candidates.push_back(slot);
        }
    };
    for (size_t i = 0; i < snap.ranked.size() && i < size_t(candidateLimit); ++i)
        if (lexicalAt[snap.ranked[i].slot] >= 0)
            addCandidate(snap.ranked[i].slot);

    // The memories of highest prior, ties in the order of items.
    const std::vector<Slot> &order = index.itemsOrder();
    {
        std::vector<std::pair<double, uint32_t>> priors;
        priors.reserve(order.size());
        for (uint32_t position = 0; position < order.size(); ++position) {
            const Slot slot = order[position];
            priors.emplace_back(0.72 * usageOf(slot) + 0.28 * recency(slot), position);
        }
        const size_t keep = std::min(priors.size(), size_t(safetyCandidateCount));
        std::partial_sort(priors.begin(), priors.begin() + qsizetype(keep), priors.end(),
                          [](const auto &a, const auto &b) {
                              return a.first != b.first ? a.first > b.first : a.second < b.second;
                          });
        for (size_t i = 0; i < keep; ++i)
            addCandidate(order[priors[i].second]);
    }

    // Meaning: the query's cosine with the pool's vectors. A float32 scan picks out the few memories near
    // the thresholds; their cosine is then taken in double precision.
    std::vector<double> semantic(slotCount, 0.0);
    const bool queryCompared = input.queryVector && !input.queryVector->isEmpty();
    if (queryCompared) {
        const QVector<double> &query = *input.queryVector;
        const auto normedQuery = DeepNormedVector::of(query);
        const std::vector<float> unit = input.table.unitQuery(query);
        const auto consider = [&](Slot slot, const QUuid &id) {
            if (!input.table.contains(id))
                return;
            const double cosine = normedQuery.cosine(DeepNormedRow::of(input.table.vector(id)));
            const double score = semanticScore(cosine);
            // One no word of the query found needs the stronger similarity.
            if (lexicalAt[slot] < 0 && cosine < meaningAloneMinimum)
                return;
            if (score > 0) {
                semantic[slot] = score;
                addCandidate(slot);
            }
        };
        constexpr float margin = 1e-3f;
        const bool wholeLibrary = snap.ranked.size() < size_t(semanticFallbackThreshold);
        if (wholeLibrary && !unit.empty()) {
            const int rows = input.table.rowCount();
            for (int row = 0; row < rows; ++row) {
                if ((row & 1023) == 0 && deepCancelled(input))
                    return std::nullopt;
                if (input.table.approximateCosine(unit.data(), row) < 0.24f - margin)
                    continue;
                const QUuid &id = input.table.idOf(row);
                const Slot slot = index.slotOf(id);
                if (slot != VeskSearchIndex::noSlot)
                    consider(slot, id);
            }
        } else if (!wholeLibrary) {
            const std::vector<Slot> pool = candidates;
            for (Slot slot : pool) {
                if (deepCancelled(input))
                    return std::nullopt;
                consider(slot, index.idOf(slot));
            }
        }
    }
    if (deepCancelled(input))
        return std::nullopt;

    // First pass, in the order of items.
    std::sort(candidates.begin(), candidates.end(),
              [&](Slot a, Slot b) { return index.itemsRank(a) < index.itemsRank(b); });
    enum class DeepHint : uint8_t { lexical, association, recentlyUsed, related };
    struct Scored
    {
        Slot slot;
        double lexical;
        double deep;
        DeepHint hint;
        QString related;
        Slot relatedSeed;
    };
    std::vector<Scored> scored;
    scored.reserve(candidates.size());
    for (Slot slot : candidates) {
        const int32_t at = lexicalAt[slot];
        const double lexical = at >= 0 ? snap.ranked[size_t(at)].score : 0.0;
        const double meaning = semantic[slot];
        if (!(lexical > 0) && !(meaning > 0))
            continue;
        // A memory holding only some words of a longer query stays when its meaning is near the query too.
        if (at >= 0 && snap.ranked[size_t(at)].partial && !(meaning > 0) && queryCompared
            && input.table.contains(index.idOf(slot)))
            continue;
        const double deep = lexical + meaning + 0.55 * recency(slot) + 0.9 * usageOf(slot);
        DeepHint hint = DeepHint::lexical;
        if (at < 0 && lexical == 0 && meaning > 0)
            hint = usageOf(slot) >= 0.8 ? DeepHint::recentlyUsed : DeepHint::association;
        scored.push_back({slot, lexical, deep, hint, {}, slot});
    }

    // Seeds: the best four by deep score.
    std::vector<uint32_t> byDeep;
    for (uint32_t i = 0; i < scored.size(); ++i)
        if (scored[i].deep > 0)
            byDeep.push_back(i);
    StableSort::mergeSort(byDeep, [&](uint32_t b, uint32_t a) { return scored[b].deep > scored[a].deep; });
    struct Seed
    {
        const Scored *scored;
        std::vector<uint32_t> tokens;
        DeepNormedRow vector;
        // The seed's vector at unit length as float32, when it is one of the table's rows.
        std::vector<float> unit;
    };
    std::vector<Seed> seeds;
    for (size_t i = 0; i < byDeep.size() && i < size_t(seedCount); ++i) {
        const Scored &s = scored[byDeep[i]];
        const QUuid &id = index.idOf(s.slot);
        const SentenceVectorView values = input.table.vector(id);
        const SearchIndexing::PackedIds tokens = index.record(s.slot).assoc();
        seeds.push_back({&s, std::vector<uint32_t>(tokens.begin(), tokens.end()), DeepNormedRow::of(values),
                         input.table.rowOf(id) >= 0 ? input.table.unitQuery(values) : std::vector<float>()});
    }

    // Association with the seeds.
    std::vector<double> finalScores;
    std::vector<int64_t> created;
    finalScores.reserve(scored.size());
    created.reserve(scored.size());
    for (Scored &c : scored) {
        if (deepCancelled(input))
            return std::nullopt;
        const QUuid &id = index.idOf(c.slot);
        const SearchIndexing::PackedIds tokens = index.record(c.slot).assoc();
        // Vectors are compared as float32 rows; only a cosine within reach of the 0.36 edge is taken again in
        // double precision.
        const int row = input.table.rowOf(id);
        std::optional<DeepNormedRow> exact;
        const auto exactVector = [&]() -> const DeepNormedRow & {
            if (!exact)
                exact = DeepNormedRow::of(input.table.vector(id));
            return *exact;
        };
        double best = 0;
        const Scored *bestSeed = nullptr;
        for (const Seed &seed : seeds) {
            if (seed.scored->slot == c.slot)
                continue;
            double cosine = 0;
            if (row >= 0 && !seed.unit.empty()) {
                cosine = input.table.approximateCosine(seed.unit.data(), row);
                if (std::abs(cosine - 0.36) < 1e-4)
                    cosine = seed.vector.cosine(exactVector());
            } else if (seed.vector.size > 0) {
                cosine = seed.vector.cosine(exactVector());
            }
            const double value = associationValue(SearchIndexing::sharedCount(seed.tokens, tokens), seed.tokens.size(),
                                                  tokens.size(), cosine, seed.scored->deep);
            if (value > best) {
                best = value;
                bestSeed = seed.scored;
            }
        }
        if (!(c.lexical > 0) && best >= 0.55 && bestSeed) {
            c.hint = DeepHint::related;
            c.relatedSeed = bestSeed->slot;
            c.related = input.titleOf ? input.titleOf(index.idOf(bestSeed->slot)) : QString();
        }
        finalScores.push_back(c.deep + std::min(associationCap, best));
        created.push_back(index.createdMs(c.slot));
    }

    const std::vector<uint32_t> ranking = StableSort::toleranceOrder(finalScores, created);
    if (deepCancelled(input))
        return std::nullopt;

    VeskDeepResult result;
    result.ids.reserve(qsizetype(ranking.size()));
    result.scores.reserve(qsizetype(ranking.size()));
    for (uint32_t i : ranking) {
        result.ids.append(index.idOf(scored[i].slot));
        result.scores.append(finalScores[i]);
    }
    for (size_t k = 0; k < std::min<size_t>(6, ranking.size()); ++k) {
        const Scored &s = scored[ranking[k]];
        const QUuid &id = index.idOf(s.slot);
        switch (s.hint) {
        case DeepHint::lexical:
            if (const int32_t at = lexicalAt[s.slot]; at >= 0)
                if (const auto text = snap.hintText(snap.ranked[size_t(at)]))
                    result.hints.insert(id, *text);
            break;
        case DeepHint::association:
            result.hints.insert(id, QStringLiteral("Matched by association"));
            break;
        case DeepHint::recentlyUsed:
            result.hints.insert(id, QStringLiteral("You used this recently"));
            break;
        case DeepHint::related:
            result.hints.insert(id, QStringLiteral("Related to ") + s.related);
            result.relatedTo.insert(id, index.idOf(s.relatedSeed));
            break;
        }
    }
    return result;
}
