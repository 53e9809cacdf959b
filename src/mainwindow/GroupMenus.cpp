/*
 * Builds the filter and assignment menus in two steps. filterMenu and assignmentMenu turn the
 * groups into a plain list of entries without touching a widget; fillMenu then makes a separator
 * or a QAction for each entry and connects the actions to MainWindowActions. The list is a
 * snapshot of the store's groups at the time of filling, and filling only appends, so a menu used
 * again must be cleared first.
 */
#include "mainwindow/GroupMenus.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/MenuText.h"
#include "mainview/MainWindowActions.h"
#include "store/VeskStore.h"

#include <QCoreApplication>
#include <QMenu>

namespace GroupMenus {

namespace {

GroupMenuEntry filterEntry(const QString &title, bool fixedTitle, const VeskGroupFilter &value,
                           const VeskGroupFilter &current)
{
    GroupMenuEntry entry;
    entry.kind = GroupMenuEntry::Kind::filter;
    entry.title = title;
    entry.fixedTitle = fixedTitle;
    entry.filter = value;
    entry.checked = value == current;
    return entry;
}

GroupMenuEntry assignmentEntry(const QString &title, bool fixedTitle, const std::optional<QUuid> &target,
                               const VeskItem &item)
{
    GroupMenuEntry entry;
    entry.kind = GroupMenuEntry::Kind::assignment;
    entry.title = title;
    entry.fixedTitle = fixedTitle;
    entry.target = target;
    // Two empty optionals compare equal, so No Group is checked when groupID is empty.
    entry.checked = item.groupID == target;
    return entry;
}

GroupMenuEntry dividerEntry()
{
    // A default entry already has the divider kind.
    return {};
}

void fillMenu(QMenu &menu, const QVector<GroupMenuEntry> &entries, MainWindowActions &actions,
              const std::optional<VeskItem> &item)
{
    const QIcon check = Artwork::symbolIcon(QStringLiteral("checkmark"), 14,
                                            NolvarisTheme::of(&menu).primary);
    for (const GroupMenuEntry &entry : entries) {
        if (entry.kind == GroupMenuEntry::Kind::divider) {
            menu.addSeparator();
            continue;
        }
        const QString title = entry.fixedTitle
            ? QCoreApplication::translate("GroupMenus", entry.title.toUtf8().constData())
            : entry.title;
        QAction *action = entry.checked ? menu.addAction(check, menuText(title)) : menu.addAction(menuText(title));
        // The entry list is a temporary that ends with the fill call, so the lambda keeps its own
        // copies of entry, item and title. Only actions is held by reference; as the connection's
        // receiver it ends the connection when it is destroyed.
        QObject::connect(action, &QAction::triggered, &actions, [&actions, entry, item, title] {
            switch (entry.kind) {
            case GroupMenuEntry::Kind::filter:
                actions.chooseGroupFilter(entry.filter);
                break;
            case GroupMenuEntry::Kind::assignment:
                // item is set here: assignment and newGroup entries come only from assignmentMenu,
                // whose list is passed along with a memory. The filter list comes with none, so
                // adding such an entry there would dereference an empty optional.
                actions.moveItem(*item, entry.target, title);
                break;
            case GroupMenuEntry::Kind::newGroup:
                actions.beginNewGroup(*item);
                break;
            case GroupMenuEntry::Kind::divider:
                break;
            }
        });
    }
}

} // namespace

QVector<GroupMenuEntry> filterMenu(const QVector<VeskGroup> &groups, const VeskGroupFilter &current)
{
    QVector<GroupMenuEntry> entries{
        filterEntry(QStringLiteral("All Memories"), true, VeskGroupFilter::all(), current),
        filterEntry(QStringLiteral("No Group"), true, VeskGroupFilter::ungrouped(), current),
    };
    if (!groups.isEmpty())
        entries.append(dividerEntry());
    for (const VeskGroup &group : groups)
        entries.append(filterEntry(group.name, false, VeskGroupFilter::group(group.id), current));
    return entries;
}

QVector<GroupMenuEntry> assignmentMenu(const QVector<VeskGroup> &groups, const VeskItem &item)
{
    QVector<GroupMenuEntry> entries{assignmentEntry(QStringLiteral("No Group"), true, std::nullopt, item)};
    if (!groups.isEmpty())
        entries.append(dividerEntry());
    for (const VeskGroup &group : groups)
        entries.append(assignmentEntry(group.name, false, group.id, item));
    // This divider is added even without groups: no groups give three entries (No Group, divider,
    // New Group), two groups give six.
    entries.append(dividerEntry());
    GroupMenuEntry newGroup;
    newGroup.kind = GroupMenuEntry::Kind::newGroup;
    newGroup.title = QStringLiteral("New Group\u2026");
    newGroup.fixedTitle = true;
    entries.append(newGroup);
    return entries;
}

void fillFilterMenu(QMenu &menu, MainWindowActions &actions)
{
    fillMenu(menu, filterMenu(actions.store().groups(), actions.state().groupFilter()), actions, std::nullopt);
}

void fillAssignmentMenu(QMenu &menu, MainWindowActions &actions, const VeskItem &item)
{
    fillMenu(menu, assignmentMenu(actions.store().groups(), item), actions, item);
}

} // namespace GroupMenus
