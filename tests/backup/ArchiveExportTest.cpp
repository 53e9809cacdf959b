/*
 * Builds a small library on disk, exports it to a complete archive and compares the archive with
 * its manifest, its files and its databases. makeExportLibrary() both stores the memories and
 * returns them as the list the export is given, and several tests then let list, database and disk
 * drift apart to see which one counts. exportOutcome() turns success or failure into text, so that
 * refusals can be compared in a table. Tests that write files reset the shared test folders first,
 * as the library and the target have the same paths each time.
 */
#include "BackupTestSupport.h"
#include "backup/VeskCompleteArchive.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace BackupTest;
using Archive = VeskCompleteArchive;

namespace {

// Fixed, because they become folder names in the library and in the archive, where the tests
// compare whole paths. The capitals matter too: uuidText() and the archive's folders are expected
// to spell the ids in this way.
const char *const exportPhotoID = "AA000000-0000-4000-8000-000000000001";
const char *const exportNoteID = "AA000000-0000-4000-8000-000000000002";
const char *const exportLinkedID = "AA000000-0000-4000-8000-000000000003";

// makeExportLibrary() writes its settings to this same file, which is how they reach the export.
Archive::Locations exportLocations()
{
    return {TestEnvironment::dataHome(), TestEnvironment::configHome() + "/Nolvaris/Nolvaris.ini"};
}

QString exportLibrary()
{
    return exportLocations().libraryFolder();
}

// Neither the target nor its parent is made here. The parent has to be there before an export,
// while a target that already exists is refused.
QString exportTarget()
{
    return TestEnvironment::tempDir() + "/Exports/NOLVARIS-Complete-Archive-2026-12-14";
}

// A path makes the memory an image whatever the file's extension, and no path makes it a text. The
// date is the same for every memory, so a test that wants one to be newer has to move it.
VeskItem exportMemory(const char *id, const QString &title, std::optional<QString> filePath)
{
    VeskItem item;
    item.id = QUuid(QString::fromLatin1(id));
    item.title = title;
    item.kind = filePath ? VeskKind::image : VeskKind::text;
    item.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);
    item.filePath = std::move(filePath);
    return item;
}

// A library with a photo, an empty folder, a hidden file, both databases, two receipt originals,
// an outside original and two settings.
QVector<VeskItem> makeExportLibrary()
{
    const QString library = exportLibrary();
    writeFile(library + "/Items/" + exportPhotoID + "/photo.jpg", "jpeg bytes");
    writeFile(library + "/Items/" + exportPhotoID + "/.hidden", "h");
    QDir().mkpath(library + "/Items/EMPTY");
    // Three rows here and 50 in the main database, so the counts read from the archive also show
    // that the two files were not mixed up.
    makeDatabase(library + "/Ferrold/ferrold.sqlite3", 3);
    writeFile(library + "/Ferrold/Originals/R1.pdf", "pdf");
    writeFile(library + "/Items/loose.txt", "a file directly below Items");
    // Lies one folder deeper than R1.pdf, so the export has to walk below Originals and keep the
    // subfolder in the path.
    writeFile(library + "/Ferrold/Originals/2026/R2.png", "png");
    writeFile(TestEnvironment::tempDir() + "/Outside/scan.tiff", "tiff");
    UserDefaults defaults(exportLocations().settingsFile);
    defaults.setData("Vesk.ManualTags.v1", R"({"x":["tag"]})");
    defaults.setData("NOLVARIS.Pets.Confirmed.v1", "[]");
    // One memory for each way of keeping an original: below Items, which goes to Originals/; none
    // at all; and outside the library, which goes to ExternalOriginals/ in a folder named by the
    // memory's id.
    const QVector<VeskItem> memories{
        exportMemory(exportPhotoID, "Photo", library + "/Items/" + exportPhotoID + "/photo.jpg"),
        exportMemory(exportNoteID, "Note", std::nullopt),
        exportMemory(exportLinkedID, "Scan", TestEnvironment::tempDir() + "/Outside/scan.tiff"),
    };
    // List and database start out equal. A test that changes a memory for the export has to save
    // it as well, because the archive follows the rows of the database.
    saveMemories(library, memories);
    makeDatabase(library + "/vesk.sqlite3", 50);
    return memories;
}

// Runs the export; answers "ok" or the error's description.
QString exportOutcome(const QVector<VeskItem> &items, const QString &target = exportTarget())
{
    // Makes the parent only, so that a refusal is about the target and not about a missing folder
    // above it.
    QDir().mkpath(QFileInfo(target).path());
    try {
        Archive::exportArchive(items, {}, target, "Vesk", exportLocations());
        return "ok";
    } catch (const FileSystemError &error) {
        // The prefix keeps a bare file failure apart from the export's own messages. No case in
        // the table expects it, so such a failure cannot pass for a refusal.
        return "file system: " + error.description();
    } catch (const DescribedError &error) {
        return error.description();
    }
}

// Hidden staging folders left anywhere the tests write.
QStringList stagingFolders()
{
    // Matches anywhere in the entry, since a staging folder can stand below another folder such as
    // Exports/.
    QStringList found;
    for (const QString &root : {TestEnvironment::tempDir(), TestEnvironment::dataHome()})
        for (const QString &entry : listing(root))
            if (entry.contains(".vesk-export-"))
                found << entry;
    return found;
}

} // namespace

TEST(ArchiveExport, AnExportedArchiveValidatesAndRecordsEveryFile)
{
    TestEnvironment::resetFolders();
    const QVector<VeskItem> items = makeExportLibrary();
    const QVector<VeskGroup> groups{{QUuid::createUuid(), "Trips", QDateTime(QDate(2025, 1, 1), QTime(), Qt::UTC)}};
    // Saving adds to what is stored: the empty list leaves the three memories in place, and three
    // records are still expected below.
    saveMemories(exportLibrary(), {}, groups);
    QDir().mkpath(QFileInfo(exportTarget()).path());
    // Taken after the last write to the library, so that a difference can only come from the
    // export.
    const QStringList libraryBefore = listing(exportLibrary(), true);
    Archive::exportArchive(items, groups, exportTarget(), "Vesk", exportLocations());

    // Counts memories, not files: three here, against nine files in the manifest.
    EXPECT_EQ(Archive::validateArchive(exportTarget()), 3);
    EXPECT_EQ(listing(exportLibrary(), true), libraryBefore) << "the export changed the library";
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_EQ(readFile(exportTarget() + "/README.txt"), Archive::readMeText().toUtf8());
    // An empty folder has no file record, so the manifest cannot show that it was kept.
    EXPECT_TRUE(QFileInfo(exportTarget() + "/Originals/EMPTY").isDir());

    const Archive::ArchiveManifest manifest = Archive::ArchiveManifest::decode(readFile(exportTarget() + "/Collection.json"));
    QStringList paths;
    for (const Archive::FileRecord &file : manifest.files)
        paths << file.relativePath;
    // Ordered by the whole path: 2026/R2.png comes before R1.pdf because the digit sorts ahead of
    // the letter. The hidden file is listed like any other, while README.txt and Collection.json
    // stand in the archive without being listed.
    EXPECT_EQ(paths, QStringList({"Data/Ferrold/ferrold.sqlite3", "Data/local-state.json", "Data/vesk.sqlite3",
                                  QString("ExternalOriginals/") + exportLinkedID + "/scan.tiff",
                                  QString("Originals/") + exportPhotoID + "/.hidden",
                                  QString("Originals/") + exportPhotoID + "/photo.jpg", "Originals/loose.txt",
                                  "Receipts/Originals/2026/R2.png",
                                  "Receipts/Originals/R1.pdf"}));
    ASSERT_EQ(manifest.records.size(), 3);
    EXPECT_EQ(manifest.records[0].exportedOriginal, QString("Originals/") + exportPhotoID + "/photo.jpg");
    EXPECT_EQ(manifest.records[1].exportedOriginal, std::nullopt);
    EXPECT_EQ(manifest.records[2].exportedOriginal, QString("ExternalOriginals/") + exportLinkedID + "/scan.tiff");
    // The recorded memory keeps its path outside the library; only exportedOriginal tells where
    // the copy went.
    EXPECT_EQ(manifest.records[2].item, items[2]);
    EXPECT_EQ(manifest.groups.size(), 1);
    EXPECT_TRUE(manifest.originalFilesMissing.isEmpty());
    EXPECT_EQ(rowCount(exportTarget() + "/Data/vesk.sqlite3"), 50);
    EXPECT_EQ(rowCount(exportTarget() + "/Data/Ferrold/ferrold.sqlite3"), 3);

    const QJsonObject state = QJsonDocument::fromJson(readFile(exportTarget() + "/Data/local-state.json")).object();
    // A QJsonObject gives its keys sorted, so the order in which the settings were written, tags
    // first, does not matter.
    EXPECT_EQ(state.keys(), QStringList({"NOLVARIS.Pets.Confirmed.v1", "Vesk.ManualTags.v1"}));
    // The value is held as base64 text, and decoding it has to give back the exact bytes of the
    // setting.
    EXPECT_EQ(QByteArray::fromBase64(state.value("Vesk.ManualTags.v1").toString().toLatin1()), R"({"x":["tag"]})");
}

// Parts with nothing to copy are left out rather than made empty: there is no Originals/ and no
// database. The settings file is written all the same, as an object without keys.
TEST(ArchiveExport, AnEmptyLibraryStillExports)
{
    TestEnvironment::resetFolders();
    QDir().mkpath(exportLibrary());
    ASSERT_EQ(exportOutcome({}), "ok");
    EXPECT_EQ(listing(exportTarget()), QStringList({"Collection.json", "Data/", "Data/local-state.json", "README.txt"}));
    // simplified() turns the line break between the braces into one space.
    EXPECT_EQ(readFile(exportTarget() + "/Data/local-state.json").simplified(), "{ }");
}

// Every case starts from a fresh full library and breaks one thing. Besides the message, a failed
// export must leave the library as it was, make no target and remove no existing one.
TEST(ArchiveExport, RefusalsAndFailuresLeaveNoStagingFolder)
{
    const QString photo = QString("/Items/") + exportPhotoID + "/photo.jpg";
    struct ExportCase
    {
        const char *name;
        // Changes the library on disk where the case needs it and returns the list to export.
        std::function<QVector<VeskItem>(QVector<VeskItem>)> prepare;
        std::function<QString()> target;
        std::function<QString()> expected;
    };
    const QString invalid = "Choose a new archive folder outside NOLVARIS's live storage.";
    const std::vector<ExportCase> cases = {
        {"the library folder itself", [](auto items) { return items; }, [] { return exportLibrary(); },
         [=] { return invalid; }},
        {"a folder inside the library", [](auto items) { return items; },
         [] { return exportLibrary() + "/Items/New"; }, [=] { return invalid; }},
        {"inside the library through a link in the parent",
         [](auto items) {
             // By its spelling the target lies outside the library, but its parent leads into
             // Items. The refusal therefore has to rest on the resolved path.
             makeLink(exportLibrary() + "/Items", TestEnvironment::tempDir() + "/Exports/shortcut");
             return items;
         },
         [] { return TestEnvironment::tempDir() + "/Exports/shortcut/New"; }, [=] { return invalid; }},
        {"an existing target",
         [](auto items) {
             QDir().mkpath(exportTarget());
             return items;
         },
         [] { return exportTarget(); }, [=] { return invalid; }},
        {"a link in Items",
         [](auto items) {
             // The message names the link itself and not the file it leads to.
             makeLink("/etc/hostname", exportLibrary() + "/Items/peek");
             return items;
         },
         [] { return exportTarget(); },
         [] { return "Archive verification failed: Symbolic link in Items: " + exportLibrary() + "/Items/peek"; }},
        {"a link among the receipt originals",
         [](auto items) {
             makeLink("/etc/hostname", exportLibrary() + "/Ferrold/Originals/peek");
             return items;
         },
         [] { return exportTarget(); },
         [] {
             return "Archive verification failed: Receipt original is a symbolic link: " + exportLibrary()
                    + "/Ferrold/Originals/peek";
         }},
        {"a special file among the receipt originals",
         [](auto items) {
             // Opening a pipe for reading waits for a writer, so its type has to be found out
             // before anything tries to copy it.
             makeFifo(exportLibrary() + "/Ferrold/Originals/pipe");
             return items;
         },
         [] { return exportTarget(); },
         [] { return "Archive verification failed: Unsupported receipt original: " + exportLibrary() + "/Ferrold/Originals/pipe"; }},
        {"an outside original that is a folder",
         [](auto items) {
             QDir().mkpath(TestEnvironment::tempDir() + "/Outside/Album");
             items[2].filePath = TestEnvironment::tempDir() + "/Outside/Album";
             // The row needs the folder's path as well, since the export goes by the stored
             // memories.
             saveMemories(exportLibrary(), items);
             return items;
         },
         [] { return exportTarget(); },
         [] { return "Archive verification failed: External folder: " + TestEnvironment::tempDir() + "/Outside/Album"; }},
        {"missing originals, fifteen shown",
         [=](auto items) {
             QFile::remove(exportLibrary() + photo);
             // With the photo this makes 17 missing originals. The number is padded to two digits
             // so that the last group of the id keeps its twelve: 7 gives 000000000107. A shorter
             // group would not parse and would give a null id.
             for (int i = 0; i < 16; ++i)
                 items.append(exportMemory(QString("AA000000-0000-4000-8000-0000000001%1").arg(i, 2, 10, QChar('0')).toLatin1().constData(),
                                           QString("Lost %1").arg(i), QString("/nowhere/%1.jpg").arg(i)));
             saveMemories(exportLibrary(), items);
             return items;
         },
         [] { return exportTarget(); },
         [=] {
             // The fifteen lines are the photo and Lost 0 to Lost 13. Lost 14 and Lost 15 are
             // dropped, and the message does not mention them.
             QStringList lines{"Photo: " + exportLibrary() + photo};
             for (int i = 0; i < 14; ++i)
                 lines << QString("Lost %1: /nowhere/%1.jpg").arg(i);
             return "Archive not completed. Missing originals:\n" + lines.join('\n');
         }},
        {"a library database that cannot be backed up",
         [](auto items) {
             // These bytes have no SQLite header. SQLite reads a file only when it needs its
             // content, so the failure comes from the backup and not from opening.
             writeFile(exportLibrary() + "/vesk.sqlite3", QByteArray(8192, 'n'));
             return items;
         },
         [] { return exportTarget(); }, [] { return QString("SQLite backup error: Backup did not finish (26, 26)"); }},
    };
    for (const ExportCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        QDir().mkpath(TestEnvironment::tempDir() + "/Exports");
        const QVector<VeskItem> items = c.prepare(makeExportLibrary());
        // Taken after prepare, so that the links, pipes and removed files of the case count as the
        // state to be kept.
        const QStringList libraryBefore = listing(exportLibrary(), true);
        // True for the library itself and for the existing target, which must both stay; false for
        // the others, which must not come into being.
        const bool targetExisted = QFileInfo::exists(c.target());
        EXPECT_EQ(exportOutcome(items, c.target()), c.expected());
        EXPECT_TRUE(stagingFolders().isEmpty()) << stagingFolders().join(", ").toStdString();
        EXPECT_EQ(QFileInfo::exists(c.target()), targetExisted);
        EXPECT_EQ(listing(exportLibrary(), true), libraryBefore);
    }
}

// The same kind of file stops the export when it lies among the receipt originals; below Items it
// is skipped and the export still answers "ok".
TEST(ArchiveExport, SpecialFilesBelowItemsAreLeftOutSilently)
{
    TestEnvironment::resetFolders();
    const QVector<VeskItem> items = makeExportLibrary();
    makeFifo(exportLibrary() + "/Items/pipe");
    ASSERT_EQ(exportOutcome(items), "ok");
    EXPECT_FALSE(QFileInfo::exists(exportTarget() + "/Originals/pipe"));
}

TEST(ArchiveExport, FileRecordsHashTheBytesInPieces)
{
    TestEnvironment::resetFolders();
    // 3145745 bytes: three whole mebibytes and 17 more, so a reader that takes a mebibyte at a
    // time has to handle a short last piece.
    QByteArray bytes(3 * 1048576 + 17, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which does not divide a mebibyte: the second one starts
    // 149 bytes into the pattern. Pieces that were swapped or read twice would therefore change
    // the hash.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 251);
    writeFile(TestEnvironment::tempDir() + "/big.bin", bytes);
    const Archive::FileRecord record = Archive::fileRecord(TestEnvironment::tempDir() + "/big.bin", "Originals/big.bin");
    EXPECT_EQ(record.relativePath, "Originals/big.bin");
    EXPECT_EQ(record.byteCount, bytes.size());
    EXPECT_EQ(record.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // Month and day are padded to two digits, 3 and 4 giving 03-04.
    EXPECT_EQ(Archive::proposedArchiveName(QDate(2026, 3, 4)), "NOLVARIS-Complete-Archive-2026-03-04");
}

// The archive holds the memories of its own copy of the database: one saved after the store's list was
// taken is recorded with its file, one deleted since is not, and the copy of a memory not saved yet stays
// out. Every memory of the archived database has its record and, where it keeps a file, that file.
TEST(ArchiveExport, TheArchiveHoldsEveryMemoryOfItsDatabaseWithItsFile)
{
    TestEnvironment::resetFolders();
    // Stands for the list the store shows, which from here on differs from the database.
    QVector<VeskItem> shown = makeExportLibrary();
    const QString library = exportLibrary();
    const QString arrivedID = "AA000000-0000-4000-8000-000000000004";
    writeFile(library + "/Items/" + arrivedID + "/arrived.pdf", "pdf");
    VeskItem arrived = exportMemory(arrivedID.toLatin1().constData(), "Arrived",
                                    library + "/Items/" + arrivedID + "/arrived.pdf");
    arrived.createdAt = arrived.createdAt.addDays(1);
    // Arrived has a file and a row but is not put in the list.
    saveMemories(library, {arrived});
    const QString deletedID = "AA000000-0000-4000-8000-000000000005";
    // Deleted is in the list only, with neither row nor file. Were the list followed, its path
    // would be reported as a missing original and the export would not answer "ok".
    shown.append(exportMemory(deletedID.toLatin1().constData(), "Deleted", library + "/Items/" + deletedID + "/gone.jpg"));
    const QString comingID = "AA000000-0000-4000-8000-000000000006";
    // Coming has a file but no row and no place in the list, so its folder must stay out of the
    // archive.
    writeFile(library + "/Items/" + comingID + "/coming.jpg", "copied, its row not saved yet");

    ASSERT_EQ(exportOutcome(shown), "ok");
    // Photo, Note, Scan and Arrived.
    EXPECT_EQ(Archive::validateArchive(exportTarget()), 4);
    const Archive::ArchiveManifest manifest = Archive::ArchiveManifest::decode(readFile(exportTarget() + "/Collection.json"));
    QStringList recorded;
    for (const Archive::ItemRecord &record : manifest.records)
        recorded << uuidText(record.item.id);
    EXPECT_EQ(recorded, QStringList({arrivedID, exportPhotoID, exportNoteID, exportLinkedID}))
        << "the store's order, what it did not show yet first";
    EXPECT_FALSE(QFileInfo::exists(exportTarget() + "/Originals/" + comingID));

    QSet<QString> listed;
    for (const Archive::FileRecord &file : manifest.files)
        listed.insert(file.relativePath);
    const QStringList rows = pathRows(exportTarget() + "/Data/vesk.sqlite3", "vesks", "file_path");
    ASSERT_EQ(rows.size(), 4);
    for (const QString &row : rows) {
        const QString id = row.section('=', 0, 0);
        // Takes everything after the first equals sign, so a path that contains one itself stays
        // whole.
        const QString stored = row.section('=', 1);
        const auto record = std::find_if(manifest.records.begin(), manifest.records.end(),
                                         [&](const Archive::ItemRecord &r) { return uuidText(r.item.id) == id; });
        ASSERT_NE(record, manifest.records.end()) << id.toStdString();
        // The note has no path, which reads as an empty text on both sides.
        EXPECT_EQ(record->item.filePath.value_or(QString()), stored);
        if (!stored.isEmpty()) {
            // Has to stop the test here, as the next line reads the value.
            ASSERT_TRUE(record->exportedOriginal) << id.toStdString();
            EXPECT_TRUE(listed.contains(*record->exportedOriginal)) << id.toStdString();
        }
    }
}

// A full disk reads as such in an alert, whichever folder of ours was being written; other failures keep
// their own text.
TEST(ArchiveExport, AFullDiskIsShownAsAFullDisk)
{
    // Each case throws from a function, so the error reaches shownDescription() as it would from
    // real work. A full disk (ENOSPC) and a used-up quota (EDQUOT) read the same, while a refused
    // permission keeps its action, path and reason.
    const std::vector<std::pair<std::function<void()>, QString>> cases = {
        {[] { throw FileSystemError::fromErrno("Could not copy", "/x/.vesk-export-1/Originals/a.jpg", ENOSPC); },
         "The disk is full."},
        {[] { throw FileSystemError::fromErrno("Could not create", "/x/.NOLVARIS-Restore-Preparing-1/a", EDQUOT); },
         "The disk is full."},
        {[] { throw FileSystemError::fromErrno("Could not open", "/x/a.jpg", EACCES); },
         "Could not open \"/x/a.jpg\": Permission denied"},
        {[] { throw Archive::ArchiveError::verificationFailed("Data/vesk.sqlite3"); },
         "Archive verification failed: Data/vesk.sqlite3"},
    };
    for (const auto &[raise, shown] : cases) {
        try {
            raise();
        } catch (const std::exception &error) {
            // Caught by reference, which keeps the thrown type; a copy as std::exception would
            // lose the text and the error code.
            EXPECT_EQ(Archive::shownDescription(error), shown);
        }
    }
}
