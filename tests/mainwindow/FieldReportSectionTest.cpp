/*
 * Checks the field report cards that stand above the memories in the browser grid, from search and
 * selection to renaming and deletion. Reports reach the grid through `publish`, which hands a list
 * to the store's report intake. User steps go through `actions`, the card menu or simulated
 * clicks, and their results are read from `state`, the grid model, the preview and the files on
 * disk. A report has two places on disk, the received package and a working copy with the edits; a
 * rename writes to the working copy, while a deletion removes both.
 */
#include "MainWindowTestSupport.h"
#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "fieldreports/views/FieldReportViewFixtures.h"
#include "mainwindow/BrowserView.h"
#include "mainwindow/CardGridView.h"
#include "mainwindow/PreviewContainer.h"
#include "store/FieldReportIntake.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

namespace {

class FieldReportSectionTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The memories get times one second apart, so no two of them tie when they are put in
        // order by time.
        const QDateTime start = QDateTime::currentDateTime();
        for (int i = 0; i < 3; ++i)
            memories << addItem(QStringLiteral("Memory %1").arg(i), start.addSecs(i));
        // The location, project and notes are set on the returned values, and the search test
        // looks for them. They must be in place before `publish` passes the reports on.
        roof = FieldReportViewFixtures::storedReport({"photo.png"}, "Roof check");
        roof.location = "Harbour road";
        bridge = FieldReportViewFixtures::storedReport({}, "Bridge survey");
        bridge.clientProject = "City works";
        bridge.notes = "Rust on the north pier";
        publish({roof, bridge});
        browser = std::make_unique<BrowserView>(*store, state, *actions);
        browser->resize(1400, 800);
        browser->show();
        settleEvents();
    }
    // Runs before the members are destroyed, so background work can't outlast the browser and the
    // reports it may still be using.
    void TearDown() override { TestEnvironment::waitForBackgroundWork(); }

    void publish(const QVector<NolvarisReceivedFieldReport> &reports)
    {
        FieldReportIntake::reportsDidLoad(&store->fieldReportIntake(), reports);
    }
    CardGridView *grid() const { return browser->grid(); }
    // Titles are read as a card shows them: a title saved in the working copy takes the place of
    // the received one.
    QStringList listedReportTitles() const
    {
        QStringList titles;
        for (int row = 0; row < grid()->gridModel()->fieldReportCount(); ++row)
            titles << NolvarisReportWorkingDraft::titleFor(grid()->gridModel()->fieldReport(row));
        return titles;
    }
    // Sends a press and a release to the viewport, at the centre of the card. `row` counts from
    // the top of the whole grid, so 0 and 1 are reports while no filter is set.
    void click(int row)
    {
        const QPointF centre = grid()->cellFrame(row).center();
        // Replaces the source of the modifier keys, so that a key held on the real keyboard can't
        // turn the click into an extended selection.
        grid()->setModifierSource([] { return Qt::NoModifier; });
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The second button argument is the state after the event: the left button is down
            // after the press, and none is after the release.
            QMouseEvent event(type, centre, grid()->viewport()->mapToGlobal(centre), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grid()->viewport(), &event);
        }
        settleEvents();
    }
    // Gives an empty string when the preview's content isn't a `QLabel`, so a wrong kind of
    // preview fails the comparison and doesn't crash.
    QString shownPreviewText() const
    {
        const auto *label = qobject_cast<QLabel *>(browser->previewColumn()->contentWidget());
        return label ? label->text() : QString();
    }

    QVector<VeskItem> memories;
    NolvarisReceivedFieldReport roof;
    NolvarisReceivedFieldReport bridge;
    std::unique_ptr<BrowserView> browser;
};

TEST_F(FieldReportSectionTest, ReportsComeFirstAndOnlyWithoutAGroupFilter)
{
    // Two reports and three memories make five rows: the reports take rows 0 and 1, and row 2 is
    // the first memory.
    ASSERT_EQ(grid()->gridModel()->rowCount(), 5);
    EXPECT_EQ(listedReportTitles(), QStringList({"Roof check", "Bridge survey"}));
    EXPECT_FALSE(grid()->gridModel()->isFieldReport(2));

    const VeskGroup trips = *store->createGroup("Trips");
    for (const VeskGroupFilter &filter : {VeskGroupFilter::ungrouped(), VeskGroupFilter::group(trips.id)}) {
        state.setGroupFilter(filter);
        // "roof" would find a report if the reports were searched. That none is listed is
        // therefore due to the group filter, and not to the query.
        typeSearch("roof");
        settleEvents();
        EXPECT_EQ(grid()->gridModel()->fieldReportCount(), 0);
        typeSearch("");
    }
    state.setGroupFilter(VeskGroupFilter::all());
    settleEvents();
    EXPECT_EQ(grid()->gridModel()->fieldReportCount(), 2);
}

TEST_F(FieldReportSectionTest, TheSearchFilterFollowsTheShownTitleAndEveryKeystroke)
{
    // From here on the shown title of `roof` differs from the received "Roof check", which lets
    // the cases tell which of the two is searched.
    NolvarisReportWorkingDraft::saveTitle("Dock inspection", roof);
    // A query is trimmed and compared without regard to case: "  HARBOUR  " finds `roof` by its
    // location "Harbour road". What remains must occur as one piece, so "north pier" matches the
    // notes of `bridge` and "pier north" doesn't. A query of nothing but white space lists both
    // reports.
    const struct
    {
        const char *query;
        QStringList titles;
    } cases[] = {
        {"  HARBOUR  ", {"Dock inspection"}},
        {"roof", {}},                       // the received title no longer counts
        {"dock INSP", {"Dock inspection"}},
        {"north pier", {"Bridge survey"}},   // words together, as typed
        {"pier north", {}},
        {"city", {"Bridge survey"}},
        {"survéy", {}},                      // accents count
        {" \n ", {"Dock inspection", "Bridge survey"}},
    };
    for (const auto &c : cases) {
        typeSearch(QString::fromUtf8(c.query));
        settleEvents();
        EXPECT_EQ(listedReportTitles(), c.titles) << c.query;
    }
}

TEST_F(FieldReportSectionTest, AReportClickEndsTheMultiSelectionAndStaysThroughSearches)
{
    // The first argument is the primary memory. After the report click the set is empty, but this
    // primary id remains in the store beside the report's selection.
    store->setSelection(memories[1].id, {memories[0].id, memories[1].id, memories[2].id});
    settleEvents();
    click(0);
    EXPECT_TRUE(store->selectedIDs().isEmpty());
    EXPECT_EQ(store->selectedID(), memories[1].id);
    EXPECT_EQ(state.selectedFieldReportID, roof.id);
    EXPECT_EQ(browser->previewColumn()->shownKind(), PreviewContent::Kind::fieldReport);
    EXPECT_EQ(shownPreviewText(), "Roof check");

    // Both steps hide the card of `roof`: the query doesn't match it, and a group filter hides all
    // reports.
    typeSearch("bridge");
    state.setGroupFilter(VeskGroupFilter::ungrouped());
    settleEvents();
    EXPECT_EQ(browser->previewColumn()->shownID(), roof.id) << "a hidden card keeps its preview";
    // Both filters have to be lifted before the click. With the two reports back in rows 0 and 1,
    // row 3 is the second memory.
    state.setGroupFilter(VeskGroupFilter::all());
    typeSearch("");
    settleEvents();
    click(3);
    EXPECT_EQ(state.selectedFieldReportID, std::nullopt);
    EXPECT_EQ(browser->previewColumn()->shownKind(), PreviewContent::Kind::memory);
}

TEST_F(FieldReportSectionTest, TheCardMenuOffersRenameRevealAndDelete)
{
    std::unique_ptr<QMenu> menu(grid()->makeFieldReportContextMenu(roof, nullptr));
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, QStringList({"Rename\u2026", "-", "Show Report in File Manager", "-", "Delete\u2026"}));
    EXPECT_TRUE(menu->actions().last()->property("destructive").toBool());

    // Picked by position, which the list of titles above has just confirmed. Each entry merely
    // opens its prompt in `state`, and the cancel after it leaves nothing pending.
    menu->actions().first()->trigger();
    EXPECT_EQ(state.renamingFieldReportID, roof.id);
    EXPECT_EQ(state.fieldReportRenameTitle, "Roof check");
    actions->cancelFieldReportRename();
    menu->actions().last()->trigger();
    EXPECT_EQ(state.deletingFieldReportID, roof.id);
    EXPECT_TRUE(QFileInfo::exists(QDir::cleanPath(roof.folderURL.toLocalFile())))
        << "nothing is deleted before the confirmation";
    actions->cancelFieldReportDeletion();
}

TEST_F(FieldReportSectionTest, ARenameStoresTheTrimmedTitleAndRedrawsCardAndPreview)
{
    // With a saved title that differs from the received one, the test can tell that the rename
    // prompt starts from the working copy.
    NolvarisReportWorkingDraft::saveTitle("Working title", roof);
    actions->selectFieldReport(roof.id);
    browser->previewColumn()->refresh();
    actions->beginFieldReportRename(roof);
    EXPECT_EQ(state.fieldReportRenameTitle, "Working title");
    state.fieldReportRenameTitle = "  Roof, east side \n";
    actions->commitFieldReportRename();
    settleEvents();
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(roof).title, "Roof, east side");
    // One commit raises the revision by one. The direct `saveTitle` above didn't count, as it
    // bypasses the actions.
    EXPECT_EQ(state.fieldReportTitleRevision, 1);
    EXPECT_EQ(listedReportTitles().first(), "Roof, east side");
    EXPECT_EQ(shownPreviewText(), "Roof, east side") << "the preview reads its title again";
    // `cleanPath` drops a trailing slash from the folder, so the file name can be appended with a
    // slash of its own.
    const QByteArray manifest = readTestFile(QDir::cleanPath(roof.folderURL.toLocalFile()) + "/manifest.json");
    EXPECT_TRUE(manifest.contains("Roof check")) << "the received package is unchanged";
}

TEST_F(FieldReportSectionTest, AnUnreadableWorkingCopyFailsTheRenameWithoutARedraw)
{
    // The text isn't valid JSON, so the working copy exists but can't be loaded.
    writeTestFile(NolvarisReportWorkingDraft::workingFileURL(roof), "{not json");
    int failures = 0;
    // The lambda runs within the emitting call, so the count is already right when the commit
    // returns. It refers to a local variable, so the signal must not be emitted once the test body
    // has ended.
    QObject::connect(actions.get(), &MainWindowActions::fieldReportRenameFailed, [&] { ++failures; });
    actions->beginFieldReportRename(roof);
    state.fieldReportRenameTitle = "New";
    actions->commitFieldReportRename();
    EXPECT_EQ(failures, 1);
    ASSERT_TRUE(state.fieldReportRenameError);
    EXPECT_FALSE(state.fieldReportRenameError->isEmpty());
    // The rename has ended although it failed; what stays behind is the error text, not an open
    // prompt.
    EXPECT_FALSE(state.renamingFieldReportID);
    EXPECT_EQ(state.fieldReportTitleRevision, 0);
    // The file keeps its exact bytes. Had the failed rename started a fresh working copy, whatever
    // was still in the file would be lost.
    EXPECT_EQ(readTestFile(NolvarisReportWorkingDraft::workingFileURL(roof)), "{not json");
}

TEST_F(FieldReportSectionTest, DeletingMovesReportAndEditsToTheTrashAndClearsOnlyItsSelection)
{
    // Both reports get edits, so the test can show that deleting `roof` leaves the working folder
    // of `bridge` in place.
    NolvarisReportWorkingDraft::saveTitle("Edited", roof);
    NolvarisReportWorkingDraft::saveTitle("Edited too", bridge);
    const QString roofFolder = QDir::cleanPath(roof.folderURL.toLocalFile());
    const QString roofEdits = NolvarisReportWorkingDraft::workingFolderURL(roof);
    actions->selectFieldReport(bridge.id);
    actions->requestDeleteFieldReport(roof);
    actions->deletePendingFieldReport();
    EXPECT_FALSE(state.deletingFieldReportID);
    EXPECT_FALSE(state.fieldReportDeletionError);
    EXPECT_EQ(state.selectedFieldReportID, bridge.id) << "another report's selection stays";
    EXPECT_FALSE(QFileInfo::exists(roofFolder));
    EXPECT_FALSE(QFileInfo::exists(roofEdits));
    EXPECT_TRUE(QFileInfo::exists(NolvarisReportWorkingDraft::workingFolderURL(bridge)));
    // The deletion is also recorded in a file beside the reports, where the id is found in the
    // spelling that `upper` gives.
    const QByteArray deleted = readTestFile(TestEnvironment::dataHome() + "/Vesk/FieldReports/.DeletedFieldReports.json");
    EXPECT_TRUE(deleted.contains(FieldReportFixtures::upper(roof.id).toUtf8()));

    // Now the deleted report is the selected one, and the selection must go with it.
    actions->requestDeleteFieldReport(bridge);
    actions->deletePendingFieldReport();
    EXPECT_EQ(state.selectedFieldReportID, std::nullopt);
}

TEST_F(FieldReportSectionTest, AFailedDeleteAlertsAndLeavesTheSelectionAndAnotherTry)
{
    // A copy with the same id but a folder outside the place where reports are kept. The delete is
    // refused because of that location, and the real folder, still named by `roof`, must survive.
    NolvarisReceivedFieldReport elsewhere = roof;
    elsewhere.folderURL = QUrl::fromLocalFile(TestEnvironment::tempDir() + "/" + FieldReportFixtures::upper(roof.id));
    publish({elsewhere, bridge});
    actions->selectFieldReport(roof.id);
    int failures = 0;
    QObject::connect(actions.get(), &MainWindowActions::fieldReportDeletionFailed, [&] { ++failures; });
    actions->requestDeleteFieldReport(elsewhere);
    actions->deletePendingFieldReport();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(state.fieldReportDeletionError, QString("Unexpected Field Report location."));
    // The pending id is cleared after a failure too, whereas the selection is kept because the
    // report is still there.
    EXPECT_FALSE(state.deletingFieldReportID) << "\u201CDelete\u2026\u201D can be chosen again";
    EXPECT_EQ(state.selectedFieldReportID, roof.id);
    EXPECT_TRUE(QFileInfo::exists(QDir::cleanPath(roof.folderURL.toLocalFile())));
    actions->dismissFieldReportDeletionError();
    EXPECT_FALSE(state.fieldReportDeletionError);
}

} // namespace
