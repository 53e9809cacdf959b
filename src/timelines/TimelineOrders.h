#pragma once
#include "values/VeskItem.h"
#include "timelines/VeskTimelinePhoto.h"

#include <QVector>

class VeskTimelineMediaCache;

// The two oldest-first orders of timeline photos, by capture date from the media cache.
namespace timelines {

// Person timelines: dated photos first, by capture date, then import time; undated ones after
// them by import time.
bool personPhotoPrecedes(VeskTimelineMediaCache &cache, const VeskTimelinePhoto &a, const VeskTimelinePhoto &b);
// Pet timelines: by capture date, else import time; ties by the id's canonical text.
bool petPhotoPrecedes(VeskTimelineMediaCache &cache, const VeskItem &a, const VeskItem &b);

// Stable sorts in place by those orders; missing dates are read in parallel before sorting.
void sortPersonPhotos(VeskTimelineMediaCache &cache, QVector<VeskTimelinePhoto> &photos);
void sortPetPhotos(VeskTimelineMediaCache &cache, QVector<VeskItem> &items);

} // namespace timelines
