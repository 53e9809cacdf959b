/*
 * Fills the header's menus from the current groups, selection, items and appearance mode, and
 * empties them again. Nothing here empties a menu before filling it, so a reused menu needs
 * clearMenu first. Whether an entry is present, enabled or marked is settled while the menu is
 * filled; its work runs through MainWindowActions or MainViewState when it is triggered. Those
 * objects are also the connections' context, so a connection ends with them.
 */
#include "mainwindow/HeaderMenus.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/MenuText.h"
#include "ui/NolvarisMenu.h"
#include "mainwindow/GroupMenus.h"
#include "mainview/MainWindowActions.h"
#include "store/VeskStore.h"
#include "store/SearchStages.h"

#include <QCoreApplication>
#include <QMenu>

namespace HeaderMenus {

namespace {

// Titles are looked up in the translation context "HeaderMenus", so their translations must be
// filed under that name.
QString headerMenuText(const char *title)
{
    return menuText(QCoreApplication::translate("HeaderMenus", title));
}

// The checkmark is an ordinary icon and the action is not made checkable, so isChecked() stays
// false on a marked entry.
QAction *addHeaderEntry(QMenu &menu, const QString &title, bool checked = false)
{
    if (!checked)
        return menu.addAction(title);
    return menu.addAction(Artwork::symbolIcon(QStringLiteral("checkmark"), 14, NolvarisTheme::of(&menu).primary),
                          title);
}

} // namespace

void clearMenu(QMenu &menu)
{
    // QMenu::clear() drops the actions but not the submenu widgets, so these are scheduled for
    // deletion first, while the actions still lead to them. A submenu with another parent is left
    // to its owner.
    for (QAction *action : menu.actions()) {
        if (QMenu *submenu = action->menu(); submenu && submenu->parent() == &menu)
            submenu->deleteLater();
    }
    menu.clear();
}

void fillManageGroupsMenu(QMenu &menu, MainWindowActions &actions)
{
    GroupMenus::fillFilterMenu(menu, actions);
    const QVector<VeskGroup> groups = actions.store().groups();
    if (groups.isEmpty())
        return;
    menu.addSeparator();
    QMenu *manage = NolvarisMenu::addSubmenu(menu, headerMenuText("Manage Groups"));
    for (const VeskGroup &group : groups) {
        // Group names are shown as stored.
        QMenu *entry = NolvarisMenu::addSubmenu(*manage, menuText(group.name));
        // The handler holds its own copy of the group, because the vector is gone by the time an
        // entry is chosen.
        QObject::connect(entry->addAction(headerMenuText("Rename\u2026")), &QAction::triggered, &actions,
                         [&actions, group] { actions.beginRenameGroup(group); });
        QAction *remove = entry->addAction(headerMenuText("Delete\u2026"));
        NolvarisMenu::markDestructive(remove);
        QObject::connect(remove, &QAction::triggered, &actions, [&actions, group] { actions.requestDeleteGroup(group); });
    }
}

void fillLibraryActionsMenu(QMenu &menu, MainWindowActions &actions)
{
    const VeskStore &store = actions.store();
    // The handler copies the member pointer, since add's parameters are gone when the entry is
    // triggered. The action is returned so that a caller can mark it destructive.
    const auto add = [&](const char *title, void (MainWindowActions::*run)(), bool enabled = true) {
        QAction *action = menu.addAction(headerMenuText(title));
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, &actions, [&actions, run] { (actions.*run)(); });
        return action;
    };
    add("Sync Memories to iPhone", &MainWindowActions::publishMemoriesNow);
    menu.addSeparator();
    add("About NOLVARIS", &MainWindowActions::openAboutWindow);
    add("People", &MainWindowActions::showPeople);
    add("People Timeline & Photo Book\u2026", &MainWindowActions::showPersonTimeline);
    add("Pets\u2026", &MainWindowActions::showPetTimeline);
    menu.addSeparator();
    // Without a multi-selection this entry is left out altogether, while Clear Selection below
    // stays and is disabled.
    if (!store.selectedIDs().isEmpty()) {
        NolvarisMenu::markDestructive(add("Delete Selected\u2026", &MainWindowActions::requestDeleteSelected));
        menu.addSeparator();
    }
    add("Select All Visible", &MainWindowActions::selectAllVisible, store.search().filteredCount() > 0);
    add("Clear Selection", &MainWindowActions::clearSelection, !store.selectedIDs().isEmpty());
    menu.addSeparator();
    add("Clean Up Filenames\u2026", &MainWindowActions::beginFilenameCleanup, !store.items().isEmpty());
    menu.addSeparator();
    menu.addSeparator();
    NolvarisMenu::markDestructive(add("Clear Library\u2026", &MainWindowActions::requestClearLibrary, !store.items().isEmpty()));
}

void fillAppearanceMenu(QMenu &menu, MainViewState &state)
{
    const QString mode = state.appearanceMode();
    for (const auto &[title, value] : {std::pair{"Light", Appearance::lightMode}, std::pair{"Dark", Appearance::darkMode}}) {
        const QString chosen = QString::fromLatin1(value);
        // A mode that equals neither value leaves both entries unmarked.
        QAction *action = addHeaderEntry(menu, headerMenuText(title), mode == chosen);
        QObject::connect(action, &QAction::triggered, &state, [&state, chosen] { state.chooseAppearanceMode(chosen); });
    }
}

} // namespace HeaderMenus
