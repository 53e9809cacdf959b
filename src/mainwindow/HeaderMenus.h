#pragma once

class MainViewState;
class MainWindowActions;
class QMenu;

// The header's three menus, built afresh each time they open from the library as it is then.
// Checked entries carry the checkmark symbol; destructive entries are marked so (NolvarisMenu), and
// read in red in a NolvarisMenu.
namespace HeaderMenus {

// The group filters, then (with groups) "Manage Groups" with Rename… and Delete… per group.
void fillManageGroupsMenu(QMenu &menu, MainWindowActions &actions);
// Publishing, About, the people and timeline sheets, the selection, filename cleanup, clearing.
void fillLibraryActionsMenu(QMenu &menu, MainWindowActions &actions);
// "Light" and "Dark"; choosing one writes the appearance setting.
void fillAppearanceMenu(QMenu &menu, MainViewState &state);

// Empties a menu built by the functions above, its submenus included.
void clearMenu(QMenu &menu);

} // namespace HeaderMenus
