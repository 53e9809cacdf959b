// Placeholders for the capture roads that come with their own issue: until then the watchers'
// deliveries are not imported and phone packages are not unpacked (their import reports failure).
#include "store/VeskStore.h"

void VeskStore::importInboxFiles(const QStringList &) {}

void VeskStore::importCloudInboxFiles(const QStringList &) {}

bool VeskStore::importNotePackage(const QString &)
{
    return false;
}

bool VeskStore::importActivityPackage(const QString &)
{
    return false;
}
