/*
 * Puts the two destructive confirmations of a shown `ContentView` through their paces, against a
 * store that holds two memories. A test raises a request through the view's actions, fetches the
 * open `QMessageBox`, presses one of its buttons by label and lets the events settle. Then it
 * compares the store with the flags in `viewState`. The box is fetched anew after each request,
 * because a press closes the dialog and `openConfirmation` then has nothing to return.
 */
#include "MainWindowTestSupport.h"
#include "mainwindow/ContentView.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {

class ConfirmationDialogTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        view = std::make_unique<ContentView>(viewState, [](const QString &, const std::optional<QString> &) {});
        view->setStore(store.get());
        view->resize(1200, 800);
        view->show();
        first = addItem(QStringLiteral("first"));
        second = addItem(QStringLiteral("second"));
    }
    // The whole label has to match, capitals included; with no match the result is nullptr.
    QAbstractButton *button(QMessageBox *box, const QString &text) const
    {
        for (QAbstractButton *candidate : box->buttons())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    // Declared ahead of `view`, so it is destroyed after the view that works on it. The tests read
    // their flags here, not in the base fixture's `state`.
    MainViewState viewState{UserDefaults::standard()};
    std::unique_ptr<ContentView> view;
    VeskItem first;
    VeskItem second;
};

TEST_F(ConfirmationDialogTest, DeleteDialogAsksWithItsTextsAndDeletesWhatItCounted)
{
    store->select(first.id);
    view->actions()->requestDeleteSelected();
    QMessageBox *box = view->openConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(viewState.showingDeleteConfirmation);
    EXPECT_EQ(box->text(), QStringLiteral("Delete 1 memory?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("NOLVARIS will remove its managed copies, thumbnails, database records, embeddings, and "
                             "relationships. Original source files outside NOLVARIS are not touched."));
    ASSERT_NE(button(box, "Delete"), nullptr);
    EXPECT_EQ(box->buttonRole(button(box, "Delete")), QMessageBox::DestructiveRole);
    ASSERT_NE(button(box, "Cancel"), nullptr);
    EXPECT_EQ(box->buttonRole(button(box, "Cancel")), QMessageBox::RejectRole);

    // The selection changes while the dialog is open; the confirmed memory is the one deleted.
    store->select(second.id);
    // Of the two memories, `first` was counted when the dialog opened. The one left must be
    // `second`, although it is the selection at the moment of the click.
    button(box, "Delete")->click();
    settleEvents();
    EXPECT_FALSE(viewState.showingDeleteConfirmation);
    EXPECT_EQ(view->openConfirmation(), nullptr);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().id, second.id);
}

TEST_F(ConfirmationDialogTest, ClearDialogCancelsOrClears)
{
    view->actions()->requestClearLibrary();
    QMessageBox *box = view->openConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Clear the entire NOLVARIS library?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("This removes every memory and every copy NOLVARIS owns. "
                                                     "Original source files outside NOLVARIS are not touched."));
    button(box, "Cancel")->click();
    settleEvents();
    EXPECT_FALSE(viewState.showingClearLibraryConfirmation);
    EXPECT_EQ(store->items().size(), 2);

    // Asking again after a Cancel proves that the dismissed dialog doesn't block the next one.
    view->actions()->requestClearLibrary();
    box = view->openConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->buttonRole(button(box, "Clear Library")), QMessageBox::DestructiveRole);
    button(box, "Clear Library")->click();
    settleEvents();
    EXPECT_TRUE(store->items().isEmpty());
}

} // namespace
