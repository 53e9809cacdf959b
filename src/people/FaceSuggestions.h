#pragma once
#include "people/VeskPeopleRecords.h"
#include "values/VeskFaceRecords.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

// Suggestions of faces for a named pool: every face without a pool that is comparable, not ignored
// and not rejected for the pool, whose best cosine similarity to the pool's comparable faces reaches
// the minimum, best first (equal similarities in cache order), at most `limit`.
namespace FaceSuggestions {

// What the People sheet asks for each person.
constexpr int sheetLimit = 12;
constexpr double sheetMinimum = 0.72;

// Cosine similarity of two vectors of equal length, summed in index order in double precision;
// 0 for empty vectors and when either has no length.
double similarity(const QVector<double> &a, const QVector<double> &b);

// The pool's canonical id, a hyphen and the face's canonical id.
QString suggestionID(const QUuid &poolID, const QUuid &faceID);

struct Caches
{
    const QVector<VeskFaceRecord> &records;
    const QVector<VeskFaceClusterRecord> &clusters;
    const QVector<VeskFaceRejectionRecord> &rejections;
    const QSet<QUuid> &ignored;
};

// The faces that may be suggested and their best similarities to the pool's faces. `candidates` holds
// record positions in cache order: every comparable face without a pool, and possibly faces that have
// joined a pool since (they are passed over). `best` is indexed by record position (-1 when no pool
// face compares).
struct Scores
{
    const std::vector<qsizetype> &candidates;
    const std::vector<double> &best;
};

// The suggestions, with the scores asked for only once the pool is known to be named and comparable.
QVector<VeskFaceSuggestion> collect(const Caches &caches, const QUuid &poolID, int limit, double minimum,
                                    const std::function<Scores()> &scores);
// The same, comparing every candidate with every pool face.
QVector<VeskFaceSuggestion> compute(const Caches &caches, const QUuid &poolID, int limit, double minimum);

} // namespace FaceSuggestions

// For each pool asked about, the best similarity of every face without a pool to the pool's faces,
// by record position, kept in step as faces join pools and pools merge, so that a decision costs one
// pass over the faces instead of every pair. Holds only what the caches' records allow it to: any
// other change of the records clears it.
class FaceSuggestionMemo
{
public:
    void clear();
    bool holds(const QUuid &poolID) const { return m_best.contains(poolID); }
    // Computed on first use.
    FaceSuggestions::Scores scoresFor(const QUuid &poolID, const QVector<VeskFaceRecord> &records);
    // The face at `index` has just joined its pool, coming from `previous`.
    void faceJoined(const QVector<VeskFaceRecord> &records, qsizetype index, const std::optional<QUuid> &previous);
    // The faces of `source` have just moved to `target`.
    void poolsMerged(const QUuid &source, const QUuid &target);

private:
    const std::vector<double> &roots(const QVector<VeskFaceRecord> &records);
    const std::vector<qsizetype> &candidates(const QVector<VeskFaceRecord> &records);

    QHash<QUuid, std::vector<double>> m_best;
    // The square root of each record's sum of squares.
    std::vector<double> m_roots;
    bool m_rootsValid = false;
    // The comparable faces without a pool when the records were last read whole; faces that join a
    // pool stay listed and are passed over.
    std::vector<qsizetype> m_candidates;
    bool m_candidatesValid = false;
};
