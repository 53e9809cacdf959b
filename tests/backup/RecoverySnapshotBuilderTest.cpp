/*
 * Exercises the snapshot builder on real folders and SQLite databases in a test environment,
 * comparing what lands on disk with exact listings, manifest bytes and decoded state. The
 * fixture's clock stands still unless a test advances it, so folder names and manifest times can
 * be predicted. Later tests cover copying during writes, pruning by name, name formatting, and how
 * failed or damaged sources leave earlier snapshots untouched.
 */
#include "BackupTestSupport.h"
#include "PropertyListReader.h"
#include "backup/BackupErrors.h"
#include "backup/RecoverySnapshotBuilder.h"
#include "backup/SqliteBackup.h"
#include "backup/VeskCompleteArchive.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/DamagedDatabase.h"

#include <atomic>
#include <thread>

using namespace BackupTest;

namespace {

// Members are initialised in the order they are declared, so library and clock must stay above the
// builder that is constructed from them.
class SnapshotBuilderTest : public ::testing::Test
{
protected:
    QString library = TestEnvironment::dataHome() + "/Vesk";
    QString snapshots = library + "/Recovery/Snapshots";
    // The 250 milliseconds appear as the last group of the folder name, while the manifest's
    // createdAt stops at whole seconds.
    ManualClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 250), Qt::UTC)};
    RecoverySnapshotBuilder builder{clock, library, Paths::settingsFile()};

    // Reads the clock at the moment of the call. A test that advances time has to take the name
    // before it advances again.
    QString expectedName() const { return RecoverySnapshotBuilder::folderNameFormatter().format(clock.now()); }
    QStringList snapshotNames() const
    {
        // Hidden entries are included so that a staging folder left behind, whose name begins with
        // a dot, shows up as an extra name.
        return QDir(snapshots).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

// The manifest is compared byte for byte, so key order, indentation and the final newline all
// count. createdAt is the fixture's starting time, which makes this usable only while the clock
// has not been moved.
QString manifestText(const QString &reason, int count)
{
    return QStringLiteral("{\n"
                          "    \"createdAt\": \"2026-03-14T09:26:53Z\",\n"
                          "    \"managedFileCount\": %1,\n"
                          "    \"reason\": \"%2\",\n"
                          "    \"secureValuesIncluded\": false,\n"
                          "    \"version\": 1\n"
                          "}\n")
        .arg(count)
        .arg(reason);
}

} // namespace

// Fills the library with one of each kind of entry, then checks which are copied, linked,
// recreated or left out.
TEST_F(SnapshotBuilderTest, AFullSnapshotMirrorsTheLibrary)
{
    // A live database in write-ahead mode whose last rows are still only in the log.
    makeDatabase(library + "/vesk.sqlite3", 10);
    sqlite3 *live = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(library + "/vesk.sqlite3").constData(), &live), SQLITE_OK);
    // With automatic checkpoints off, the two rows inserted next stay in the -wal file instead of
    // being moved into the main database file.
    sqlite3_exec(live, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
    sqlite3_exec(live, "INSERT INTO t(body) VALUES ('late'), ('later');", nullptr, nullptr, nullptr);
    // Confirms the precondition: without a log file the row count below would prove nothing about
    // uncheckpointed rows.
    ASSERT_TRUE(QFileInfo::exists(library + "/vesk.sqlite3-wal"));

    const QString id = "0F6E3C1A-6B55-4C3B-9A36-2D8C1E5F7A10";
    writeFile(library + "/Items/" + id + "/photo.jpg", "jpeg bytes");
    writeFile(library + "/Items/" + id + "/deep/er/notes.txt", "notes");
    writeFile(library + "/Items/" + id + "/.DS_Store", "hidden");
    writeFile(library + "/Items/.cache/thumb.png", "hidden folder");
    // Folders without files must be recreated too, including nested ones.
    QDir().mkpath(library + "/Items/empty/inner");
    writeFile(TestEnvironment::tempDir() + "/private.txt", "secret outside the library");
    // A link has to arrive as a link with the same target. Following it would pull content from
    // outside the library into the snapshot.
    makeLink(TestEnvironment::tempDir() + "/private.txt", library + "/Items/" + id + "/link.txt");
    makeLink(TestEnvironment::tempDir(), library + "/Items/linked-folder");
    // Opening a pipe for reading can block until a writer appears, so it has to be skipped rather
    // than copied; it is absent from the listing below.
    makeFifo(library + "/Items/" + id + "/pipe");
    makeDatabase(library + "/Ferrold/ferrold.sqlite3", 3);
    writeFile(library + "/Ferrold/Originals/R1.pdf", "receipt");
    writeFile(library + "/Other/ignored.txt", "not part of a snapshot");

    // Two of these keys come back under short names, manualTags and usageSignals, and two under
    // their full names. BringBack and Appearance must not reach the state file.
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setData("Vesk.ManualTags.v1", R"({"A":["x"]})");
    defaults.setData("Vesk.BringBack.v1", R"({"A":1})");
    defaults.setData("Vesk.UsageSignals.v1", R"({"A":{"selectionCount":2}})");
    // The explicit length is needed because the data begins with a zero byte, where a plain C
    // string would end.
    defaults.setData("Vesk.PersonTimeline.Edits.v1", QByteArray("\x00\x01\xff", 3));
    defaults.setData("NOLVARIS.Pets.Confirmed.v1", "[]");
    defaults.setString("Nolvaris.Appearance", "dark");

    builder.makeSnapshot("before-clear-library");
    // Closed only after the snapshot: closing the last connection checkpoints the log and removes
    // it, and the late rows would then already be in the main file.
    sqlite3_close(live);

    ASSERT_EQ(snapshotNames(), QStringList{expectedName()});
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}-250$)").match(expectedName()).hasMatch());
    const QString snapshot = snapshots + "/" + expectedName();
    // The hidden file, the hidden folder, the pipe and the Other folder are missing here on
    // purpose. The databases appear without -wal or -shm companions, so each must be complete in
    // itself.
    EXPECT_EQ(listing(snapshot),
              QStringList({"Ferrold/", "Ferrold/Originals/", "Ferrold/Originals/R1.pdf", "Ferrold/ferrold.sqlite3",
                           "Items/", "Items/" + id + "/", "Items/" + id + "/deep/", "Items/" + id + "/deep/er/",
                           "Items/" + id + "/deep/er/notes.txt",
                           "Items/" + id + "/link.txt -> " + TestEnvironment::tempDir() + "/private.txt",
                           "Items/" + id + "/photo.jpg", "Items/empty/", "Items/empty/inner/",
                           "Items/linked-folder -> " + TestEnvironment::tempDir(), "Vesk-State.plist",
                           "manifest.json", "vesk.sqlite3"}));

    // Files share their contents with the live ones; the databases are whole copies.
    for (const QString &file : {"Items/" + id + "/photo.jpg", "Items/" + id + "/deep/er/notes.txt",
                                QStringLiteral("Ferrold/Originals/R1.pdf")})
        EXPECT_EQ(inodeOf(snapshot + "/" + file), inodeOf(library + "/" + file)) << file.toStdString();
    // 10 original rows plus the 2 from the log. A copy of the main file alone would miss those
    // two.
    EXPECT_EQ(rowCount(snapshot + "/vesk.sqlite3"), 12);
    EXPECT_EQ(rowCount(snapshot + "/Ferrold/ferrold.sqlite3"), 3);
    EXPECT_NO_THROW(VeskCompleteArchive::checkDatabaseIntegrity(snapshot + "/vesk.sqlite3"));

    // Five files: photo, notes, the two recreated links and the receipt original.
    EXPECT_EQ(readFile(snapshot + "/manifest.json"), manifestText("before-clear-library", 5).toUtf8());

    const QByteArray plist = readFile(snapshot + "/Vesk-State.plist");
    EXPECT_TRUE(plist.startsWith("bplist00"));
    const auto state = PropertyListReader::readDictionary(plist);
    ASSERT_TRUE(state.has_value());
    // The map sorts its keys by code unit, which puts the capitalised names ahead of the
    // lower-case ones.
    EXPECT_EQ(state->keys(), QStringList({"NOLVARIS.Pets.Confirmed.v1", "Vesk.PersonTimeline.Edits.v1", "manualTags",
                                          "snapshotFormat", "usageSignals"}));
    EXPECT_EQ(state->value("snapshotFormat").toLongLong(), 1);
    EXPECT_EQ(state->value("manualTags").toByteArray(), QByteArray(R"({"A":["x"]})"));
    EXPECT_EQ(state->value("usageSignals").toByteArray(), QByteArray(R"({"A":{"selectionCount":2}})"));
    EXPECT_EQ(state->value("Vesk.PersonTimeline.Edits.v1").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(state->value("NOLVARIS.Pets.Confirmed.v1").toByteArray(), QByteArray("[]"));
}

// A library written to without a pause while its snapshot is copied (a long backfill saving row after row):
// the copy is the database as it was when the copy began, and it ends while the writes go on. One page a
// step, so that a copy started again at each write could not end.
TEST_F(SnapshotBuilderTest, ALibraryWrittenToWithoutAPauseIsStillCopiedWhole)
{
    const QString source = library + "/vesk.sqlite3";
    const QString copy = TestEnvironment::tempDir() + "/copy.sqlite3";
    makeDatabase(source, 20000); // about a thousand pages
    sqlite3 *live = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(source).constData(), &live), SQLITE_OK);
    // Turning off synchronous writes spares the writer waiting for the disk, so inserts follow
    // each other quickly and press harder on the copy.
    sqlite3_exec(live, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);

    // The writer stops once the copy is done, or after so many writes that a copy started again at each
    // one would never have ended.
    std::atomic<bool> copied = false;
    std::atomic<int> writes = 0;
    constexpr int mostWrites = 200000;
    std::thread writer([&] {
        while (!copied && writes < mostWrites) {
            sqlite3_exec(live, "INSERT INTO t(body) VALUES ('new');", nullptr, nullptr, nullptr);
            ++writes;
        }
    });
    // Holds the copy back until the writer is demonstrably running; otherwise a quick copy could
    // finish before the first insert.
    while (writes < 10)
        std::this_thread::yield();
    const auto failure = SqliteBackup::copy(source, copy, 1, SqliteBackup::Source::asItWas);
    // Set before the join, since the writer leaves its loop on this flag or at its limit. The
    // connection may be closed only after the join because the writer thread uses it until then.
    copied = true;
    writer.join();
    sqlite3_close(live);

    EXPECT_FALSE(failure.has_value());
    // Staying under the limit shows that the copy returned while writing was still going on, not
    // because the writer had run out.
    EXPECT_LT(writes.load(), mostWrites);
    // A lower bound, because how many new rows were committed before the copy began depends on
    // thread timing.
    EXPECT_GE(rowCount(copy), 20000);
    EXPECT_NO_THROW(VeskCompleteArchive::checkDatabaseIntegrity(copy));
}

// Runs one snapshot for each combination of Items folder, receipts database and receipt originals,
// checking that a part absent from the library is absent from the snapshot.
TEST_F(SnapshotBuilderTest, OptionalPartsOfTheLibrary)
{
    struct Case
    {
        // Shown by the trace when a check fails, to tell which row of the table was running.
        const char *name;
        bool items;
        bool receiptsDatabase;
        bool receiptOriginals;
        // Sorted by code unit, with a slash after each folder, to match the list the loop builds.
        QStringList topLevel;
        // Counts files from Items and Originals; databases, the state file and the manifest are
        // not included. Row one has a.txt and two originals, which makes 3, and the last row has
        // none.
        int count;
    };
    const Case cases[] = {
        {"everything", true, true, true, {"Ferrold/", "Items/", "Vesk-State.plist", "manifest.json", "vesk.sqlite3"}, 3},
        {"no Items", false, true, true, {"Ferrold/", "Vesk-State.plist", "manifest.json", "vesk.sqlite3"}, 2},
        {"originals only", true, false, true,
         {"Ferrold/", "Items/", "Vesk-State.plist", "manifest.json", "vesk.sqlite3"}, 3},
        {"no receipts", true, false, false, {"Items/", "Vesk-State.plist", "manifest.json", "vesk.sqlite3"}, 1},
        {"database only", false, false, false, {"Vesk-State.plist", "manifest.json", "vesk.sqlite3"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The clock does not move between cases, so each snapshot has the same name; clearing the
        // folders keeps one case's files out of the next.
        TestEnvironment::resetFolders();
        makeDatabase(library + "/vesk.sqlite3");
        if (c.items)
            writeFile(library + "/Items/A/a.txt");
        if (c.receiptsDatabase)
            makeDatabase(library + "/Ferrold/ferrold.sqlite3");
        // Independent of the receipts database: the originals alone are enough to bring the
        // Ferrold folder into the snapshot.
        if (c.receiptOriginals) {
            writeFile(library + "/Ferrold/Originals/one.pdf");
            writeFile(library + "/Ferrold/Originals/two.jpg");
        }
        builder.makeSnapshot("launch");
        const QString snapshot = snapshots + "/" + expectedName();
        QStringList top = QDir(snapshot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (QString &entry : top)
            if (QFileInfo(snapshot + "/" + entry).isDir())
                entry += '/';
        // Sorted again after the slashes are added, because the directory listing's own order need
        // not match the code unit order of the expected lists.
        top.sort();
        EXPECT_EQ(top, c.topLevel);
        EXPECT_EQ(QFileInfo::exists(snapshot + "/Ferrold/ferrold.sqlite3"), c.receiptsDatabase);
        EXPECT_EQ(QFileInfo::exists(snapshot + "/Ferrold/Originals"), c.receiptOriginals);
        EXPECT_EQ(readFile(snapshot + "/manifest.json"), manifestText("launch", c.count).toUtf8());
        const auto state = PropertyListReader::readDictionary(readFile(snapshot + "/Vesk-State.plist"));
        ASSERT_TRUE(state.has_value());
        // This test stores no defaults, and the state file must then still exist with its format
        // entry.
        EXPECT_EQ(state->keys(), QStringList{"snapshotFormat"});
    }
}

// Other library content does not justify a snapshot without the database. The call returns without
// an error and does not even create the Recovery folder.
TEST_F(SnapshotBuilderTest, WithoutALibraryDatabaseNothingIsWritten)
{
    writeFile(library + "/Items/A/a.txt");
    builder.makeSnapshot("launch");
    EXPECT_FALSE(QFileInfo::exists(library + "/Recovery"));
}

TEST_F(SnapshotBuilderTest, ASnapshotOfTheSameNameIsReplaced)
{
    makeDatabase(library + "/vesk.sqlite3");
    // Planted under the name the builder is about to use, which the still clock makes predictable.
    // Merging into that folder instead of replacing it would keep this file.
    writeFile(snapshots + "/" + expectedName() + "/left-over.txt");
    builder.makeSnapshot("before-bulk-delete");
    const QString snapshot = snapshots + "/" + expectedName();
    EXPECT_FALSE(QFileInfo::exists(snapshot + "/left-over.txt"));
    EXPECT_EQ(readFile(snapshot + "/manifest.json"), manifestText("before-bulk-delete", 0).toUtf8());
}

// Pruning ranks folders by name and not by parsed date, so names that are not timestamps compete
// for the same six places.
TEST_F(SnapshotBuilderTest, PruningKeepsTheSixGreatestNames)
{
    struct Case
    {
        const char *name;
        QStringList existing;
        QStringList kept; // besides the new snapshot, which is newer than every timestamp here
    };
    const QStringList stamps{"2025-01-01_00-00-00-000", "2025-02-01_00-00-00-000", "2025-03-01_00-00-00-000",
                             "2025-04-01_00-00-00-000", "2025-05-01_00-00-00-000", "2025-06-01_00-00-00-000",
                             "2025-07-01_00-00-00-000", "2025-08-01_00-00-00-000"};
    // The new snapshot takes one of the six places, so five others stay. Eight old ones make nine,
    // and the three smallest go, leaving stamps 3 to 7. A name starting with a letter sorts above
    // the digits, so "manual copy" survives while two stamps go; "0-old" sorts below "2025" and is
    // the first to leave.
    const Case cases[] = {
        {"five old ones", stamps.mid(0, 5), stamps.mid(0, 5)},
        {"six becoming seven", stamps.mid(0, 6), stamps.mid(1, 5)},
        {"eight becoming nine", stamps.mid(0, 8), stamps.mid(3, 5)},
        {"a letter-named folder holds a place", stamps.mid(0, 6) + QStringList{"manual copy"},
         stamps.mid(2, 4) + QStringList{"manual copy"}},
        {"a digit-named folder goes first", stamps.mid(0, 5) + QStringList{"0-old"}, stamps.mid(0, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        makeDatabase(library + "/vesk.sqlite3");
        for (const QString &name : c.existing)
            writeFile(snapshots + "/" + name + "/manifest.json");
        // Neither hidden folders nor links to folders count or are ever removed.
        QDir().mkpath(snapshots + "/.building-ABANDONED");
        // The name is smaller than every other timestamp here, so pruning that counted links would
        // pick this one first, and deleting through it would empty the temporary folder.
        makeLink(TestEnvironment::tempDir(), snapshots + "/2024-01-01_00-00-00-000");
        builder.makeSnapshot("settled-change");
        QStringList expected = c.kept + QStringList{expectedName(), ".building-ABANDONED", "2024-01-01_00-00-00-000"};
        expected.sort();
        // Lists files, links and hidden entries as well, so that an unexpected leftover of any of
        // these kinds fails the comparison.
        QStringList actual =
            QDir(snapshots).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        actual.sort();
        EXPECT_EQ(actual, expected);
        EXPECT_TRUE(QFileInfo::exists(TestEnvironment::tempDir())) << "pruning followed a link";
    }
}

TEST_F(SnapshotBuilderTest, TheListingIsNewestFirstAndIgnoresFilesAndHiddenFolders)
{
    // Asking for the list before any snapshot exists gives an empty result, and must have no side
    // effect on the disk.
    EXPECT_EQ(builder.snapshotFolders(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(snapshots)) << "listing created the folder";
    // "B" is expected first because the order is by descending name, and letters sort after
    // digits. The two dot names must be left out.
    for (const char *name : {"2026-01-02_00-00-00-000", "2026-01-10_00-00-00-000", "B", ".building-X", ".hidden"})
        QDir().mkpath(snapshots + "/" + name);
    // A plain file with a valid timestamp name; if only names were checked it would be listed
    // ahead of both dated folders.
    writeFile(snapshots + "/2027-01-01_00-00-00-000", "a file, not a folder");
    EXPECT_EQ(builder.snapshotFolders(), QStringList({snapshots + "/B", snapshots + "/2026-01-10_00-00-00-000",
                                                      snapshots + "/2026-01-02_00-00-00-000"}));
}

TEST_F(SnapshotBuilderTest, AFailedBuildLeavesNoStagingFolder)
{
    // Bytes without the SQLite header: the file exists, so the builder goes ahead, and the failure
    // comes from SQLite once the content is read.
    writeFile(library + "/vesk.sqlite3", QByteArray(8192, 'z'));
    writeFile(library + "/Items/A/a.txt");
    try {
        builder.makeSnapshot("launch");
        // Leaves the test at once, so reaching the checks below means that the expected exception
        // was caught.
        FAIL() << "no error";
    } catch (const RecoveryError &error) {
        EXPECT_EQ(error.errorCase(), RecoveryError::Case::sqliteBackup);
        EXPECT_EQ(error.description(), "Could not snapshot NOLVARIS database: file is not a database");
    }
    // The listing covers hidden folders, so this rules out a staging folder as well as a finished
    // snapshot.
    EXPECT_EQ(snapshotNames(), QStringList());
}

TEST_F(SnapshotBuilderTest, FolderNamesFormatAndParseInTheFormattersZone)
{
    // A fixed zone with summer time, so the results do not depend on the zone of the machine
    // running the test.
    const FolderNameFormatter berlin(QTimeZone("Europe/Berlin"));
    const QDateTime moment(QDate(2026, 12, 13), QTime(13, 53, 41, 250), Qt::UTC);
    EXPECT_EQ(berlin.format(moment), "2026-12-13_14-53-41-250");
    // Summer time adds two hours, so 22:00 UTC on 1 July becomes midnight on 2 July. The 5
    // milliseconds are padded to 005, which keeps names of equal length and in order when sorted
    // as text.
    EXPECT_EQ(berlin.format(QDateTime(QDate(2026, 7, 1), QTime(22, 0, 0, 5), Qt::UTC)), "2026-07-02_00-00-00-005");
    ASSERT_TRUE(berlin.parse("2026-12-13_14-53-41-250").has_value());
    EXPECT_EQ(*berlin.parse("2026-12-13_14-53-41-250"), moment);
    // Covers missing milliseconds, month 13, a space as separator and a fourth millisecond digit,
    // so parsing has to match the whole name and not just its beginning.
    for (const char *name : {"B", "2026-12-13_14-53-41", "2026-13-01_00-00-00-000", "2026-12-13 14-53-41-250",
                             "2026-12-13_14-53-41-2500", ".building-1"})
        EXPECT_FALSE(berlin.parse(name).has_value()) << name;
}

// A library database that fails its quick check is never snapshotted: the six good snapshots all stay, and
// the newest of them is the one named good.
TEST_F(SnapshotBuilderTest, ADamagedLibraryNeverPushesAGoodSnapshotOut)
{
    // Enough rows to spread the table over many pages, so that one of them can be damaged while
    // the file still opens as a database.
    makeDatabase(library + "/vesk.sqlite3", 2000);
    QStringList good;
    for (int i = 0; i < RecoverySnapshotBuilder::maximumSnapshotCount; ++i) {
        // One minute between snapshots gives each its own name; with equal names each would
        // replace the one before.
        clock.advance(60000);
        builder.makeSnapshot("settled-change");
        good << snapshots + "/" + expectedName();
    }
    ASSERT_EQ(snapshotNames().size(), RecoverySnapshotBuilder::maximumSnapshotCount);
    ASSERT_TRUE(damageLeafPage(library + "/vesk.sqlite3", "t"));

    // Gives the next attempt a new name. If it were stored, it would be the seventh snapshot and
    // pruning would drop the oldest good one.
    clock.advance(7 * 3600 * 1000);
    try {
        builder.makeSnapshot("launch");
        // Records the failure without leaving the test, so the checks on the remaining snapshots
        // still run.
        ADD_FAILURE() << "a damaged library was snapshotted";
    } catch (const RecoveryError &error) {
        EXPECT_TRUE(error.description().startsWith("Could not snapshot NOLVARIS database: the library database is damaged"))
            << error.description().toStdString();
    }
    QStringList names;
    for (const QString &folder : good)
        names << QFileInfo(folder).fileName();
    EXPECT_EQ(snapshotNames(), names) << "every good snapshot stays, and no staging folder is left";
    EXPECT_EQ(builder.newestGoodSnapshot(), good.last());
    // The static form needs just the library path and must agree with the builder's own answer.
    EXPECT_EQ(RecoverySnapshotBuilder::newestGoodSnapshot(library), good.last());

    // A snapshot folder whose database is damaged is passed over when the newest good one is looked for.
    ASSERT_TRUE(damageLeafPage(good.last() + "/vesk.sqlite3", "t"));
    // With the newest of the six damaged, the answer moves to the one before it, at index 4.
    EXPECT_EQ(builder.newestGoodSnapshot(), good.at(good.size() - 2));
}
