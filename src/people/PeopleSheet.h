#pragma once
#include "people/VeskPeopleRecords.h"

#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

// What the People sheet works out from the store's answers, free of widgets.
namespace PeopleSheet {

// The unassigned faces the sheet's grid shows at most.
inline constexpr int unassignedLimit = 48;

// "<n> confirmed face(s) across <m> memor(y|ies)": the singular only for exactly 1.
QString countsLine(int faceCount, int veskCount);
// Three decimals with a point: 0.72345 is "0.723".
QString similarityText(double similarity);

// Whether a pool's card offers to merge it into another pool of the same name, and into which.
struct MergeOffer
{
    // Another pool of the name has strictly more confirmed faces.
    bool offered = false;
    // The other pool of the name with the most faces, then the most memories, then the first listed.
    std::optional<VeskPersonPoolSummary> target;

    bool operator==(const MergeOffer &) const = default;
};
MergeOffer mergeOffer(const QVector<VeskPersonPoolSummary> &people, const VeskPersonPoolSummary &pool);

// The first listed person other than `poolID` whose name matches `trimmedName` ignoring case and
// diacritics: renaming into it offers a merge instead.
std::optional<VeskPersonPoolSummary> renameClash(const QVector<VeskPersonPoolSummary> &people, const QUuid &poolID,
                                                 const QString &trimmedName);

} // namespace PeopleSheet
