/*
 * Drives the cloud inbox watcher over real files in a temporary folder, while the time and the
 * state of the cloud are simulated. A test puts files or packages into the inbox, moves the manual
 * clock on with advance, and compares the lists of paths the handler has collected in deliveries.
 * SimulatedDownloads decides which paths still count as being in the cloud and keeps the requests
 * made for them. Polls come 2000 ms apart and rescans for unfinished entries 800 ms apart, which
 * explains the clock steps. Where startRunning is used, it comes before files are written.
 */
#include "capture/CloudInboxWatcher.h"
#include "capture/DeliveredEntries.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files the test names are still in the cloud; every request is recorded.
class SimulatedDownloads final : public CloudDownloadState
{
public:
    // A path that does not exist counts as not downloaded even when no test named it, and a link
    // is judged by its target.
    bool isDownloaded(const QString &path) const override
    {
        return OutsideFiles::statusOf(path, OutsideFiles::Links::follow) && !pending.contains(path);
    }
    // The request is noted before its outcome is decided, so failed ones are in the list too.
    // Nothing leaves pending here: a download finishes only when the test removes the path. An
    // empty optional means the request was accepted, a text is the error.
    std::optional<QString> requestDownload(const QString &path) override
    {
        requests << path;
        if (failing)
            return QStringList{"quota %s exceeded"}.first();
        return std::nullopt;
    }
    // Matched as exact strings, so a test has to spell a path as the watcher does. The set has no
    // lock; the tests change it only between calls of advance, when the scans have been waited
    // for.
    QSet<QString> pending;
    QStringList requests;
    bool failing = false;
};

class CloudWatching : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    // The handler writes into this fixture and the watcher uses its clock, so the watcher goes
    // while the fixture is still whole.
    void TearDown() override { watcher.reset(); }

    // An empty folder name stands for no container. The lookup holds its own copy of the name,
    // because it is kept in the options and may be called after start has returned.
    void start(const QString &containerFolder)
    {
        CloudInboxWatcher::Options options;
        options.clock = &clock;
        options.containerLookup = [containerFolder] { return containerFolder; };
        options.downloads = downloads;
        watcher = std::make_unique<CloudInboxWatcher>([this](const QStringList &paths) { deliveries << paths; },
                                                      options);
    }
    // Makes the container only; the inbox below it is left for the watcher to make. The return
    // type is void because ASSERT_TRUE leaves by a plain return.
    void startRunning()
    {
        QDir().mkpath(container);
        start(container);
        ASSERT_TRUE(waitUntil([&] { return watcher->isRunning(); }));
    }
    // Moves the clock on and lets the looks it started finish and deliver.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        watcher->waitForScans();
        // No event loop runs between the steps of a test, so what was posted to this thread is run
        // here. It has to follow waitForScans, or the results of a scan still going would be
        // missed.
        QCoreApplication::processEvents();
    }
    QStringList names(const QStringList &paths) const
    {
        QStringList result;
        for (const QString &path : paths)
            result << QFileInfo(path).fileName();
        return result;
    }
    // note.txt and media/a.jpg exist whatever the manifest says. A test makes the package
    // incomplete by naming something else in the manifest or by taking a file away.
    QString notePackage(const QString &name, const QByteArray &manifest)
    {
        const QString package = inbox + "/" + name;
        writeTestFile(package + "/note.json", manifest);
        writeTestFile(package + "/note.txt", "text");
        writeTestFile(package + "/media/a.jpg", "photo");
        return package;
    }

    QString container = TestEnvironment::tempDir() + "/cloud";
    QString inbox = container + "/Documents/VeskInbox";
    ManualClock clock;
    LogCapture log;
    std::shared_ptr<SimulatedDownloads> downloads = std::make_shared<SimulatedDownloads>();
    QVector<QStringList> deliveries;
    std::unique_ptr<CloudInboxWatcher> watcher;
};

} // namespace

TEST_F(CloudWatching, WithoutAContainerNothingHappens)
{
    start(QString());
    ASSERT_TRUE(waitUntil([&] { return log.contains("NOLVARIS iCloud container unavailable."); }));
    EXPECT_EQ(log.lines(), QStringList{"NOLVARIS iCloud container unavailable."});
    EXPECT_FALSE(watcher->isRunning());
    // With no timer waiting, moving the clock cannot start a poll; the ten seconds below would
    // otherwise hold five of them.
    EXPECT_EQ(clock.pendingCount(), 0);
    advance(10000);
    EXPECT_TRUE(deliveries.isEmpty());
}

TEST_F(CloudWatching, TheDefaultLookupFindsNoContainerInAFreshHome)
{
    // Only the handler is given, so the watcher works with its default options, its own container
    // lookup among them.
    watcher = std::make_unique<CloudInboxWatcher>([](const QStringList &) {});
    ASSERT_TRUE(waitUntil([&] { return log.contains("NOLVARIS iCloud container unavailable."); }));
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::dataHome() + "/NolvarisCloud")) << "the root is never made";
}

TEST_F(CloudWatching, PollsEveryTwoSecondsAndDeliversWhatIsLocal)
{
    startRunning();
    EXPECT_TRUE(QFileInfo(inbox).isDir());
    writeTestFile(inbox + "/b.txt", "b");
    writeTestFile(inbox + "/a.txt", "a");
    writeTestFile(inbox + "/.hidden.txt", "hidden");
    writeTestFile(inbox + "/Folder/deep.txt", "deep");
    writeTestFile(TestEnvironment::tempDir() + "/private.txt", "private");
    // The link lies in the inbox but leads out of it, and is missing from the delivery expected
    // below, as is the hidden file.
    ASSERT_TRUE(QFile::link(TestEnvironment::tempDir() + "/private.txt", inbox + "/link.txt"));
    advance(2000);
    EXPECT_TRUE(deliveries.isEmpty()) << "one poll has seen them";
    // Polls fall at 2000 and 4000; the clock now stands at 3999, one millisecond short of the
    // second.
    advance(1999);
    EXPECT_TRUE(deliveries.isEmpty());
    advance(1); // the second poll finds them unchanged
    ASSERT_EQ(deliveries.size(), 1);
    // b.txt was written first yet comes last, so the order is not that of writing. A folder is one
    // entry, without the files in it.
    EXPECT_EQ(names(deliveries.first()), (QStringList{"Folder", "a.txt", "b.txt"}));
    advance(2000);
    EXPECT_EQ(deliveries.size(), 2) << "what the handler leaves is offered again";
    EXPECT_EQ(clock.pendingCount(), 1) << "only the poll waits";
}

TEST_F(CloudWatching, PendingDownloadsAreRequestedAndRescanned)
{
    startRunning();
    const QString package = notePackage("Trip.vesknote", R"({"attachments":["media/a.jpg"]})");
    downloads->pending = {package + "/note.txt", package + "/media/a.jpg"};
    advance(2000);
    EXPECT_TRUE(deliveries.isEmpty());
    // The order in which the files are asked for is not under test, so the requests are sorted
    // before they are compared.
    downloads->requests.sort();
    EXPECT_EQ(downloads->requests, (QStringList{package + "/media/a.jpg", package + "/note.txt"}));
    downloads->pending.remove(package + "/note.txt");
    // The clock goes through 2000, 2800, 3600 and 4000: two rescans follow the first poll, and the
    // last 400 ms bring the second poll. The rescan at 3600 finds the package complete but does
    // not deliver it.
    advance(800);
    EXPECT_TRUE(deliveries.isEmpty()) << "the photo is still on its way";
    downloads->pending.clear();
    advance(800);
    EXPECT_TRUE(deliveries.isEmpty()) << "complete, but only one poll has seen it";
    EXPECT_EQ(clock.pendingCount(), 1) << "nothing pending: the next poll decides";
    advance(400);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(deliveries.first(), QStringList{package});
}

TEST_F(CloudWatching, AFileWrittenInPlaceIsTakenOnceTwoPollsAgreeAndItsWriterIsDone)
{
    startRunning();
    QFile writer(inbox + "/report.txt");
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("first half ");
    // Without the flush the bytes could stay in QFile's buffer, and the poll would see an empty
    // file.
    writer.flush();
    advance(2000);
    writer.write("second half"); // the writer paused across a poll
    writer.flush();
    advance(2000);
    EXPECT_TRUE(deliveries.isEmpty()) << "changed since the poll before";

    // A writer that pauses longer leaves the file as it was at two polls; so does one still
    // writing a package's photo.
    const QString package = notePackage("Trip.vesknote", R"({"attachments":["media/a.jpg"]})");
    QFile photo(package + "/media/a.jpg");
    // Opening for append leaves the photo's size and bytes alone, so the open descriptor is the
    // only thing that can hold the package back.
    ASSERT_TRUE(photo.open(QIODevice::Append));
    advance(2000);
    advance(2000);
    EXPECT_TRUE(deliveries.isEmpty()) << "unchanged at two polls, but still open for writing";

    writer.close();
    photo.close();
    // The writers close at 8000 on the clock. The rescan at 8800 delivers nothing, and the poll at
    // 10000 takes both entries together.
    advance(800);
    EXPECT_TRUE(deliveries.isEmpty());
    advance(1200);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(names(deliveries.first()), (QStringList{"Trip.vesknote", "report.txt"}));
    // Eleven bytes from each of the two writes.
    EXPECT_EQ(QFileInfo(inbox + "/report.txt").size(), 22);
}

TEST_F(CloudWatching, AnEmptyFileIsNeverDelivered)
{
    startRunning();
    writeTestFile(inbox + "/empty.txt", "");
    for (int poll = 0; poll < 4; ++poll)
        advance(2000);
    EXPECT_TRUE(deliveries.isEmpty());
    EXPECT_TRUE(downloads->requests.contains(inbox + "/empty.txt")) << "it counts as not local yet";
    // With content the count starts afresh: the next poll sees the new state, the one after finds
    // it unchanged and delivers.
    writeTestFile(inbox + "/empty.txt", "now written");
    advance(2000);
    EXPECT_TRUE(deliveries.isEmpty());
    advance(2000);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(names(deliveries.first()), QStringList{"empty.txt"});
}

TEST_F(CloudWatching, APackageThatChangesBetweenPollsWaits)
{
    startRunning();
    const QString package = notePackage("Trip.vesknote", R"({"attachments":["media/a.jpg"]})");
    advance(2000);
    // The manifest does not name b.jpg, so the package was complete before and after; the added
    // file alone counts as a change. It is seen at 2000, changed at 4000 and unchanged at 6000.
    writeTestFile(package + "/media/b.jpg", "another photo on its way in");
    advance(2000);
    EXPECT_TRUE(deliveries.isEmpty());
    advance(2000);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(deliveries.first(), QStringList{package});
}

TEST_F(CloudWatching, FailedDownloadRequestsAreLoggedWithTheNameAsData)
{
    startRunning();
    downloads->failing = true;
    // The percent signs in the names and in the error text must reach the log as they are, which
    // they would not if a text were used as a format. For a package the log names the file inside
    // it.
    const QString package = notePackage("T%s.vesknote", R"({"attachments":[]})");
    downloads->pending = {package + "/note.txt"};
    writeTestFile(inbox + "/100%d.txt", "x");
    downloads->pending << inbox + "/100%d.txt";
    advance(2000);
    EXPECT_TRUE(log.contains("NOLVARIS iCloud package download request error for note.txt: quota %s exceeded"));
    EXPECT_TRUE(log.contains("NOLVARIS iCloud download request error for 100%d.txt: quota %s exceeded"));
}

TEST_F(CloudWatching, PackagesAreReadyOnlyWhenCompleteAndInside)
{
    startRunning();
    writeTestFile(TestEnvironment::tempDir() + "/outside.jpg", "outside");
    // make builds the package and returns its path, and ready is the answer expected. The cases
    // use different letters because their packages stay in the inbox together for the polls at the
    // end.
    struct Case { const char *name; std::function<QString()> make; bool ready; };
    const Case cases[] = {
        {"note", [&] { return notePackage("A.vesknote", R"({"attachments":["media/a.jpg"]})"); }, true},
        {"note in capitals", [&] { return notePackage("B.VESKNOTE", R"({"attachments":["media/a.jpg"]})"); }, true},
        {"no attachments", [&] { return notePackage("C.vesknote", R"({"attachments":[]})"); }, true},
        {"no attachments key", [&] { return notePackage("D.vesknote", R"({"text":"x"})"); }, false},
        {"outside media", [&] { return notePackage("E.vesknote", R"({"attachments":["note.txt"]})"); }, false},
        {"double dot", [&] { return notePackage("F.vesknote", R"({"attachments":["media/../note.txt"]})"); }, false},
        {"missing photo", [&] { return notePackage("G.vesknote", R"({"attachments":["media/b.jpg"]})"); }, false},
        {"link leaving", [&] {
             // The path in the manifest stays under media and its file exists; only the link's
             // target, outside the package, keeps it from being ready.
             const QString p = notePackage("H.vesknote", R"({"attachments":["media/out.jpg"]})");
             QFile::link(TestEnvironment::tempDir() + "/outside.jpg", p + "/media/out.jpg");
             return p;
         }, false},
        {"no note.txt", [&] {
             const QString p = notePackage("I.vesknote", R"({"attachments":[]})");
             QFile::remove(p + "/note.txt");
             return p;
         }, false},
        {"activity", [&] {
             // One event names a file and one has only a text; an event without a path asks for
             // nothing.
             writeTestFile(inbox + "/J.veskactivity/activity.json",
                           R"({"events":[{"relative_path":"m/1.jpg"},{"text":"x"}]})");
             writeTestFile(inbox + "/J.veskactivity/m/1.jpg", "1");
             return inbox + "/J.veskactivity";
         }, true},
        {"activity alone", [&] {
             writeTestFile(inbox + "/K.veskactivity/activity.json", "{}");
             return inbox + "/K.veskactivity";
         }, true},
        {"activity without manifest", [&] {
             writeTestFile(inbox + "/L.veskactivity/m/1.jpg", "1");
             return inbox + "/L.veskactivity";
         }, false},
        {"event file missing", [&] {
             writeTestFile(inbox + "/M.veskactivity/activity.json", R"({"events":[{"relativePath":"m/2.jpg"}]})");
             return inbox + "/M.veskactivity";
         }, false},
        {"event file outside", [&] {
             writeTestFile(inbox + "/N.veskactivity/activity.json",
                           R"({"events":[{"relativePath":"../../outside.jpg"}]})");
             return inbox + "/N.veskactivity";
         }, false},
        {"event path of wrong type", [&] {
             // A path that is not a string holds the package back; it is not passed over like an
             // event without a path.
             writeTestFile(inbox + "/O.veskactivity/activity.json", R"({"events":[{"relativePath":3}]})");
             return inbox + "/O.veskactivity";
         }, false},
        // Sparse: a tebibyte of manifest is never read, only passed over.
        {"huge note manifest", [&] {
             const QString p = notePackage("P.vesknote", R"({"attachments":[]})");
             // The shift is done in 64 bits, as it would overflow an int.
             QFile::resize(p + "/note.json", qint64(1) << 40);
             return p;
         }, false},
        {"huge activity manifest", [&] {
             writeTestFile(inbox + "/Q.veskactivity/activity.json", "{}");
             QFile::resize(inbox + "/Q.veskactivity/activity.json", qint64(1) << 40);
             return inbox + "/Q.veskactivity";
         }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = c.make();
        const bool note = package.toLower().endsWith(".vesknote");
        EXPECT_TRUE(note ? watcher->isNotePackage(package) : watcher->isActivityPackage(package));
        EXPECT_EQ(note ? watcher->isNotePackageReady(package) : watcher->isActivityPackageReady(package), c.ready);
    }
    // Another file of an activity package still in the cloud holds it back.
    downloads->pending = {inbox + "/K.veskactivity/activity.json"};
    EXPECT_FALSE(watcher->isActivityPackageReady(inbox + "/K.veskactivity"));
    // Here the manifest is local and only the file its event names is pending; just before it was
    // the manifest itself.
    downloads->pending = {inbox + "/J.veskactivity/m/1.jpg"};
    EXPECT_FALSE(watcher->isActivityPackageReady(inbox + "/J.veskactivity"));
    downloads->pending.clear();

    // The polls look at the same packages through the scan, so what it delivers is checked against
    // the direct answers above: the five cases marked ready.
    advance(2000);
    EXPECT_TRUE(deliveries.isEmpty());
    advance(2000);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(names(deliveries.first()),
              (QStringList{"A.vesknote", "B.VESKNOTE", "C.vesknote", "J.veskactivity", "K.veskactivity"}));
    EXPECT_EQ(clock.pendingCount(), 2) << "the packages that are not ready keep a rescan going";
    // P and Q have the huge manifests. Both have been looked at by the direct call and again by
    // the polls, yet each has one line.
    EXPECT_EQ(log.lines().filter("more than a phone package manifest may hold").size(), 2) << "once each";
    log.clear();
    advance(800);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(CloudWatching, OnlyRegularFilesAndFoldersAreDelivered)
{
    startRunning();
    // Opening a named pipe for reading waits until a writer comes, so a scan that opened this one
    // like a file could hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(inbox + "/pipe").constData(), 0600), 0);
    writeTestFile(inbox + "/a.txt", "a");
    advance(2000);
    advance(2000);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(names(deliveries.first()), QStringList{"a.txt"});
    EXPECT_FALSE(downloads->requests.contains(inbox + "/pipe"));
}

TEST_F(CloudWatching, ANameThatIsNotUtf8IsDeliveredByItsBytes)
{
    startRunning();
    // The bytes E9 and E8 stand alone here and are not valid UTF-8. The file is made by a system
    // call and compared as bytes, so the test's own conversions cannot change its name.
    const QByteArray bytes = QFile::encodeName(inbox) + "/caf\xe9 cr\xe8me.txt";
    const int descriptor = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    // The file needs content and has to be closed before the polls, since an empty file and one
    // open for writing are both held back.
    ASSERT_EQ(::write(descriptor, "old archive", 11), 11);
    ::close(descriptor);
    advance(2000);
    advance(2000);
    ASSERT_EQ(deliveries.size(), 1);
    ASSERT_EQ(deliveries.first().size(), 1);
    EXPECT_EQ(FileNames::encode(deliveries.first().first()), bytes);
}

TEST_F(CloudWatching, DestroyingTheWatcherStopsItsTimers)
{
    startRunning();
    writeTestFile(inbox + "/x.txt", "x");
    // The pending file keeps a rescan waiting beside the poll, which gives two timers to stop.
    downloads->pending = {inbox + "/x.txt"};
    advance(2000);
    EXPECT_EQ(clock.pendingCount(), 2);
    watcher.reset();
    EXPECT_EQ(clock.pendingCount(), 0);
}

// The names sync tools and browsers give a file while it is still being written are never taken, however long
// they stay unchanged; the finished file, renamed, is.
TEST_F(CloudWatching, FilesUnderASyncToolsTemporaryNameAreNeverTaken)
{
    OutsideFiles::removeTree(container); // names an earlier test left that Qt cannot remove
    startRunning();
    const QStringList temporary{"renamed.bin.partial", "movie.part", "setup.crdownload", "upload.TMP",
                                "~$Report.docx",       ".hidden.bin"};
    for (const QString &name : temporary)
        writeTestFile(inbox + "/" + name, "the first 100 kB of it");
    // One poll more than an ordinary unchanged file needs to be delivered.
    for (int poll = 0; poll < 3; ++poll)
        advance(CloudInboxWatcher::pollDelayMs);
    EXPECT_TRUE(deliveries.isEmpty()) << names(deliveries.value(0)).join(", ").toStdString();

    // A rename leaves the bytes alone, so the name is what lets the file through; the other five
    // stay behind.
    ASSERT_EQ(std::rename(QFile::encodeName(inbox + "/renamed.bin.partial").constData(),
                          QFile::encodeName(inbox + "/renamed.bin").constData()),
              0);
    advance(CloudInboxWatcher::pollDelayMs);
    advance(CloudInboxWatcher::pollDelayMs);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(names(deliveries.first()), QStringList{"renamed.bin"});
}

// An entry whose delivery is under way is not looked at for writers: the look's lease would meet the import's
// own reading of it. It is still offered, and the delivery queue takes it round once more afterwards.
TEST_F(CloudWatching, AnEntryBeingImportedIsNotLookedAtForWriters)
{
    OutsideFiles::removeTree(container); // names an earlier test left that Qt cannot remove
    QStringList asked;
    CloudInboxWatcher::Options options;
    options.clock = &clock;
    options.containerLookup = [this] { return container; };
    options.downloads = downloads;
    // Takes the place of the look for writers: it notes the name and answers that nobody is
    // writing, so asked shows which files the watcher looked at.
    options.writers = [&asked](const QString &path) {
        asked << QFileInfo(path).fileName();
        return WriterCheck::none;
    };
    QDir().mkpath(container);
    watcher = std::make_unique<CloudInboxWatcher>([this](const QStringList &paths) { deliveries << paths; }, options);
    const auto inFlight = std::make_shared<EntriesInFlight>();
    watcher->setEntriesInFlight(inFlight);
    ASSERT_TRUE(waitUntil([&] { return watcher->isRunning(); }));
    const QString package = notePackage("Trip.vesknote", R"({"attachments":["media/a.jpg"]})");
    writeTestFile(inbox + "/plain.txt", "text");
    inFlight->add(package);
    advance(CloudInboxWatcher::pollDelayMs);
    advance(CloudInboxWatcher::pollDelayMs);
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(names(deliveries.first()), (QStringList{"Trip.vesknote", "plain.txt"}));
    // The whole list is compared, so it also shows that plain.txt was asked about once over the
    // two polls.
    EXPECT_EQ(asked, QStringList{"plain.txt"}) << "no file of the package being imported was asked about";
}
