/*
 * Checks when the snapshot service decides to act: at launch, after changes have settled, and
 * before destructive changes. Time is driven by a manual clock, and tests wait for the service's
 * worker before looking at the disk, so results do not depend on real delays. Snapshots are
 * identified by folder name plus the reason in their manifest, and failures by captured log lines.
 * The last test uses real threads and a locked database to check that a destructive change waits
 * for a launch snapshot in progress.
 */
#include "BackupTestSupport.h"
#include "backup/RecoverySnapshotBuilder.h"
#include "backup/VeskRecoverySnapshots.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <thread>

using namespace BackupTest;

namespace {

constexpr qint64 second = 1000;
constexpr qint64 minute = 60 * second;
constexpr qint64 hour = 60 * minute;

QString library()
{
    return TestEnvironment::dataHome() + "/Vesk";
}

QString snapshotsFolder()
{
    return library() + "/Recovery/Snapshots";
}

// Uses the builder's own formatter, so a name made here for a given moment equals the folder the
// service creates at that moment.
QString nameAt(const QDateTime &date)
{
    return RecoverySnapshotBuilder::folderNameFormatter().format(date);
}

// The finished snapshots, oldest name first, as "name reason" (an empty reason for other folders).
QStringList snapshots()
{
    QStringList result;
    // Hidden folders are left out, so a snapshot still being built in a staging folder does not
    // count as finished.
    const QStringList names = QDir(snapshotsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // A missing or unreadable manifest parses to an empty object, which leaves the name
        // followed by a single space.
        const QJsonObject manifest =
            QJsonDocument::fromJson(readFile(snapshotsFolder() + "/" + name + "/manifest.json")).object();
        result << name + " " + manifest.value("reason").toString();
    }
    return result;
}

// An older snapshot folder, as earlier runs leave them.
void oldSnapshot(const QString &name)
{
    // A manifest is enough here, because the service judges the age of a snapshot by its folder
    // name.
    writeFile(snapshotsFolder() + "/" + name + "/manifest.json", R"({"reason":"old"})");
}

class SnapshotServiceTest : public ::testing::Test
{
protected:
    // Runs after the members are constructed, so the service is created before its database
    // exists.
    void SetUp() override { makeDatabase(library() + "/vesk.sqlite3"); }

    // Moves time on and lets the worker finish what fell due.
    void advance(qint64 ms)
    {
        // The order matters: advancing the clock releases the calls that are due, and the wait
        // then covers the work they hand over.
        clock.advance(ms);
        service.waitUntilIdle();
    }

    // Declared before the service so that it is also destroyed after it; the service relies on
    // this clock while it lives.
    ManualClock clock{QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC)};
    VeskRecoverySnapshots service{clock, library(), Paths::settingsFile()};
    LogCapture log;
};

} // namespace

TEST_F(SnapshotServiceTest, TheFirstLaunchTakesALaunchSnapshot)
{
    service.scheduleLaunchSnapshot();
    service.waitUntilIdle();
    EXPECT_EQ(snapshots(), QStringList{nameAt(clock.now()) + " launch"});
    EXPECT_EQ(log.lines(), QStringList());
}

// Each case has a 30-day-old folder plus one that sorts above it, so the decision must rest on the
// greatest name.
TEST_F(SnapshotServiceTest, TheLaunchSnapshotDependsOnTheAgeOfTheGreatestName)
{
    struct Case
    {
        const char *name;
        std::function<QString(const QDateTime &now)> newest;
        bool taken;
    };
    // Six hours is the limit and counts as old enough. A future name has a negative age and blocks
    // the snapshot, while a name that sorts highest but cannot be parsed as a date does not block
    // it.
    const Case cases[] = {
        {"5 h 59 min old", [](const QDateTime &now) { return nameAt(now.addSecs(-(5 * 3600 + 59 * 60))); }, false},
        {"exactly 6 h old", [](const QDateTime &now) { return nameAt(now.addSecs(-6 * 3600)); }, true},
        {"a day old", [](const QDateTime &now) { return nameAt(now.addDays(-1)); }, true},
        {"named in the future", [](const QDateTime &now) { return nameAt(now.addSecs(3600)); }, false},
        {"a letter-named folder", [](const QDateTime &) { return QStringLiteral("Manual copy"); }, true},
        {"a name out of range", [](const QDateTime &) { return QStringLiteral("2026-99-99_99-99-99-999"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        makeDatabase(library() + "/vesk.sqlite3");
        oldSnapshot(nameAt(clock.now().addDays(-30)));
        oldSnapshot(c.newest(clock.now()));
        service.scheduleLaunchSnapshot();
        service.waitUntilIdle();
        EXPECT_EQ(snapshots().contains(nameAt(clock.now()) + " launch"), c.taken) << snapshots().join(", ").toStdString();
        // Two folders were planted, so a third means the launch snapshot was added and nothing was
        // removed.
        EXPECT_EQ(snapshots().size(), c.taken ? 3 : 2);
        clock.advance(second);
    }
}

// Each save restarts the 90-second wait, so a burst of saves ends in a single snapshot.
TEST_F(SnapshotServiceTest, TenSavesTenSecondsApartTakeOneSettledSnapshot)
{
    for (int save = 0; save < 10; ++save) {
        service.noteChange();
        advance(10 * second);
    }
    EXPECT_EQ(snapshots(), QStringList());
    // The last save was at 90 s and the clock now stands at 100 s, so the snapshot is due at 180
    // s. This stops one millisecond short of it.
    advance(80 * second - 1);
    EXPECT_EQ(snapshots(), QStringList()) << "taken before 90 s had passed";
    // Worked out before the step that triggers the snapshot, for the moment at which it falls due.
    const QString due = nameAt(clock.now().addMSecs(1));
    advance(1);
    EXPECT_EQ(snapshots(), QStringList{due + " settled-change"});
    EXPECT_FALSE(service.hasPendingChange());
    // A further hour shows that the wait does not repeat itself once the change has been dealt
    // with.
    advance(hour);
    EXPECT_EQ(snapshots().size(), 1);
}

// A settled change is dropped, not queued, when the newest snapshot is too recent.
TEST_F(SnapshotServiceTest, ASettledChangeSkippedAsTooSoonIsNotRetried)
{
    oldSnapshot(nameAt(clock.now().addSecs(-20 * 60)));
    service.noteChange();
    advance(90 * second);
    EXPECT_EQ(snapshots().size(), 1) << "the newest was only 21.5 minutes old";
    advance(2 * hour);
    EXPECT_EQ(snapshots().size(), 1) << "a skipped change came back without a save";

    service.noteChange();
    const QString due = nameAt(clock.now().addSecs(90));
    // By now the planted folder is about 143 minutes old (20 + 1.5 + 120 + 1.5), old enough for
    // the new save to be honoured.
    advance(90 * second);
    EXPECT_EQ(snapshots().last(), due + " settled-change");
}

// Fifty rounds of 89 s are more than 74 minutes without a snapshot, so over that span no maximum
// delay cuts the postponing short.
TEST_F(SnapshotServiceTest, SavesLessThanNinetySecondsApartPostponeTheSnapshot)
{
    for (int save = 0; save < 50; ++save) {
        service.noteChange();
        advance(89 * second);
    }
    EXPECT_EQ(snapshots(), QStringList());
    EXPECT_TRUE(service.hasPendingChange());
    // Completes 90 s since the last save, which releases the one waiting snapshot.
    advance(second);
    EXPECT_EQ(snapshots().size(), 1);
}

TEST_F(SnapshotServiceTest, DestructiveChangesAlwaysSnapshotAndCancelTheWaitingChange)
{
    const QString first = nameAt(clock.now());
    service.snapshotBeforeDestructiveChange("before-delete-group");
    service.noteChange();
    advance(30 * second);
    const QString later = nameAt(clock.now());
    // Comes only 30 s after the previous snapshot, so the minimum age that holds back routine
    // snapshots must not apply here. It also covers the waiting change, which is therefore
    // dropped.
    service.snapshotBeforeDestructiveChange("before-bulk-delete");
    EXPECT_FALSE(service.hasPendingChange());
    advance(3 * minute);
    // Long enough that a change wrongly kept waiting would no longer be too recent and would show
    // up as a third snapshot.
    advance(hour);
    EXPECT_EQ(snapshots(), QStringList({first + " before-delete-group", later + " before-bulk-delete"}));
}

TEST_F(SnapshotServiceTest, ADestructiveSnapshotIsFollowedByPruning)
{
    for (int day = 1; day <= 6; ++day)
        oldSnapshot(nameAt(clock.now().addDays(-day)));
    const QString newest = nameAt(clock.now());
    service.snapshotBeforeDestructiveChange("before-bulk-delete");
    // Checked before waiting for the worker: the snapshot must be complete when the call returns,
    // whereas pruning may still follow.
    EXPECT_TRUE(snapshots().contains(newest + " before-bulk-delete"));
    service.waitUntilIdle();
    const QStringList kept = snapshots();
    EXPECT_EQ(kept.size(), 6);
    // Six old folders and the new one make seven, so the one from six days ago is removed and the
    // five-day-old one becomes the first.
    EXPECT_EQ(kept.first(), nameAt(clock.now().addDays(-5)) + " old");
    EXPECT_EQ(kept.last(), newest + " before-bulk-delete");
}

TEST_F(SnapshotServiceTest, AFutureNamedFolderStaysNewestAndHoldsOffRoutineSnapshots)
{
    const QString future = nameAt(clock.now().addSecs(3600));
    oldSnapshot(future);
    service.scheduleLaunchSnapshot();
    service.noteChange();
    // The planted name is still more than 58 minutes ahead, so both the launch and the settled
    // snapshot are held off.
    advance(90 * second);
    EXPECT_EQ(snapshots(), QStringList{future + " old"});

    const QString now = nameAt(clock.now());
    // Destructive changes ignore the age of the newest name. The new folder sorts below the future
    // one, which therefore stays first in the builder's list.
    service.snapshotBeforeDestructiveChange("before-clear-library");
    EXPECT_EQ(snapshots(), QStringList({now + " before-clear-library", future + " old"}));
    EXPECT_EQ(RecoverySnapshotBuilder(clock, library(), Paths::settingsFile()).snapshotFolders().first(),
              snapshotsFolder() + "/" + future);
}

// A missing database is a normal state, not an error: all three triggers pass without creating a
// folder or writing a log line.
TEST_F(SnapshotServiceTest, WithoutADatabaseNothingIsTakenOrLogged)
{
    QFile::remove(library() + "/vesk.sqlite3");
    service.scheduleLaunchSnapshot();
    service.noteChange();
    advance(90 * second);
    service.snapshotBeforeDestructiveChange("before-bulk-delete");
    EXPECT_FALSE(QFileInfo::exists(library() + "/Recovery"));
    EXPECT_EQ(log.lines(), QStringList());
}

// Each trigger is finished before the next starts, which fixes the order of the log lines. The
// prefix tells the triggers apart, and none of them lets the exception reach the caller.
TEST_F(SnapshotServiceTest, FailuresAreLoggedAndTheCallerGoesOn)
{
    writeFile(library() + "/vesk.sqlite3", QByteArray(4096, 'z'));
    const QString failure = "Could not snapshot NOLVARIS database: file is not a database";
    service.scheduleLaunchSnapshot();
    service.waitUntilIdle();
    service.noteChange();
    advance(90 * second);
    service.snapshotBeforeDestructiveChange("before-bulk-delete");
    EXPECT_EQ(log.lines(), QStringList({"Vesk recovery launch snapshot error: " + failure,
                                        "Vesk recovery scheduled snapshot error: " + failure,
                                        "Vesk pre-destructive recovery snapshot error: " + failure}));
    // Three failed attempts must leave neither snapshots nor staging folders, hidden ones
    // included.
    EXPECT_EQ(QDir(snapshotsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Routine snapshots list the folder first to learn the newest age and fail there. A destructive
// one skips that check and gets as far as creating the folder, which explains its different
// message.
TEST_F(SnapshotServiceTest, AnUnlistableSnapshotsFolderIsLoggedAndDestructiveSnapshotsStillTry)
{
    writeFile(snapshotsFolder(), "a file where the folder belongs");
    service.scheduleLaunchSnapshot();
    service.noteChange();
    advance(90 * second);
    service.snapshotBeforeDestructiveChange("before-bulk-delete");
    const QString listing = "Could not list \"" + snapshotsFolder() + "\": Not a directory";
    const QStringList lines = log.lines();
    // Must hold before the lines are indexed, since reading past the end of the list would abort
    // the test program.
    ASSERT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
    EXPECT_EQ(lines[0], "Vesk recovery launch snapshot error: " + listing);
    EXPECT_EQ(lines[1], "Vesk recovery scheduled snapshot error: " + listing);
    EXPECT_TRUE(lines[2].startsWith("Vesk pre-destructive recovery snapshot error: Could not create the folder"))
        << lines[2].toStdString();
}

namespace {
// A manual clock that the worker may read while the test thread moves it.
class SharedManualClock final : public Clock
{
public:
    QDateTime now() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_clock.now();
    }
    qint64 monotonicMs() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_clock.monotonicMs();
    }
    // The mutex is not recursive, so a call made while it is held must not read this clock again
    // on the same thread, or it would block itself.
    std::shared_ptr<ScheduledCall> schedule(qint64 delayMs, QObject *context, std::function<void()> call) override
    {
        QMutexLocker lock(&m_mutex);
        return m_clock.schedule(delayMs, context, std::move(call));
    }
    void setNow(const QDateTime &now)
    {
        QMutexLocker lock(&m_mutex);
        m_clock.setNow(now);
    }

private:
    // Mutable because the const readers have to lock it too.
    mutable QMutex m_mutex;
    ManualClock m_clock{QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC)};
};
} // namespace

TEST(SnapshotServiceWaiting, ADestructiveChangeWaitsForTheLaunchSnapshotInProgress)
{
    makeDatabase(library() + "/vesk.sqlite3");
    SharedManualClock clock;
    VeskRecoverySnapshots service(clock, library(), Paths::settingsFile());

    // Another connection holds the database's write lock, so the launch copy keeps retrying.
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(library() + "/vesk.sqlite3").constData(), &writer), SQLITE_OK);
    // One uncommitted row is added under an exclusive transaction, which other connections cannot
    // get past until the COMMIT below.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; INSERT INTO t(body) VALUES ('during');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QString launchName = nameAt(clock.now());
    service.scheduleLaunchSnapshot();
    // The staging folder is the visible sign that the launch snapshot has begun; asking for the
    // destructive one earlier would not test the waiting.
    ASSERT_TRUE(waitUntil([] {
        return !QDir(snapshotsFolder()).entryList({".building-*"}, QDir::Dirs | QDir::Hidden).isEmpty();
    }));

    // The destructive change is asked for while the launch copy waits for the lock; when it returns, the
    // launch snapshot must be complete, although the lock is released only once the call is under way.
    std::atomic<bool> calling = false;
    std::atomic<bool> launchCompleteOnReturn = false;
    // One second later, so that the two snapshots get different names and the second does not
    // replace the first.
    clock.setNow(clock.now().addSecs(1));
    const QString destructiveName = nameAt(clock.now());
    std::thread caller([&] {
        calling = true;
        service.snapshotBeforeDestructiveChange("before-bulk-delete");
        // Looked up on the calling thread right after the return. A check after the join could
        // pass merely because the launch snapshot had finished in the meantime.
        launchCompleteOnReturn = snapshots().contains(launchName + " launch");
    });
    ASSERT_TRUE(waitUntil([&] { return calling.load(); }));
    // Releases the lock, which lets the launch copy finish and, after it, the destructive
    // snapshot.
    ASSERT_EQ(sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    caller.join();
    sqlite3_close(writer);

    EXPECT_TRUE(launchCompleteOnReturn) << "the destructive change did not wait for the launch snapshot";
    EXPECT_EQ(snapshots(), QStringList({launchName + " launch", destructiveName + " before-bulk-delete"}));
    // The rows made by makeDatabase plus the one committed while the copy was waiting.
    EXPECT_EQ(rowCount(snapshotsFolder() + "/" + launchName + "/vesk.sqlite3"), 21) << "the copy is not consistent";
}
