// The store with its real Inbox and cloud inbox watchers, fed by real writer processes.
#include "support/QtPrinters.h"
#include "platform/Async.h"
#include "store/VeskStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Asks for hidden and system entries as well, because QDir leaves FIFOs and broken links out of a
// plain listing. An empty answer therefore means that not even a dot file or a pipe is left in the
// folder.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class WatchedFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders are emptied and the container is made before the store exists, so its
        // watchers start on a known state.
        TestEnvironment::resetFolders();
        // The cloud container is the local folder the user's sync tool fills.
        QDir().mkpath(TestEnvironment::dataHome() + "/NolvarisCloud");
        VeskStoreServices services;
        // The thumbnail hook is replaced with one that does nothing, so these tests add no picture
        // work through it.
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        store = std::make_unique<VeskStore>(std::move(services));
        // The test makes just the container, so the two folders inside it and the library have to
        // come from the store. The writers redirect straight into them and would fail if they
        // started sooner.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(inbox).isDir() && QFileInfo(cloudInbox).isDir(); }));
    }
    void TearDown() override
    {
        // The store goes first so that it can queue no more work. The pools are then drained, so a
        // late task cannot touch the folders after the next test has reset them.
        store.reset();
        Async::pool(Pool::SearchIndex).waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        Async::pool(Pool::SharedLowered).waitForDone();
    }

    // Writes "first half ", pauses 1.5 s with the file open, then writes "second half".
    void startPausedWriter(QProcess &writer, const QString &path)
    {
        // One redirection covers the whole subshell, so the file stays open through the pause. The
        // path travels as "$1", with "sh" filling "$0", and needs no quoting inside the script.
        writer.start("/bin/sh", {"-c", R"(( printf 'first half '; sleep 1.5; printf 'second half' ) > "$1")", "sh", path});
        ASSERT_TRUE(writer.waitForStarted(5000));
    }

    // Spins the event loop until the writer ends; answers the most memories seen meanwhile.
    qsizetype memoriesWhileWriting(QProcess &writer)
    {
        qsizetype most = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                // The peak is kept, not the last count, so a memory that appeared and vanished
                // during the write would still show.
                most = std::max(most, store->items().size());
                return writer.state() == QProcess::NotRunning;
            },
            10000));
        EXPECT_EQ(writer.exitCode(), 0);
        return most;
    }

    QString inbox = TestEnvironment::dataHome() + "/Vesk/Inbox";
    QString cloudInbox = TestEnvironment::dataHome() + "/NolvarisCloud/Documents/VeskInbox";
    std::unique_ptr<VeskStore> store;
};

} // namespace

TEST_F(WatchedFolders, AnInboxFileWhoseWriterPausesBecomesOneWholeMemory)
{
    QProcess writer;
    startPausedWriter(writer, inbox + "/slow.txt");
    EXPECT_EQ(memoriesWhileWriting(writer), 0) << "nothing is imported while the writer has the file open";
    // Waits for both results, since the memory can be listed before its source file has left the
    // Inbox.
    ASSERT_TRUE(waitUntil([&] { return store->items().size() == 1 && entriesOf(inbox).isEmpty(); }, 5000));
    const VeskItem item = store->items().first();
    EXPECT_EQ(item.title, "slow");
    ASSERT_TRUE(item.filePath);
    EXPECT_EQ(readTestFile(*item.filePath), QByteArray("first half second half"));
    // Only the end is compared, which leaves room for other text ahead of the file's content.
    EXPECT_TRUE(item.searchableText.endsWith("first half second half"));
}

TEST_F(WatchedFolders, ACloudFileWrittenInPlaceWaitsAndAnEmptyOneStays)
{
    // Made before the report, so the empty file is already present during the intake that takes
    // the report.
    QFile empty(cloudInbox + "/empty.txt");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QProcess writer;
    startPausedWriter(writer, cloudInbox + "/report.txt");
    EXPECT_EQ(memoriesWhileWriting(writer), 0);
    ASSERT_TRUE(waitUntil([&] { return !store->items().isEmpty() && !QFileInfo::exists(cloudInbox + "/report.txt"); },
                          8000));
    ASSERT_EQ(store->items().size(), 1);
    const VeskItem item = store->items().first();
    ASSERT_TRUE(item.filePath);
    EXPECT_EQ(readTestFile(*item.filePath), QByteArray("first half second half"));

    // Another two polls: the empty file is still never taken.
    waitUntil([] { return false; }, 4500);
    // The wait above has a condition that never holds, so it runs its full 4.5 seconds with the
    // event loop turning, and a late import could still arrive.
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(entriesOf(cloudInbox), QStringList{"empty.txt"});
}

TEST_F(WatchedFolders, AnInboxFileNamedInAnOlderEncodingIsImportedByItsBytes)
{
    // In Latin-1 the bytes E9 and E8 are é and è, but they are not valid UTF-8 here. The name is
    // built as bytes and opened with ::open, because a QString path would be encoded again on the
    // way to the disk.
    const QByteArray name = QFile::encodeName(inbox) + "/caf\xe9 cr\xe8me.txt";
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    // The count is in bytes: five for "crème" with its one-byte è, one space and six for "recipe"
    // make 12.
    ASSERT_EQ(::write(descriptor, "cr\xe8me recipe", 12), 12);
    ::close(descriptor);
    ASSERT_TRUE(waitUntil([&] { return store->items().size() == 1 && entriesOf(inbox).isEmpty(); }, 8000));
    const VeskItem item = store->items().first();
    EXPECT_EQ(item.title, QString::fromUtf8("café crème"));
    ASSERT_TRUE(item.filePath);
    EXPECT_TRUE(item.filePath->endsWith(QString::fromUtf8("/café crème.txt")));
    // The name is converted to readable text, while the content must keep its single E8 byte.
    EXPECT_EQ(readTestFile(*item.filePath), QByteArray("cr\xe8me recipe"));
}

TEST_F(WatchedFolders, AFifoInTheCloudInboxNeitherBlocksTheIntakeNorIsTaken)
{
    const QString pipe = cloudInbox + "/pipe";
    // Opening a FIFO for reading normally blocks until a writer opens it, which is how a careless
    // intake would get stuck here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    writeTestFile(cloudInbox + "/a.txt", "first");
    const bool first = waitUntil([&] { return store->items().size() == 1; }, 10000);
    writeTestFile(cloudInbox + "/b.txt", "second");
    // Skips the second ten-second wait when the first file never arrived.
    const bool second = first && waitUntil([&] {
        return store->items().size() == 2 && entriesOf(cloudInbox) == QStringList{"pipe"};
    }, 10000);
    // Should a reader wait on the pipe, a writer lets it go so the test can end.
    const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK, opening a FIFO for writing fails when nobody is reading, so a negative
    // descriptor is the expected result here.
    if (writer >= 0)
        ::close(writer);
    // Checked only after the pipe has been released, so a failure is reported and TearDown does
    // not hang on a blocked pool thread.
    EXPECT_TRUE(first);
    EXPECT_TRUE(second) << "the intake went on after the pipe, which stays";
}
