// Placeholders for the bring-back reminders: the real ones come with the bring-back work of the
// store. Until then no date is loaded and nothing comes due.
#include "store/VeskStore.h"

void VeskStore::loadBringBackDates() {}

void VeskStore::checkBringBacks() {}
