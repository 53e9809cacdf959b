/*
 * Exports a one-item archive, stages it as a restore, and checks which restore folders are left in
 * the data folder when staging succeeds, is refused or fails during the copy. Each test resets the
 * folders, builds the archive at a fixed path and may then alter it. Staging goes through a helper
 * that turns success or an exception into one string, so outcomes can be compared directly. The
 * data folder is then searched for hidden restore folders, so a half-made copy would show up as an
 * extra name.
 */
#include "BackupTestSupport.h"
#include "backup/VeskCompleteArchive.h"

#include <csignal>
#include <sys/resource.h>

using namespace BackupTest;
using Archive = VeskCompleteArchive;

namespace {

Archive::Locations stagingLocations()
{
    return {TestEnvironment::dataHome(), TestEnvironment::configHome() + "/Nolvaris/Nolvaris.ini"};
}

QString stagedArchive()
{
    return TestEnvironment::tempDir() + "/Chosen";
}

// Exports a small library: one memory with its file.
void makeStagedArchive()
{
    // The folder name is the item's id in the same spelling as the QUuid below. The tests later
    // find the exported copy under Originals with that same id and file name.
    const QString photo = stagingLocations().libraryFolder() + "/Items/AA000000-0000-4000-8000-000000000001/a.jpg";
    writeFile(photo, "jpeg");
    VeskItem item;
    item.id = QUuid("AA000000-0000-4000-8000-000000000001");
    item.title = "a";
    item.kind = VeskKind::image;
    item.createdAt = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    item.filePath = photo;
    saveMemories(stagingLocations().libraryFolder(), {item});
    Archive::exportArchive({item}, {}, stagedArchive(), "Vesk", stagingLocations());
}

// A refusal comes back as its bare text, while a file system failure gets the prefix "file system:
// ", so a test can tell the two apart. Another exception type would pass through and fail the
// test.
QString stagingOutcome()
{
    try {
        Archive::stageRestore(stagedArchive(), stagingLocations());
        return "staged";
    } catch (const DomainError &error) {
        return error.description();
    } catch (const FileSystemError &error) {
        return "file system: " + error.description();
    }
}

// The restore folders in Application Support.
QStringList restoreFolders()
{
    // QDir::Hidden is needed because the names start with a dot, and entryList leaves such entries
    // out without it.
    return QDir(TestEnvironment::dataHome()).entryList({".NOLVARIS-Restore-*"}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

TEST(RestoreStaging, AValidArchiveBecomesThePendingRestore)
{
    TestEnvironment::resetFolders();
    makeStagedArchive();
    ASSERT_EQ(stagingOutcome(), "staged");
    EXPECT_EQ(restoreFolders(), QStringList{".NOLVARIS-Restore-Pending"});
    const QString pending = TestEnvironment::dataHome() + "/.NOLVARIS-Restore-Pending";
    EXPECT_EQ(listing(pending), listing(stagedArchive())) << "the whole archive, read-me included, is copied";
    // The expected 1 is the number of memories in the archive, as one item was exported.
    EXPECT_EQ(Archive::validateArchive(pending), 1);
}

TEST(RestoreStaging, RefusalsLeaveNoRestoreFolders)
{
    struct StagingCase
    {
        const char *name;
        std::function<void()> change;
        QString expected;
        // The pending case expects its folder to remain because it was there before staging began;
        // the other two start with none and must end with none.
        QStringList foldersAfter;
    };
    const std::vector<StagingCase> cases = {
        {"a restore already pending",
         [] { QDir().mkpath(TestEnvironment::dataHome() + "/.NOLVARIS-Restore-Pending/x"); },
         "A restore is already pending. Reopen NOLVARIS to complete it.", {".NOLVARIS-Restore-Pending"}},
        {"the archive changed after it was confirmed",
         [] { writeFile(stagedArchive() + "/Originals/AA000000-0000-4000-8000-000000000001/a.jpg", "edited"); },
         "Archive integrity check failed: Originals/AA000000-0000-4000-8000-000000000001/a.jpg", {}},
        {"a link placed in the archive",
         [] { makeLink("/etc/hostname", stagedArchive() + "/Originals/peek"); },
         "Missing or unsafe archived file: Originals/peek", {}},
    };
    for (const StagingCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        makeStagedArchive();
        // Passing here shows that the archive was good before the change, so the refusal below has
        // to come from a check made by staging itself.
        EXPECT_EQ(Archive::validateArchive(stagedArchive()), 1); // the confirmation's validation
        c.change();
        EXPECT_EQ(stagingOutcome(), c.expected);
        EXPECT_EQ(restoreFolders(), c.foldersAfter);
    }
}

// A copy that fails part of the way (as on a full disk) leaves nothing behind to keep the disk full.
TEST(RestoreStaging, ACopyThatFailsPartWayLeavesNoRestoreFolder)
{
    TestEnvironment::resetFolders();
    makeStagedArchive();
    // At 3 * 1048576 = 3145728 bytes this file is three times the limit set below, so its copy
    // breaks off after the first MiB.
    writeFile(stagedArchive() + "/Originals/large.bin", QByteArray(3 * 1048576, 'l'));
    ::signal(SIGXFSZ, SIG_IGN);
    // By default a write past the limit ends the process with SIGXFSZ; with the signal ignored,
    // the write returns an error instead. Just the soft limit is lowered, so that it can be raised
    // again afterwards.
    const rlimit small{1048576, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const QString outcome = stagingOutcome();
    // The limit holds for the whole process, so it is lifted before the checks and before later
    // tests write their files.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    EXPECT_TRUE(outcome.startsWith("file system: ")) << outcome.toStdString();
    EXPECT_TRUE(restoreFolders().isEmpty()) << restoreFolders().join(", ").toStdString();
}
