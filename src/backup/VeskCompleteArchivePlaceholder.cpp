#include "backup/VeskCompleteArchive.h"

// Placeholder: staged restores come with the backup subsystem; until then there is never one to apply.
void VeskCompleteArchive::applyPendingRestore() {}
