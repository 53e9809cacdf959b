/*
 * Builds the objects a main-window test runs on and makes their effects readable. Steps reported
 * by the store collect in `steps` and tone requests are counted in `tones`, both through callbacks
 * into the fixture. A test adds items or types a search with the helpers, advances `clock`, and
 * then looks at `state` or the store.
 */
#pragma once
#include "mainview/MainViewState.h"
#include "mainview/MainWindowActions.h"
#include "mainview/MainWindowReactions.h"
#include "mainwindow/VeskQuickLookController.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "store/VeskStore.h"
#include "support/TestEnvironment.h"
#include "store/SearchStages.h"

#include <gtest/gtest.h>
#include <memory>

// A keychain that holds nothing, so no test reaches the desktop's secret service.
class MainWindowEmptyKeychain final : public Keychain
{
public:
    void deleteGenericPassword(const QString &, const QString &) override {}
    std::optional<QByteArray> readGenericPassword(const QString &, const QString &) override { return std::nullopt; }
};

// A real store on a temporary library with a manual clock, and the main window's state, actions
// and reactions over it.
class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
    {
        VeskStoreServices services;
        services.libraryFolder = TestEnvironment::dataHome() + QStringLiteral("/Vesk");
        services.clock = &clock;
        services.keychain = &keychain;
        // Members are initialized before the constructor body runs, so `steps` is ready even for
        // steps reported while the store is being built.
        services.observeStep = [this](const QString &step) { steps << step; };
        store = std::make_unique<VeskStore>(services);
        actions = std::make_unique<MainWindowActions>(*store, state, nullptr, &VeskQuickLookController::shared());
        reactions = std::make_unique<MainWindowReactions>(*store, state);
        QObject::connect(reactions.get(), &MainWindowReactions::welcomeToneRequested, [this] { ++tones; });
    }

    // Adds a memory as capture does (it becomes the selected memory).
    VeskItem addItem(const QString &title, const QDateTime &createdAt = QDateTime::currentDateTime(),
                     const std::optional<QUuid> &groupID = std::nullopt)
    {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = title;
        item.kind = VeskKind::text;
        // The title also serves as text and searchable text, so a test can find the item by typing
        // a word of its title.
        item.text = title;
        item.searchableText = title;
        item.createdAt = createdAt;
        item.groupID = groupID;
        // The cast makes the call through the `Library` base of the store.
        static_cast<Library &>(*store).insertNewItem(item);
        return item;
    }

    // Only sets the text; results follow once the clock has passed the search delays.
    void typeSearch(const QString &text) { store->search().setSearchText(text); }
    QStringList recordedSelections() const { return steps.filter(QStringLiteral("recordSelection:")); }

    // The store gets plain pointers to the clock and keychain. Members are destroyed in reverse
    // order, so these two must stay declared before `store` to outlive it.
    ManualClock clock;
    MainWindowEmptyKeychain keychain;
    QStringList steps;
    std::unique_ptr<VeskStore> store;
    MainViewState state{UserDefaults::standard()};
    std::unique_ptr<MainWindowActions> actions;
    // Declared after the store and state it works on, so it is destroyed before them.
    std::unique_ptr<MainWindowReactions> reactions;
    int tones = 0;
};
