// Placeholders for the deep search stage, sentence vectors and image analysis: the real ones come
// with the analysis work. Until then none of them changes anything.
#include "store/VeskStore.h"

void VeskStore::startFaceBackfill() {}

void VeskStore::analyzeItem(const QString &, const QUuid &) {}
