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

// Lexical position of each slot (-1: no lexical score).
std::vector<int32_t> deepLexicalPositions(const VeskSearchIndex &index, const VeskLexicalSnapshot &snap,
                                          size_t slotCount)
{
    std::vector<int32_t> lexicalAt(slotCount, -1);
    for (size_t i = 0; i < snap.ranked.size(); ++i)
        if (snap.ranked[i].slot < slotCount && index.flags(snap.ranked[i].slot) & VeskSearchIndex::Live)
            lexicalAt[snap.ranked[i].slot] = int32_t(i);
    return lexicalAt;
}

// What every step of one run reads: its input, the clock and usage it weighs by, and the lexical ranking by slot.
struct DeepRun
{
    const VeskDeepSearch::Input &input;
    const VeskSearchIndex &index;
    const VeskLexicalSnapshot &snap;
    const size_t slotCount;
    const int64_t nowMs;
    const double nowReference;
    const VeskUsageSignals::SlotTable &signals;
    const std::vector<int32_t> lexicalAt;

    explicit DeepRun(const VeskDeepSearch::Input &in)
        : input(in), index(in.index), snap(in.snapshot), slotCount(in.index.slotCount()),
          nowMs(in.now.toMSecsSinceEpoch()), nowReference(VeskUsageSignals::secondsSinceReferenceDate(in.now)),
          signals(in.usage.slotTable(in.index)), lexicalAt(deepLexicalPositions(index, snap, slotCount))
    {
    }
    bool cancelled() const { return deepCancelled(input); }
    double recency(Slot slot) const
    {
        return VeskLexicalSearch::recencyFactor(double(nowMs - index.createdMs(slot)) / 1000.0);
    }
    // Usage of a slot: most have no signal, which the table's bit tells first.
    double usageOf(Slot slot) const
    {
        return signals.has(slot) ? VeskUsageSignals::usageScore(signals.of(slot), nowReference) : 0.0;
    }
};

// The memories the run weighs, each once, in the order they were found.
struct DeepCandidatePool
{
    std::vector<uint8_t> isCandidate;
    std::vector<Slot> slots;

    explicit DeepCandidatePool(size_t slotCount) : isCandidate(slotCount, 0) {}
    void add(Slot slot)
    {
        if (!isCandidate[slot]) {
            isCandidate[slot] = 1;
            slots.push_back(slot);
        }
    }
};

// The lexical ranking's best matches, in its order.
void addDeepLexicalCandidates(const DeepRun &run, DeepCandidatePool &pool)
{
    const auto &ranked = run.snap.ranked;
    for (size_t i = 0; i < ranked.size() && i < size_t(VeskDeepSearch::candidateLimit); ++i)
        if (run.lexicalAt[ranked[i].slot] >= 0)
            pool.add(ranked[i].slot);
}

// The memories of highest prior, ties in the order of items.
void addDeepPriorCandidates(const DeepRun &run, DeepCandidatePool &pool)
{
    const std::vector<Slot> &order = run.index.itemsOrder();
    std::vector<std::pair<double, uint32_t>> priors;
    priors.reserve(order.size());
    for (uint32_t position = 0; position < order.size(); ++position) {
        const Slot slot = order[position];
        priors.emplace_back(0.72 * run.usageOf(slot) + 0.28 * run.recency(slot), position);
    }
    const size_t keep = std::min(priors.size(), size_t(VeskDeepSearch::safetyCandidateCount));
    std::partial_sort(priors.begin(), priors.begin() + qsizetype(keep), priors.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (size_t i = 0; i < keep; ++i)
        pool.add(order[priors[i].second]);
}

// Meaning: the query's cosine with the pool's vectors, or with the whole library's when few words matched. A
// float32 scan picks out the few memories near the thresholds; their cosine is then taken in double precision.
// A memory near enough gets its semantic score and joins the pool. False when cancelled.
bool addDeepMeaningCandidates(const DeepRun &run, const QVector<double> &query, std::vector<double> &semantic,
                          DeepCandidatePool &pool)
{
    const SentenceVectorTable &table = run.input.table;
    const auto normedQuery = DeepNormedVector::of(query);
    const auto consider = [&](Slot slot, const QUuid &id) {
        if (!table.contains(id))
            return;
        const double cosine = normedQuery.cosine(DeepNormedRow::of(table.vector(id)));
        const double score = VeskDeepSearch::semanticScore(cosine);
        // One no word of the query found needs the stronger similarity.
        if (run.lexicalAt[slot] < 0 && cosine < VeskDeepSearch::meaningAloneMinimum)
            return;
        if (score > 0) {
            semantic[slot] = score;
            pool.add(slot);
        }
    };
    if (run.snap.ranked.size() >= size_t(VeskDeepSearch::semanticFallbackThreshold)) {
        // Only the pool found so far: each of its memories is in it already, so the pool does not grow here.
        const size_t found = pool.slots.size();
        for (size_t i = 0; i < found; ++i) {
            if (run.cancelled())
                return false;
            const Slot slot = pool.slots[i];
            consider(slot, run.index.idOf(slot));
        }
        return true;
    }
    const std::vector<float> unit = table.unitQuery(query);
    if (unit.empty())
        return true;
    constexpr float margin = 1e-3f;
    const int rows = table.rowCount();
    for (int row = 0; row < rows; ++row) {
        if ((row & 1023) == 0 && run.cancelled())
            return false;
        if (table.approximateCosine(unit.data(), row) < 0.24f - margin)
            continue;
        const QUuid &id = table.idOf(row);
        const Slot slot = run.index.slotOf(id);
        if (slot != VeskSearchIndex::noSlot)
            consider(slot, id);
    }
    return true;
}

enum class DeepHint : uint8_t { lexical, association, recentlyUsed, related };

// A candidate after the first pass: its scores and the hint it would show.
struct DeepScored
{
    Slot slot;
    double lexical;
    double deep;
    DeepHint hint;
    QString related;
    Slot relatedSeed;
};

// First pass, in the order of items: each candidate's deep score from its words, meaning, recency and usage. One
// with neither words nor meaning drops out.
std::vector<DeepScored> scoreDeepCandidates(const DeepRun &run, std::vector<Slot> &candidates,
                                    const std::vector<double> &semantic, bool queryCompared)
{
    std::sort(candidates.begin(), candidates.end(),
              [&](Slot a, Slot b) { return run.index.itemsRank(a) < run.index.itemsRank(b); });
    std::vector<DeepScored> scored;
    scored.reserve(candidates.size());
    for (Slot slot : candidates) {
        const int32_t at = run.lexicalAt[slot];
        const double lexical = at >= 0 ? run.snap.ranked[size_t(at)].score : 0.0;
        const double meaning = semantic[slot];
        if (!(lexical > 0) && !(meaning > 0))
            continue;
        // A memory holding only some words of a longer query stays when its meaning is near the query too.
        if (at >= 0 && run.snap.ranked[size_t(at)].partial && !(meaning > 0) && queryCompared
            && run.input.table.contains(run.index.idOf(slot)))
            continue;
        const double deep = lexical + meaning + 0.55 * run.recency(slot) + 0.9 * run.usageOf(slot);
        DeepHint hint = DeepHint::lexical;
        if (at < 0 && lexical == 0 && meaning > 0)
            hint = run.usageOf(slot) >= 0.8 ? DeepHint::recentlyUsed : DeepHint::association;
        scored.push_back({slot, lexical, deep, hint, {}, slot});
    }
    return scored;
}

// One of the best candidates, which the others are weighed against.
struct DeepSeed
{
    const DeepScored *scored;
    std::vector<uint32_t> tokens;
    DeepNormedRow vector;
    // The seed's vector at unit length as float32, when it is one of the table's rows.
    std::vector<float> unit;
};

// Seeds: the best four by deep score. They point into scored, which must not grow after.
std::vector<DeepSeed> pickDeepSeeds(const DeepRun &run, const std::vector<DeepScored> &scored)
{
    std::vector<uint32_t> byDeep;
    for (uint32_t i = 0; i < scored.size(); ++i)
        if (scored[i].deep > 0)
            byDeep.push_back(i);
    StableSort::mergeSort(byDeep, [&](uint32_t b, uint32_t a) { return scored[b].deep > scored[a].deep; });
    std::vector<DeepSeed> seeds;
    for (size_t i = 0; i < byDeep.size() && i < size_t(VeskDeepSearch::seedCount); ++i) {
        const DeepScored &s = scored[byDeep[i]];
        const QUuid &id = run.index.idOf(s.slot);
        const SentenceVectorView values = run.input.table.vector(id);
        const SearchIndexing::PackedIds tokens = run.index.record(s.slot).assoc();
        seeds.push_back({&s, std::vector<uint32_t>(tokens.begin(), tokens.end()), DeepNormedRow::of(values),
                         run.input.table.rowOf(id) >= 0 ? run.input.table.unitQuery(values) : std::vector<float>()});
    }
    return seeds;
}

// A candidate's strongest association with a seed, and that seed (none when no seed adds anything).
struct DeepAssociation
{
    double value = 0;
    const DeepScored *seed = nullptr;
};

// The strongest association of one candidate with the seeds other than itself.
DeepAssociation strongestDeepAssociation(const DeepRun &run, const std::vector<DeepSeed> &seeds, const DeepScored &c)
{
    const SentenceVectorTable &table = run.input.table;
    const QUuid &id = run.index.idOf(c.slot);
    const SearchIndexing::PackedIds tokens = run.index.record(c.slot).assoc();
    // Vectors are compared as float32 rows; only a cosine within reach of the 0.36 edge is taken again in
    // double precision.
    const int row = table.rowOf(id);
    std::optional<DeepNormedRow> exact;
    const auto exactVector = [&]() -> const DeepNormedRow & {
        if (!exact)
            exact = DeepNormedRow::of(table.vector(id));
        return *exact;
    };
    DeepAssociation strongest;
    for (const DeepSeed &seed : seeds) {
        if (seed.scored->slot == c.slot)
            continue;
        double cosine = 0;
        if (row >= 0 && !seed.unit.empty()) {
            cosine = table.approximateCosine(seed.unit.data(), row);
            if (std::abs(cosine - 0.36) < 1e-4)
                cosine = seed.vector.cosine(exactVector());
        } else if (seed.vector.size > 0) {
            cosine = seed.vector.cosine(exactVector());
        }
        const double value = VeskDeepSearch::associationValue(SearchIndexing::sharedCount(seed.tokens, tokens),
                                                              seed.tokens.size(), tokens.size(), cosine,
                                                              seed.scored->deep);
        if (value > strongest.value)
            strongest = {value, seed.scored};
    }
    return strongest;
}

// Association with the seeds: each candidate's final score and creation time, in the order of scored, and the
// "Related to" hint of one that no word found. False when cancelled.
bool weighDeepAssociations(const DeepRun &run, const std::vector<DeepSeed> &seeds, std::vector<DeepScored> &scored,
                       std::vector<double> &finalScores, std::vector<int64_t> &created)
{
    finalScores.reserve(scored.size());
    created.reserve(scored.size());
    for (DeepScored &c : scored) {
        if (run.cancelled())
            return false;
        const DeepAssociation strongest = strongestDeepAssociation(run, seeds, c);
        if (!(c.lexical > 0) && strongest.value >= 0.55 && strongest.seed) {
            c.hint = DeepHint::related;
            c.relatedSeed = strongest.seed->slot;
            c.related = run.input.titleOf ? run.input.titleOf(run.index.idOf(strongest.seed->slot)) : QString();
        }
        finalScores.push_back(c.deep + std::min(VeskDeepSearch::associationCap, strongest.value));
        created.push_back(run.index.createdMs(c.slot));
    }
    return true;
}

// The memories in the final order, with their scores.
VeskDeepResult orderedDeepResult(const DeepRun &run, const std::vector<DeepScored> &scored,
                             const std::vector<double> &finalScores, const std::vector<uint32_t> &ranking)
{
    VeskDeepResult result;
    result.ids.reserve(qsizetype(ranking.size()));
    result.scores.reserve(qsizetype(ranking.size()));
    for (uint32_t i : ranking) {
        result.ids.append(run.index.idOf(scored[i].slot));
        result.scores.append(finalScores[i]);
    }
    return result;
}

// The hints of the first six results.
void addDeepHints(const DeepRun &run, const std::vector<DeepScored> &scored, const std::vector<uint32_t> &ranking,
              VeskDeepResult &result)
{
    for (size_t k = 0; k < std::min<size_t>(6, ranking.size()); ++k) {
        const DeepScored &s = scored[ranking[k]];
        const QUuid &id = run.index.idOf(s.slot);
        switch (s.hint) {
        case DeepHint::lexical:
            if (const int32_t at = run.lexicalAt[s.slot]; at >= 0)
                if (const auto text = run.snap.hintText(run.snap.ranked[size_t(at)]))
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
            result.relatedTo.insert(id, run.index.idOf(s.relatedSeed));
            break;
        }
    }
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
    const DeepRun run(input);

    DeepCandidatePool pool(run.slotCount);
    addDeepLexicalCandidates(run, pool);
    addDeepPriorCandidates(run, pool);
    std::vector<double> semantic(run.slotCount, 0.0);
    const bool queryCompared = input.queryVector && !input.queryVector->isEmpty();
    if (queryCompared && !addDeepMeaningCandidates(run, *input.queryVector, semantic, pool))
        return std::nullopt;
    if (deepCancelled(input))
        return std::nullopt;

    std::vector<DeepScored> scored = scoreDeepCandidates(run, pool.slots, semantic, queryCompared);
    const std::vector<DeepSeed> seeds = pickDeepSeeds(run, scored);
    std::vector<double> finalScores;
    std::vector<int64_t> created;
    if (!weighDeepAssociations(run, seeds, scored, finalScores, created))
        return std::nullopt;

    const std::vector<uint32_t> ranking = StableSort::toleranceOrder(finalScores, created);
    if (deepCancelled(input))
        return std::nullopt;
    VeskDeepResult result = orderedDeepResult(run, scored, finalScores, ranking);
    addDeepHints(run, scored, ranking, result);
    return result;
}
