/*
 * Runs the field report editor as a real, visible sheet and checks what it shows and what it
 * leaves on disk. A test stores a report through storedReport, opens the sheet on it, clicks or
 * types into its widgets, and then reads the rows, the status text or the working draft loaded
 * again from the store. Files the sheet wants to open or reveal are recorded in the fixture
 * instead of being launched. Work that finishes later, such as thumbnails, added files and the
 * PDF, has to be awaited with waitUntil before it is checked, and layout is measured after
 * settleEvents.
 */
#include "FieldReportViewFixtures.h"
#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "fieldreports/views/FieldReportThumbnail.h"
#include "fieldreports/views/NolvarisFieldReportEditor.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>

using namespace FieldReportViewFixtures;

namespace {

// Clears the test folders before a test and waits for background work after it, so that one test's
// late writes don't land in the next. The sheets are locals of the test bodies and are therefore
// gone before TearDown runs.
class EditorSheet : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    void TearDown() override
    {
        TestEnvironment::waitForBackgroundWork();
        settleEvents();
    }

    // Shows the sheet at once, since visibility and layout are checked on a shown widget. The file
    // actions are replaced before show, so no click can reach the desktop; both report success by
    // returning true. They hold this, so a sheet must not outlive the fixture.
    std::unique_ptr<NolvarisFieldReportEditor> open(const NolvarisReceivedFieldReport &report)
    {
        auto editor = std::make_unique<NolvarisFieldReportEditor>(report, UserDefaults::standard());
        editor->model().setFileActions([this](const QString &path) { opened << path; return true; },
                                       [this](const QString &path) { revealed << path; return true; });
        editor->show();
        return editor;
    }
    // Gives one pair per row, in list order: whether it can move earlier, then whether it can move
    // later. Three rows give {false, true}, {true, true}, {true, false}. The buttons are read
    // without a null check, so use it on short lists whose rows have all been made.
    static std::vector<std::pair<bool, bool>> arrowStates(const NolvarisFieldReportEditor &editor)
    {
        std::vector<std::pair<bool, bool>> states;
        for (const auto &row : editor.mediaRows())
            states.emplace_back(row.earlier->isEnabled(), row.later->isEnabled());
        return states;
    }

    // Paths in the order the sheet asked for them. An empty list proves that nothing was opened or
    // revealed.
    QStringList opened;
    QStringList revealed;
};

TEST_F(EditorSheet, AReportWithoutMediaShowsTheSectionAndNoRows)
{
    auto editor = open(storedReport({}));
    EXPECT_GE(editor->minimumWidth(), 850);
    EXPECT_GE(editor->minimumHeight(), 600);
    EXPECT_TRUE(editor->mediaRows().isEmpty());
    EXPECT_TRUE(editor->addButton()->isVisible());
    // The section's texts have no accessors here, so they are looked for among the labels found
    // anywhere below the sheet.
    QStringList texts;
    for (const QLabel *label : editor->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Photographs & Attachments"));
    EXPECT_TRUE(texts.contains("Choose what belongs in the final report. Use arrows to set the order. Removed items "
                               "remain in the original capture."));
    EXPECT_TRUE(texts.contains("Working copy \u00B7 Original field evidence preserved"));
    EXPECT_EQ(editor->statusLabel()->text(), "Changes are saved automatically");
    EXPECT_EQ(editor->exportButton()->text(), "Export PDF\u2026");
}

// At "M" and "L" the sheet opens at its minimum of 850 points, its header whole: the subtitle and the
// status wrap rather than widen it.
TEST_F(EditorSheet, TheSheetOpensAtItsMinimumWidthWithTheHeaderWhole)
{
    for (const char *size : {"M", "L"}) {
        SCOPED_TRACE(size);
        // The size is stored before the sheet is built, because a sheet takes its starting size
        // from the defaults.
        UserDefaults::standard().setString(FieldReportEditorModel::textSizeKey, QString::fromLatin1(size));
        auto editor = open(storedReport({}));
        settleEvents();
        EXPECT_EQ(editor->minimumWidth(), 850);
        EXPECT_EQ(editor->width(), 850);
        for (QWidget *control : std::initializer_list<QWidget *>{editor->textSizeControl(), editor->exportButton(),
                                                                 editor->doneButton(), editor->titleLabel()}) {
            // A control narrower than its size hint would have its text cut, and one reaching past
            // x = 830 would run into the 20 points kept free at the right edge.
            EXPECT_GE(control->width(), control->sizeHint().width()) << control->metaObject()->className();
            EXPECT_LE(control->mapTo(editor.get(), QPoint(control->width(), 0)).x(), 850 - 20);
        }
        QLabel *status = editor->statusLabel();
        // heightForWidth gives the height the text needs at the label's present width, so a lower
        // label would hide its last line.
        EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "every line of the status shows";
    }
}

// At every text size the header's texts stand on one line each and nothing in it overlaps: at the sheet's
// 850 points on two rows (the title with the controls, the subtitle with the status), on one row once the
// sheet is wide enough for it.
TEST_F(EditorSheet, TheHeaderNeverWrapsAndTakesOneRowWhenThereIsRoomForIt)
{
    for (const char *size : {"M", "L", "XL"}) {
        UserDefaults::standard().setString(FieldReportEditorModel::textSizeKey, QString::fromLatin1(size));
        auto editor = open(storedReport({}));
        settleEvents();
        const QList<QWidget *> header = {editor->titleLabel(), editor->subtitleLabel(), editor->textSizeControl(),
                                         editor->statusLabel(), editor->exportButton(), editor->doneButton()};
        // Resizes the same open sheet and checks its header there. The events are settled after
        // the resize because the new layout has to be in place before any box is measured.
        const auto check = [&](int width, bool oneRow) {
            SCOPED_TRACE(std::string(size) + " at " + std::to_string(width));
            editor->resize(width, editor->height());
            settleEvents();
            for (const QLabel *label : {editor->titleLabel(), editor->subtitleLabel(), editor->statusLabel()}) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
                // A label lower than two line spacings can hold only one line of text, which is
                // how a wrapped label is noticed.
                EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << label->text().toStdString();
            }
            // Boxes are mapped into the sheet's coordinates so that widgets with different parents
            // can be compared. A box joins the list only after its own check, as it would
            // otherwise intersect itself; the six widgets give 15 pairs, each compared once.
            QList<QRect> boxes;
            for (QWidget *widget : header) {
                const QRect box(widget->mapTo(editor.get(), QPoint(0, 0)), widget->size());
                EXPECT_LE(box.right(), editor->width() - 20) << widget->metaObject()->className();
                for (const QRect &other : std::as_const(boxes))
                    EXPECT_FALSE(box.intersects(other)) << widget->metaObject()->className();
                boxes << box;
            }
            const auto middle = [&](QWidget *widget) { return widget->mapTo(editor.get(), widget->rect().center()).y(); };
            // On one row the centres of the status and of Done lie within 2 points of each other.
            // On two rows the centre of the status must lie below the bottom edge of Done.
            if (oneRow)
                EXPECT_NEAR(middle(editor->statusLabel()), middle(editor->doneButton()), 2);
            else
                EXPECT_GT(middle(editor->statusLabel()), editor->doneButton()->mapTo(editor.get(), QPoint(0, 0)).y()
                                                             + editor->doneButton()->height());
        };
        // Only M and L are held to an opening width of 850. For XL the narrow checks use whatever
        // minimum the sheet reports.
        if (QString::fromLatin1(size) != QLatin1String("XL"))
            EXPECT_EQ(editor->width(), 850);
        // Going narrow, wide and narrow again shows that the header also returns to two rows, not
        // only that it can leave them.
        check(editor->minimumWidth(), false);
        check(1600, true);
        check(editor->minimumWidth(), false);
    }
}

TEST_F(EditorSheet, ArrowsAreDisabledAtTheEndsAndFollowAMove)
{
    {
        // A lone row is both first and last, so neither arrow has anywhere to go. The block closes
        // this sheet before the next one opens.
        auto single = open(storedReport({"one.txt"}));
        EXPECT_EQ(arrowStates(*single), (std::vector<std::pair<bool, bool>>{{false, false}}));
    }
    auto editor = open(storedReport({"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(arrowStates(*editor), (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}, {true, false}}));
    // The id is copied before the click, since the move changes which medium stands at index 0.
    const QUuid first = editor->mediaRows()[0].id;
    editor->mediaRows()[0].later->click();
    ASSERT_EQ(editor->mediaRows().size(), 3);
    EXPECT_EQ(editor->mediaRows()[1].id, first);
    EXPECT_EQ(editor->mediaRows()[1].name->text(), "Original a.txt");
    // The states belong to positions and not to media: the medium that moved from index 0 to 1 now
    // has both arrows, and the one that took its place has lost its earlier arrow.
    EXPECT_EQ(arrowStates(*editor), (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}, {true, false}}));
    // Loading the draft again shows that the move was saved by the click itself, without Done.
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(editor->model().report()).media[1].id, first);
    for (const auto &row : editor->mediaRows()) {
        EXPECT_TRUE(row.remove->isEnabled());
        EXPECT_TRUE(row.include->isEnabled());
    }
}

TEST_F(EditorSheet, TextSizeScalesEveryFontAndTheNextSheetOpensAtIt)
{
    const struct
    {
        // An empty optional means the key is removed, which is a different case from storing an
        // unknown text.
        std::optional<QString> stored;
        // The title's 22 points are multiplied by 1 for M, 1.18 for L and 1.38 for XL, so XL gives
        // 22 * 1.38 = 30.36. A missing key, "huge" and the lower-case "l" all end at the L size,
        // so matching is by exact case.
        double title;
    } cases[] = {{"M", 22}, {"L", 25.96}, {std::nullopt, 25.96}, {"XL", 30.36}, {"l", 25.96}, {"huge", 25.96}};
    const NolvarisReceivedFieldReport report = storedReport({"photo.png"});
    for (const auto &c : cases) {
        if (c.stored)
            UserDefaults::standard().setString(FieldReportEditorModel::textSizeKey, *c.stored);
        else
            UserDefaults::standard().remove(FieldReportEditorModel::textSizeKey);
        auto editor = open(report);
        EXPECT_DOUBLE_EQ(editor->titleLabel()->font().pointSizeF(), NolvarisFonts::ui(c.title).pointSizeF())
            << c.stored.value_or("absent").toStdString();
        // The size control and the thumbnails keep their measures at every text size; only fonts
        // scale.
        EXPECT_EQ(editor->textSizeControl()->width(), 144);
        EXPECT_EQ(editor->mediaRows()[0].thumbnail->size(), QSize(92, 76));
    }

    auto editor = open(report);
    // Segments count from zero, so index 2 is the third one, XL. The click has to do two things:
    // store the choice for later sheets and restyle the one that is open.
    clickAt(editor->textSizeControl(), editor->textSizeControl()->segmentRect(2).center());
    EXPECT_EQ(UserDefaults::standard().stringValue(FieldReportEditorModel::textSizeKey), "XL");
    EXPECT_DOUBLE_EQ(editor->titleLabel()->font().pointSizeF(), NolvarisFonts::ui(30.36).pointSizeF())
        << "the open sheet follows at once";
    // The caption starts from 14 points, so at XL it stands at 14 * 1.38 = 19.32. This shows that
    // the rows follow as well as the header.
    EXPECT_DOUBLE_EQ(editor->mediaRows()[0].caption->font().pointSizeF(), NolvarisFonts::ui(14 * 1.38).pointSizeF());
    EXPECT_EQ(editor->mediaRows()[0].thumbnail->size(), QSize(92, 76));
    EXPECT_EQ(editor->textSizeControl()->width(), 144);
    auto next = open(report);
    EXPECT_DOUBLE_EQ(next->titleLabel()->font().pointSizeF(), NolvarisFonts::ui(30.36).pointSizeF());
}

TEST_F(EditorSheet, ThumbnailsShowPicturesAndTheDocumentSymbolOtherwise)
{
    NolvarisReceivedFieldReport report = storedReport({"photo.png", "gone.png", "memo.txt"});
    // The file is removed while the report still lists it, which gives a medium with a known path
    // and nothing behind it.
    QFile::remove(QDir::cleanPath(report.folderURL.toLocalFile()) + "/Attachments/gone.png");
    NolvarisReportWorkingDraft draft(report);
    // The added entry belongs to no attachment of the report. Writing the draft before the sheet
    // opens makes the sheet load four media instead of the report's three.
    draft.media.append({QUuid::createUuid(), "Unknown", true, QString(), std::nullopt});
    NolvarisReportWorkingDraft::write(draft, report);

    auto editor = open(report);
    const auto &rows = editor->mediaRows();
    ASSERT_EQ(rows.size(), 4);
    // Pictures load in the background, and before loading ends showsPicture could be false for a
    // good file too. Waiting until no thumbnail is loading makes the false results below
    // meaningful.
    ASSERT_TRUE(waitUntil([&] {
        return std::none_of(rows.begin(), rows.end(), [](const auto &row) { return row.thumbnail->isLoading(); });
    }));
    const bool pictures[] = {true, false, false, false};
    // A missing file still gets its open button, since its path is known; only the entry without a
    // file has none. Whether the file exists is decided at the click.
    const bool openable[] = {true, true, true, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].thumbnail->showsPicture(), pictures[i]) << i;
        EXPECT_EQ(rows[i].openOriginal != nullptr, openable[i]) << i;
    }
    rows[1].openOriginal->click();
    EXPECT_TRUE(opened.isEmpty()) << "a file that has gone opens nothing";
    rows[0].openOriginal->click();
    EXPECT_EQ(opened, QStringList{QDir::cleanPath(report.folderURL.toLocalFile()) + "/Attachments/photo.png"});
}

// A move or a removal builds the rows again around the pictures already shown: none is decoded again.
TEST_F(EditorSheet, AMoveOrARemovalKeepsThePicturesShown)
{
    auto editor = open(storedReport({"first.png", "second.png", "third.png"}));
    // The rows are fetched anew at each try, and the test goes on only once all three pictures are
    // up, because a picture still loading could not show that it was kept.
    ASSERT_TRUE(waitUntil([&] {
        const auto &rows = editor->mediaRows();
        return std::all_of(rows.begin(), rows.end(), [](const auto &row) { return row.thumbnail->showsPicture(); });
    }));
    // Remembers the thumbnail widget of each medium by id. Positions would not do, as the move
    // changes them.
    QHash<QUuid, const FieldReportThumbnail *> shown;
    for (const auto &row : editor->mediaRows())
        shown.insert(row.id, row.thumbnail);

    // The order first, second, third becomes second, first, third, so index 2 still names the
    // third medium when it is removed.
    editor->mediaRows()[0].later->click();
    const QUuid removed = editor->mediaRows()[2].id;
    editor->mediaRows()[2].remove->click();
    settleEvents();
    const auto &rows = editor->mediaRows();
    ASSERT_EQ(rows.size(), 2);
    for (const auto &row : rows) {
        EXPECT_NE(row.id, removed);
        // The very same widget must come back, now placed inside the new row. A thumbnail built
        // afresh would have to load its picture again, and one left with its old parent would not
        // be seen.
        EXPECT_EQ(row.thumbnail, shown.value(row.id));
        EXPECT_EQ(row.thumbnail->parentWidget(), row.row);
        EXPECT_TRUE(row.thumbnail->isVisible());
        EXPECT_TRUE(row.thumbnail->showsPicture());
    }
}

TEST_F(EditorSheet, CoveringPictureFillsTheBoxWithItsCentre)
{
    const QString path = TestEnvironment::tempDir() + "/wide.png";
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // Paints a blue band over columns 150 to 249 of a red picture. To cover 92 by 76 the picture
    // is scaled by the larger of 92/400 and 76/100, which is 0.76, giving 304 by 76. The middle 92
    // columns of that come from about columns 140 to 260 of the source, so the thumbnail's centre
    // falls in the blue.
    for (int x = 150; x < 250; ++x)
        for (int y = 0; y < 100; ++y)
            wide.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(wide.save(path));
    const QImage thumbnail = FieldReportThumbnail::coveringPicture(path, QSize(92, 76));
    EXPECT_EQ(thumbnail.size(), QSize(92, 76));
    EXPECT_EQ(QColor(thumbnail.pixel(46, 38)), QColor(Qt::blue)) << "the centre of the picture";
    // The name ends in .png but the bytes are text. The result must be a null image, which callers
    // can test for.
    const QString text = writeTempFile("notes.png", "not a picture");
    EXPECT_TRUE(FieldReportThumbnail::coveringPicture(text, QSize(92, 76)).isNull());
}

TEST_F(EditorSheet, DoneWritesTheStartingCopyAndCloses)
{
    const NolvarisReceivedFieldReport report = storedReport({"a.txt"});
    auto editor = open(report);
    // Opening alone leaves no working file; Done is what writes it, even when nothing was edited.
    // The copy read back must equal a draft made straight from the report.
    EXPECT_FALSE(QFileInfo::exists(NolvarisReportWorkingDraft::workingFileURL(report)));
    editor->doneButton()->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(report), NolvarisReportWorkingDraft(report));
}

TEST_F(EditorSheet, AFailedSaveKeepsTheSheetAndItsAlertUntilOk)
{
    const NolvarisReceivedFieldReport report = storedReport({"a.txt"});
    // A plain file is put where the working folder belongs, so the folder can't be made and a save
    // fails for as long as the file is there.
    FieldReportFixtures::writeFile(NolvarisReportWorkingDraft::workingFolderURL(report), "in the way");
    auto editor = open(report);
    editor->titleField()->setFocus();
    // Fields save as they are typed into, so a single key is enough to raise the alert. The calls
    // below run while it is up, so showing it must not block.
    typeInto(editor->titleField(), "!");
    ASSERT_TRUE(editor->errorAlert());
    EXPECT_EQ(editor->errorAlert()->windowTitle(), "Field Report");
    EXPECT_TRUE(editor->errorAlert()->text().startsWith("Could not save report edits: "));
    editor->errorAlert()->button(QMessageBox::Ok)->click();
    settleEvents();
    // OK has to clear both the model's message and the alert made from it, or the next failure
    // could not be told from this one.
    EXPECT_FALSE(editor->model().errorMessage());
    EXPECT_FALSE(editor->errorAlert());

    // Done tries the save again, fails again and so leaves the sheet open with the typed text in
    // its field. Closing here would lose the edit.
    editor->doneButton()->click();
    EXPECT_TRUE(editor->isVisible()) << "Done keeps the sheet while the edit is unsaved";
    ASSERT_TRUE(editor->errorAlert());
    EXPECT_EQ(editor->titleField()->text(), "Site A!");
    editor->errorAlert()->button(QMessageBox::Ok)->click();
    settleEvents();

    // With the obstacle gone the same edit can be stored. Done then closes the sheet, and the
    // title on disk carries the "!" typed before the failures.
    QFile::remove(NolvarisReportWorkingDraft::workingFolderURL(report));
    editor->doneButton()->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(report).title, "Site A!");
}

TEST_F(EditorSheet, ExportProposesTheTitleAndCancellingChangesNothing)
{
    const NolvarisReceivedFieldReport report = storedReport({"photo.png"}, "Roof: east / west");
    auto editor = open(report);
    QStringList proposals;
    // The panel is replaced by a function that notes the suggested name and returns no path, which
    // stands for Cancel.
    editor->setSavePanel([&](QWidget *, const QString &suggested) -> std::optional<QString> {
        proposals << suggested;
        return std::nullopt;
    });
    editor->exportButton()->click();
    // The colon and the slash can't stand in the proposed file name, so each becomes a hyphen
    // while the spaces stay: "Roof: east / west" is offered as "Roof- east - west.pdf".
    EXPECT_EQ(proposals, QStringList{"Roof- east - west.pdf"});
    EXPECT_EQ(editor->statusLabel()->text(), "Saved") << "the export saves first";
    EXPECT_FALSE(editor->errorAlert());

    const QString destination = TestEnvironment::tempDir() + "/out.pdf";
    editor->setSavePanel([&](QWidget *, const QString &) -> std::optional<QString> { return destination; });
    editor->exportButton()->click();
    // The PDF is made after the click returns, so the status text is the sign that it is finished.
    // The wait has its own, longer limit because an export takes more time than the other steps.
    ASSERT_TRUE(waitUntil([&] { return editor->statusLabel()->text() == "PDF exported"; }, 20000));
    EXPECT_TRUE(QFileInfo(destination).size() > 0);
    // The finished file is revealed exactly once, and the cancelled export before it revealed
    // nothing.
    EXPECT_EQ(revealed, QStringList{destination});
}

TEST_F(EditorSheet, AddedFilesBecomeRowsAndFieldsSaveAsTyped)
{
    const NolvarisReceivedFieldReport report = storedReport({});
    auto editor = open(report);
    const QString scan = writeTempFile("scan", "scan bytes");
    editor->setFilePicker([&](QWidget *) { return QStringList{scan}; });
    editor->addButton()->click();
    // The new file is taken in after the click returns, so the row must be awaited before it is
    // read.
    ASSERT_TRUE(waitUntil([&] { return editor->mediaRows().size() == 1; }));
    EXPECT_EQ(editor->mediaRows()[0].name->text(), "scan");
    // The spaces around "wet" must survive, so a caption is stored as typed and not trimmed. The
    // location typed next is added to the fixture's "North yard", giving "North yard 2".
    typeInto(editor->mediaRows()[0].caption, " wet ");
    typeInto(editor->locationField(), " 2");
    editor->mediaRows()[0].include->click();
    // Done is never clicked here: the caption, the location and the cleared include box must each
    // have reached the disk by themselves.
    const NolvarisReportWorkingDraft stored = NolvarisReportWorkingDraft::loadOrCreate(report);
    ASSERT_EQ(stored.media.size(), 1);
    EXPECT_EQ(stored.media[0].caption, " wet ");
    EXPECT_FALSE(stored.media[0].isIncluded);
    EXPECT_EQ(stored.location, "North yard 2");
    EXPECT_EQ(editor->statusLabel()->text(), "Saved");
}

} // namespace

// Return in a caption opens nothing: no link of the sheet takes the key.
TEST_F(EditorSheet, ReturnInACaptionOpensNoOriginal)
{
    auto editor = open(storedReport({"photo.png"}));
    ASSERT_EQ(editor->mediaRows().size(), 1);
    QLineEdit *caption = editor->mediaRows()[0].caption;
    caption->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // A key press that the line edit ignores is passed on to its parents, so this also covers what
    // the sheet does with Return.
    QApplication::sendEvent(caption, &press);
    EXPECT_TRUE(opened.isEmpty());
}

// A working copy of many media makes a row only as it comes into view; rows made late take the arrows, the text
// size and the actions of any other.
TEST_F(EditorSheet, MediaRowsAreMadeAsTheyComeIntoView)
{
    QStringList names;
    for (int i = 0; i < 300; ++i)
        names << QStringLiteral("note-%1.txt").arg(i);
    UserDefaults::standard().setString(FieldReportEditorModel::textSizeKey, QStringLiteral("XL"));
    auto editor = open(storedReport(names));
    settleEvents();
    // Counts the entries that have a widget at this moment. The list holds an entry for each
    // medium whether or not its row is made, and row is null while it is not.
    const auto made = [&] {
        const auto &rows = editor->mediaRows();
        return std::count_if(rows.begin(), rows.end(), [](const auto &row) { return row.row != nullptr; });
    };
    ASSERT_EQ(editor->mediaRows().size(), 300);
    EXPECT_TRUE(editor->mediaRows().first().row);
    EXPECT_FALSE(editor->mediaRows().last().row);
    EXPECT_LT(made(), 60);
    // Ids are there for unmade rows too, so code can find a medium without scrolling to it.
    for (const auto &row : editor->mediaRows())
        EXPECT_FALSE(row.id.isNull());

    auto *scroll = editor->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settleEvents();
    const auto &last = editor->mediaRows().last();
    ASSERT_TRUE(last.row);
    // Rows far from the view are let go again, so their pointers become null. Code that keeps a
    // row's widgets across a scroll would be left with stale ones.
    EXPECT_FALSE(editor->mediaRows().first().row);
    EXPECT_LT(made(), 120);
    EXPECT_TRUE(last.earlier->isEnabled());
    EXPECT_FALSE(last.later->isEnabled());
    EXPECT_EQ(last.name->text(), "Original note-299.txt");
    EXPECT_DOUBLE_EQ(last.caption->font().pointSizeF(), NolvarisFonts::ui(14 * 1.38).pointSizeF());
    // The last row has no later neighbour, yet it must be as high as the row above it, at index
    // 298.
    EXPECT_EQ(last.row->height(), editor->mediaRows().at(298).row->height());

    // The last medium moved up one: the two rows swap and the change is saved.
    const QUuid lastID = last.id;
    editor->mediaRows().last().earlier->click();
    settleEvents();
    EXPECT_EQ(editor->mediaRows().at(298).id, lastID);
    EXPECT_EQ(editor->model().draft().media.at(298).id, lastID);
    ASSERT_TRUE(editor->mediaRows().at(298).row);
    EXPECT_EQ(editor->mediaRows().at(298).name->text(), "Original note-299.txt");
    // The medium that was at index 298 now ends the list, so it can only move earlier. Its row is
    // made as well, though it took its place after the scroll.
    EXPECT_TRUE(editor->mediaRows().last().earlier->isEnabled());
    EXPECT_FALSE(editor->mediaRows().last().later->isEnabled());
}
