// Groups: saved first, published after the save succeeded.
#include "store/VeskStore.h"
#include "store/SearchStages.h"

#include "backup/VeskRecoverySnapshots.h"
#include "platform/Clock.h"
#include "library/DatabaseCall.h"
#include "library/SQLiteDatabase.h"

#include <QCollator>

// Keeps the groups in name order through creating, renaming and deleting. Creating and renaming
// trim the name, write the row, then change the list, sort it and announce it. Deleting writes
// twice: first the group's row goes, then the memories that were in it are saved without a group,
// and they stay in the library.
void VeskStore::sortGroupsByName()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare equal, and the stable sort keeps their present order.
    std::stable_sort(m_groups.begin(), m_groups.end(), [&](const VeskGroup &a, const VeskGroup &b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

std::optional<VeskGroup> VeskStore::createGroup(const QString &name)
{
    // A name of spaces alone is refused, and " Trip " is kept as "Trip". Nothing here refuses a
    // name another group already has.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const VeskGroup group{QUuid::createUuid(), trimmed, m_clock->now()};
    if (write(QStringLiteral("Vesk group create error: "), [&](SQLiteDatabase &db) { db.upsert(group); },
              DatabaseCall::OnLock::fail)
            .failed())
        return std::nullopt;
    m_groups.append(group);
    sortGroupsByName();
    Q_EMIT groupsChanged();
    m_recoverySnapshots->noteChange();
    return group;
}

bool VeskStore::renameGroup(const QUuid &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    const auto found = std::find_if(m_groups.begin(), m_groups.end(),
                                    [&](const VeskGroup &group) { return group.id == id; });
    if (found == m_groups.end())
        return false;
    // The change is made on a copy, so a failed write leaves the listed group with its old name.
    VeskGroup renamed = *found;
    renamed.name = trimmed;
    if (write(QStringLiteral("Vesk group rename error: "), [&](SQLiteDatabase &db) { db.upsert(renamed); },
              DatabaseCall::OnLock::fail)
            .failed())
        return false;
    *found = renamed;
    // Sorting moves the groups about, so `found` may point at another group from here on.
    sortGroupsByName();
    Q_EMIT groupsChanged();
    m_recoverySnapshots->noteChange();
    return true;
}

bool VeskStore::deleteGroup(const QUuid &id)
{
    const bool known = std::any_of(m_groups.cbegin(), m_groups.cend(),
                                   [&](const VeskGroup &group) { return group.id == id; });
    if (!known)
        return false;
    // The snapshot has to come before the first write to hold the group still. An unknown id has
    // returned by now and costs no snapshot.
    m_recoverySnapshots->snapshotBeforeDestructiveChange(QStringLiteral("before-delete-group"));
    const QString failurePhrase = QStringLiteral("Vesk group delete error: ");
    if (write(failurePhrase, [&](SQLiteDatabase &db) { db.deleteGroup(id); }, DatabaseCall::OnLock::fail).failed())
        return false;

    m_groups.removeIf([&](const VeskGroup &group) { return group.id == id; });
    Q_EMIT groupsChanged();

    QVector<VeskItem> ungrouped;
    for (VeskItem &item : m_items) {
        if (item.groupID == id) {
            item.groupID.reset();
            ungrouped.append(item);
        }
    }
    if (!ungrouped.isEmpty())
        Q_EMIT itemsChanged();

    if (write(
            failurePhrase,
            [&](SQLiteDatabase &db) {
                for (const VeskItem &item : std::as_const(ungrouped))
                    db.upsert(item);
            },
            DatabaseCall::OnLock::fail)
            .failed())
        return false;
    m_searchStages->refreshSearchNow();
    m_recoverySnapshots->noteChange();
    return true;
}
