// Readable titles for memories whose titles look machine-made.
#include "store/VeskStore.h"
#include "store/SearchStages.h"

#include "backup/VeskRecoverySnapshots.h"
#include "library/DatabaseCall.h"
#include "library/SQLiteDatabase.h"
#include "capture/FileNameTitles.h"

// Proposes cleaner titles for memories with a stored file, then applies the ones accepted.
// Proposing changes nothing; each candidate carries the title it was made from, so that applying
// can tell whether the memory has changed since.
QVector<VeskFilenameCleanupCandidate> VeskStore::filenameCleanupCandidates() const
{
    QVector<VeskFilenameCleanupCandidate> candidates;
    for (const VeskItem &item : m_items) {
        if (!item.filePath || !FileNameTitles::isMachineGeneratedName(item.title))
            continue;
        const QString cleaned = FileNameTitles::cleanedTitle(item.title, item, item.createdAt);
        if (cleaned != item.title)
            candidates.append({item.id, item.title, cleaned});
    }
    return candidates;
}

int VeskStore::applyFilenameCleanup(const QVector<VeskFilenameCleanupCandidate> &accepted)
{
    if (accepted.isEmpty())
        return 0;
    int changed = 0;
    for (const VeskFilenameCleanupCandidate &candidate : accepted) {
        // A memory deleted or renamed since the proposal no longer matches and is skipped, so a
        // newer title is not overwritten.
        const auto found = std::find_if(m_items.cbegin(), m_items.cend(), [&](const VeskItem &item) {
            return item.id == candidate.id && item.title == candidate.oldTitle;
        });
        if (found == m_items.cend())
            continue;
        VeskItem renamed = *found;
        renamed.title = candidate.newTitle;
        // Each title is its own write: one that fails is left out of the count and the rest go on.
        if (write(QStringLiteral("Vesk filename cleanup save error: "), [&](SQLiteDatabase &db) { db.upsert(renamed); },
                  DatabaseCall::OnLock::fail)
                .failed())
            continue;
        replaceItem(renamed);
        ++changed;
    }
    // Search and snapshots are told once for the whole batch, not per title.
    if (changed > 0) {
        m_recoverySnapshots->noteChange();
        m_searchStages->refreshSearchNow();
    }
    return changed;
}
