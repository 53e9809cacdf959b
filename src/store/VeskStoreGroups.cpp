// Groups: saved first, published after the save succeeded.
#include "store/VeskStore.h"

#include "backup/VeskRecoverySnapshots.h"
#include "platform/Clock.h"
#include "platform/VeskLog.h"
#include "store/SQLiteDatabase.h"
#include "store/StoreErrorText.h"

#include <QCollator>

void VeskStore::sortGroupsByName()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_groups.begin(), m_groups.end(), [&](const VeskGroup &a, const VeskGroup &b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

std::optional<VeskGroup> VeskStore::createGroup(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const VeskGroup group{QUuid::createUuid(), trimmed, m_clock->now()};
    if (m_database) {
        try {
            m_database->upsert(group);
        } catch (const std::exception &error) {
            VeskLog(QStringLiteral("Vesk group create error: ") + describeError(error));
            return std::nullopt;
        }
    }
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
    VeskGroup renamed = *found;
    renamed.name = trimmed;
    if (m_database) {
        try {
            m_database->upsert(renamed);
        } catch (const std::exception &error) {
            VeskLog(QStringLiteral("Vesk group rename error: ") + describeError(error));
            return false;
        }
    }
    *found = renamed;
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
    m_recoverySnapshots->snapshotBeforeDestructiveChange(QStringLiteral("before-delete-group"));
    if (m_database) {
        try {
            m_database->deleteGroup(id);
        } catch (const std::exception &error) {
            VeskLog(QStringLiteral("Vesk group delete error: ") + describeError(error));
            return false;
        }
    }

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

    if (m_database) {
        for (const VeskItem &item : std::as_const(ungrouped)) {
            try {
                m_database->upsert(item);
            } catch (const std::exception &error) {
                VeskLog(QStringLiteral("Vesk group delete error: ") + describeError(error));
                return false;
            }
        }
    }
    refreshSearchNow();
    m_recoverySnapshots->noteChange();
    return true;
}
