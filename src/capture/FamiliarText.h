#pragma once
#include "search/FamiliarTerms.h"
#include "values/VeskItem.h"

#include <QSet>
#include <QString>
#include <QVector>
#include <optional>

class VeskSearchIndex;

// Whether the library already holds a note with nearly the same text as a captured one.
namespace FamiliarText {

constexpr int minimumLength = 48;
constexpr int minimumTerms = 7;
constexpr int alignedPrefixLimit = 320;

using FamiliarTerms::familiarTerms;
using FamiliarTerms::normalForm;

// Share of the first n positions (n = the shorter length, in user-perceived characters) holding
// the same character in both texts; 0 when either is empty.
double alignedCharacterRatio(const QString &a, const QString &b);

// The familiar note for a captured text among `items` (newest first), or none.
std::optional<VeskItem> familiarItem(const QString &text, const QVector<VeskItem> &items);
// The same answer, scoring only the notes the index names as sharing enough terms; `index` must be
// in step with `items` (else every memory is scored).
std::optional<VeskItem> familiarItem(const QString &text, const QVector<VeskItem> &items,
                                     const VeskSearchIndex &index);

} // namespace FamiliarText
