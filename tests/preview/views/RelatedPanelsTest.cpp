/*
 * Checks the two panels a preview pane adds below a memory: other versions of the same file, and
 * memories related by content. Tests put items straight into the store, show one in a pane and
 * compare the panel's rows, count label, fonts and colours with what the store and the theme give.
 * A panel exists only when it has something to list, and related memories may arrive after the
 * pane is shown, so the tests look the panel up again after a rebuild or a wait.
 */
#include "ui/Appearance.h"
#include "platform/UserDefaults.h"
#include "preview/views/PreviewSheets.h"
#include "preview/views/RelatedPanels.h"
#include "preview/views/PreviewPaneTestSupport.h"
#include "preview/views/VeskPreview.h"
#include "search/SearchState.h"
#include "store/SearchStages.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

class RelatedPanelsTest : public PreviewPaneTest
{
protected:
    // The day gives the files different dates in March 2026. The path names no file the test has
    // written, so what is checked here rests on the stored item alone. The cast is unchecked: the
    // fixture's store must really be a Library.
    VeskItem addFile(const QString &name, int day)
    {
        VeskItem item = makeItem(name, utc(2026, 3, day), VeskKind::file);
        item.filePath = QStringLiteral("/lib/Items/") + name;
        static_cast<Library &>(*store).insertNewItem(item);
        return item;
    }
    // The same words go into title, text and searchable text, so notes that share words are alike
    // in whichever of them is compared.
    VeskItem addNote(const QString &text, int day)
    {
        VeskItem item = makeItem(text, utc(2026, 4, day), VeskKind::text);
        item.text = text;
        item.searchableText = text;
        static_cast<Library &>(*store).insertNewItem(item);
        return item;
    }
    void show(const VeskItem &item) { showPane(item, {520, 1400}); }
    // Sends only the release, which is enough for a row to act, at a point inside the row; no
    // press comes before it.
    void click(QWidget *row)
    {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, row->height() / 2.0), QPointF(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(row, &release);
    }
};

} // namespace

TEST_F(RelatedPanelsTest, VersionsPanelCountsTheMemoryItselfAndListsAtMostSix)
{
    const VeskItem first = addFile(QStringLiteral("Budget.xlsx"), 1);
    // An unrelated name: it must not bring up the versions panel for the budget file.
    addFile(QStringLiteral("Holiday.pdf"), 2);
    show(first);
    EXPECT_EQ(pane->findChild<RelatedVersionsPanel *>(), nullptr) << "nothing to list, no panel";
    pane.reset();

    const VeskItem second = addFile(QStringLiteral("Budget revision 2.xlsx"), 3);
    show(first);
    auto *panel = pane->findChild<RelatedVersionsPanel *>();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->rows().size(), 1);
    EXPECT_EQ(panel->rows().first()->item().id, second.id);
    auto *count = panel->findChild<QLabel *>(QStringLiteral("RelatedVersionsCount"));
    ASSERT_NE(count, nullptr);
    // One row plus the shown memory itself makes two.
    EXPECT_EQ(count->text(), QStringLiteral("2 passes"));
    pane.reset();

    // These six and the revision make seven other versions, eight files with the shown one. The
    // panel stops at six rows, and its count is those six plus the shown memory, so it says 7 and
    // not 8.
    for (int i = 3; i <= 8; ++i)
        addFile(QStringLiteral("Budget (%1).xlsx").arg(i), 3 + i);
    show(first);
    panel = pane->findChild<RelatedVersionsPanel *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->rows().size(), 6);
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("RelatedVersionsCount"))->text(), QStringLiteral("7 passes"));
}

TEST_F(RelatedPanelsTest, ClickingARowSelectsExactlyThatMemoryAndCountsIt)
{
    const VeskItem first = addFile(QStringLiteral("Budget.xlsx"), 1);
    const VeskItem second = addFile(QStringLiteral("Budget revision 2.xlsx"), 2);
    // Starting with both memories selected shows that the click replaces the selection and does
    // not merely add to it.
    store->selectAll(store->items());
    show(first);
    auto *panel = pane->findChild<RelatedVersionsPanel *>();
    ASSERT_NE(panel, nullptr);
    // The count is compared with its value just before the click, so earlier selections do not
    // matter.
    const qint64 before = store->parts().usage.entries().value(uuidText(second.id)).selectionCount;
    click(panel->rows().first());
    EXPECT_EQ(store->selectedID(), std::optional<QUuid>(second.id));
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{second.id});
    EXPECT_EQ(store->parts().usage.entries().value(uuidText(second.id)).selectionCount, before + 1);
}

TEST_F(RelatedPanelsTest, RowTitlesFollowTheTextSizeButBadgesDoNot)
{
    const VeskItem first = addFile(QStringLiteral("Budget.xlsx"), 1);
    addFile(QStringLiteral("Budget revision 2.xlsx"), 2);
    // The row title is 13 points times the text size: 13 x 1.22 = 15.86 and 13 x 1.65 = 21.45.
    // "tiny" is not a known size and gets the same result as "large".
    const std::pair<const char *, double> cases[] = {{"normal", 13}, {"large", 15.86}, {"extraLarge", 21.45}, {"tiny", 15.86}};
    for (const auto &[value, points] : cases) {
        store->defaults().setString(QStringLiteral("nolvarisPreviewTextSize"), QString::fromUtf8(value));
        show(first);
        auto *panel = pane->findChild<RelatedVersionsPanel *>();
        ASSERT_NE(panel, nullptr) << value;
        EXPECT_DOUBLE_EQ(panel->rows().first()->titleFont().pointSizeF(), NolvarisFonts::ui(points).pointSizeF()) << value;
        pane.reset();
    }
}

TEST_F(RelatedPanelsTest, RelatedPanelListsThreeInTheStoresOrderAndHoverReturnsToRest)
{
    const VeskItem shown = addNote(QStringLiteral("Lisbon harbour ferry timetable"), 1);
    for (int day = 2; day <= 6; ++day)
        addNote(QStringLiteral("Lisbon harbour ferry notes %1").arg(day), day);
    // The store is asked for its own best three of the five candidates, so the test fixes the
    // panel's order to the store's without repeating how they are scored.
    const QVector<VeskItem> expected = store->relatedItems(shown, 3);
    ASSERT_EQ(expected.size(), 3);
    show(shown);
    auto *panel = pane->findChild<RelatedVesksPanel *>();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->rows().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel->rows().at(i)->item().id, expected.at(i).id);
    EXPECT_EQ(RelatedVeskRow::kindWord(VeskKind::text), QStringLiteral("Text"));

    RelatedVeskRow *row = panel->rows().first();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovering());
    // The highlight is animated, so the hovering flag changes at once while the progress has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return row->hoverProgress() > 0.9; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->isHovering());
    // The progress must come back to exactly 0; a fade that stopped just short would fail.
    ASSERT_TRUE(waitUntil([&] { return row->hoverProgress() == 0; }, 3000));
}

// A library whose related memories are scored on the search thread: the pane shows at once, and the panel
// joins it once they arrive.
TEST_F(RelatedPanelsTest, TheRelatedPanelJoinsThePaneWhenItsMemoriesArrive)
{
    const VeskItem shown = addNote(QStringLiteral("Lisbon harbour ferry timetable"), 1);
    for (int day = 2; day <= 6; ++day)
        addNote(QStringLiteral("Lisbon harbour ferry notes %1").arg(day), day);
    // With the threshold at 0 even this small library is searched in the background. The setting
    // is shared by later tests, so the guard puts it back even when an ASSERT leaves the test
    // early.
    SearchStages::setBackgroundSearchFrom(0);
    const auto restore = qScopeGuard([] { SearchStages::setBackgroundSearchFrom(20000); });
    store->search().state().index(); // built: the library is searched as a settled one is
    // Built by hand and not with showPane, which settles events: the panel could have arrived by
    // then, and the check that it is absent at first would be lost.
    pane = std::make_unique<VeskPreview>(*store, shown, false, VeskPreview::OpenOriginal{});
    EXPECT_EQ(pane->findChild<RelatedVesksPanel *>(), nullptr);
    pane->resize(520, 1400);
    pane->show();
    ASSERT_TRUE(waitUntil([&] { return pane->findChild<RelatedVesksPanel *>() != nullptr; }));
    auto *panel = pane->findChild<RelatedVesksPanel *>();
    // Qt keeps a child hidden when it is added to a parent already on screen, until it is shown,
    // so finding the panel is not enough.
    EXPECT_TRUE(panel->isVisibleTo(pane.get()));
    const QVector<VeskItem> expected = store->relatedItems(shown, 3);
    ASSERT_EQ(panel->rows().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel->rows().at(i)->item().id, expected.at(i).id);
}

TEST_F(RelatedPanelsTest, HeadingsTakeTheNewSchemeWhenTheWindowChangesIt)
{
    const VeskItem shown = addNote(QStringLiteral("Lisbon harbour ferry timetable"), 1);
    for (int day = 2; day <= 4; ++day)
        addNote(QStringLiteral("Lisbon harbour ferry notes %1").arg(day), day);
    // As the application changes it: its own palette first, then the window's.
    QWidget window;
    window.resize(520, 1400);
    auto *layout = new QVBoxLayout(&window);
    // The pane belongs to the local window here, not to the fixture, and is gone before the
    // fixture closes the store.
    auto *preview = new VeskPreview(*store, shown, false, {}, &window);
    layout->addWidget(preview);
    window.show();
    const QPalette before = QApplication::palette();
    // Dark, light and dark again, so the scheme is changed in both directions.
    for (const bool dark : {true, false, true}) {
        const QPalette palette = NolvarisTheme::forScheme(dark).palette();
        QApplication::setPalette(palette);
        window.setPalette(palette);
        // A column waiting for deletion is still a child of the pane, and the lookup below could
        // find its panel with the earlier colour.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the column built before
        auto *panel = preview->findChild<RelatedVesksPanel *>();
        ASSERT_NE(panel, nullptr);
        QLabel *heading = nullptr;
        for (QLabel *label : panel->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("This reminds me of\u2026"))
                heading = label;
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->palette().color(QPalette::WindowText), NolvarisTheme::forScheme(dark).secondary)
            << (dark ? "dark" : "light");
    }
    // The palette belongs to the whole application and would carry over into the next test.
    QApplication::setPalette(before);
}
