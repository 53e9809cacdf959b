/*
 * Exercises the editable working copy of a received field report, which is stored as JSON in a
 * folder of its own next to the received package. The fixture builds one report with three
 * attachments, and the file path follows from that report. Tests then write the file through write
 * or saveTitle, or put raw bytes there, and read it back through loadOrCreate and titleFor.
 * Between them they fix which input is refused, when the received values take over again, and that
 * a failed or blank rename leaves the stored bytes alone.
 */
#include "FieldReportFixtures.h"
#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "platform/DomainError.h"


using namespace FieldReportFixtures;

namespace {

class WorkingDraft : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        report.id = QUuid::createUuid();
        report.title = "Site A";
        report.clientProject = " Acme ";
        report.location = "North yard";
        // The 250 ms give the date a fraction that survives as an exact binary double (.25), so
        // the stored number and the reloaded date can both be compared exactly.
        report.reportDate = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 0, 250), Qt::UTC);
        report.createdAt = report.reportDate.addDays(-1);
        report.updatedAt = report.reportDate.addDays(1);
        report.notes = "Line one\nLine two";
        report.folderURL = QUrl::fromLocalFile(localRoot + "/" + upper(report.id));
        for (const char *name : {"photo.jpg", "plan.pdf", "memo.txt"})
            report.attachments.append({QUuid::createUuid(), QString("Original ") + name, name,
                                       report.reportDate.addSecs(5)});
        writePackage(localRoot + "/" + upper(report.id), manifest(report.id, "Site A"));
    }
    QString workingFile() const { return NolvarisReportWorkingDraft::workingFileURL(report); }
    QJsonObject stored() const { return QJsonDocument::fromJson(readFile(workingFile())).object(); }

    // Initialized while the fixture is constructed, so it is already set when SetUp builds
    // folderURL from it.
    QString localRoot = TestEnvironment::dataHome() + "/Vesk/FieldReports";
    NolvarisReceivedFieldReport report;
};

} // namespace

TEST_F(WorkingDraft, StartingCopyTakesTheReportAndOneIncludedMediumPerAttachment)
{
    const NolvarisReportWorkingDraft draft = NolvarisReportWorkingDraft::loadOrCreate(report);
    EXPECT_EQ(draft.title, "Site A");
    EXPECT_EQ(draft.clientProject, " Acme ") << "copied untrimmed";
    EXPECT_EQ(draft.reportDate, report.reportDate);
    EXPECT_EQ(draft.notes, report.notes);
    ASSERT_EQ(draft.media.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draft.media[i].id, report.attachments[i].id);
        EXPECT_EQ(draft.media[i].displayName, report.attachments[i].originalName);
        EXPECT_TRUE(draft.media[i].isIncluded);
        EXPECT_TRUE(draft.media[i].caption.isEmpty());
        EXPECT_FALSE(draft.media[i].addedFileName);
    }
    // Loading alone must leave the disk untouched; the folder appears only with the first write.
    // The edits folder sits beside the report's own folder, so localRoot/ID gives
    // localRoot/.FieldReportEdits/ID.
    EXPECT_FALSE(QFileInfo::exists(NolvarisReportWorkingDraft::workingFolderURL(report))) << "nothing written";
    EXPECT_EQ(NolvarisReportWorkingDraft::workingFolderURL(report), localRoot + "/.FieldReportEdits/" + upper(report.id));
    EXPECT_EQ(NolvarisReportWorkingDraft::assetsFolderURL(report),
              localRoot + "/.FieldReportEdits/" + upper(report.id) + "/Assets");
}

TEST_F(WorkingDraft, WrittenFileIsTheCompactFormAndReadsBackEqual)
{
    NolvarisReportWorkingDraft draft(report);
    draft.media[1].caption = "see a/b";
    draft.media[1].isIncluded = false;
    draft.media.append({QUuid::createUuid(), "added.png", true, "", QString("ABC.png")});
    NolvarisReportWorkingDraft::write(draft, report);

    const QByteArray bytes = readFile(workingFile());
    // The slash in the caption must be stored escaped, as \/, which QJsonDocument's own output
    // does not do.
    EXPECT_TRUE(bytes.contains("\"caption\":\"see a\\/b\"")) << bytes.toStdString();
    // Values such as "Site A" contain spaces, so a space alone proves nothing; only a colon
    // followed by a space would show indented output.
    EXPECT_FALSE(bytes.contains(' ') && bytes.contains(": ")) << "compact";
    const QJsonObject object = stored();
    // Dates are stored as seconds since 2001-01-01 UTC: 9194 days to 5 March 2026 make 794361600,
    // 14:07 adds 50820, and 250 ms add .25.
    EXPECT_DOUBLE_EQ(object["reportDate"].toDouble(), 794412420.25);
    const QJsonArray media = object["media"].toArray();
    // An unset addedFileName leaves its key out altogether instead of writing null; media[3] is
    // the appended entry, the only one that has it.
    EXPECT_FALSE(media[0].toObject().contains("addedFileName"));
    EXPECT_EQ(media[3].toObject()["addedFileName"].toString(), "ABC.png");
    EXPECT_EQ(media[0].toObject()["id"].toString(), upper(report.attachments[0].id));
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(report), draft);

    // An empty media list is written as an empty array.
    NolvarisReportWorkingDraft empty = draft;
    empty.media.clear();
    NolvarisReportWorkingDraft::write(empty, report);
    EXPECT_EQ(stored()["media"], QJsonArray());
}

TEST_F(WorkingDraft, ShownTitleFallsBackToTheReceivedTitle)
{
    // A row fills at most one of the two optionals; with neither, the working file stays absent.
    // Only a blank or unreadable title falls back, so "  Renamed  " is shown with its spaces.
    const struct
    {
        const char *name;
        std::optional<QString> storedTitle; // a working copy with this title
        std::optional<QByteArray> rawFile;  // or these bytes as the working file
        QString shown;
    } cases[] = {
        {"no working file", std::nullopt, std::nullopt, "Site A"},
        {"stored title of blanks", QString(" \t \n"), std::nullopt, "Site A"},
        {"not JSON", std::nullopt, QByteArray("{title"), "Site A"},
        {"stored title with spaces around it", QString("  Renamed  "), std::nullopt, "  Renamed  "},
    };
    for (const auto &c : cases) {
        // Clears what the previous row left, or its title would be read again.
        QFile::remove(workingFile());
        if (c.storedTitle) {
            NolvarisReportWorkingDraft draft(report);
            draft.title = *c.storedTitle;
            NolvarisReportWorkingDraft::write(draft, report);
        }
        if (c.rawFile)
            writeFile(workingFile(), *c.rawFile);
        EXPECT_EQ(NolvarisReportWorkingDraft::titleFor(report), c.shown) << c.name;
    }
}

TEST_F(WorkingDraft, KeptTitlesFollowEveryRewriteOfTheWorkingFile)
{
    // Rewrites of equal size in quick succession, in place and by replacement, each read as a fresh
    // read gives them.
    const auto rewriteInPlace = [&](const QString &title) {
        // Opening a QFile does not create folders, so this relies on an earlier saveTitle having
        // made the working folder. The file is closed when the lambda returns, so the new bytes
        // are complete before the title is read.
        NolvarisReportWorkingDraft draft(report);
        draft.title = title;
        QFile file(workingFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(draft.encoded());
    };
    for (const QString &title : {"Title A", "Title B", "Title C"}) {
        NolvarisReportWorkingDraft::saveTitle(title, report);
        EXPECT_EQ(NolvarisReportWorkingDraft::titleFor(report), title);
        EXPECT_EQ(NolvarisReportWorkingDraft::titleFor(report), NolvarisReportWorkingDraft::readTitleFor(report));
    }
    // Comparing with readTitleFor, which serves as the fresh read, catches a kept title that
    // outlives its file. The final blank leads to the fallback checked next.
    for (const QString &title : {"Title D", "Title E", " "}) {
        rewriteInPlace(title);
        EXPECT_EQ(NolvarisReportWorkingDraft::titleFor(report), NolvarisReportWorkingDraft::readTitleFor(report))
            << title.toStdString();
    }
    EXPECT_EQ(NolvarisReportWorkingDraft::titleFor(report), "Site A");
    // The file is unchanged here and only the report differs, so the fallback must come from the
    // report passed in, not from a title kept earlier.
    report.title = "Received again";
    EXPECT_EQ(NolvarisReportWorkingDraft::titleFor(report), "Received again") << "a blank stored title";
    QFile::remove(workingFile());
    EXPECT_EQ(NolvarisReportWorkingDraft::titleFor(report), "Received again");
}

TEST_F(WorkingDraft, RenameTrimsAndKeepsEverythingElse)
{
    NolvarisReportWorkingDraft draft(report);
    draft.media[0].caption = "crack";
    // The swap puts the captioned entry last, out of attachment order, so a rename that rebuilt
    // the media from the report would be noticed.
    std::swap(draft.media[0], draft.media[2]);
    NolvarisReportWorkingDraft::write(draft, report);

    // Only the ends are trimmed, line breaks included; the space inside "New name" stays.
    NolvarisReportWorkingDraft::saveTitle("  \n  New name \t\n", report);
    NolvarisReportWorkingDraft expected = draft;
    expected.title = "New name";
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(report), expected);
    EXPECT_EQ(NolvarisReportWorkingDraft::titleFor(report), "New name");

    const QByteArray before = readFile(workingFile());
    NolvarisReportWorkingDraft::saveTitle(" \n\t ", report);
    EXPECT_EQ(readFile(workingFile()), before) << "a blank rename writes nothing";
}

TEST_F(WorkingDraft, RenameWithoutAWorkingFileStartsFromTheReport)
{
    NolvarisReportWorkingDraft::saveTitle(" \n ", report);
    EXPECT_FALSE(QFileInfo::exists(workingFile()));
    NolvarisReportWorkingDraft::saveTitle("Renamed", report);
    NolvarisReportWorkingDraft expected(report);
    expected.title = "Renamed";
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(report), expected);
}

// A rename has to keep the other fields, so it refuses a file it cannot read in full and leaves
// its bytes as they were. loadOrCreate instead ignores such a file and returns a draft built from
// the report.
TEST_F(WorkingDraft, RenameOfAFileWithoutNotesFailsAndLeavesItWhileTheEditorStartsAfresh)
{
    QJsonObject object = QJsonDocument::fromJson(NolvarisReportWorkingDraft(report).encoded()).object();
    object.remove("notes");
    const QByteArray broken = QJsonDocument(object).toJson(QJsonDocument::Compact);
    writeFile(workingFile(), broken);

    try {
        NolvarisReportWorkingDraft::saveTitle("Renamed", report);
        ADD_FAILURE() << "the rename went through";
    } catch (const DomainError &error) {
        EXPECT_TRUE(error.description().contains("notes")) << error.description().toStdString();
    }
    EXPECT_EQ(readFile(workingFile()), broken);
    EXPECT_EQ(NolvarisReportWorkingDraft::loadOrCreate(report), NolvarisReportWorkingDraft(report));
    EXPECT_EQ(NolvarisReportWorkingDraft::titleFor(report), "Site A");
}

TEST_F(WorkingDraft, ReadingAcceptsUnknownKeysAndRefusesBadOnes)
{
    const QString id = upper(QUuid::createUuid());
    // The base leaves its object open after a comma; each row supplies the media and the closing
    // brace.
    const QString base = R"({"title":"T","clientProject":"C","location":"L","reportDate":12.5,"notes":"N",)";
    const struct
    {
        QString media;
        bool readable;
    } cases[] = {
        {R"("media":[{"id":"%1","displayName":"d","isIncluded":true,"caption":""}],"extra":1})", true},
        {R"("media":[{"id":"%1","displayName":"d","isIncluded":true,"caption":"","addedFileName":"x.png"}]})", true},
        {R"("media":[{"id":"not-a-uuid","displayName":"d","isIncluded":true,"caption":""}]})", false},
        {R"("media":[{"id":"%1","displayName":"d","isIncluded":"yes","caption":""}]})", false},
        {R"("media":[{"id":"%1","displayName":"d","isIncluded":true}]})", false},
        {R"("media":{}})", false},
    };
    for (const auto &c : cases) {
        // Ids are written in upper case, but lower case must be read as well. The row with
        // "not-a-uuid" has no placeholder and passes through unchanged.
        writeFile(workingFile(), (base + QString(c.media).replace("%1", id.toLower())).toUtf8());
        const NolvarisReportWorkingDraft loaded = NolvarisReportWorkingDraft::loadOrCreate(report);
        // The title tells the outcome: "T" comes from the file, while a refused file yields a
        // fresh draft titled "Site A". Thus a missing caption, a non-boolean isIncluded or a media
        // object refuses the whole file, not just one entry.
        EXPECT_EQ(loaded.title == "T", c.readable) << c.media.toStdString();
    }
}

TEST_F(WorkingDraft, FailedWriteThrowsAndKeepsTheOldFile)
{
    // Saved before the limit applies, so that there is an old file to keep.
    NolvarisReportWorkingDraft::saveTitle("First", report);
    const QByteArray before = readFile(workingFile());
    {
        // The inner braces end the limit's lifetime before the checks that follow.
        const FileSizeLimit limit(16);
        EXPECT_THROW(NolvarisReportWorkingDraft::saveTitle("Second", report), DomainError);
    }
    EXPECT_EQ(readFile(workingFile()), before);
    // QDir::Hidden is needed because a leftover with a leading dot would otherwise go unlisted.
    EXPECT_EQ(QDir(NolvarisReportWorkingDraft::workingFolderURL(report)).entryList(QDir::Files | QDir::Hidden),
              QStringList{"working.json"})
        << "no temporary file left";
}

TEST_F(WorkingDraft, WorkingFolderThatCannotBeMadeThrows)
{
    // A plain file takes the path of the parent folder, so the report's working folder cannot be
    // created beneath it and the error must reach the caller.
    writeFile(localRoot + "/.FieldReportEdits", "a file where the folder belongs");
    EXPECT_THROW(NolvarisReportWorkingDraft::saveTitle("Renamed", report), DomainError);
}
