#pragma once
#include "mainview/MainViewState.h"

#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

class MainWindowActions;
class QMenu;

// One entry of the group menus, top to bottom.
struct GroupMenuEntry
{
    enum class Kind { filter, assignment, divider, newGroup };
    Kind kind = Kind::divider;
    QString title;
    // Fixed titles are looked up for translation; group names are shown as stored.
    bool fixedTitle = false;
    bool checked = false;
    // What a filter entry sets.
    VeskGroupFilter filter = VeskGroupFilter::all();
    // Where an assignment entry moves the memory (none: no group).
    std::optional<QUuid> target;
};

namespace GroupMenus {

// "Open Group": all memories, memories without a group, then one entry per group after a divider.
QVector<GroupMenuEntry> filterMenu(const QVector<VeskGroup> &groups, const VeskGroupFilter &current);
// "Move Memory to Group" for one memory: no group, the groups after a divider, then "New Group…".
QVector<GroupMenuEntry> assignmentMenu(const QVector<VeskGroup> &groups, const VeskItem &item);

// Fills a menu with the entries, each acting through the window's actions. The group-filter menu
// needs no memory; the assignment menu acts on `item` alone, whatever else is selected.
void fillFilterMenu(QMenu &menu, MainWindowActions &actions);
void fillAssignmentMenu(QMenu &menu, MainWindowActions &actions, const VeskItem &item);

} // namespace GroupMenus
