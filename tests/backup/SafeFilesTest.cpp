/*
 * Renames one folder to the path of another and checks that an occupied target is refused with
 * both folders unchanged, then that a free target receives the folder. The refusal is read from
 * the exception's text, whose wording depends on the phrase passed in.
 */
#include "BackupTestSupport.h"
#include "backup/SafeFiles.h"
#include "platform/FileSystemError.h"

using namespace BackupTest;

TEST(SafeFiles, ARenameNeverReplacesAndSaysWhatFailedToMove)
{
    struct RenameCase
    {
        const char *name;
        // An empty phrase gives the default wording, which quotes the source path; a phrase passed
        // in is followed by the destination path instead.
        QString failure;
        QString expected; // the error's text, with <from> and <to> for the two paths
    };
    const std::vector<RenameCase> cases = {
        {"the plain move names what was moved", QString(), "Could not move \"<from>\": File exists"},
        {"a move with its own phrase names where it went", "Could not move the archive to",
         "Could not move the archive to \"<to>\": File exists"},
    };
    for (const RenameCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        const QString from = TestEnvironment::tempDir() + "/Staging";
        const QString to = TestEnvironment::tempDir() + "/Archive";
        writeFile(from + "/new.txt", "new");
        writeFile(to + "/old.txt", "old");
        QString error;
        try {
            SafeFiles::renameWithoutReplacing(from, to, c.failure);
        } catch (const FileSystemError &failed) {
            error = failed.description();
        }
        // The paths are known just at run time, so the placeholders are filled in here. Without an
        // exception the error stays empty and this comparison fails.
        EXPECT_EQ(error, QString(c.expected).replace("<from>", from).replace("<to>", to));
        EXPECT_EQ(readTestFile(to + "/old.txt"), "old");
        EXPECT_EQ(readTestFile(from + "/new.txt"), "new");
    }

    TestEnvironment::resetFolders();
    const QString from = TestEnvironment::tempDir() + "/Staging";
    writeFile(from + "/new.txt", "new");
    // With the phrase left out and nothing at the target, the folder moves with its contents and
    // the old path is gone.
    SafeFiles::renameWithoutReplacing(from, TestEnvironment::tempDir() + "/Archive");
    EXPECT_EQ(readTestFile(TestEnvironment::tempDir() + "/Archive/new.txt"), "new");
    EXPECT_FALSE(QFileInfo::exists(from));
}
