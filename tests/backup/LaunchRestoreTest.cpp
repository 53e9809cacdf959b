/*
 * Stages an archive, applies it as a starting application would, and checks what is then on disk,
 * in the settings, in the log and in the notice. A restore test resets the test folders, lets
 * stageSourceArchive export a small collection into the pending folder, builds the library to be
 * replaced with makeLiveLibrary, and then calls applyRestore once for each launch it plays.
 * Changes to the pending folder belong between staging and applying, and a "before" listing is
 * taken after them. The tests share fixed folders and one settings file, and some set process-wide
 * state (notice presenter, sync observer, file-size limit) that they must put back.
 */
#include "BackupTestSupport.h"
#include "backup/SafeFiles.h"
#include "backup/VeskCompleteArchive.h"
#include "platform/UniqueFd.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QJsonDocument>
#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace BackupTest;
using Archive = VeskCompleteArchive;

// Notices in test failures as the person reads them.
void PrintTo(const VeskCompleteArchive::StartupNotice &notice, std::ostream *os)
{
    *os << (notice.isError ? "error " : "") << '"' << notice.title.toStdString() << "\": \"" << notice.message.toStdString()
        << '"';
}

namespace {

// The last character of an ID also ends the memory's title, so these two become "Memory 1" and
// "Memory 2".
const QString restoredPhotoID = "AA000000-0000-4000-8000-000000000001";
const QString restoredNoteID = "AA000000-0000-4000-8000-000000000002";

// A second library, away from the live one, so that paths stored in the archive differ from the
// installed ones and the rewriting of paths can be seen.
Archive::Locations sourceLocations()
{
    return {TestEnvironment::tempDir() + "/Source", TestEnvironment::tempDir() + "/Source/settings.ini"};
}

Archive::Locations liveLocations()
{
    return {TestEnvironment::dataHome(), TestEnvironment::configHome() + "/Nolvaris/Nolvaris.ini"};
}

// The library is a subfolder of the data folder (Vesk), so the pending, safety and journal paths
// below lie beside it and are not part of its listing.
QString liveLibrary()
{
    return liveLocations().libraryFolder();
}

// Staging fills this folder with Collection.json, which lists the files, and with Data, Originals
// and Receipts. Names change on the way in: Originals/<id>/photo.jpg is installed as
// Items/<id>/photo.jpg, Data/vesk.sqlite3 as vesk.sqlite3, and Receipts/Originals as
// Ferrold/Originals.
QString pendingFolder()
{
    return TestEnvironment::dataHome() + "/.NOLVARIS-Restore-Pending";
}

// A restore moves the old collection here, and refuses to start when the folder already exists. A
// test that restores twice must therefore reset or remove it first.
QString safetyFolder()
{
    return TestEnvironment::dataHome() + "/NOLVARIS-Pre-Restore-Safety";
}

// The ASSERT macros return from the function they stand in, which is why this one returns void. A
// failure here ends the helper only, and the calling test goes on with its next line.
void execSql(const QString &path, const QByteArray &sql)
{
    // SQLite creates a missing database file but not the folder it is to lie in.
    QDir().mkpath(QFileInfo(path).path());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

VeskItem restoredMemory(const QString &id, std::optional<QString> filePath)
{
    VeskItem item;
    item.id = QUuid(id);
    item.title = "Memory " + id.right(1);
    // Read the path for the kind before it is moved from below: a memory with a file is an image,
    // one without is a text.
    item.kind = filePath ? VeskKind::image : VeskKind::text;
    item.createdAt = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    item.filePath = std::move(filePath);
    return item;
}

// The library being archived: a photo and a note, a receipt with its original, two settings; staged for a
// restore into `into`.
void stageSourceArchive(const Archive::Locations &into = liveLocations())
{
    const QString source = sourceLocations().libraryFolder();
    const QString photo = source + "/Items/" + restoredPhotoID + "/photo.jpg";
    writeFile(photo, "archived jpeg");
    // 3 MiB is chosen to be larger than the 1 MiB file-size limit that a later test sets, so that
    // copying this file fails while smaller ones go through.
    writeFile(source + "/Items/" + restoredPhotoID + "/big.bin", QByteArray(3 * 1048576, 'b'));
    const QVector<VeskItem> memories{restoredMemory(restoredPhotoID, photo), restoredMemory(restoredNoteID, std::nullopt)};
    saveMemories(source, memories);
    const QString receipt = source + "/Ferrold/Originals/R1.pdf";
    writeFile(receipt, "pdf");
    // R1 names a file inside the source library and must be rewritten on restore; R2 names one
    // outside and must come through unchanged.
    execSql(source + "/Ferrold/ferrold.sqlite3",
            "CREATE TABLE receipts(id TEXT PRIMARY KEY, original_file_path TEXT);"
            "INSERT INTO receipts VALUES ('R1', '" + receipt.toUtf8() + "');"
            "INSERT INTO receipts VALUES ('R2', '/elsewhere/R2.pdf');");
    // Only Vesk.ManualTags.v1 is also set in the live library. One restore thus shows a key
    // overwritten (the tags), a key added (BringBack) and keys removed (UsageSignals and Pets,
    // which the archive lacks).
    UserDefaults settings(sourceLocations().settingsFile);
    settings.setData("Vesk.ManualTags.v1", "archived tags");
    settings.setData("Vesk.BringBack.v1", "archived dates");
    const QString archive = TestEnvironment::tempDir() + "/Archive";
    Archive::exportArchive(memories, {}, archive, "Vesk", sourceLocations());
    Archive::stageRestore(archive, into);
}

// The library in use before the restore, with side files, an Inbox and three settings.
void makeLiveLibrary()
{
    // The old row 'OLD' and the files named OLD share nothing with the archived collection, so an
    // entry left behind or mixed in shows up by name.
    execSql(liveLibrary() + "/vesk.sqlite3", "CREATE TABLE vesks(id TEXT PRIMARY KEY, file_path TEXT);"
                                             "INSERT INTO vesks VALUES ('OLD', '/old/path');");
    // Written after execSql has closed the database, because SQLite gives this file name a meaning
    // of its own. The content is plain text; the tests only follow where the file goes.
    writeFile(liveLibrary() + "/vesk.sqlite3-wal", "live wal");
    writeFile(liveLibrary() + "/Items/OLD/old.jpg", "old jpeg");
    writeFile(liveLibrary() + "/Ferrold/Originals/OLD.pdf", "old pdf");
    // The Inbox is not part of the swap: it stays in the library while everything else there is
    // moved aside.
    writeFile(liveLibrary() + "/Inbox/waiting.txt", "stays");
    UserDefaults settings(liveLocations().settingsFile);
    settings.setData("Vesk.ManualTags.v1", "live tags");
    settings.setData("Vesk.UsageSignals.v1", "live usage");
    settings.setData("NOLVARIS.Pets.Confirmed.v1", "live pets");
}

// Opens the settings anew on each call, as a new launch does. The answer is empty when no restore
// is pending; otherwise the notice's isError tells failure from success.
std::optional<Archive::StartupNotice> applyRestore()
{
    UserDefaults defaults(liveLocations().settingsFile);
    return Archive::applyPendingRestore(liveLocations(), defaults);
}

// Wraps a description in the fixed wording of a failed restore, so a description is given without
// its closing full stop. "The restore was interrupted" becomes "Your restore could not finish: The
// restore was interrupted. The pending archive has been preserved."
Archive::StartupNotice failureNotice(const QString &description)
{
    return {"NOLVARIS Restore Not Completed",
            "Your restore could not finish: " + description + ". The pending archive has been preserved.", true};
}

// Rewrites the pending folder's manifest after a test changed its files: `change` edits the list.
void relistPending(const std::function<void(QVector<Archive::FileRecord> &)> &change)
{
    const QString manifestPath = pendingFolder() + "/Collection.json";
    Archive::ArchiveManifest manifest = Archive::ArchiveManifest::decode(readFile(manifestPath));
    change(manifest.files);
    // Each record is made again from the file on disk, so `change` need only get the paths right:
    // sizes and checksums it leaves out are filled in here. Without this, validation would refuse
    // the folder before the install that a test wants to reach.
    for (Archive::FileRecord &file : manifest.files)
        file = Archive::fileRecord(pendingFolder() + "/" + file.relativePath, file.relativePath);
    Archive::writeJSON(manifest.toJson(), manifestPath);
}

// What a later launch finds: the library, the safety copy, whether a restore is pending, and the five settings.
struct CollectionState
{
    QStringList library;
    QStringList safety;
    bool pending = false;
    QStringList settings;
    // Compares the members one by one, which lets a single EXPECT_EQ check the library, the safety
    // copy, the pending folder and the settings together.
    bool operator==(const CollectionState &other) const = default;
};

// Lets a failed comparison print both states as text.
std::ostream &operator<<(std::ostream &out, const CollectionState &state)
{
    return out << "library " << state.library.join(' ').toStdString() << "; safety "
               << state.safety.join(' ').toStdString() << "; pending " << state.pending << "; settings "
               << state.settings.join(' ').toStdString();
}

CollectionState collectionState()
{
    CollectionState state{listing(liveLibrary()), listing(safetyFolder()), QFileInfo::exists(pendingFolder()), {}};
    UserDefaults settings(liveLocations().settingsFile);
    // A missing key is written as "(none)", so each key has its entry at a fixed place and a
    // removed setting differs from one that is present but empty.
    for (const QString &key : Archive::localStateKeys())
        state.settings << key + "=" + QString::fromUtf8(settings.data(key).value_or("(none)"));
    return state;
}

// The journal is there while a swap is unfinished; the next launch reads it to know how to go on.
// A finished or undone swap removes it.
QString journalPath()
{
    return TestEnvironment::dataHome() + "/.NOLVARIS-Restore-Journal.json";
}

// Runs the restore in a child process that is killed as it reaches its `step`-th step; answers false when
// it ran to its end first.
bool restoreKilledAt(int step)
{
    // The child starts as a copy of the test process and works on the same folders, so what it
    // leaves on disk when killed is what the parent then examines.
    const pid_t child = ::fork();
    if (child == 0) {
        // Set in the child alone: the parent's environment stays as it was, so its own
        // applyRestore calls run to the end.
        qputenv("NOLVARIS_KILL_AT", "restore:" + QByteArray::number(step));
        applyRestore();
        ::_exit(0);
    }
    int status = 0;
    // Polls without blocking so that a hung child cannot hang the whole run. When the time is up
    // the child is killed and waited for, which leaves no zombie and nobody still writing to the
    // folders.
    if (!waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60000)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the restore did not end";
        return false;
    }
    // The child exits with 0 whenever applyRestore returns, even with an error notice, so false
    // means only that the step was not reached.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return false;
    // Any other ending, such as a crash, is recorded as a failure, but the answer is still true
    // and the caller goes on to check the folders.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    return true;
}

} // namespace

// A kill at any step of the swap (the journal, each entry moved aside or in, each setting, the pending
// folder set aside) is carried through at the next launch: the library is the new collection with its
// settings, the old one whole in the safety copy. A swap that had begun to be taken back is taken back
// whole instead, and the launch after that restores.
TEST(LaunchRestore, AKillAtAnyStepOfTheSwapIsFinishedOrTakenBackAtTheNextLaunch)
{
    TestEnvironment::resetFolders();
    stageSourceArchive();
    makeLiveLibrary();
    // One undisturbed restore provides the two states that every interrupted run is measured
    // against: the library before and the library after.
    const CollectionState before = collectionState();
    ASSERT_FALSE(applyRestore()->isError);
    const CollectionState after = collectionState();
    // If the settings were the same in both states, the comparisons below could not tell a
    // finished swap from one taken back.
    ASSERT_NE(before.settings, after.settings);

    for (const bool takingBack : {false, true}) {
        int killed = 0;
        // 100 is only an upper bound. The loop normally ends at the first step number that the
        // restore does not reach.
        for (int step = 1; step < 100; ++step) {
            SCOPED_TRACE(QStringLiteral("step %1%2").arg(step).arg(takingBack ? ", taken back" : "").toStdString());
            TestEnvironment::resetFolders();
            stageSourceArchive();
            makeLiveLibrary();
            if (!restoreKilledAt(step))
                break;
            ++killed;
            // While entries move: the journal is written and the prepared copies are not all in yet.
            const bool swapBegun = QFileInfo::exists(journalPath())
                && !QDir(TestEnvironment::dataHome())
                        .entryList({".NOLVARIS-Restore-Installing-*"}, QDir::Dirs | QDir::Hidden)
                        .isEmpty();
            // A kill outside that window is expected to finish forwards in this pass too: the
            // archive is still pending and untouched, or all its entries are already in.
            if (takingBack && swapBegun) {
                // As when a step had failed and the kill came while the swap was being taken back.
                QJsonObject journal = QJsonDocument::fromJson(readFile(journalPath())).object();
                // This mark in the journal turns the next launch round: it moves the entries back
                // instead of carrying on.
                journal.insert("undoing", true);
                writeFile(journalPath(), QJsonDocument(journal).toJson());
            }

            LogCapture log;
            const auto notice = applyRestore();
            ASSERT_TRUE(notice);
            if (takingBack && swapBegun) {
                EXPECT_EQ(*notice, failureNotice("The restore was interrupted"));
                // Taken back whole means the old library and settings, an empty safety listing,
                // and the archive still pending for another try.
                EXPECT_EQ(collectionState(), (CollectionState{before.library, {}, true, before.settings}));
            } else {
                EXPECT_FALSE(notice->isError) << notice->message.toStdString();
                EXPECT_EQ(collectionState(), after);
            }
            EXPECT_FALSE(QFileInfo::exists(journalPath()));
            // The launch after that has nothing left to finish, or restores afresh.
            const auto later = applyRestore();
            // After a swap was taken back the pending archive is restored now and gives a notice.
            // After a finished one nothing is pending, so the answer is empty.
            EXPECT_EQ(later.has_value(), takingBack && swapBegun);
            EXPECT_EQ(collectionState(), after);
        }
        // Guards against a loop that broke off early and proved little: each of the two passes
        // must have killed the restore at 11 steps or more.
        EXPECT_GE(killed, 6 + 5) << "every rename and every setting is a step";
    }
}

// The plain success case, checked from every side: notice, log, leftover folders, safety copy,
// installed files, stored paths and settings.
TEST(LaunchRestore, ARestoreInstallsTheArchiveAndKeepsTheOldCollectionSafe)
{
    TestEnvironment::resetFolders();
    LogCapture log;
    stageSourceArchive();
    makeLiveLibrary();
    // Taken before the restore, since afterwards these entries are spread over the library and the
    // safety folder.
    const QStringList live = listing(liveLibrary());

    ASSERT_EQ(applyRestore(), Archive::StartupNotice({"NOLVARIS Collection Restored",
                                                      "Your archived memories, People and Pets associations, and "
                                                      "available Receipts have been restored. A safety copy of your "
                                                      "previous collection was preserved.",
                                                      false}));
    EXPECT_TRUE(log.contains("NOLVARIS: Complete archive restored; prior live data saved at " + safetyFolder()));
    EXPECT_FALSE(QFileInfo::exists(pendingFolder()));
    // The hidden folders and the journal share this prefix, so one pattern shows that the restore
    // cleaned up all its working files.
    EXPECT_TRUE(QDir(TestEnvironment::dataHome()).entryList({".NOLVARIS-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // All that was in the library except the Inbox must be found in the safety copy under the same
    // relative path.
    QStringList kept;
    for (const QString &entry : live)
        if (!entry.startsWith("Inbox"))
            kept << entry;
    EXPECT_EQ(listing(safetyFolder()), kept) << "the old collection, side files included";
    // The full listing also proves an absence: the old vesk.sqlite3-wal must not remain beside the
    // new database, because SQLite would take it for that database's own log.
    EXPECT_EQ(listing(liveLibrary()),
              QStringList({"Ferrold/", "Ferrold/Originals/", "Ferrold/Originals/R1.pdf", "Ferrold/ferrold.sqlite3",
                           "Inbox/", "Inbox/waiting.txt", "Items/", "Items/" + restoredPhotoID + "/",
                           "Items/" + restoredPhotoID + "/big.bin", "Items/" + restoredPhotoID + "/photo.jpg",
                           "vesk.sqlite3"}))
        << "no side file installed";
    EXPECT_EQ(readFile(liveLibrary() + "/Items/" + restoredPhotoID + "/photo.jpg"), "archived jpeg");

    // Stored paths now name this library; outside paths stay as recorded.
    EXPECT_EQ(pathRows(liveLibrary() + "/vesk.sqlite3", "vesks", "file_path"),
              QStringList({restoredPhotoID + "=" + liveLibrary() + "/Items/" + restoredPhotoID + "/photo.jpg",
                           restoredNoteID + "="}));
    // R1 was recorded under the source library in the temp folder and now names the live library,
    // while R2 keeps its path although no such file exists.
    EXPECT_EQ(pathRows(liveLibrary() + "/Ferrold/ferrold.sqlite3", "receipts", "original_file_path"),
              QStringList({"R1=" + liveLibrary() + "/Ferrold/Originals/R1.pdf", "R2=/elsewhere/R2.pdf"}));

    UserDefaults settings(liveLocations().settingsFile);
    EXPECT_EQ(settings.data("Vesk.ManualTags.v1"), QByteArray("archived tags"));
    EXPECT_EQ(settings.data("Vesk.BringBack.v1"), QByteArray("archived dates"));
    // Keys the archive does not hold are removed, not kept, so the settings match the restored
    // collection and not a mixture of both.
    EXPECT_FALSE(settings.contains("Vesk.UsageSignals.v1"));
    EXPECT_FALSE(settings.contains("NOLVARIS.Pets.Confirmed.v1"));
}

// Each case breaks one condition that is checked before anything moves. The listing of the data
// folder must be the same after the attempt as before it.
TEST(LaunchRestore, RefusalsMoveNothing)
{
    struct RefusalCase
    {
        const char *name;
        std::function<void()> prepare;
        // Empty means that no restore was pending: there is then neither a notice nor a log line.
        std::optional<Archive::StartupNotice> expected;
    };
    const std::vector<RefusalCase> cases = {
        {"nothing staged", [] { QDir(pendingFolder()).removeRecursively(); }, std::nullopt},
        {"a pending folder that fails validation",
         [] { writeFile(pendingFolder() + "/Originals/" + restoredPhotoID + "/photo.jpg", "changed"); },
         failureNotice("Archive integrity check failed: Originals/" + restoredPhotoID + "/photo.jpg")},
        {"two records of an installed file that disagree",
         [] {
             // Written directly and not through relistPending, which would compute both records
             // from the same file and make them agree again.
             const QString manifestPath = pendingFolder() + "/Collection.json";
             Archive::ArchiveManifest manifest = Archive::ArchiveManifest::decode(readFile(manifestPath));
             // Walks over a copy, because appending to manifest.files inside the loop could
             // invalidate the iterators. The added record repeats path and size, and differs only
             // in a checksum of 64 zeros.
             for (const Archive::FileRecord &file : QVector<Archive::FileRecord>(manifest.files))
                 if (file.relativePath.endsWith("/photo.jpg"))
                     manifest.files.append({file.relativePath, file.byteCount, QString(64, '0')});
             Archive::writeJSON(manifest.toJson(), manifestPath);
         },
         failureNotice("Archive integrity check failed: Originals/" + restoredPhotoID + "/photo.jpg")},
        {"a safety folder from an earlier restore", [] { QDir().mkpath(safetyFolder()); },
         failureNotice("A previous pre-restore safety copy exists at " + safetyFolder()
                       + ". Move it to a safe location before completing another restore.")},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        stageSourceArchive();
        makeLiveLibrary();
        c.prepare();
        // Listed after prepare, so the damage done by the case counts as part of the state that
        // has to stay.
        const QStringList before = listing(TestEnvironment::dataHome(), true);
        LogCapture log;
        EXPECT_EQ(applyRestore(), c.expected);
        EXPECT_EQ(listing(TestEnvironment::dataHome(), true), before);
        // The log line carries the bare description, so the expected text is got by cutting the
        // fixed beginning and ending off the notice's message.
        if (c.expected)
            EXPECT_EQ(log.lines(), QStringList{"NOLVARIS restore was not completed: "
                                               + c.expected->message.mid(QString("Your restore could not finish: ").size())
                                                     .chopped(QString(". The pending archive has been preserved.").size())});
        else
            EXPECT_TRUE(log.lines().isEmpty());
        EXPECT_EQ(UserDefaults(liveLocations().settingsFile).data("Vesk.ManualTags.v1"), QByteArray("live tags"));
    }
}

// Unlike the refusals above, these faults strike once the folder has passed validation and the
// install is under way, so the restore has to clear its own partial work away.
TEST(LaunchRestore, AFailingInstallIsUndoneAndLaterRestoresCanRun)
{
    struct UndoCase
    {
        const char *name;
        std::function<void()> prepare;
        QString description;
    };
    const std::vector<UndoCase> cases = {
        {"the library database is not listed",
         [] {
             // Dropping the record while leaving the file gives a manifest that is consistent for
             // all it lists, so the fault is met only when the database is to be installed.
             relistPending([](QVector<Archive::FileRecord> &files) {
                 files.removeIf([](const Archive::FileRecord &f) { return f.relativePath == "Data/vesk.sqlite3"; });
             });
         },
         "Missing or unsafe archived file: Data/vesk.sqlite3"},
        {"a copy that fails part-way through Items",
         [] {
             ::signal(SIGXFSZ, SIG_IGN);
             // With SIGXFSZ ignored, a write beyond the limit returns an error instead of ending
             // the process. Only the soft limit is 1 MiB; the unlimited hard limit lets the test
             // raise it again. The 3 MiB big.bin is the file that runs into it.
             const rlimit small{1048576, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         QString()},
    };
    for (const UndoCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        stageSourceArchive();
        makeLiveLibrary();
        c.prepare();
        const QStringList before = listing(TestEnvironment::dataHome(), true);
        const auto notice = applyRestore();
        // Lifted before the first assertion, because an ASSERT that returned early would leave the
        // limit on for every later test in this process.
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->isError);
        // The copy case leaves its description empty, and there only isError is checked, not the
        // wording.
        if (!c.description.isEmpty())
            EXPECT_EQ(*notice, failureNotice(c.description));
        EXPECT_EQ(listing(TestEnvironment::dataHome(), true), before) << "the library, the pending folder and no safety folder";

        // With the fault gone the next launch restores.
        relistPending([](QVector<Archive::FileRecord> &files) {
            // Puts the record back only where the first case removed it, as a second one would be
            // a duplicate. The size 0 and the empty checksum are placeholders that relistPending
            // replaces from the file.
            if (std::none_of(files.begin(), files.end(), [](auto &f) { return f.relativePath == "Data/vesk.sqlite3"; }))
                files.append({"Data/vesk.sqlite3", 0, {}});
        });
        EXPECT_FALSE(applyRestore()->isError);
    }
}

// A launch that ended early can leave working folders behind. They must be found later by name,
// without taking a folder that another staging still uses.
TEST(LaunchRestore, FoldersLeftByEarlierRestoresAreFoundForRemoval)
{
    TestEnvironment::resetFolders();
    const QString support = TestEnvironment::dataHome();
    writeFile(support + "/.NOLVARIS-Restore-Installing-1/Items/a.jpg", "half copied");
    writeFile(support + "/.NOLVARIS-Restore-Preparing-2/Originals/b.jpg", "left by a staging that failed");
    QDir().mkpath(support + "/.NOLVARIS-Restore-Preparing-3");
    // The lock is held until the end of the test and marks Preparing-3 as in use, which is what
    // sets it apart from the abandoned Preparing-2.
    const UniqueFd staging(SafeFiles::lockFolder(support + "/.NOLVARIS-Restore-Preparing-3"));
    ASSERT_TRUE(staging.isValid());
    stageSourceArchive();
    makeLiveLibrary();
    QString applied;
    UserDefaults defaults(liveLocations().settingsFile);
    // Given this callback, the restore hands over the path of the applied folder instead of
    // removing it, so the folder is still there to be found as a leftover.
    ASSERT_FALSE(Archive::applyPendingRestore(liveLocations(), defaults, [&](const QString &folder) { applied = folder; })
                     ->isError);
    ASSERT_TRUE(QFileInfo(applied).isDir()) << "left as when the application quits before removing it";

    QStringList leftovers = Archive::leftoverRestoreFolders(support);
    // Sorted so that the comparison does not depend on the order in which the folders were found.
    leftovers.sort();
    EXPECT_EQ(leftovers, QStringList({applied, support + "/.NOLVARIS-Restore-Installing-1",
                                      support + "/.NOLVARIS-Restore-Preparing-2"}))
        << "never the library, the safety copy or a restore being staged";
    for (const QString &folder : leftovers)
        Archive::removeAppliedRestore(folder);
    // Asks for the locked folder directly, past the search that left it out: the removal has to
    // respect the lock by itself.
    Archive::removeAppliedRestore(support + "/.NOLVARIS-Restore-Preparing-3");
    EXPECT_EQ(QDir(support).entryList({".NOLVARIS-*"}, QDir::AllEntries | QDir::Hidden),
              QStringList{".NOLVARIS-Restore-Preparing-3"}) << "a copy being staged stays";
}

TEST(LaunchRestore, AnUnlistedFileNeverEntersTheLibrary)
{
    TestEnvironment::resetFolders();
    stageSourceArchive();
    makeLiveLibrary();
    // The manifest is deliberately not rewritten after these three files are added. They do not
    // make the restore fail; they are left out and the rest is installed.
    writeFile(pendingFolder() + "/Originals/" + restoredPhotoID + "/run.sh", "#!/bin/sh\nrm -rf ~\n");
    writeFile(pendingFolder() + "/Originals/.config/autostart/evil.desktop", "[Desktop Entry]");
    writeFile(pendingFolder() + "/Receipts/Originals/extra.pdf", "unlisted");
    LogCapture log;
    ASSERT_FALSE(applyRestore()->isError);
    EXPECT_TRUE(QFileInfo::exists(liveLibrary() + "/Items/" + restoredPhotoID + "/photo.jpg"));
    EXPECT_FALSE(QFileInfo::exists(liveLibrary() + "/Items/" + restoredPhotoID + "/run.sh"));
    EXPECT_FALSE(QFileInfo::exists(liveLibrary() + "/Items/.config/autostart/evil.desktop"));
    EXPECT_FALSE(QFileInfo::exists(liveLibrary() + "/Ferrold/Originals/extra.pdf"));
    EXPECT_TRUE(log.contains("NOLVARIS restore left out a file the archive does not list: Originals/" + restoredPhotoID
                             + "/run.sh"));
}

// The archived settings travel in Data/local-state.json as one object of Base64 texts. A usable
// object decides all the keys; an unusable or missing one leaves the live settings alone.
TEST(LaunchRestore, TheLocalStateWritesOrRemovesTheFiveSettings)
{
    struct StateCase
    {
        const char *name;
        QByteArray state; // empty: no local state at all
        QStringList expected;
    };
    // In the first case "bmV3" is Base64 for "new" and is written. "***" cannot be decoded, so
    // that key ends up absent, as do the live keys the object does not name. In the second case
    // the number 5 makes the whole object unusable, so nothing is changed.
    const std::vector<StateCase> cases = {
        {"two keys, one not Base64", R"({"Vesk.ManualTags.v1": "bmV3", "Vesk.BringBack.v1": "***"})",
         {"Vesk.ManualTags.v1=new"}},
        {"not an object of texts", R"({"Vesk.ManualTags.v1": 5})",
         {"Vesk.ManualTags.v1=live tags", "Vesk.UsageSignals.v1=live usage", "NOLVARIS.Pets.Confirmed.v1=live pets"}},
        {"no local state", QByteArray(),
         {"Vesk.ManualTags.v1=live tags", "Vesk.UsageSignals.v1=live usage", "NOLVARIS.Pets.Confirmed.v1=live pets"}},
    };
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        stageSourceArchive();
        makeLiveLibrary();
        if (c.state.isEmpty())
            QFile::remove(pendingFolder() + "/Data/local-state.json");
        else
            writeFile(pendingFolder() + "/Data/local-state.json", c.state);
        // Brings the manifest in line with the edited file, or drops the record when the file was
        // deleted, since a record can only be made from a file that exists.
        relistPending([](QVector<Archive::FileRecord> &files) {
            files.removeIf([](const Archive::FileRecord &f) {
                return f.relativePath == "Data/local-state.json" && !QFileInfo::exists(pendingFolder() + "/" + f.relativePath);
            });
        });
        ASSERT_FALSE(applyRestore()->isError);
        UserDefaults settings(liveLocations().settingsFile);
        // Holds only the keys that have a value, in the order of localStateKeys, so the expected
        // lists must follow that order.
        QStringList values;
        for (const QString &key : Archive::localStateKeys())
            if (const auto bytes = settings.data(key))
                values << key + "=" + QString::fromUtf8(*bytes);
        EXPECT_EQ(values, c.expected);
    }
}

TEST(LaunchRestore, AStartupNoticeIsTriedUntilAWindowShowsIt)
{
    LogCapture log;
    int tries = 0;
    // A presenter answers whether the notice was shown; false asks for another try later.
    Archive::setStartupNoticePresenter([&](const Archive::StartupNotice &) {
        ++tries;
        return false;
    });
    // Starting one short of the last attempt leaves two tries: the first runs within this call,
    // the second comes later through the event loop. When that one fails as well, the notice goes
    // to the log.
    Archive::showStartupNotice({"Title", "Message", true}, Archive::startupNoticeLastAttempt - 1);
    EXPECT_EQ(tries, 1);
    ASSERT_TRUE(waitUntil([&] { return log.contains("NOLVARIS startup notice: Title: Message"); }, 3000));
    EXPECT_EQ(tries, 2) << "the last try";

    tries = 0;
    log.clear();
    // Refuses the first try and accepts the second, after which there must be neither more tries
    // nor a log line.
    Archive::setStartupNoticePresenter([&](const Archive::StartupNotice &) { return ++tries == 2; });
    Archive::showStartupNotice({"Title", "Message", false}, 0);
    ASSERT_TRUE(waitUntil([&] { return tries == 2; }, 3000));
    // Lets events still waiting run first, so that a late log line would be caught by the next
    // check.
    settleEvents();
    EXPECT_TRUE(log.lines().isEmpty());
    // The presenter refers to this test's local variables and has to be removed before they go out
    // of scope.
    Archive::setStartupNoticePresenter({});
}

// Restored settings that cannot be written keep the journal, and with it the restore: the launch tells the
// person and the next one writes them.
TEST(LaunchRestore, SettingsThatCannotBeWrittenAreWrittenAtTheNextLaunch)
{
    TestEnvironment::resetFolders();
    stageSourceArchive();
    makeLiveLibrary();
    // The settings' folder is taken by a file, as a full disk refuses the file.
    const QString blocked = TestEnvironment::tempDir() + "/blocked";
    writeFile(blocked, "not a folder");
    // The description names the settings file by its full path, so the person can see which file
    // could not be written.
    const QString description = "The restored settings could not be written to " + blocked
        + "/Nolvaris.ini; NOLVARIS will try again when it next opens";
    {
        LogCapture log;
        UserDefaults unwritable(blocked + "/Nolvaris.ini");
        // The library itself is in a writable place, so all its entries are moved in and only the
        // last part, the settings, fails.
        EXPECT_EQ(Archive::applyPendingRestore(liveLocations(), unwritable), failureNotice(description));
        EXPECT_TRUE(log.contains("NOLVARIS restore was not completed: " + description));
    }
    EXPECT_TRUE(QFileInfo::exists(journalPath()));
    EXPECT_TRUE(QFileInfo::exists(liveLibrary() + "/Items/" + restoredPhotoID + "/photo.jpg")) << "the new collection";
    // The journal alone does not close the library: all entries are in, and only settings are
    // still owed.
    EXPECT_FALSE(Archive::restoreHoldsLibrary(liveLibrary())) << "it opens";
    EXPECT_TRUE(Archive::leftoverRestoreFolders(TestEnvironment::dataHome()).isEmpty());
    // The live settings file was not the one passed in, so its old values are still there for the
    // next launch to replace.
    EXPECT_EQ(UserDefaults(liveLocations().settingsFile).data("Vesk.ManualTags.v1"), QByteArray("live tags"));

    LogCapture log;
    // This launch has the writable settings file. It finishes from the journal and gives the
    // ordinary success notice, not a special one for a resumed restore.
    ASSERT_EQ(applyRestore(), Archive::StartupNotice({"NOLVARIS Collection Restored",
                                                      "Your archived memories, People and Pets associations, and "
                                                      "available Receipts have been restored. A safety copy of your "
                                                      "previous collection was preserved.",
                                                      false}));
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
    EXPECT_FALSE(QFileInfo::exists(pendingFolder()));
    EXPECT_EQ(UserDefaults(liveLocations().settingsFile).data("Vesk.ManualTags.v1"), QByteArray("archived tags"));
    EXPECT_FALSE(UserDefaults(liveLocations().settingsFile).contains("Vesk.UsageSignals.v1"));
}

// A data folder reached through a link (another disk) is the person's choice: the folders of a restore in
// it are removed like any others.
TEST(LaunchRestore, RestoreFoldersGoAlsoWhenTheDataFolderIsALink)
{
    TestEnvironment::resetFolders();
    const QString real = TestEnvironment::tempDir() + "/OtherDisk/share";
    QDir().mkpath(real);
    const QString linked = TestEnvironment::tempDir() + "/share";
    makeLink(real, linked);
    // The restore is given the path through the link, while the checks look into the real folder,
    // so work done on the link itself would be noticed.
    const Archive::Locations locations{linked, liveLocations().settingsFile};
    const auto restoreFolders = [&] {
        return QDir(real).entryList({".NOLVARIS-Restore-*"}, QDir::AllEntries | QDir::Hidden);
    };

    // A failed install leaves no Installing folder.
    stageSourceArchive(locations);
    const QString manifestPath = real + "/.NOLVARIS-Restore-Pending/Collection.json";
    // The exact bytes are kept so that the sound manifest can be put back for the second attempt.
    const QByteArray manifest = readFile(manifestPath);
    Archive::ArchiveManifest unlisted = Archive::ArchiveManifest::decode(manifest);
    unlisted.files.removeIf([](const Archive::FileRecord &f) { return f.relativePath == "Data/vesk.sqlite3"; });
    Archive::writeJSON(unlisted.toJson(), manifestPath);
    UserDefaults defaults(locations.settingsFile);
    LogCapture log;
    EXPECT_TRUE(Archive::applyPendingRestore(locations, defaults)->isError);
    EXPECT_EQ(restoreFolders(), QStringList{".NOLVARIS-Restore-Pending"});

    // The applied folder goes once the restore is in.
    writeFile(manifestPath, manifest);
    // An existing safety folder would make the next restore refuse, so it is cleared between the
    // two attempts.
    QDir(real + "/NOLVARIS-Pre-Restore-Safety").removeRecursively();
    ASSERT_FALSE(Archive::applyPendingRestore(locations, defaults)->isError);
    EXPECT_TRUE(restoreFolders().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(real + "/Vesk/Items/" + restoredPhotoID + "/photo.jpg"));

    // And so does one that an earlier launch left.
    writeFile(linked + "/.NOLVARIS-Restore-Applied-1/Items/a.jpg", "left");
    const QStringList leftovers = Archive::leftoverRestoreFolders(linked);
    ASSERT_EQ(leftovers.size(), 1);
    Archive::removeAppliedRestore(leftovers.first());
    EXPECT_TRUE(restoreFolders().isEmpty());
    // The log has been captured since before the first restore, so this covers every removal in
    // the test.
    EXPECT_FALSE(log.contains("Could not remove")) << log.lines().join('\n').toStdString();
}

// A journal that cannot be read (what a power cut could leave before it was synced) never opens a half
// library: every folder stays as it is, the library stays closed, and the person is told, at every launch
// until the folders are put right by hand.
TEST(LaunchRestore, AnUnreadableJournalMovesNothingAndKeepsTheLibraryClosed)
{
    // Three ways for a journal to be unusable: no content, JSON that breaks off, and well-formed
    // JSON whose folder name leads out of the data folder with "..". The last must be rejected
    // even though it can be parsed.
    const std::vector<std::pair<const char *, QByteArray>> journals = {
        {"empty", QByteArray()},
        {"cut short", R"({"installing": ".NOLVARIS-Restore-Instal)"},
        {"naming a place outside", R"({"installing": "../elsewhere", "aside": ["vesk.sqlite3"], "install": []})"},
    };
    for (const auto &[name, bytes] : journals) {
        SCOPED_TRACE(name);
        TestEnvironment::resetFolders();
        stageSourceArchive();
        makeLiveLibrary();
        // A real half-done swap is needed here: with the entries spread over several folders, a
        // launch that guessed would do visible damage.
        ASSERT_TRUE(restoreKilledAt(3)) << "the database moved aside, its log and the rest not yet";
        writeFile(journalPath(), bytes);
        // Taken after the journal is overwritten, so the unreadable journal itself is among the
        // things that must stay.
        const QStringList before = listing(TestEnvironment::dataHome(), true);
        const auto expected = failureNotice("The restore journal " + journalPath()
                                            + " could not be read; NOLVARIS left the library and the restore folders as "
                                              "they are and did not open the library");
        // The second launch shows that the first neither used up the journal nor changed the
        // outcome.
        for (int launch = 0; launch < 2; ++launch) {
            EXPECT_EQ(applyRestore(), expected);
            EXPECT_EQ(listing(TestEnvironment::dataHome(), true), before);
            // The folders may hold the only copy of some entries, so none of them may be offered
            // for removal while the journal is unclear.
            EXPECT_TRUE(Archive::leftoverRestoreFolders(TestEnvironment::dataHome()).isEmpty());
            EXPECT_TRUE(Archive::restoreHoldsLibrary(liveLibrary()));
        }
    }
    // The counterpart: with an ordinary library and no journal, nothing keeps it closed.
    TestEnvironment::resetFolders();
    makeLiveLibrary();
    EXPECT_FALSE(Archive::restoreHoldsLibrary(liveLibrary())) << "no journal";
}

// The journal and its folder are on the disk before the first entry moves, and every move is on the disk
// (both folders synced) before the next.
TEST(LaunchRestore, TheJournalAndEveryMoveReachTheDiskInOrder)
{
    TestEnvironment::resetFolders();
    stageSourceArchive();
    makeLiveLibrary();
    QStringList synced;
    // Reports each path as it is synced. The parts that change from run to run, the base folders
    // and the generated endings, are replaced so that the order can be compared as fixed text.
    SafeFiles::setSyncObserver([&](const QString &path) {
        QString name = path;
        name.replace(TestEnvironment::dataHome(), "<data>").replace(TestEnvironment::configHome(), "<config>");
        name.replace(QRegularExpression("Journal\\.json\\..*"), "Journal.json.<new>");
        name.replace(QRegularExpression("(Installing)-[-0-9A-F]+"), "\\1");
        synced << name;
    });
    const auto notice = applyRestore();
    // The observer writes to a local list, so it is removed before an assertion can leave the
    // test.
    SafeFiles::setSyncObserver({});
    ASSERT_FALSE(notice->isError);
    const QString safety = "<data>/NOLVARIS-Pre-Restore-Safety";
    const QString library = "<data>/Vesk";
    const QString installing = "<data>/.NOLVARIS-Restore-Installing";
    // Each move syncs the folder it goes to before the one it leaves, so a power cut between the
    // two does not lose the entry. The four moved aside are the database, its -wal file, Items and
    // Ferrold; the archive brings no -wal, so three come in. The settings are synced before the
    // pending folder is set aside, so the archive stays pending until they are on the disk.
    EXPECT_EQ(synced, QStringList({"<data>/..NOLVARIS-Restore-Journal.json.<new>", "<data>", // the journal
                                   "<data>", // the safety folder made
                                   safety, library, safety, library, safety, library, safety, library, // four aside
                                   library, installing, library, installing, library, installing, // three in
                                   "<config>/Nolvaris", // the settings
                                   "<data>"})) // the pending folder set aside
        << synced.join(", ").toStdString();
}
