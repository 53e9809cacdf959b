/*
 * Exercises the model behind the field report editor, which keeps a working draft next to a
 * received report. Each test starts from a package written to disk with three attachments, makes
 * an editor for it, changes the draft and then compares the model with what was stored. Adding
 * files and exporting finish later, so tests wait for them before looking at results. Opening and
 * revealing files is replaced by recorders, so nothing is launched.
 */
#include "FieldReportFixtures.h"
#include "fieldreports/FieldReportEditorModel.h"

#include <QPdfDocument>

using namespace FieldReportFixtures;

namespace {

class EditorModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        report.id = QUuid::createUuid();
        report.title = "Site A";
        report.clientProject = "Acme";
        report.location = "North yard";
        report.reportDate = QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC);
        report.notes = "Crack in the east wall.";
        // The same folder the package is written to below, so the report's attachments resolve to
        // files that exist.
        report.folderURL = QUrl::fromLocalFile(localRoot + "/" + upper(report.id));
        // Shown name and file name differ on purpose, "Original photo.jpg" against "photo.jpg", so
        // a test can tell which one the model used.
        for (const char *name : {"photo.jpg", "plan.pdf", "memo.txt"})
            report.attachments.append({QUuid::createUuid(), QString("Original ") + name, name, report.reportDate});
        writePackage(localRoot + "/" + upper(report.id), manifest(report.id, "Site A", {"photo.jpg", "plan.pdf", "memo.txt"}));
    }

    // The recorders capture the fixture, which outlives the editors the tests create. Both answer
    // true, meaning the action succeeded.
    std::unique_ptr<FieldReportEditorModel> makeEditor()
    {
        auto editor = std::make_unique<FieldReportEditorModel>(report);
        editor->setFileActions([this](const QString &path) { opened << path; return true; },
                               [this](const QString &path) { revealed << path; return true; });
        return editor;
    }
    QString workingFile() const { return NolvarisReportWorkingDraft::workingFileURL(report); }
    QString assets() const { return NolvarisReportWorkingDraft::assetsFolderURL(report); }
    // The assertion needs a function returning void. If it fails it ends only this helper, and the
    // calling test carries on.
    static void waitForFiles(FieldReportEditorModel &editor)
    {
        ASSERT_TRUE(waitUntil([&] { return !editor.isAddingFiles() && !editor.isExporting(); }, 20000));
    }

    QString localRoot = TestEnvironment::dataHome() + "/Vesk/FieldReports";
    NolvarisReceivedFieldReport report;
    // Paths the model asked to open or reveal, in the order of the requests.
    QStringList opened;
    QStringList revealed;
};

TEST_F(EditorModel, NothingIsWrittenUntilTheFirstChangeAndAFinalSaveWritesTheStartingCopy)
{
    {
        auto editor = makeEditor();
        EXPECT_EQ(editor->draft(), NolvarisReportWorkingDraft(report));
        EXPECT_EQ(editor->savedMessage(), "Changes are saved automatically");
        NolvarisReportWorkingDraft same = editor->draft();
        // None of these calls changes anything: an equal draft, the first medium moved up, the
        // last moved down, an empty caption that was already empty and an id that no medium has.
        editor->setDraft(same);
        editor->moveMedia(report.attachments[0].id, -1);
        editor->moveMedia(report.attachments[2].id, +1);
        editor->setCaption(QString(), report.attachments[0].id);
        editor->setIncluded(true, QUuid::createUuid());
        EXPECT_FALSE(QFileInfo::exists(NolvarisReportWorkingDraft::workingFolderURL(report)))
            << "opening, equal values and moves past the ends write nothing";
        EXPECT_EQ(editor->savedMessage(), "Changes are saved automatically");

        // An explicit save writes even an unchanged draft, unlike the setters above.
        ASSERT_TRUE(editor->save(editor->draft())); // what "Done" does
        EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(report), NolvarisReportWorkingDraft(report));
        EXPECT_EQ(editor->savedMessage(), "Saved");
    }
    // Without the stored copy the second editor starts from the report again, so the title typed
    // next is "Site A" plus "x".
    QFile::remove(workingFile());
    auto editor = makeEditor();
    NolvarisReportWorkingDraft typed = editor->draft();
    typed.title += "x";
    editor->setDraft(typed);
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(report).title, "Site Ax");
    EXPECT_EQ(editor->savedMessage(), "Saved");
}

TEST_F(EditorModel, AddedFilesAreCopiesNamedByTheirMediumsUppercaseId)
{
    const QString photo = writeTempFile("Harbour wall.jpg", "jpeg bytes");
    const QString scan = writeTempFile("scan", "scan bytes");
    auto editor = makeEditor();
    editor->addFiles({photo, scan});
    waitForFiles(*editor);

    // Three received media and two added ones. Added media go to the end, so they are found at 3
    // and 4.
    ASSERT_EQ(editor->draft().media.size(), 5);
    const struct
    {
        QString displayName;
        QString extension;
        QByteArray bytes;
    } expected[] = {{"Harbour wall.jpg", ".jpg", "jpeg bytes"}, {"scan", "", "scan bytes"}};
    for (int i = 0; i < 2; ++i) {
        const FieldReportEditorModel::Media &medium = editor->draft().media[3 + i];
        EXPECT_EQ(medium.displayName, expected[i].displayName);
        EXPECT_TRUE(medium.isIncluded);
        EXPECT_TRUE(medium.caption.isEmpty());
        ASSERT_TRUE(medium.addedFileName);
        // Only the extension of the chosen file survives in the copy's name; "scan" has none, so
        // its copy is the bare id.
        EXPECT_EQ(*medium.addedFileName, upper(medium.id) + expected[i].extension);
        EXPECT_EQ(readFile(assets() + "/" + *medium.addedFileName), expected[i].bytes);
        EXPECT_EQ(editor->fileURL(medium), assets() + "/" + *medium.addedFileName);
    }
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(report), editor->draft()) << "saved with the change";
    EXPECT_EQ(readFile(photo), "jpeg bytes") << "the chosen files are only read";
    EXPECT_EQ(QDir(assets()).entryList(QDir::Files).size(), 2);
}

TEST_F(EditorModel, AFailedCopyKeepsTheFilesBeforeItAndStopsTheRest)
{
    const QString first = writeTempFile("first.png", "one");
    const QString missing = TestEnvironment::tempDir() + "/gone.png";
    const QString third = writeTempFile("third.png", "three");
    auto editor = makeEditor();
    editor->addFiles({first, missing, third});
    waitForFiles(*editor);

    // The three received media plus "first.png". The third file exists and could be copied, so its
    // absence shows that the batch stopped at the missing one.
    ASSERT_EQ(editor->draft().media.size(), 4);
    EXPECT_EQ(editor->draft().media.last().displayName, "first.png");
    ASSERT_TRUE(editor->errorMessage());
    EXPECT_TRUE(editor->errorMessage()->startsWith("Could not add file: ")) << editor->errorMessage()->toStdString();
    EXPECT_TRUE(editor->errorMessage()->contains("gone.png"));
    // Neither the failed copy nor the skipped one leaves a file behind.
    EXPECT_EQ(QDir(assets()).entryList(QDir::Files).size(), 1);

    editor->dismissError();
    EXPECT_FALSE(editor->errorMessage());
    // A failure reported from outside gets the same prefix as a failed copy, and no wait is
    // needed.
    editor->addFilesFailed("The picker failed.");
    EXPECT_EQ(editor->errorMessage(), QString("Could not add file: The picker failed."));
}

TEST_F(EditorModel, MovesSwapNeighboursAndStopAtTheEnds)
{
    const QUuid a = report.attachments[0].id, b = report.attachments[1].id, c = report.attachments[2].id;
    // The moves build on each other in one editor: b up gives b, a, c, and then a down gives b, c,
    // a. Moves past an end and unknown ids leave the order as it was.
    const struct
    {
        QUuid moved;
        int offset;
        QVector<QUuid> order;
    } cases[] = {{a, -1, {a, b, c}}, {c, +1, {a, b, c}}, {b, -1, {b, a, c}}, {a, +1, {b, c, a}}, {QUuid::createUuid(), -1, {b, c, a}}};
    auto editor = makeEditor();
    for (const auto &move : cases) {
        editor->moveMedia(move.moved, move.offset);
        QVector<QUuid> order;
        for (const auto &medium : editor->draft().media)
            order << medium.id;
        EXPECT_EQ(order, move.order);
    }
}

TEST_F(EditorModel, RemovedMediaKeepTheirFilesAndLeaveTheExport)
{
    const QString added = writeTempFile("added.png", "added");
    auto editor = makeEditor();
    editor->addFiles({added});
    waitForFiles(*editor);
    // Copied, as are the two paths below, because the medium is gone from the draft once it is
    // removed.
    const FieldReportEditorModel::Media addedMedium = editor->draft().media.last();
    const QString addedCopy = *editor->fileURL(addedMedium);
    const QString received = *editor->fileURL(editor->draft().media.first());

    editor->removeMedia(addedMedium.id);
    editor->removeMedia(report.attachments[0].id);
    EXPECT_TRUE(QFileInfo::exists(addedCopy));
    EXPECT_TRUE(QFileInfo::exists(received));
    EXPECT_EQ(received, localRoot + "/" + upper(report.id) + "/Attachments/photo.jpg");
    QStringList names;
    for (const auto &attachment : editor->exportAttachments())
        names << attachment.name;
    // The export uses the shown names and keeps the draft's order, without either removed medium.
    EXPECT_EQ(names, QStringList({"Original plan.pdf", "Original memo.txt"}));
}

TEST_F(EditorModel, TheExportTakesIncludedMediaThatHaveAFile)
{
    auto editor = makeEditor();
    NolvarisReportWorkingDraft draft = editor->draft();
    draft.media[0].isIncluded = false;
    draft.media[1].caption = "  east wall ";
    // Included, but with a fresh id that matches no received attachment and no added file name, so
    // there is no file to export.
    draft.media.append({QUuid::createUuid(), "Not in the report", true, QString(), std::nullopt});
    editor->setDraft(draft);
    const auto attachments = editor->exportAttachments();
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments[0].name, "Original plan.pdf");
    // The caption reaches the export with its surrounding spaces untouched.
    EXPECT_EQ(attachments[0].caption, "  east wall ");
    EXPECT_EQ(attachments[0].url, QUrl::fromLocalFile(localRoot + "/" + upper(report.id) + "/Attachments/plan.pdf"));
    EXPECT_EQ(attachments[1].name, "Original memo.txt");

    // Turns off the two media that have files. The appended one is still included, yet the export
    // is empty because it has no file.
    for (int i = 0; i < 2; ++i)
        editor->setIncluded(false, draft.media[1 + i].id);
    EXPECT_TRUE(editor->exportAttachments().isEmpty());

    const QString destination = TestEnvironment::tempDir() + "/Site A.pdf";
    editor->exportPDF(destination);
    waitForFiles(*editor);
    EXPECT_EQ(editor->savedMessage(), "PDF exported");
    // A finished export is revealed to the user, once and by its destination path.
    EXPECT_EQ(revealed, QStringList{destination});
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(destination), QPdfDocument::Error::None);
    EXPECT_EQ(pdf.pageCount(), 1) << "the details page alone";

    // The target folder does not exist, so writing fails. The message from the earlier export
    // stays, and the failure is reported only as an error.
    editor->exportPDF(TestEnvironment::tempDir() + "/no such folder/x.pdf");
    waitForFiles(*editor);
    ASSERT_TRUE(editor->errorMessage());
    EXPECT_TRUE(editor->errorMessage()->startsWith("Could not export PDF: "));
    EXPECT_EQ(editor->savedMessage(), "PDF exported");
}

TEST_F(EditorModel, AFailedSaveKeepsTheEditAndTheNextChangeSavesEverything)
{
    auto editor = makeEditor();
    // A file where the working folder belongs: nothing can be written there.
    const QString folder = NolvarisReportWorkingDraft::workingFolderURL(report);
    writeFile(folder, "in the way");
    NolvarisReportWorkingDraft draft = editor->draft();
    draft.location = "South yard";
    editor->setDraft(draft);
    // The edit stays in memory although it could not be written, and the saved message does not
    // change.
    EXPECT_EQ(editor->draft().location, "South yard");
    ASSERT_TRUE(editor->errorMessage());
    EXPECT_TRUE(editor->errorMessage()->startsWith("Could not save report edits: "));
    EXPECT_EQ(editor->savedMessage(), "Changes are saved automatically");
    EXPECT_FALSE(editor->save(editor->draft()));

    QFile::remove(folder);
    // The local draft still carries the new location, so this save writes both edits together.
    draft.notes = "Second edit";
    editor->setDraft(draft);
    const NolvarisReportWorkingDraft stored = NolvarisReportWorkingDraft::loadOrCreate(report);
    EXPECT_EQ(stored.location, "South yard");
    EXPECT_EQ(stored.notes, "Second edit");
    EXPECT_EQ(editor->savedMessage(), "Saved");
    EXPECT_TRUE(editor->errorMessage()) << "a later save leaves the alert to its own button";
}

TEST_F(EditorModel, OpeningAFileThatCouldRunShowsItInstead)
{
    auto editor = makeEditor();
    const QString photo = writeTempFile("site.png", QByteArray::fromHex("89504e470d0a1a0a"));
    const QString entry = writeTempFile("x.desktop", "[Desktop Entry]\nExec=true\n");
    editor->openOriginal(photo);
    editor->openOriginal(entry);
    // A path with no file behind it is neither opened nor revealed, so it appears in neither list.
    editor->openOriginal(TestEnvironment::tempDir() + "/gone.png");
    EXPECT_EQ(opened, QStringList{photo});
    EXPECT_EQ(revealed, QStringList{entry});
}

TEST(EditorTextSize, FactorsFollowTheStoredTextExactly)
{
    // Matching is exact and case-sensitive. Anything but "M" and "XL" gives 1.18, the factor of
    // "L", including empty text, lowercase "m" and "xl", and the unknown "S".
    const struct
    {
        const char *stored;
        double factor;
    } cases[] = {{"M", 1.0}, {"L", 1.18}, {"XL", 1.38}, {"", 1.18}, {"l", 1.18}, {"xl", 1.18}, {"m", 1.18}, {"S", 1.18}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(FieldReportEditorModel::textSizeFactor(c.stored), c.factor) << c.stored;
    // Worked sizes for 22-point text: 22 * 1.18 = 25.96 and 22 * 1.38 = 30.36. The factor itself
    // is not rounded.
    EXPECT_NEAR(22 * FieldReportEditorModel::textSizeFactor("L"), 25.96, 1e-9);
    EXPECT_NEAR(22 * FieldReportEditorModel::textSizeFactor("XL"), 30.36, 1e-9);
}

} // namespace
