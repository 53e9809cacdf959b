/*
 * Drops files into the Inbox of a running application and follows them into the library through
 * its database and folders. Each test first waits until the database is readable and the Inbox
 * exists, then polls until the rows and the Inbox both show the expected result. The first covers
 * a plain import, a duplicate and entries that must be left alone; the second covers a file that
 * is still being written when it appears.
 */
#include "AppProcess.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

TEST(InboxEndToEnd, AFileDroppedIntoTheInboxBecomesAMemoryAndLeavesTheInbox)
{
    const QString root = TestEnvironment::tempDir() + "/inbox-e2e";
    const QProcessEnvironment environment = freshAppEnvironment(root);

    QProcess app;
    ASSERT_TRUE(launchApp(app, environment)) << app.errorString().toStdString();

    const QString library = root + "/data/Vesk";
    const QString inbox = library + "/Inbox";
    const QString database = library + "/vesk.sqlite3";
    ASSERT_TRUE(waitUntil([&] { return readLibraryRows(database).has_value() && QFileInfo(inbox).isDir(); }, kAppWaitMs))
        << "the application did not open its library";
    ASSERT_EQ(app.state(), QProcess::Running);

    // The hidden file and the one in a subfolder are in place before hello.txt, so they are
    // already there when it is imported. Both must still be in the Inbox at the end.
    writeTestFile(inbox + "/.hidden.txt", "hidden");
    writeTestFile(inbox + "/Sub/inner.txt", "inner");
    writeTestFile(inbox + "/hello.txt", "hello world");
    std::optional<QVector<LibraryRow>> rows;
    EXPECT_TRUE(waitUntil(
        [&] {
            rows = readLibraryRows(database);
            // Waits for both effects, because the row and the removal from the Inbox need not
            // become visible at the same moment.
            return rows && rows->size() == 1 && !QFileInfo::exists(inbox + "/hello.txt");
        },
        kAppWaitMs));
    ASSERT_TRUE(rows && rows->size() == 1);
    const LibraryRow row = rows->first();
    EXPECT_EQ(row.kind.toStdString(), "file");
    EXPECT_EQ(row.title.toStdString(), "hello");
    // The stored file keeps its name inside a folder named after the row's id, while the title
    // drops the extension: hello.txt gives "hello".
    EXPECT_EQ(row.filePath.toStdString(), (library + "/Items/" + row.id + "/hello.txt").toStdString());
    EXPECT_EQ(readTestFile(row.filePath), QByteArray("hello world"));
    EXPECT_FALSE(QFileInfo::exists(inbox + "/hello.txt"));

    writeTestFile(inbox + "/again.txt", "hello world");
    // A duplicate adds no row to wait for, so its disappearance from the Inbox is the sign that it
    // was handled. The rows are read only after that.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(inbox + "/again.txt"); }, kAppWaitMs));
    rows = readLibraryRows(database);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1) << "the same bytes add no memory";

    EXPECT_EQ(readTestFile(inbox + "/.hidden.txt"), QByteArray("hidden"));
    EXPECT_EQ(readTestFile(inbox + "/Sub/inner.txt"), QByteArray("inner"));
    EXPECT_EQ(app.state(), QProcess::Running);
    app.kill();
    app.waitForFinished(10000);
}

TEST(InboxEndToEnd, AFileWrittenInTwoPartsWithAPauseBecomesOneWholeMemory)
{
    const QString root = TestEnvironment::tempDir() + "/inbox-pause-e2e";
    QProcess app;
    ASSERT_TRUE(launchApp(app, freshAppEnvironment(root))) << app.errorString().toStdString();

    const QString library = root + "/data/Vesk";
    const QString inbox = library + "/Inbox";
    const QString database = library + "/vesk.sqlite3";
    ASSERT_TRUE(waitUntil([&] { return readLibraryRows(database).has_value() && QFileInfo(inbox).isDir(); }, kAppWaitMs))
        << "the application did not open its library";

    QProcess writer;
    // The redirection surrounds the whole group, so the shell keeps slow.txt open through both
    // writes and the 1.5 second pause, during which it holds only "first half ". The extra "sh"
    // fills $0 and makes the path $1.
    writer.start("/bin/sh", {"-c", R"(( printf 'first half '; sleep 1.5; printf 'second half' ) > "$1")", "sh",
                             inbox + "/slow.txt"});
    ASSERT_TRUE(writer.waitForStarted(5000));
    qsizetype rowsWhileWriting = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Keeps the highest count seen, so a row that appeared and vanished again would still
            // be noticed. Polls where the database cannot be read are skipped.
            if (const std::optional<QVector<LibraryRow>> rows = readLibraryRows(database))
                rowsWhileWriting = std::max(rowsWhileWriting, rows->size());
            return writer.state() == QProcess::NotRunning;
        },
        kAppWaitMs));
    EXPECT_EQ(rowsWhileWriting, 0) << "nothing is imported while the writer has the file open";

    std::optional<QVector<LibraryRow>> rows;
    // Hidden and system entries count too, so a temporary file left in the Inbox keeps the wait
    // below from succeeding.
    const auto inboxEntries = [&] {
        return QDir(inbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            rows = readLibraryRows(database);
            return rows && rows->size() == 1 && inboxEntries().isEmpty();
        },
        kAppWaitMs));
    ASSERT_TRUE(rows && rows->size() == 1);
    // Both halves in order show that the import took the finished file and not the part present
    // during the pause.
    EXPECT_EQ(readTestFile(rows->first().filePath), QByteArray("first half second half"));
    EXPECT_TRUE(inboxEntries().isEmpty()) << "nothing stays behind in the Inbox";
    EXPECT_EQ(app.state(), QProcess::Running);
    app.kill();
    app.waitForFinished(10000);
}
