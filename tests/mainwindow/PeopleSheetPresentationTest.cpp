/*
 * Opens the people, person timeline and pet timeline sheets through the view's actions and checks
 * that a flag in the view state goes up with the sheet and down when it closes. The fixture owns
 * that state and a shown view working on it. Each test runs an action, inspects the open prompt,
 * closes it and lets events settle before it looks at flag and prompt again.
 */
#include "MainWindowTestSupport.h"
#include "mainwindow/ContentView.h"
#include "people/views/VeskFaceClusterInspector.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>

namespace {

class PeopleSheetPresentationTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        view = std::make_unique<ContentView>(viewState, [](const QString &, const std::optional<QString> &) {});
        view->setStore(store.get());
        view->resize(1400, 820);
        view->show();
        settleEvents();
    }
    // Declared before the view, which works on this object, so it is destroyed after the view.
    MainViewState viewState{UserDefaults::standard()};
    std::unique_ptr<ContentView> view;
};

// "People" presents the sheet over the window; Done, Escape and any other close clear the flag.
TEST_F(PeopleSheetPresentationTest, PeoplePresentsTheSheetUntilItCloses)
{
    // All three ways run on one view, so each pass starts from what the previous way of closing
    // left behind.
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        view->actions()->showPeople();
        EXPECT_TRUE(viewState.showingFaceClusterInspector);
        auto *sheet = qobject_cast<VeskFaceClusterInspector *>(view->openPrompt());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->parentWidget(), view->window());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->openPrompt(), nullptr);
        if (way == 0) {
            sheet->findChild<QAbstractButton *>(QStringLiteral("DoneButton"))->click();
        } else if (way == 1) {
            // Sent straight to the sheet, so the result does not depend on which window has the
            // keyboard focus.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(sheet, &escape);
        } else {
            sheet->close();
        }
        settleEvents();
        EXPECT_FALSE(viewState.showingFaceClusterInspector);
        EXPECT_EQ(view->openPrompt(), nullptr);
    }
}

// The person and pet timelines, like People, open a new sheet over the window each time; closing
// it clears the flag.
TEST_F(PeopleSheetPresentationTest, TimelinesPresentTheirSheetsUntilTheyClose)
{
    struct TimelineSheetCase
    {
        void (MainWindowActions::*show)();
        bool MainViewState::*flag;
        const char *sheetClass;
    };
    // Pointers to members let one loop drive both sheets, and comparing class names spares this
    // file their headers.
    const TimelineSheetCase cases[] = {
        {&MainWindowActions::showPersonTimeline, &MainViewState::showingPersonTimeline, "VeskPersonTimelineView"},
        {&MainWindowActions::showPetTimeline, &MainViewState::showingPetTimeline, "NolvarisPetTimelineView"},
    };
    for (const TimelineSheetCase &c : cases) {
        SCOPED_TRACE(c.sheetClass);
        for (int opening = 0; opening < 2; ++opening) {
            (view->actions()->*c.show)();
            EXPECT_TRUE(viewState.*c.flag);
            QDialog *sheet = view->openPrompt();
            ASSERT_NE(sheet, nullptr);
            EXPECT_STREQ(sheet->metaObject()->className(), c.sheetClass);
            EXPECT_EQ(sheet->parentWidget(), view->window());
            EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
            sheet->close();
            settleEvents();
            EXPECT_FALSE(viewState.*c.flag);
            EXPECT_EQ(view->openPrompt(), nullptr);
        }
    }
    // Background work has to end before the fixture is taken down.
    TestEnvironment::waitForBackgroundWork();
}

} // namespace
