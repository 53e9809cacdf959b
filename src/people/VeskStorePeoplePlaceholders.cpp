// Placeholder for the store's face operations: the real one comes with the people subsystem.
#include "store/VeskStore.h"

void VeskStore::purgeFaces(const QSet<QUuid> &) {}
