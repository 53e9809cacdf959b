/*
 * Runs the receiver against a pretend cloud folder and a local library in temporary folders, and
 * checks what is copied, handed over, logged and deleted. Each test writes packages, starts the
 * receiver and moves the manual clock; a due scan then works in the background while runDueScan()
 * waits for its end. Every list handed over is added to handOvers, the first by start() itself, so
 * the tests count entries to tell a new hand-over from none. A package is taken only when two
 * scans in a row find it unchanged, which is why most tests scan at least twice.
 */
#include "FieldReportFixtures.h"
#include "fieldreports/NolvarisFieldReportReceiver.h"
#include "platform/Clock.h"
#include "platform/DomainError.h"
#include "platform/OutsideFiles.h"

#include <QDirIterator>
#include <QSemaphore>
#include <atomic>
#include <sys/stat.h>

using namespace FieldReportFixtures;

namespace {

// Every file below a folder with its bytes, by relative path.
QMap<QString, QByteArray> tree(const QString &folder)
{
    // Keyed by relative path and sorted, so two trees in different places compare equal whatever
    // order the file system lists them in. Empty folders leave no trace.
    QMap<QString, QByteArray> files;
    // Hidden and system entries are listed as well, so stray files cannot go unnoticed. Each entry
    // is then opened, so a folder that holds a FIFO would make this wait for a writer.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

QStringList titles(const QVector<NolvarisReceivedFieldReport> &reports)
{
    // The order is kept, since tests also check how reports are sorted.
    QStringList result;
    for (const NolvarisReceivedFieldReport &report : reports)
        result << report.title;
    return result;
}

class Receiver : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    // The receiver points to the clock and its callback writes to handOvers, so it has to end
    // while both still exist.
    void TearDown() override { receiver.reset(); }

    void make()
    {
        NolvarisFieldReportReceiver::Options options;
        options.clock = &clock;
        options.libraryFolder = library;
        // Looks at the folder each time it is called, so the container counts as missing until a
        // test writes the first package into it.
        options.containerLookup = [this] { return QFileInfo(container).isDir() ? container : QString(); };
        options.downloads = downloads;
        // The callback only records. Each call adds one whole list, even an empty one.
        receiver = std::make_unique<NolvarisFieldReportReceiver>(
            [this](const QVector<NolvarisReceivedFieldReport> &reports) { handOvers << reports; }, options);
    }
    void startReceiver()
    {
        make();
        receiver->start();
    }
    // Lets the polling run the scan that is due, and waits for its end.
    void runDueScan(qint64 advanceMs)
    {
        // Moves only the manual clock. An advance of 0 is enough for the first scan, which is due
        // as soon as the receiver has started.
        clock.advance(advanceMs);
        // The limit of 20000 ms is real time, unlike the advance. If no scan became due, nothing
        // is in progress and the wait ends at once.
        ASSERT_TRUE(waitUntil([&] { return !receiver->importInProgress(); }, 20000));
    }
    QString drop(const QUuid &id, const QJsonObject &object)
    {
        // The folder takes the given id, whatever id the manifest holds.
        const QString folder = dropFolder + "/" + upper(id);
        writePackage(folder, object);
        return folder;
    }
    QStringList localNames() const
    {
        // Names beginning with a dot are included, so leftover staging folders and the deleted
        // list show up.
        return QDir(localRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                         QDir::Name);
    }
    NolvarisReceivedFieldReport reportNamed(const QString &title) const
    {
        // Searches the latest hand-over only and needs at least one, so the receiver must have
        // been started.
        for (const NolvarisReceivedFieldReport &report : handOvers.last())
            if (report.title == title)
                return report;
        ADD_FAILURE() << "no report " << title.toStdString();
        // The failure is already noted; the empty report only lets the test go on to its end.
        return {};
    }
    QStringList trashNames() const
    {
        // Counts the trashed items themselves. The desktop trash keeps its records about them in a
        // separate folder beside this one.
        return QDir(TestEnvironment::dataHome() + "/Trash/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // The paths build on one another and members are initialised in the order they are declared,
    // so a path must stand after the one it uses.
    QString library = TestEnvironment::dataHome() + "/Vesk";
    QString localRoot = library + "/FieldReports";
    QString container = TestEnvironment::tempDir() + "/cloud";
    QString dropFolder = container + "/Documents/NolvarisFieldReports";
    ManualClock clock;
    LogCapture log;
    // Shared with the receiver, whose background thread asks it while the test changes it.
    std::shared_ptr<SimulatedDownloads> downloads = std::make_shared<SimulatedDownloads>();
    QVector<QVector<NolvarisReceivedFieldReport>> handOvers;
    std::unique_ptr<NolvarisFieldReportReceiver> receiver;
};

} // namespace

TEST_F(Receiver, FirstLaunchHandsOverAnEmptyListBeforeTheFirstScan)
{
    startReceiver();
    // No time has passed on the clock yet, so this list comes from start() and not from a scan.
    ASSERT_EQ(handOvers.size(), 1);
    EXPECT_TRUE(handOvers[0].isEmpty());
    EXPECT_FALSE(QFileInfo::exists(localRoot));
    EXPECT_FALSE(QFileInfo::exists(dropFolder)) << "the drop folder is never created";
}

TEST_F(Receiver, TwoPackagesOfOneScanAreCopiedWholeAndHandedOverOnce)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // The date is earlier than that of the second package, so the order handed over must be the
    // reverse of the order written here.
    const QString folderA = drop(a, manifest(a, "Site A", {"photo.jpg", "plan.pdf"}, 800000000));
    // Neither this file nor the one below is named in the manifest; the copy takes the whole
    // folder and not only the listed files.
    writeFile(folderA + "/.hidden-note", "kept");
    writeFile(folderA + "/Extra/readme.txt", "copied along");
    // Named in lower case on purpose, to show that the local copy gets the upper-case name all the
    // same.
    const QString folderB = dropFolder + "/" + upper(b).toLower();
    writePackage(folderB, manifest(b, "Site B", {}, 900000000));
    // Taken before the receiver starts, to be compared with the state after the import.
    const auto dropBefore = tree(dropFolder);

    startReceiver();
    runDueScan(0);
    EXPECT_EQ(handOvers.size(), 1) << "a package is taken once two scans in a row find it unchanged";
    // The second look finds the packages as they were and takes both in the same scan.
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);

    ASSERT_EQ(handOvers.size(), 2) << "start, then one hand-over for both";
    EXPECT_EQ(titles(handOvers[1]), (QStringList{"Site B", "Site A"})) << "newest report date first";
    EXPECT_EQ(tree(localRoot + "/" + upper(a)), tree(folderA)) << "identical bytes, hidden files included";
    EXPECT_EQ(tree(localRoot + "/" + upper(b)), tree(folderB)) << "the local folder is named in upper case";
    // The ids are random, so the expected names are sorted as the listing is.
    QStringList expectedNames{upper(a), upper(b)};
    expectedNames.sort();
    EXPECT_EQ(localNames(), expectedNames) << "no staging folder left";
    EXPECT_EQ(tree(dropFolder), dropBefore) << "the drop folder is untouched";
    EXPECT_EQ(log.count("NOLVARIS Field Report received: Site A"), 1);
    EXPECT_EQ(log.count("NOLVARIS Field Report received: Site B"), 1);

    const NolvarisReceivedFieldReport report = reportNamed("Site A");
    EXPECT_EQ(report.id, a);
    EXPECT_EQ(report.clientProject, "Acme");
    // The report points to the local copy and not to the folder of the phone.
    EXPECT_EQ(report.folderURL, QUrl::fromLocalFile(localRoot + "/" + upper(a)));
    ASSERT_EQ(report.attachments.size(), 2);
    EXPECT_EQ(report.attachments[1].storedName, "plan.pdf");

    // Later scans find nothing new and hand nothing over.
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    EXPECT_EQ(handOvers.size(), 2);
}

TEST_F(Receiver, ScansRepeatThreeSecondsAfterTheLastOneEnded)
{
    startReceiver();
    // The first scan ends with nothing to find and starts the count for the next.
    runDueScan(0);
    const QUuid id = QUuid::createUuid();
    drop(id, manifest(id, "Later"));
    // One millisecond short of the interval, so no scan may run. The package is already there, but
    // it has not been seen.
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs - 1);
    EXPECT_EQ(handOvers.size(), 1) << "not yet";
    // Completes the interval. This scan sees the package for the first time and only remembers it.
    runDueScan(1);
    EXPECT_EQ(handOvers.size(), 1) << "seen once";
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    ASSERT_EQ(handOvers.size(), 2);
    EXPECT_EQ(titles(handOvers[1]), QStringList{"Later"});
}

TEST_F(Receiver, PackageStillDownloadingIsTakenInOnceItsLastFileArrives)
{
    const QUuid id = QUuid::createUuid();
    const QString folder = drop(id, manifest(id, "Site A", {"1.jpg", "2.jpg"}));
    downloads->setPending(folder + "/manifest.json", true);
    downloads->setPending(folder + "/Attachments/2.jpg", true);
    startReceiver();

    // With the manifest missing, the attachment that is pending too cannot be known yet, so one
    // request is made.
    runDueScan(0);
    EXPECT_EQ(downloads->takeRequests(), QStringList{folder + "/manifest.json"});
    downloads->setPending(folder + "/manifest.json", false);
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    // Now the manifest is read and its second attachment found missing; the first is there and is
    // not asked for.
    EXPECT_EQ(downloads->takeRequests(), QStringList{folder + "/Attachments/2.jpg"});
    EXPECT_EQ(handOvers.size(), 1);
    // An incomplete package leaves nothing in the local store, not even the files that have
    // arrived.
    EXPECT_FALSE(QFileInfo::exists(localRoot + "/" + upper(id)));

    downloads->setPending(folder + "/Attachments/2.jpg", false);
    // Two scans again: the first finds the package complete, the second finds it unchanged and
    // takes it.
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    ASSERT_EQ(handOvers.size(), 2);
    EXPECT_EQ(titles(handOvers[1]), QStringList{"Site A"});
}

TEST_F(Receiver, MismatchingAndHostilePackagesAreNeverImportedAndNothingIsLogged)
{
    const QUuid mismatch = QUuid::createUuid();
    // The manifest is valid in itself and only disagrees with the name of its folder.
    drop(mismatch, manifest(QUuid::createUuid(), "Wrong id"));

    const QString secret = TestEnvironment::tempDir() + "/private";
    writeFile(secret + "/a.jpg", "private bytes");
    const QUuid linkedAttachments = QUuid::createUuid();
    // Written without writePackage(), which would make a real "Attachments" folder where the link
    // has to go.
    writeFile(dropFolder + "/" + upper(linkedAttachments) + "/manifest.json",
              json(manifest(linkedAttachments, "Linked attachments", {"a.jpg"})));
    ASSERT_TRUE(QFile::link(secret, dropFolder + "/" + upper(linkedAttachments) + "/Attachments"));

    const QUuid linkedPackage = QUuid::createUuid();
    // The target is a valid package under the right name, so only the link in the drop folder
    // speaks against it.
    const QString elsewhere = TestEnvironment::tempDir() + "/elsewhere/" + upper(linkedPackage);
    writePackage(elsewhere, manifest(linkedPackage, "Linked package"));
    ASSERT_TRUE(QFile::link(elsewhere, dropFolder + "/" + upper(linkedPackage)));

    const QUuid fifo = QUuid::createUuid();
    const QString fifoFolder = drop(fifo, manifest(fifo, "Pipe", {"pipe"}));
    // Replaces the plain file with a FIFO of the same name. A receiver that opened it would wait,
    // and runDueScan() would fail at its time limit.
    QFile::remove(fifoFolder + "/Attachments/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoFolder + "/Attachments/pipe").constData(), 0600), 0);

    // A folder whose name is no id, and below it a plain file whose name is one: neither is a
    // package.
    writeFile(dropFolder + "/not-a-uuid/manifest.json", "{}");
    writeFile(dropFolder + "/" + upper(QUuid::createUuid()), "a plain file");

    startReceiver();
    runDueScan(0);
    // Two scans, so that a package wrongly thought valid would have had time to be taken.
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);

    EXPECT_EQ(handOvers.size(), 1);
    // The local folder is not even created when there is nothing to take.
    EXPECT_FALSE(QFileInfo::exists(localRoot));
    EXPECT_TRUE(log.lines().filter("NOLVARIS Field Report").isEmpty()) << log.lines().join("\n").toStdString();
}

TEST_F(Receiver, OversizedFilesArePassedOverOnceAndTheOtherPackagesStillCome)
{
    // Comes to 1099511627776 bytes, the number the messages below must show.
    constexpr qint64 tebibyte = qint64(1) << 40; // sparse: nothing of it is on the disk
    const QUuid bigManifest = QUuid::createUuid(), bigAttachment = QUuid::createUuid(), good = QUuid::createUuid();
    const QString manifestFolder = drop(bigManifest, manifest(bigManifest, "Huge manifest"));
    ASSERT_TRUE(QFile::resize(manifestFolder + "/manifest.json", tebibyte));
    const QString attachmentFolder = drop(bigAttachment, manifest(bigAttachment, "Huge video", {"clip.mov"}));
    ASSERT_TRUE(QFile::resize(attachmentFolder + "/Attachments/clip.mov", tebibyte));
    drop(good, manifest(good, "Site A", {"a.jpg"}));

    startReceiver();
    // The first scan notes the packages and the second acts on them. The third shows that what was
    // refused is neither tried nor logged again.
    for (int scan = 0; scan < 3; ++scan)
        runDueScan(scan == 0 ? 0 : NolvarisFieldReportReceiver::scanIntervalMs);

    // One hand-over after the start: the two oversized packages do not hold back the good one.
    ASSERT_EQ(handOvers.size(), 2);
    EXPECT_EQ(titles(handOvers[1]), QStringList{"Site A"});
    EXPECT_EQ(localNames(), QStringList{upper(good)}) << "nothing copied of either, no staging folder left";
    EXPECT_EQ(log.lines().filter("manifest.json: 1099511627776 bytes, more than a field-report manifest may hold").size(), 1)
        << log.lines().join("\n").toStdString();
    // The message names the package by its id and the file by its path within the package.
    const QString refusal = "NOLVARIS Field Report import error (" + upper(bigAttachment)
        + "): \u201CAttachments/clip.mov\u201D holds 1099511627776 bytes, more than a field-report attachment may hold";
    EXPECT_EQ(log.lines().filter(refusal).size(), 1) << "refused once, not again while it stays the same";

    // Once the phone sends the package again, with a file of sensible size, it comes in.
    writeFile(attachmentFolder + "/Attachments/clip.mov", "a short clip");
    // The file now has 12 bytes. This changes the package, so the earlier refusal no longer
    // counts: one scan notes the change and the next takes it.
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    ASSERT_EQ(handOvers.size(), 3);
    QStringList received = titles(handOvers[2]);
    // Both reports carry the same date, so their order follows the random folder names and is
    // sorted away here.
    received.sort();
    EXPECT_EQ(received, (QStringList{"Huge video", "Site A"}));
}

TEST_F(Receiver, ACopyThatFailedIsTriedAgainOnlyOnceThePackageChanges)
{
    const QUuid id = QUuid::createUuid();
    const QString folder = drop(id, manifest(id, "Site A", {"a.jpg"}));
    // At 64 KiB the attachment is over the limit set below, while the manifest stays under it.
    writeFile(folder + "/Attachments/a.jpg", QByteArray(64 * 1024, 'p'));
    startReceiver();
    {
        // The disk takes no file beyond 16 KiB: the copy fails part of the way.
        const FileSizeLimit full(16 * 1024);
        // The first scan notes the package, the second copies and fails, and the third must leave
        // it alone.
        for (int scan = 0; scan < 3; ++scan)
            runDueScan(scan == 0 ? 0 : NolvarisFieldReportReceiver::scanIntervalMs);
    }
    // A single line for three scans shows that the failed copy was not repeated.
    EXPECT_EQ(log.lines().filter("NOLVARIS Field Report import error (" + upper(id) + ")").size(), 1)
        << log.lines().join("\n").toStdString();
    EXPECT_TRUE(localNames().isEmpty()) << "the partial copy is gone";

    // The limit is lifted by now and the copy would succeed, but the package is the same as when
    // it failed, so it is not tried.
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    EXPECT_EQ(handOvers.size(), 1) << "unchanged, so not copied again";

    // Other bytes of the same length: the size does not change, so the change has to be noticed by
    // something else.
    writeFile(folder + "/Attachments/a.jpg", QByteArray(64 * 1024, 'q'));
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    ASSERT_EQ(handOvers.size(), 2);
    EXPECT_EQ(titles(handOvers[1]), QStringList{"Site A"});
}

TEST_F(Receiver, ExtraFifoBesideTheAttachmentsIsLeftBehindByTheCopy)
{
    const QUuid id = QUuid::createUuid();
    const QString folder = drop(id, manifest(id, "Site A", {"a.jpg"}));
    // The manifest does not name the pipe or the link below, so the package is valid and the copy
    // has to deal with both.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/etc/hostname", folder + "/Attachments/link"));

    startReceiver();
    runDueScan(0);
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);

    // The package is received in spite of the extra entries, which are left out without an error.
    ASSERT_EQ(handOvers.size(), 2);
    const QString local = localRoot + "/" + upper(id);
    // The keys are sorted, with the capital letter before the small one. Only plain files have
    // come across.
    EXPECT_EQ(tree(local).keys(), (QStringList{"Attachments/a.jpg", "manifest.json"}));
    EXPECT_FALSE(QFileInfo(local + "/Attachments/link").isSymLink());
}

TEST_F(Receiver, ReportAlreadyLocalStaysAsItWasWhenThePhoneChangesItsPackage)
{
    const QUuid id = QUuid::createUuid();
    const QString folder = drop(id, manifest(id, "First title", {"a.jpg"}));
    startReceiver();
    runDueScan(0);
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    // The state right after the import, against which the later one is compared.
    const auto local = tree(localRoot + "/" + upper(id));

    QJsonObject changed = manifest(id, "Second title", {"a.jpg", "b.jpg"});
    // Writes over the same folder: the id stays, while the title and the number of attachments
    // change.
    writePackage(folder, changed);
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);

    // An id already in the local store is not taken again, so the local copy is not replaced by a
    // later one from the phone.
    EXPECT_EQ(handOvers.size(), 2);
    EXPECT_EQ(tree(localRoot + "/" + upper(id)), local);
    EXPECT_EQ(log.count("NOLVARIS Field Report received: Second title"), 0);
}

TEST_F(Receiver, PhoneTitleCannotForgeALogLine)
{
    const QUuid id = QUuid::createUuid();
    // The title holds a line feed, a carriage return, an escape sequence and a tab. Written out as
    // they are, the text after the line feed would look like a log line of its own.
    drop(id, manifest(id, "Site A\nNOLVARIS Field Reports: 99 reports loaded into store\r\x1b[2J\t."));
    startReceiver();
    runDueScan(0);
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    EXPECT_EQ(log.count("NOLVARIS Field Report received: Site A\\nNOLVARIS Field Reports: 99 reports loaded into "
                        "store\\r\\u{001B}[2J\\t."),
              1)
        << log.lines().join("|").toStdString();
}

TEST_F(Receiver, LocalStoreListsValidUndeletedFoldersNewestFirstInListingOrderOnTies)
{
    // Fixed ids instead of random ones, because the order of reports with equal dates follows the
    // listing of the folder names.
    const QUuid a("{00000000-0000-4000-8000-00000000000a}"), b("{00000000-0000-4000-8000-00000000000b}"),
        c("{00000000-0000-4000-8000-00000000000c}"), d("{00000000-0000-4000-8000-00000000000d}");
    // A and C share the date 500, so A has to come before C by name, while D with 900 and B with
    // 700 stand above them.
    writePackage(localRoot + "/" + upper(a), manifest(a, "A", {}, 500));
    writePackage(localRoot + "/" + upper(b), manifest(b, "B", {"x.jpg"}, 700));
    writePackage(localRoot + "/" + upper(c), manifest(c, "C", {}, 500));
    writePackage(localRoot + "/" + upper(d), manifest(d, "D", {}, 900));
    // Its date of 999 would put it first if staging folders were listed. It holds a valid
    // manifest, so its folder name alone keeps it out.
    writePackage(localRoot + "/.staging-" + upper(QUuid::createUuid()), manifest(d, "Staging", {}, 999));
    writeFile(localRoot + "/" + upper(QUuid::createUuid()), "plain file");

    startReceiver();
    // start() reads the local store before any scan, so no clock step is needed.
    ASSERT_EQ(handOvers.size(), 1);
    EXPECT_EQ(titles(handOvers[0]), (QStringList{"D", "B", "A", "C"}));

    // Emptying one attachment file of a local copy drops the report at the next reload.
    writeFile(localRoot + "/" + upper(b) + "/Attachments/x.jpg", "");
    // Checks the local copies again and hands over the result, so damage since the last load shows
    // here.
    receiver->loadLocalReports();
    EXPECT_EQ(titles(handOvers.last()), (QStringList{"D", "A", "C"}));
}

TEST_F(Receiver, DeletedReportGoesToTheTrashAndNeverComesBack)
{
    const QUuid id = QUuid::createUuid(), other = QUuid::createUuid();
    const QString package = drop(id, manifest(id, "Site A", {"a.jpg"}));
    drop(other, manifest(other, "Site B"));
    startReceiver();
    runDueScan(0);
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    // Stands for a user's edits of the report, which lie outside its folder and must go along with
    // it.
    writeFile(localRoot + "/.FieldReportEdits/" + upper(id) + "/working.json", "{}");
    const auto local = tree(localRoot + "/" + upper(id));

    receiver->deleteReport(reportNamed("Site A"));

    // Deleting hands over the new list by itself, without a scan.
    EXPECT_EQ(titles(handOvers.last()), QStringList{"Site B"});
    EXPECT_FALSE(QFileInfo::exists(localRoot + "/" + upper(id)));
    EXPECT_FALSE(QFileInfo::exists(localRoot + "/.FieldReportEdits/" + upper(id)));
    // The report folder and its folder of edits are trashed as two items.
    EXPECT_EQ(trashNames().size(), 2);
    const QJsonArray deleted = QJsonDocument::fromJson(readFile(localRoot + "/.DeletedFieldReports.json")).array();
    // The list holds the id in upper case. It is what keeps the package, still in the drop folder,
    // from being imported again.
    EXPECT_EQ(deleted, QJsonArray{upper(id)});
    EXPECT_TRUE(QFileInfo::exists(package + "/manifest.json")) << "the phone's package stays";

    const int count = int(handOvers.size());
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    EXPECT_EQ(handOvers.size(), count) << "not imported again";
    EXPECT_FALSE(QFileInfo::exists(localRoot + "/" + upper(id)));

    // A copy of its folder put back into the local store is not listed either.
    writePackage(localRoot + "/" + upper(id).toLower(), manifest(id, "Site A"));
    receiver->loadLocalReports();
    EXPECT_EQ(titles(handOvers.last()), QStringList{"Site B"});
}

TEST_F(Receiver, DeletionChecksTheReportsLocation)
{
    const QUuid id = QUuid::createUuid();
    // Three copies of one report: the proper one, one under a lower-case name, and one outside the
    // local store.
    writePackage(localRoot + "/" + upper(id), manifest(id, "Site A"));
    writePackage(localRoot + "/" + upper(id).toLower(), manifest(id, "Site A"));
    writePackage(TestEnvironment::tempDir() + "/other/" + upper(id), manifest(id, "Site A"));
    startReceiver();
    // Only the folder of this report is changed in the loop; id and title stay right, so a refusal
    // is due to the location.
    NolvarisReceivedFieldReport report = reportNamed("Site A");

    // The third path comes down to the local root itself once its dots are resolved, and accepting
    // it would trash every report. The fourth resolves to the proper folder. It must stay last,
    // since it removes the report the refusals are checked against.
    const struct
    {
        QString folder;
        bool accepted;
    } cases[] = {
        {TestEnvironment::tempDir() + "/other/" + upper(id), false},
        {localRoot + "/" + upper(id).toLower(), false},
        {localRoot + "/../FieldReports/x/../" + upper(id) + "/..", false},
        {library + "/./FieldReports/./" + upper(id), true},
    };
    for (const auto &c : cases) {
        report.folderURL = QUrl::fromLocalFile(c.folder);
        if (c.accepted) {
            EXPECT_NO_THROW(receiver->deleteReport(report)) << c.folder.toStdString();
            EXPECT_FALSE(QFileInfo::exists(localRoot + "/" + upper(id)));
            // The checks below are for refusals, which must leave everything as it was.
            continue;
        }
        try {
            receiver->deleteReport(report);
            ADD_FAILURE() << "accepted " << c.folder.toStdString();
        } catch (const DomainError &error) {
            EXPECT_EQ(error.domain(), "NolvarisFieldReportReceiver");
            EXPECT_EQ(error.code(), 1);
            EXPECT_EQ(error.description(), "Unexpected Field Report location.");
        }
        // A refusal comes before the first change: no list is written, no file moved and nothing
        // trashed.
        EXPECT_FALSE(QFileInfo::exists(localRoot + "/.DeletedFieldReports.json")) << "nothing changed";
        EXPECT_TRUE(QFileInfo::exists(localRoot + "/" + upper(id) + "/manifest.json"));
        EXPECT_TRUE(trashNames().isEmpty());
    }
}

TEST_F(Receiver, UnreadableDeletedListIsMovedAsideBeforeADeletionWritesANewOne)
{
    const QUuid earlier = QUuid::createUuid(), id = QUuid::createUuid();
    writePackage(localRoot + "/" + upper(id), manifest(id, "Site A", {}, 900));
    writePackage(localRoot + "/" + upper(earlier), manifest(earlier, "Earlier", {}, 800));
    // One entry is a valid id and the other is not. A single bad entry makes the whole list
    // unreadable, so the good one is not used either.
    const QByteArray broken = "[\"" + upper(earlier).toLatin1() + "\", \"not a uuid\"]";
    writeFile(localRoot + "/.DeletedFieldReports.json", broken);
    // Sets the time that appears in the new name of the list, 14:07:09 becoming "140709".
    clock.setNow(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC));
    startReceiver();
    // The report deleted earlier shows up again, since its id cannot be read. The file itself is
    // still untouched at this point.
    EXPECT_EQ(titles(handOvers.last()), (QStringList{"Site A", "Earlier"})) << "an unreadable list counts as empty";

    receiver->deleteReport(reportNamed("Site A"));

    const QString aside = localRoot + "/.DeletedFieldReports.json.unreadable-20260305T140709Z";
    EXPECT_EQ(readFile(aside), broken) << "the only record of earlier deletions is kept";
    // The new list starts from nothing and holds only the id just deleted.
    EXPECT_EQ(QJsonDocument::fromJson(readFile(localRoot + "/.DeletedFieldReports.json")).array(),
              QJsonArray{upper(id)});
    EXPECT_EQ(log.count("NOLVARIS Field Reports: unreadable deleted list moved aside to "
                        ".DeletedFieldReports.json.unreadable-20260305T140709Z"),
              1);
    // The report named in the old list remains listed after this deletion too.
    EXPECT_EQ(titles(handOvers.last()), QStringList{"Earlier"});
}

TEST_F(Receiver, DeletingAddsToAReadableListWithoutMovingItAside)
{
    const QUuid earlier = QUuid::createUuid(), id = QUuid::createUuid();
    writePackage(localRoot + "/" + upper(id), manifest(id, "Site A"));
    // The earlier id is stored in lower case; it is read all the same and written back in upper
    // case.
    writeFile(localRoot + "/.DeletedFieldReports.json", "[\"" + upper(earlier).toLower().toLatin1() + "\"]");
    startReceiver();

    receiver->deleteReport(reportNamed("Site A"));

    QStringList ids;
    for (const QJsonValue &value :
         QJsonDocument::fromJson(readFile(localRoot + "/.DeletedFieldReports.json")).array())
        ids << value.toString();
    // Both sides are sorted because the ids are random and the order within the list does not
    // matter.
    ids.sort();
    QStringList expected{upper(earlier), upper(id)};
    expected.sort();
    EXPECT_EQ(ids, expected);
    // Nothing else is left: the report's folder is gone and no older list was moved aside.
    EXPECT_EQ(localNames(), QStringList{".DeletedFieldReports.json"});
}

// An attachment still being written is complete as far as it goes: the package is received only once two
// scans in a row found it the same and nobody holds one of its files open for writing, and then whole.
TEST_F(Receiver, AnAttachmentStillBeingWrittenIsReceivedWholeOnceItsWriterIsDone)
{
    const QUuid id = QUuid::createUuid();
    const QString folder = drop(id, manifest(id, "Site A", {"photo-1.jpg"}));
    const QByteArray whole(3000000, '\x5a');
    // writePackage() has already put a small file there; opening it again with Truncate starts it
    // afresh.
    QFile writer(folder + "/Attachments/photo-1.jpg");
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Truncate));
    writer.write(whole.left(100000));
    // Pushes the first 100000 bytes to the file. It then keeps its size through the scans, so only
    // the open writer can hold the package back.
    writer.flush();
    startReceiver();
    // Four scans find the same state, twice as many as an idle package would need.
    for (int scan = 0; scan < 4; ++scan)
        runDueScan(scan == 0 ? 0 : NolvarisFieldReportReceiver::scanIntervalMs);
    EXPECT_EQ(handOvers.size(), 1) << "its writer still holds it open";
    EXPECT_FALSE(QFileInfo::exists(localRoot + "/" + upper(id)));

    // Adds the missing 2900000 bytes, and closing the file ends the hold on the package.
    writer.write(whole.mid(100000));
    writer.close();
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    EXPECT_EQ(handOvers.size(), 1) << "changed since the scan before";
    // Second scan with the same content and no writer, so the package is taken now.
    runDueScan(NolvarisFieldReportReceiver::scanIntervalMs);
    ASSERT_EQ(handOvers.size(), 2);
    // Compares the bytes themselves, since a copy of the first part would also be a file that is
    // not empty.
    EXPECT_EQ(readFile(localRoot + "/" + upper(id) + "/Attachments/photo-1.jpg"), whole);
}

// Each package is copied on its own: a long copy holds back neither the packages after it nor the next
// scans. A quit during a copy leaves no staging folder, and one left by a run that ended during a copy goes
// at the first scan.
TEST_F(Receiver, ALongCopyHoldsBackNoOtherPackageAndAQuitLeavesNoStagingFolder)
{
    const QUuid slow = QUuid::createUuid(), quick = QUuid::createUuid();
    drop(slow, manifest(slow, "Slow", {"film.mov"}, 800000000));
    drop(quick, manifest(quick, "Quick", {"a.jpg"}, 700000000));
    const QString leftover = localRoot + "/.staging-" + upper(QUuid::createUuid());
    // Left in place before the start, under a name of the kind the receiver uses for its own
    // unfinished copies.
    writeFile(leftover + "/Attachments/film.mov", "2 GB, cut short by a quit");

    // Starts with no permits, so the slow copy waits until the test releases one.
    QSemaphore slowMayFinish;
    // Set on the copying thread and read by the test, hence atomic.
    std::atomic<bool> slowStarted = false;
    // Set up by hand and not through make(), because the copy step is replaced here. The
    // replacement refers to variables of this test, so the receiver has to end before the test
    // returns.
    NolvarisFieldReportReceiver::Options options;
    options.clock = &clock;
    options.libraryFolder = library;
    options.containerLookup = [this] { return QFileInfo(container).isDir() ? container : QString(); };
    options.downloads = downloads;
    options.copyFolder = [&](const QString &from, const QString &to, const Async::CancellationToken &token,
                             int *error) -> std::optional<QString> {
        // Only the slow package is held up; the other goes straight to the real copy.
        if (QFileInfo(from).fileName() == upper(slow)) {
            // Leaves part of the content in the staging folder, so that there is something to
            // clear away at the quit.
            writeFile(to + "/Attachments/film.mov", "the first part");
            slowStarted = true;
            slowMayFinish.acquire();
            // The token is looked at after the wait, so a quit during the wait is noticed before
            // the real copy begins.
            if (token.isCancelled())
                return QStringLiteral("The copy was cancelled.");
        }
        return OutsideFiles::copyFolder(from, to, token, error);
    };
    receiver = std::make_unique<NolvarisFieldReportReceiver>(
        [this](const QVector<NolvarisReceivedFieldReport> &reports) { handOvers << reports; }, options);
    receiver->start();
    clock.advance(0);
    ASSERT_TRUE(waitUntil([&] { return !receiver->importInProgress(); }));
    EXPECT_FALSE(QFileInfo::exists(leftover)) << "a staging folder of an earlier run goes at the first scan";

    // The second scan finds both packages unchanged and starts their copies. From here on the test
    // waits for the results it expects, as the slow copy is still held.
    clock.advance(NolvarisFieldReportReceiver::scanIntervalMs);
    // Both must be true at once: the slow copy has begun and the quick report is already in the
    // local store.
    ASSERT_TRUE(waitUntil([&] { return slowStarted.load() && QFileInfo::exists(localRoot + "/" + upper(quick)); }))
        << "received while the long copy runs";
    // Handed over at the next scan at the latest, the long copy still running.
    clock.advance(NolvarisFieldReportReceiver::scanIntervalMs);
    // Two entries: the empty list from the start and the one with the quick report.
    ASSERT_TRUE(waitUntil([&] { return handOvers.size() == 2; }));
    EXPECT_EQ(titles(handOvers.last()), QStringList{"Quick"});

    // The scans go on meanwhile, and the long copy is not started twice.
    clock.advance(NolvarisFieldReportReceiver::scanIntervalMs);
    settleEvents();
    clock.advance(NolvarisFieldReportReceiver::scanIntervalMs);
    settleEvents();
    EXPECT_EQ(handOvers.size(), 2);

    // The program quits during the long copy.
    slowMayFinish.release();
    receiver.reset();
    // The names begin with a dot, so hidden entries have to be listed for the check to mean
    // anything.
    QStringList staging = QDir(localRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    staging = staging.filter(".staging-");
    EXPECT_TRUE(staging.isEmpty()) << staging.join(", ").toStdString();
    // The unfinished report must not appear under its final name either.
    EXPECT_FALSE(QFileInfo::exists(localRoot + "/" + upper(slow)));
}
