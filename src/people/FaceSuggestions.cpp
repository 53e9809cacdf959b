/*
 * Scores faces that have no pool against the faces of a named pool by cosine similarity and turns
 * the best scores into ranked suggestions. The filtering and ranking live in collect, which gets
 * its scores from a callback: compute supplies them by comparing every pair, FaceSuggestionMemo
 * from vectors it keeps per pool. Both describe faces by their position in the records, so the
 * memo is usable only while those positions and the feature vectors stay the same. Joins and
 * merges update it through faceJoined and poolsMerged, called once the change is made; other
 * changes need clear().
 */
#include "people/FaceSuggestions.h"

#include "people/PersonNames.h"
#include "values/VeskItem.h"

#include <algorithm>
#include <cmath>

namespace {

double sumOfSquares(const double *a, qsizetype n)
{
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += a[i] * a[i];
    return sum;
}

double dotProduct(const double *a, const double *b, qsizetype n)
{
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// Four dot products at once, each still summed in index order.
void dotProducts4(const double *a, const double *const b[4], qsizetype n, double out[4])
{
    // Floating-point sums depend on the order of their terms, so each product keeps its own
    // running sum and adds in the same order as dotProduct; a score should not depend on which of
    // the two computed it.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = a[i];
        s0 += x * b[0][i];
        s1 += x * b[1][i];
        s2 += x * b[2][i];
        s3 += x * b[3][i];
    }
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    out[3] = s3;
}

// The quotient of the rule, from the dot product and the two roots of the sums of squares.
double cosineFromParts(double dot, double rootA, double rootB)
{
    // A vector of zeros has root 0 and gets 0 here instead of a division by zero.
    return rootA > 0 && rootB > 0 ? dot / (rootA * rootB) : 0;
}

void takeIfBetter(double &best, double s)
{
    // A NaN fails the comparison, so it never replaces the best already held.
    if (best <= s)
        best = s;
}

bool isCandidateRecord(const VeskFaceRecord &face)
{
    return !face.clusterID && !face.featureVector.isEmpty();
}

} // namespace

namespace FaceSuggestions {

// The length is taken from `a` alone, so the caller has to compare the sizes first, as compute
// does. For (3, 4) and (4, 3) the dot product is 24 and both roots are 5, giving 24 / 25 = 0.96.
double similarity(const QVector<double> &a, const QVector<double> &b)
{
    const qsizetype n = a.size();
    if (n == 0)
        return 0;
    double dot = 0, sa = 0, sb = 0;
    for (qsizetype i = 0; i < n; ++i) {
        dot += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    return sa > 0 && sb > 0 ? dot / (std::sqrt(sa) * std::sqrt(sb)) : 0;
}

QString suggestionID(const QUuid &poolID, const QUuid &faceID)
{
    return uuidText(poolID) + QLatin1Char('-') + uuidText(faceID);
}

QVector<VeskFaceSuggestion> collect(const Caches &caches, const QUuid &poolID, int limit, double minimum,
                                    const std::function<Scores()> &scores)
{
    const auto pool = std::find_if(caches.clusters.cbegin(), caches.clusters.cend(),
                                   [&](const VeskFaceClusterRecord &cluster) { return cluster.id == poolID; });
    if (pool == caches.clusters.cend())
        return {};
    const QString name = PersonNames::trimmed(pool->name);
    if (name.isEmpty())
        return {};
    const auto representative =
        std::find_if(caches.records.cbegin(), caches.records.cend(), [&](const VeskFaceRecord &face) {
            return face.clusterID == poolID && !face.featureVector.isEmpty();
        });
    if (representative == caches.records.cend())
        return {};
    QSet<QUuid> rejected;
    for (const VeskFaceRejectionRecord &rejection : caches.rejections)
        if (rejection.clusterID == poolID)
            rejected.insert(rejection.faceID);

    const Scores scored = scores();
    // Positions and similarities first; the suggestions themselves only for those within the limit.
    std::vector<std::pair<qsizetype, double>> passing;
    for (const qsizetype i : scored.candidates) {
        // The similarity first: most faces fall short, and then their records need not be read.
        const double best = scored.best[size_t(i)];
        // Written as a negation so that a NaN score or minimum is passed over too. The -1 of a
        // face that compared with nothing falls short of any minimum above -1.
        if (!(best >= minimum))
            continue;
        const VeskFaceRecord &face = caches.records.at(i);
        if (!isCandidateRecord(face) || caches.ignored.contains(face.id) || rejected.contains(face.id))
            continue;
        passing.emplace_back(i, best);
    }
    std::stable_sort(passing.begin(), passing.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    // A negative limit counts as 0; without the clamp the cast to size_t would make it huge.
    const size_t kept = std::min(passing.size(), size_t(std::max(limit, 0)));
    QVector<VeskFaceSuggestion> suggestions;
    suggestions.reserve(qsizetype(kept));
    for (size_t k = 0; k < kept; ++k) {
        const QUuid &faceID = caches.records.at(passing[k].first).id;
        suggestions.append(
            VeskFaceSuggestion{suggestionID(poolID, faceID), faceID, poolID, name, representative->id, passing[k].second});
    }
    return suggestions;
}

QVector<VeskFaceSuggestion> compute(const Caches &caches, const QUuid &poolID, int limit, double minimum)
{
    // Scores holds references, so both vectors live out here, beyond the lambda that fills them,
    // until collect has finished reading.
    std::vector<qsizetype> candidates;
    std::vector<double> best;
    return collect(caches, poolID, limit, minimum, [&] {
        QVector<const VeskFaceRecord *> poolFaces;
        for (const VeskFaceRecord &face : caches.records)
            if (face.clusterID == poolID && !face.featureVector.isEmpty())
                poolFaces.append(&face);
        // Cosines run from -1 to 1, so a comparison takes over from this start value, which is
        // left standing where no pool face has the candidate's length.
        best.assign(size_t(caches.records.size()), -1.0);
        for (qsizetype i = 0; i < caches.records.size(); ++i) {
            const VeskFaceRecord &candidate = caches.records.at(i);
            if (!isCandidateRecord(candidate))
                continue;
            candidates.push_back(i);
            for (const VeskFaceRecord *poolFace : std::as_const(poolFaces))
                if (poolFace->featureVector.size() == candidate.featureVector.size())
                    takeIfBetter(best[size_t(i)], similarity(candidate.featureVector, poolFace->featureVector));
        }
        return Scores{candidates, best};
    });
}

} // namespace FaceSuggestions

void FaceSuggestionMemo::clear()
{
    m_best.clear();
    m_roots.clear();
    m_rootsValid = false;
    m_candidates.clear();
    m_candidatesValid = false;
}

const std::vector<qsizetype> &FaceSuggestionMemo::candidates(const QVector<VeskFaceRecord> &records)
{
    if (!m_candidatesValid) {
        m_candidates.clear();
        for (qsizetype i = 0; i < records.size(); ++i)
            if (isCandidateRecord(records.at(i)))
                m_candidates.push_back(i);
        m_candidatesValid = true;
    }
    return m_candidates;
}

const std::vector<double> &FaceSuggestionMemo::roots(const QVector<VeskFaceRecord> &records)
{
    // Sized to the records as they are on this first call; later calls return the same roots
    // without looking at `records`.
    if (!m_rootsValid) {
        m_roots.resize(size_t(records.size()));
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QVector<double> &v = records.at(i).featureVector;
            m_roots[size_t(i)] = std::sqrt(sumOfSquares(v.constData(), v.size()));
        }
        m_rootsValid = true;
    }
    return m_roots;
}

// The scores refer to the memo's own vectors rather than to copies, so they are to be read before
// the memo is next changed. For a pool already held, no similarity is computed again.
FaceSuggestions::Scores FaceSuggestionMemo::scoresFor(const QUuid &poolID, const QVector<VeskFaceRecord> &records)
{
    const std::vector<qsizetype> &listed = candidates(records);
    const auto found = m_best.constFind(poolID);
    if (found != m_best.cend())
        return {listed, *found};
    const std::vector<double> &root = roots(records);
    std::vector<qsizetype> poolFaces;
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records.at(i).clusterID == poolID && !records.at(i).featureVector.isEmpty())
            poolFaces.push_back(i);

    std::vector<double> best(size_t(records.size()), -1.0);
    for (const qsizetype c : listed) {
        const VeskFaceRecord &candidate = records.at(c);
        if (!isCandidateRecord(candidate))
            continue;
        const qsizetype n = candidate.featureVector.size();
        const double *a = candidate.featureVector.constData();
        double &b = best[size_t(c)];
        size_t j = 0;
        while (j < poolFaces.size()) {
            // Runs of four pool faces of the candidate's length go through the four-way product.
            if (j + 4 <= poolFaces.size()) {
                const double *others[4];
                bool sameLength = true;
                for (size_t k = 0; k < 4; ++k) {
                    const QVector<double> &v = records.at(poolFaces[j + k]).featureVector;
                    sameLength = sameLength && v.size() == n;
                    others[k] = v.constData();
                }
                // Ten pool faces of the right length go as two runs of four and then two single
                // products. A run with an odd length inside is not taken: only its first face is
                // handled below, and the next run starts one face later.
                if (sameLength) {
                    double dots[4];
                    dotProducts4(a, others, n, dots);
                    for (size_t k = 0; k < 4; ++k)
                        takeIfBetter(b, cosineFromParts(dots[k], root[size_t(c)], root[size_t(poolFaces[j + k])]));
                    j += 4;
                    continue;
                }
            }
            const QVector<double> &v = records.at(poolFaces[j]).featureVector;
            if (v.size() == n)
                takeIfBetter(b, cosineFromParts(dotProduct(a, v.constData(), n), root[size_t(c)],
                                                root[size_t(poolFaces[j])]));
            ++j;
        }
    }
    return {listed, *m_best.insert(poolID, std::move(best))};
}

// Expects `records` to show the face in its new pool already. A new pool face can only raise a
// candidate's best, so one comparison per candidate brings a held pool up to date; a pool not held
// needs nothing, as scoresFor will read it whole.
void FaceSuggestionMemo::faceJoined(const QVector<VeskFaceRecord> &records, qsizetype index,
                                    const std::optional<QUuid> &previous)
{
    const VeskFaceRecord &face = records.at(index);
    if (!face.clusterID || previous == face.clusterID)
        return;
    // A best score does not tell which face gave it, so a departing face cannot be taken back out.
    if (previous)
        m_best.remove(*previous); // a pool that lost a face is worked out afresh when asked
    const auto found = m_best.find(*face.clusterID);
    if (found == m_best.end() || face.featureVector.isEmpty())
        return;
    const std::vector<double> &root = roots(records);
    const qsizetype n = face.featureVector.size();
    std::vector<double> &best = *found;
    for (const qsizetype c : candidates(records)) {
        const VeskFaceRecord &candidate = records.at(c);
        if (!isCandidateRecord(candidate) || candidate.featureVector.size() != n)
            continue;
        takeIfBetter(best[size_t(c)],
                     cosineFromParts(dotProduct(candidate.featureVector.constData(), face.featureVector.constData(), n),
                                     root[size_t(c)], root[size_t(index)]));
    }
}

// The best over both pools' faces is the larger of the two bests: 0.61 in the target and 0.80 in
// the source make 0.80. Unless both pools are held this cannot be formed, so the target is dropped
// and scoresFor works it out afresh.
void FaceSuggestionMemo::poolsMerged(const QUuid &source, const QUuid &target)
{
    const auto from = m_best.constFind(source);
    const auto into = m_best.find(target);
    if (from != m_best.cend() && into != m_best.end()) {
        for (size_t i = 0; i < into->size(); ++i)
            takeIfBetter((*into)[i], (*from)[i]);
    } else {
        m_best.remove(target);
    }
    m_best.remove(source);
}
