/*
 * Copies real files and folders from the test's temporary folder into a destination folder and
 * inspects what arrives. The tests write a source with writeTestFile, pass it to copyIntoLibrary
 * with a memory id, and read back through the optional path it returns. Success is judged by path,
 * bytes and modification time, failure by an empty optional together with one captured log line.
 */
#include "capture/ManagedCopy.h"
#include "platform/Paths.h"
#include "values/VeskItem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A file that can't be opened reads as empty bytes, so a missing copy shows up as a mismatch with
// the expected text.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST(ManagedCopy, CopiesAFileUnderTheMemoryId)
{
    const QString items = Paths::itemsFolder(Paths::libraryFolder());
    EXPECT_EQ(items, Paths::libraryFolder() + "/Items");
    EXPECT_FALSE(QFileInfo::exists(items)) << "reading the folder creates nothing";
    const QString source = TestEnvironment::tempDir() + "/in/Report final.docx";
    writeTestFile(source, "report");
    const QUuid id = QUuid::createUuid();
    const auto copy = ManagedCopy::copyIntoLibrary(source, id, items);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, items + "/" + uuidText(id) + "/Report final.docx");
    EXPECT_EQ(readFile(*copy), "report");
    EXPECT_EQ(QFileInfo(*copy).lastModified(), QFileInfo(source).lastModified());
    EXPECT_EQ(readFile(source), "report");

    // The source now differs from its copy, so a second call with the same id and name would
    // reveal an overwrite: the path must be equal and the bytes still "report".
    writeTestFile(source, "changed");
    EXPECT_EQ(ManagedCopy::copyIntoLibrary(source, id, items), copy) << "an existing destination is kept";
    EXPECT_EQ(readFile(*copy), "report");
}

TEST(ManagedCopy, FolderCopySkipsSymbolicLinksInside)
{
    const QString secret = TestEnvironment::tempDir() + "/home/.ssh/id_ed25519";
    writeTestFile(secret, "PRIVATE KEY");
    const QString package = TestEnvironment::tempDir() + "/in/Trip.bundle";
    writeTestFile(package + "/notes.txt", "notes");
    writeTestFile(package + "/photos/a.jpg", "jpeg");
    // One link leads to a file at the top level, the other to a folder one level down, so both
    // kinds and the nested walk are covered.
    ASSERT_TRUE(QFile::link(secret, package + "/key"));
    ASSERT_TRUE(QFile::link(TestEnvironment::tempDir() + "/home/.ssh", package + "/photos/ssh"));

    const auto copy = ManagedCopy::copyIntoLibrary(package, QUuid::createUuid(),
                                                   Paths::itemsFolder(Paths::libraryFolder()));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(QFileInfo(*copy).isDir());
    EXPECT_EQ(readFile(*copy + "/notes.txt"), "notes");
    EXPECT_EQ(readFile(*copy + "/photos/a.jpg"), "jpeg");
    // exists() follows a link while isSymLink() looks at the entry itself; checking both also
    // catches a link copied with a broken target.
    EXPECT_FALSE(QFileInfo(*copy + "/key").exists() || QFileInfo(*copy + "/key").isSymLink());
    EXPECT_FALSE(QFileInfo(*copy + "/photos/ssh").exists() || QFileInfo(*copy + "/photos/ssh").isSymLink());
}

TEST(ManagedCopy, AFailedCopyIsLogged)
{
    LogCapture log;
    // A plain file stands where the items folder should be, so no id folder can be created below
    // it although the source is readable.
    const QString blocker = TestEnvironment::tempDir() + "/blocker";
    writeTestFile(blocker, "a file where the folder should be");
    const QString source = TestEnvironment::tempDir() + "/a.txt";
    writeTestFile(source, "a");
    EXPECT_FALSE(ManagedCopy::copyIntoLibrary(source, QUuid::createUuid(), blocker));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith("Vesk copy error for " + source + ": "));

    log.clear();
    EXPECT_FALSE(ManagedCopy::copyIntoLibrary(TestEnvironment::tempDir() + "/missing", QUuid::createUuid(),
                                              Paths::itemsFolder(Paths::libraryFolder())));
    EXPECT_EQ(log.lines().size(), 1);
}
