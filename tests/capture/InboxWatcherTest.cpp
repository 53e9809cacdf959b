/*
 * Checks when a file dropped into the inbox folder counts as complete and how it is handed over.
 * Some tests call the scan and the writer check directly with chosen facts. The fixture instead
 * runs a real watcher on a real folder with a manual clock: folder events schedule a scan, the
 * clock makes it due, and the handler records the paths it delivers. Time stands still until a
 * test advances it, so the delays can be checked to the millisecond.
 */
#include "capture/InboxWatcher.h"
#include "capture/DeliveredEntries.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Opening for reading and writing keeps the contents while the time is set. A failed ASSERT leaves
// only this helper; the calling test goes on.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

class InboxWatching : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    // Drops the watcher while the clock and the list of deliveries, which it still refers to, are
    // alive.
    void TearDown() override { watcher.reset(); }

    void start()
    {
        // The handler only records the paths and leaves the files in the inbox, so a later scan
        // finds them again.
        watcher = std::make_unique<InboxWatcher>([this](const QStringList &paths) { deliveries << paths; }, inbox, clock);
    }
    // Lets the folder events reach the watcher.
    void takeEvents()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Moves the clock and lets the scans that fell due finish and deliver.
    void advance(qint64 ms)
    {
        // Events are taken before the clock moves, so that a scan they schedule counts its delay
        // from the present time. They are taken again after the scans, so that finished results
        // reach the handler.
        takeEvents();
        clock.advance(ms);
        watcher->waitForScans();
        takeEvents();
    }
    QStringList names(const QStringList &paths) const
    {
        QStringList result;
        for (const QString &path : paths)
            result << QFileInfo(path).fileName();
        return result;
    }

    QString inbox = TestEnvironment::dataHome() + "/Vesk/Inbox";
    ManualClock clock;
    LogCapture log;
    // One entry for each call of the handler, so its size counts deliveries and not files.
    QVector<QStringList> deliveries;
    std::unique_ptr<InboxWatcher> watcher;
};

} // namespace

TEST(InboxScan, AFileIsCompleteOnlyOnceItsWriterIsDone)
{
    TestEnvironment::resetFolders();
    const QString folder = TestEnvironment::tempDir() + "/scan";
    writeTestFile(folder + "/a.txt", "abc");
    const QFileInfo info(folder + "/a.txt");
    // An earlier look at the file as it is now: 3 bytes for "abc", its real modification time, and
    // looked at when the clock stood at 1000.
    const InboxLook same{3, info.lastModified().toMSecsSinceEpoch(), 1000};
    using State = InboxWriteState;
    struct Case
    {
        const char *name;
        std::optional<State> events;
        WriterCheck writers;
        QHash<QString, InboxLook> previous;
        qint64 now;
        bool ready;
        std::optional<qint64> retryMs;
    };
    // Without a lease, a file is ready once it has stayed unchanged for the settle delay: seen at
    // 1000, it is too early at 1219 (219 ms) and ready at 1220. The retry is the full 220 ms, not
    // the 1 ms still left, and a file held open is tried again after 1000 ms. No retry is set
    // where a coming event will bring the next scan. A close after writing completes the file even
    // if the writer check says otherwise.
    const Case cases[] = {
        {"no events, nobody writing", {}, WriterCheck::none, {}, 1000, true, {}},
        {"no events, held open for writing", {}, WriterCheck::writing, {}, 1000, false, 1000},
        {"no events, no lease to be had, first look", {}, WriterCheck::unknown, {}, 1000, false, 220},
        {"no events, no lease, unchanged too soon", {}, WriterCheck::unknown, {{"a.txt", same}}, 1219, false, 220},
        {"no events, no lease, settled", {}, WriterCheck::unknown, {{"a.txt", same}}, 1220, true, {}},
        {"no events, no lease, grown", {}, WriterCheck::unknown, {{"a.txt", InboxLook{2, same.modifiedMs, 0}}}, 5000,
         false, 220},
        // A paused writer holds no lease check: only its close completes the file.
        {"written, writer paused", State::writing, WriterCheck::none, {{"a.txt", same}}, 90000, false, {}},
        {"closed after writing", State::complete, WriterCheck::writing, {}, 1000, true, {}},
        {"only created, nobody writing", State::created, WriterCheck::none, {}, 1000, true, {}},
        {"only created, held open", State::created, WriterCheck::writing, {}, 1000, false, 1000},
        {"only created, no lease", State::created, WriterCheck::unknown, {}, 1000, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty map stands for a file no event has told of, such as one already there before
        // watching began.
        QHash<QString, InboxWriteState> events;
        if (c.events)
            events.insert("a.txt", *c.events);
        int asked = 0;
        const InboxScan scan = InboxScan::run(folder, events, c.previous, c.now, InboxWatcher::settleDelayMs,
                                              [&](const QString &path) {
                                                  EXPECT_EQ(path, folder + "/a.txt");
                                                  ++asked;
                                                  return c.writers;
                                              });
        EXPECT_EQ(scan.ready.size(), c.ready ? 1 : 0);
        EXPECT_EQ(scan.retryMs, c.retryMs);
        EXPECT_EQ(asked, c.events && *c.events != State::created ? 0 : 1) << "the events answer for a written file";
    }
    // Without a lease a changed file is looked at afresh; an unchanged one keeps its first look.
    const auto unknown = [](const QString &) { return WriterCheck::unknown; };
    EXPECT_EQ(InboxScan::run(folder, {}, {{"a.txt", InboxLook{2, 0, 0}}}, 5000, 220, unknown).looks.value("a.txt").lookedAtMs,
              5000);
    EXPECT_EQ(InboxScan::run(folder, {}, {{"a.txt", same}}, 1100, 220, unknown).looks.value("a.txt").lookedAtMs, 1000);
    // A missing folder yields an empty scan, not an error.
    EXPECT_TRUE(InboxScan::run(folder + "/missing", {}, {}, 0, 220).ready.isEmpty());
}

TEST(InboxScan, AWriteLeaseTellsWhetherAFileIsOpenForWriting)
{
    TestEnvironment::resetFolders();
    const QString path = TestEnvironment::tempDir() + "/lease.txt";
    writeTestFile(path, "first");
    EXPECT_EQ(checkForWriters(path), WriterCheck::none);
    {
        // Appending keeps the first bytes. The end of this scope closes the file, and that turns
        // the answer back to none.
        QFile writer(path);
        ASSERT_TRUE(writer.open(QIODevice::Append));
        EXPECT_EQ(checkForWriters(path), WriterCheck::writing);
        writer.write(" second");
    }
    EXPECT_EQ(checkForWriters(path), WriterCheck::none);
    // The lease is given back at once: the file opens for writing without waiting.
    QFile again(path);
    EXPECT_TRUE(again.open(QIODevice::Append));
    again.close();
    // What cannot be checked is unknown, not none, so a scan does not take the absence of an
    // answer for the absence of a writer.
    EXPECT_EQ(checkForWriters(TestEnvironment::tempDir() + "/missing.txt"), WriterCheck::unknown);
    EXPECT_EQ(checkForWriters(TestEnvironment::tempDir()), WriterCheck::unknown);
}

TEST_F(InboxWatching, AFileThereAtStartIsDeliveredByTheFirstScan)
{
    // Written before the watcher exists, so no event tells of it and only the first scan can find
    // it.
    writeTestFile(inbox + "/early.txt", "here before");
    start();
    ASSERT_TRUE(watcher->isWatching());
    advance(49);
    EXPECT_TRUE(deliveries.isEmpty());
    advance(1); // first scan, 0.05 s after start: nobody has it open for writing
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(deliveries.first(), QStringList{inbox + "/early.txt"});
}

TEST_F(InboxWatching, AFileHeldOpenAtStartWaitsForItsWriter)
{
    // Constructing the QFile touches nothing on disk, so the folder can still be made before the
    // open.
    QFile writer(inbox + "/slow.txt");
    QDir().mkpath(inbox);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("first half ");
    writer.flush();
    start();
    // Each step is as long as the retry delay for a file held open, so the scans keep coming and
    // keep finding the writer.
    for (int i = 0; i < 5; ++i)
        advance(1000);
    EXPECT_TRUE(deliveries.isEmpty()) << "its writer still has it open";
    writer.write("second half");
    writer.close();
    advance(220);
    ASSERT_EQ(deliveries.size(), 1);
    // 11 bytes before the pause and 11 after it: the delivery waited for both halves.
    EXPECT_EQ(QFileInfo(deliveries.first().first()).size(), 22);
}

TEST_F(InboxWatching, APausedWriterIsNeverCutShort)
{
    start();
    // Lets the first scan pass over the empty folder, so whatever is delivered later was brought
    // in by events.
    advance(50);
    QFile writer(inbox + "/slow.txt");
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("first half ");
    writer.flush();
    // However long the pause, the file is not complete until its writer closes it.
    for (int i = 0; i < 10; ++i)
        advance(500);
    EXPECT_TRUE(deliveries.isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0) << "no scan is needed until the close";
    writer.write("second half");
    writer.close();
    advance(220);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(QFileInfo(deliveries.first().first()).size(), 22);
}

TEST_F(InboxWatching, ARenameOrALinkIntoTheFolderIsComplete)
{
    start();
    advance(50);
    // Both files are finished before they enter the inbox, so no writing and no closing is seen
    // there. The arrival itself has to be enough.
    const QString outside = TestEnvironment::tempDir() + "/outside";
    writeTestFile(outside + "/moved.txt", "moved");
    writeTestFile(outside + "/linked.txt", "linked");
    ASSERT_TRUE(QFile::rename(outside + "/moved.txt", inbox + "/moved.txt"));
    ASSERT_EQ(::link(QFile::encodeName(outside + "/linked.txt").constData(),
                     QFile::encodeName(inbox + "/linked.txt").constData()),
              0);
    advance(220);
    ASSERT_EQ(deliveries.size(), 1);
    // Deliveries are ordered by modification time, which may be equal here, so the names are
    // sorted before they are compared.
    QStringList delivered = names(deliveries.first());
    delivered.sort();
    EXPECT_EQ(delivered, (QStringList{"linked.txt", "moved.txt"}));
}

TEST_F(InboxWatching, ABurstIsDeliveredInOneCallOldestFirst)
{
    start();
    advance(50);
    // The modification times put c first, then b, then a, which is neither the order of the names
    // nor that of arrival.
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-100);
    writeTestFile(inbox + "/b.txt", "b");
    setModified(inbox + "/b.txt", base.addSecs(2));
    advance(100);
    writeTestFile(inbox + "/a.txt", "a");
    setModified(inbox + "/a.txt", base.addSecs(3));
    advance(100);
    writeTestFile(inbox + "/c.txt", "c");
    setModified(inbox + "/c.txt", base.addSecs(1));
    // Counting from b's arrival, a comes at 100 ms and c at 200 ms, so the scan falls due at 420
    // ms. This step stops at 419 ms.
    advance(219);
    EXPECT_TRUE(deliveries.isEmpty()) << "each event moves the scan to 0.22 s after itself";
    advance(1);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(names(deliveries.first()), (QStringList{"c.txt", "b.txt", "a.txt"}));
}

TEST_F(InboxWatching, SkippedEntriesAreNeverDelivered)
{
    start();
    advance(50);
    writeTestFile(inbox + "/.hidden.txt", "hidden");
    // Folders are skipped together with what they hold, and so is the one below, whose name has a
    // suffix.
    writeTestFile(inbox + "/Folder/inner.txt", "inner");
    writeTestFile(inbox + "/Trip.vesknote/note.json", "{}");
    writeTestFile(TestEnvironment::tempDir() + "/target.txt", "target");
    // QFile::link makes a symbolic link here, which is skipped, unlike the hard link that ::link
    // makes in the test above.
    ASSERT_TRUE(QFile::link(TestEnvironment::tempDir() + "/target.txt", inbox + "/link.txt"));
    for (int i = 0; i < 5; ++i)
        advance(220);
    EXPECT_TRUE(deliveries.isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0) << "nothing waits to settle";

    // An ordinary file still gets through, so the silence before it came from the skipping and not
    // from a watcher that had stopped.
    writeTestFile(inbox + "/real.txt", "real");
    advance(220);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(names(deliveries.first()), QStringList{"real.txt"});
}

TEST_F(InboxWatching, AFileStillBeingWrittenWaits)
{
    start();
    advance(50);
    // This writer adds bytes before each scan where the paused one stays silent; in both cases
    // only the close lets the file go.
    QFile file(inbox + "/big.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.flush();
    advance(220); // the first look
    EXPECT_TRUE(deliveries.isEmpty());
    file.write(QByteArray(4096, 'y'));
    file.flush();
    advance(220); // grown since
    EXPECT_TRUE(deliveries.isEmpty());
    file.write(QByteArray(4096, 'z'));
    file.close(); // closed after writing
    advance(220);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(QFileInfo(deliveries.first().first()).size(), 3 * 4096);
}

TEST_F(InboxWatching, AFileTheHandlerLeavesIsDeliveredAgainAfterTheNextEvent)
{
    start();
    advance(50);
    writeTestFile(inbox + "/kept.txt", "kept");
    advance(220);
    ASSERT_EQ(deliveries.size(), 1);
    for (int i = 0; i < 3; ++i)
        advance(220);
    EXPECT_EQ(deliveries.size(), 1) << "no event, no scan";
    writeTestFile(inbox + "/other.txt", "other");
    advance(220);
    ASSERT_EQ(deliveries.size(), 2);
    // A scan goes through the whole folder and not just the file its event named, so the file left
    // behind comes along with the new one.
    EXPECT_EQ(deliveries.last().size(), 2);
}

TEST_F(InboxWatching, AFolderThatCannotBeMadeIsLogged)
{
    // A plain file at the folder's path makes creating the folder fail.
    writeTestFile(inbox, "a file where the folder belongs");
    start();
    EXPECT_FALSE(watcher->isWatching());
    ASSERT_EQ(log.lines().size(), 2);
    // Only the start is compared, because the rest of the line is the error's own text.
    EXPECT_TRUE(log.lines().at(0).startsWith("Vesk Inbox create error: "));
    EXPECT_EQ(log.lines().at(1), "Vesk Inbox could not open directory for watching.");
    advance(50);
    EXPECT_TRUE(deliveries.isEmpty());
}

TEST_F(InboxWatching, DestroyingTheWatcherCancelsItsScan)
{
    start();
    // The first scan is scheduled as soon as the watcher starts. Destruction has to withdraw it,
    // or the clock would later call into a watcher that is gone.
    EXPECT_EQ(clock.pendingCount(), 1);
    watcher.reset();
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(1000);
    EXPECT_TRUE(deliveries.isEmpty());
}

TEST(InboxScan, ANameThatIsNotUtf8IsReadyByItsBytes)
{
    TestEnvironment::resetFolders();
    const QString folder = TestEnvironment::tempDir() + "/scan";
    QDir().mkpath(folder);
    // e9 and e8 are accented letters in Latin-1 but malformed UTF-8 in this place. The file is
    // made through ::open so that exactly these bytes become its name.
    const QByteArray bytes = QFile::encodeName(folder) + "/caf\xe9 cr\xe8me.txt";
    const int descriptor = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "old archive", 11), 11);
    ::close(descriptor);
    const InboxScan scan =
        InboxScan::run(folder, {}, {}, 0, InboxWatcher::settleDelayMs, [](const QString &) { return WriterCheck::none; });
    ASSERT_EQ(scan.ready.size(), 1);
    // The path has to turn back into the same bytes, or the file could not be opened by it later.
    EXPECT_EQ(FileNames::encode(scan.ready.first()), bytes);
}

// Files under the names sync tools and browsers use while writing are never taken, however complete they
// look; an entry whose delivery is under way is taken as it is, without a look for writers.
TEST(InboxScan, TemporaryNamesAreNeverTakenAndEntriesInFlightAreNotAskedAbout)
{
    TestEnvironment::resetFolders();
    const QString folder = TestEnvironment::tempDir() + "/scan-temporary";
    QHash<QString, InboxWriteState> events;
    for (const QString &name :
         {"a.partial", "b.part", "c.crdownload", "d.tmp", "~$e.docx", ".f.bin", "g.bin", "h.bin"}) {
        writeTestFile(folder + "/" + name, "bytes");
        // A complete state makes an ordinary file ready at once, as g.bin shows, so the others can
        // be held back only by their names.
        events.insert(name, InboxWriteState::complete);
    }
    // Without an event, h.bin would be asked about, and the answer below would hold it back. Only
    // its place among the entries in flight makes it ready.
    events.remove("h.bin");
    EntriesInFlight inFlight;
    inFlight.add(folder + "/h.bin");
    QStringList asked;
    const InboxScan scan = InboxScan::run(folder, events, {}, 1000, InboxWatcher::settleDelayMs,
                                          [&](const QString &path) {
                                              asked << QFileInfo(path).fileName();
                                              return WriterCheck::writing;
                                          },
                                          &inFlight);
    QStringList ready;
    for (const QString &path : scan.ready)
        ready << QFileInfo(path).fileName();
    ready.sort();
    EXPECT_EQ(ready, (QStringList{"g.bin", "h.bin"}));
    EXPECT_TRUE(asked.isEmpty()) << asked.join(", ").toStdString();
}
