// Placeholders for the capture helpers the store uses: the real ones come with the capture
// subsystem. Until then no name counts as machine-made, titles are left as given and the
// watchers' deliveries are not imported.
#include "store/VeskStore.h"

QString VeskStore::titleFromText(const QString &text)
{
    return text;
}

bool VeskStore::isMachineGeneratedName(const QString &)
{
    return false;
}

QString VeskStore::cleanedTitle(const QString &fileName, const VeskItem &, const QDateTime &)
{
    return fileName;
}

void VeskStore::importInboxFiles(const QStringList &) {}

void VeskStore::importCloudInboxFiles(const QStringList &) {}
