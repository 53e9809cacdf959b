#pragma once
#include "people/FaceSuggestions.h"
#include "people/VeskPeopleRecords.h"

#include <QUuid>
#include <QVector>
#include <optional>

// What the People sheet and the person timelines show of the face caches. Nothing is kept between calls.
namespace PeopleSummaries {

// The counts and one cluster per pool with confirmed faces, larger first, then by canonical id text.
VeskFaceSummary faceSummary(const FaceSuggestions::Caches &caches);
// One pool with a name and confirmed faces; the representative is its first face in cache order.
std::optional<VeskPersonPoolSummary> personPoolSummary(const FaceSuggestions::Caches &caches,
                                                       const VeskFaceClusterRecord &pool);
// Every named pool with confirmed faces, by name in the user's locale ignoring case (stable).
QVector<VeskPersonPoolSummary> personPoolSummaries(const FaceSuggestions::Caches &caches);
// The ids of the newest `limit` faces without a pool and without an ignore mark (stable for equal times).
QVector<QUuid> unassignedFaces(const FaceSuggestions::Caches &caches, int limit);

} // namespace PeopleSummaries
