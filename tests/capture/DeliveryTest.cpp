/*
 * Checks how phone packages and inbox files turn into memories, and when the delivered originals
 * are removed. The Delivery fixture builds a store over a temporary library with a manual clock,
 * an adjustable figure for free space, and factories that leave the watchers out unless a test
 * wants the Inbox watched. Tests hand paths to the store's imports or its delivery queue, wait for
 * the outcome, and compare memories, database rows, copies under Items, notices, log lines and the
 * delivered files. An entry goes only when its memory is in the database and the entry has not
 * changed since it was copied.
 */
#include "backup/VeskRecoverySnapshots.h"
#include "platform/Clock.h"
#include "library/SQLiteDatabase.h"
#include "store/DeliveryQueue.h"
#include "store/VeskStore.h"
#include "support/QtPrinters.h"
#include "ImportWaiting.h"
#include "support/TestEnvironment.h"
#include "support/VeskStoreTestAccess.h"
#include "capture/DeliveredEntries.h"
#include "store/ImportQueue.h"
#include "store/SearchStages.h"
#include "store/WaitingWrites.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The hooks do nothing, so no recovery snapshot adds files or work of its own to what a test
// counts.
class QuietSnapshots : public VeskRecoverySnapshots
{
public:
    void scheduleLaunchSnapshot() override {}
    void noteChange() override {}
    void snapshotBeforeDestructiveChange(const QString &) override {}
};

// Encodes a real picture of 6 by 6 pixels, because a note package whose photo cannot be read as an
// image is refused. Another colour gives other bytes.
QByteArray pngBytes(Qt::GlobalColor colour = Qt::green)
{
    QImage picture(6, 6, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}


int entriesUnder(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Written in capitals so that the tests can tell whether letter case is ignored: the searchable
// text carries the id in lower case, and a repeat with a lower-case id must be recognised.
const QString noteID = "8F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F";

class Delivery : public ::testing::Test
{
protected:
    enum class Database { working, none };

    void SetUp() override { TestEnvironment::resetFolders(); }

    // Replaces the store the fixture held. The new store is built before the assignment destroys
    // the old one, and references handed out earlier end with it. A test that wants the Inbox
    // watched sets watchInbox before this call.
    VeskStore &makeStore(Database database = Database::working)
    {
        VeskStoreServices services;
        services.libraryFolder = library;
        services.clock = &clock;
        services.recoverySnapshots = &snapshots;
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        services.makeInboxWatcher = [this](InboxWatcher::Handler handler) {
            return watchInbox ? std::make_unique<InboxWatcher>(std::move(handler), library + "/Inbox", clock)
                              : std::unique_ptr<InboxWatcher>();
        };
        services.makeCloudInboxWatcher = [](CloudInboxWatcher::Handler) {
            return std::unique_ptr<CloudInboxWatcher>();
        };
        // Returns no database, as if it could not be opened; the store has to run without one.
        if (database == Database::none)
            services.openDatabase = [](const QString &) { return std::unique_ptr<SQLiteDatabase>(); };
        // Reads the fixture's field at each call, so a test can change the free space while the
        // store is running.
        services.freeBytes = [this](const QString &) { return freeBytes; };
        services.observeStep = [this](const QString &step) { steps << step; };
        store = std::make_unique<VeskStore>(std::move(services));
        return *store;
    }

    // Makes every later write of the store's connection fail.
    void breakWrites()
    {
        // With query_only on, SQLite refuses writes on this connection while reads go on working,
        // so it is the saving alone that fails.
        ASSERT_EQ(sqlite3_exec(static_cast<Library &>(*store).database()->handle(), "PRAGMA query_only = ON;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }

    // Builds a package that is valid as it stands. The overrides replace single keys of the
    // manifest, so a case differs from a good package only in what it names. media/a.png is
    // written even if the manifest names another photo, and a second call with the same folder and
    // name writes over the files there.
    QString notePackage(const QString &folder, const QString &name, QJsonObject overrides = {},
                        const QString &id = noteID)
    {
        const QString package = folder + "/" + name;
        QJsonObject manifest{{"schemaVersion", 1},         {"kind", "note"},
                             {"noteID", id},               {"createdAt", "2026-03-01T08:00:00Z"},
                             {"text", "  Lake day\nswim  "}, {"attachments", QJsonArray{"media/a.png"}}};
        // Inserting a key that is already there replaces its value, so an override of kind with
        // memo takes the place of note.
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            manifest.insert(it.key(), it.value());
        writeTestFile(package + "/note.json", QJsonDocument(manifest).toJson());
        writeTestFile(package + "/note.txt", "Lake day");
        writeTestFile(package + "/media/a.png", pngBytes());
        return package;
    }

    QString activityPackage(const QString &folder, const QString &name, const QByteArray &manifest)
    {
        const QString package = folder + "/" + name;
        writeTestFile(package + "/activity.json", manifest);
        return package;
    }

    // A memory's copy lies in a folder of its own here, so the number of folders tells whether a
    // copy was made or left behind. A missing Items folder counts as 0.
    int itemsFolders() const { return QDir(library + "/Items").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

    QString library = TestEnvironment::dataHome() + "/Vesk";
    // Not the folder the store may watch, which is Inbox inside the library. What lies here comes
    // in only when a test hands it over.
    QString inbox = TestEnvironment::tempDir() + "/Inbox";
    // The library's own Inbox watched on the manual clock; none when false.
    bool watchInbox = false;
    // What the library's volume has free.
    qint64 freeBytes = qint64(1) << 40;
    // The time stands still until a test advances it, so creation times can be compared exactly
    // and waits checked to the millisecond.
    ManualClock clock{QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC)};
    QuietSnapshots snapshots;
    LogCapture log;
    // The store's steps, in order.
    QStringList steps;
    // Declared last and so destroyed first, while the clock, the snapshots and the step list it
    // was given still exist.
    std::unique_ptr<VeskStore> store;
};

} // namespace

TEST_F(Delivery, ANotePackageBecomesATextMemoryWithItsCopy)
{
    VeskStore &s = makeStore();
    const QString package = notePackage(inbox, "Trip.vesknote");
    ASSERT_TRUE(imported(s, package));
    ASSERT_EQ(s.items().size(), 1);
    const VeskItem item = s.items().first();
    EXPECT_EQ(item.kind, VeskKind::text);
    EXPECT_EQ(item.title, "Lake day");
    EXPECT_EQ(item.text, "Lake day\nswim");
    EXPECT_EQ(item.note, "");
    // The time is that of the import on the manual clock, 5 March, not the createdAt of 1 March in
    // the manifest.
    EXPECT_EQ(item.createdAt, clock.now());
    EXPECT_EQ(item.searchableText,
              "Lake day\nswim mobile-note-id:8f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f attached photos Vesk Mobile");
    // The folder is named after the memory's id, while the package inside keeps its own name.
    const QString copy = library + "/Items/" + uuidText(item.id) + "/Trip.vesknote";
    EXPECT_EQ(item.filePath, copy);
    EXPECT_TRUE(QFile::exists(copy + "/media/a.png"));
    EXPECT_TRUE(QFile::exists(package)) << "the import deletes nothing";
    ASSERT_TRUE(s.intakeNotice());
    EXPECT_EQ(s.intakeNotice()->title, "Note with photos received");
    EXPECT_EQ(s.intakeNotice()->detail, "Lake day");
    EXPECT_EQ(s.intakeNotice()->relatedID, item.id);
    // Reads the rows back from the database, since the list of items alone would not show that one
    // was written.
    EXPECT_EQ(static_cast<Library &>(s).database()->loadItems().size(), 1);

    // The same note again, its id in other letter case: recognised, nothing new.
    s.addText("something else");
    // Cleared here so that the check below can tell that the repeat sets no notice of its own.
    s.setIntakeNotice(std::nullopt);
    const QString again = notePackage(inbox + "/2", "Trip.vesknote", {}, noteID.toLower());
    ASSERT_TRUE(imported(s, again));
    EXPECT_EQ(s.items().size(), 2);
    EXPECT_EQ(s.selectedID(), item.id);
    EXPECT_EQ(s.selectedIDs(), QSet<QUuid>{item.id});
    EXPECT_FALSE(s.intakeNotice());
    EXPECT_EQ(itemsFolders(), 1) << "nothing copied";
}

TEST_F(Delivery, ABlankNoteIsAPhotoNote)
{
    VeskStore &s = makeStore();
    // The text is empty once trimmed, so the title falls back to a fixed one. The searchable text
    // then begins with the space that would have followed the text.
    ASSERT_TRUE(imported(s, notePackage(inbox, "Blank.VESKNOTE", {{"text", " \n "}})));
    EXPECT_EQ(s.items().first().title, "Photo Note");
    EXPECT_EQ(s.items().first().text, "");
    EXPECT_TRUE(s.items().first().searchableText.startsWith(" mobile-note-id:"));
}

TEST_F(Delivery, RejectedNotePackagesChangeNothing)
{
    VeskStore &s = makeStore();
    // logged separates two kinds of refusal: a manifest that is missing or holds wrong values is
    // named in the log, while a bad path or photo is refused without a line. alter runs after the
    // package is written, for cases that spoil its files and not the manifest's values.
    struct Case { const char *name; QJsonObject overrides; std::function<void(const QString &)> alter; bool logged; };
    const auto none = [](const QString &) {};
    const Case cases[] = {
        {"schema 2", {{"schemaVersion", 2}}, none, true},
        {"kind Note", {{"kind", "Note"}}, none, true},
        {"id no UUID", {{"noteID", "note-1"}}, none, true},
        {"no attachments", {{"attachments", QJsonArray{}}}, none, true},
        {"attachment is a number", {{"attachments", QJsonArray{1}}}, none, true},
        {"capital Media", {{"attachments", QJsonArray{"Media/a.png"}}}, none, false},
        {"double dot", {{"attachments", QJsonArray{"media/../note.json"}}}, none, false},
        {"absolute", {{"attachments", QJsonArray{"/etc/hostname"}}}, none, false},
        {"missing photo", {{"attachments", QJsonArray{"media/b.png"}}}, none, false},
        {"empty photo", {}, [](const QString &p) { writeTestFile(p + "/media/a.png", ""); }, false},
        {"text as photo", {}, [](const QString &p) { writeTestFile(p + "/media/a.png", "hello"); }, false},
        {"link outside", {},
         [](const QString &p) {
             // The target exists and is a proper picture, so leaving the package is the only
             // reason left to refuse it.
             writeTestFile(p + "/../outside.png", pngBytes());
             QFile::remove(p + "/media/a.png");
             QFile::link(p + "/../outside.png", p + "/media/a.png");
         },
         false},
        {"no manifest", {}, [](const QString &p) { QFile::remove(p + "/note.json"); }, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // A folder of its own for each case lets the package name stay the same, and with it the
        // expected log line.
        const QString package = notePackage(inbox + "/" + QString::number(n++), "Trip.vesknote", c.overrides);
        c.alter(package);
        EXPECT_FALSE(imported(s, package));
        EXPECT_EQ(log.lines(), c.logged ? QStringList{"Vesk note package manifest invalid: Trip.vesknote"} : QStringList());
        EXPECT_TRUE(s.items().isEmpty());
        EXPECT_EQ(itemsFolders(), 0);
    }
    // A link to a photo inside the package passes.
    const QString package = notePackage(inbox + "/inside", "Trip.vesknote", {{"attachments", QJsonArray{"media//b.png"}}});
    QFile::link(package + "/media/a.png", package + "/media/b.png");
    EXPECT_TRUE(imported(s, package));
}

TEST_F(Delivery, AnActivityPackageBecomesAnActivityMemory)
{
    VeskStore &s = makeStore();
    const QString package = activityPackage(inbox, "Morning.veskactivity",
                                            R"({"activityID":"run-7","title":"  ","activity_type":"run",
        "started_at":"2026-03-05T07:00:00Z","summary":" Easy ","notes":"Knee fine","capture_count":0})");
    writeTestFile(package + "/media/p.jpg", "photo");
    ASSERT_TRUE(imported(s, package));
    const VeskItem item = s.items().first();
    EXPECT_EQ(item.kind, VeskKind::activity);
    // The title in the manifest is blank, so the package's name without its extension is used.
    EXPECT_EQ(item.title, "Morning");
    EXPECT_EQ(item.note, "Easy\nKnee fine");
    EXPECT_FALSE(item.text);
    EXPECT_EQ(item.filePath, library + "/Items/" + uuidText(item.id) + "/Morning.veskactivity");
    // The parts are joined by single spaces and keep their own, so the summary, which has a space
    // at each end, stands between double spaces. In the note above it is trimmed.
    EXPECT_EQ(item.searchableText, "__vesk_activity__ activity Vesk Mobile Morning Morning.veskactivity activity-id:run-7 "
                                   "run started 2026-03-05T07:00:00Z  Easy  Knee fine 0 captures");
    ASSERT_TRUE(s.intakeNotice());
    EXPECT_EQ(s.intakeNotice()->title, "Activity received");
    EXPECT_EQ(s.intakeNotice()->detail, "Morning");

    // An id that is the earlier activity's type, count, title or a fixed word, or a part of its id,
    // or stands in a memory of another kind, is new.
    s.addText("run 1 notes activity-id:run");
    // Each of these stands somewhere in the searchable text of run-7, as a word or as a part of
    // the id. Ids have to be compared whole: a search for the bare text would select the earlier
    // memory and add none.
    for (const char *id : {"run", "0", "activity", "Morning", "Mobile", "run-", "7"}) {
        SCOPED_TRACE(id);
        const qsizetype before = s.items().size();
        ASSERT_TRUE(imported(s, activityPackage(inbox + "/" + id, "Other.veskactivity",
                                                 QByteArray(R"({"activityID":")") + id + R"("})")));
        EXPECT_EQ(s.items().size(), before + 1);
    }
    // The same id, padded: the earlier memory is selected, the copy stays, no notice.
    s.setIntakeNotice(std::nullopt);
    const int folders = itemsFolders();
    const qsizetype before = s.items().size();
    ASSERT_TRUE(imported(s, activityPackage(inbox + "/again", "Again.veskactivity", R"({"activityID":" run-7 "})")));
    EXPECT_EQ(s.items().size(), before);
    EXPECT_EQ(s.selectedID(), item.id);
    EXPECT_FALSE(s.intakeNotice());
    // A repeated activity leaves one more folder, whereas a repeated note package leaves none.
    EXPECT_EQ(itemsFolders(), folders + 1);
}

TEST_F(Delivery, AnUnreadableActivityManifestStillImports)
{
    VeskStore &s = makeStore();
    // A capture count that is not a number does not stop the import. The title comes from the
    // package's name, and the searchable text has no part for captures.
    ASSERT_TRUE(imported(s, activityPackage(inbox, "Hike.veskactivity", R"({"capture_count":"many"})")));
    EXPECT_EQ(s.items().first().title, "Hike");
    EXPECT_EQ(s.items().first().searchableText, "__vesk_activity__ activity Vesk Mobile Hike Hike.veskactivity");
    // A plain file with the extension is its own manifest.
    writeTestFile(inbox + "/Swim.veskactivity", R"({"title":"Pool"})");
    ASSERT_TRUE(imported(s, inbox + "/Swim.veskactivity"));
    EXPECT_EQ(s.items().first().title, "Pool");
}

TEST_F(Delivery, InboxFilesAreImportedInOrderAndDeleted)
{
    VeskStore &s = makeStore();
    writeTestFile(inbox + "/a.txt", "first");
    writeTestFile(inbox + "/c.txt", "third");
    int highest = 0;
    QObject::connect(&s, &VeskStore::activityCountsChanged, [&] { highest = std::max(highest, s.deliveries().inboxImportCount()); });
    // b.txt does not exist; it is skipped without holding up c.txt behind it. New memories go to
    // the front of the list, so a, imported first, stands at index 1.
    deliverInbox(s, {inbox + "/a.txt", inbox + "/b.txt", inbox + "/c.txt"});
    ASSERT_EQ(s.items().size(), 2);
    EXPECT_EQ(s.items().at(1).title, "a");
    EXPECT_EQ(s.items().at(0).title, "c");
    EXPECT_FALSE(QFile::exists(inbox + "/a.txt"));
    EXPECT_FALSE(QFile::exists(inbox + "/c.txt"));
    // The count peaks at 1 although three paths were handed over in one call.
    EXPECT_EQ(highest, 1);
    EXPECT_EQ(s.deliveries().inboxImportCount(), 0);

    // The same bytes again: the memory is selected and the delivered copy removed.
    writeTestFile(inbox + "/again.txt", "first");
    // The name is new but the bytes are those of a.txt, so the file is recognised by its content.
    // As that memory is already kept, the delivered file may go.
    deliverInbox(s, {inbox + "/again.txt"});
    EXPECT_EQ(s.items().size(), 2);
    EXPECT_EQ(s.intakeNotice()->title, "Already in NOLVARIS");
    EXPECT_FALSE(QFile::exists(inbox + "/again.txt"));
    deliverInbox(s, {});
    EXPECT_EQ(s.deliveries().inboxImportCount(), 0);
}

TEST_F(Delivery, NothingIsDeletedUnlessItsMemoryIsInTheDatabase)
{
    {
        VeskStore &s = makeStore(Database::none);
        writeTestFile(inbox + "/a.txt", "no database");
        notePackage(inbox, "Trip.vesknote");
        deliverInbox(s, {inbox + "/a.txt"});
        // The path is that of a file inside the package. With no database the package has to stay
        // whole, just like the plain file.
        deliverCloud(s, {inbox + "/Trip.vesknote/note.json"});
        EXPECT_TRUE(QFile::exists(inbox + "/a.txt"));
        EXPECT_TRUE(QFile::exists(inbox + "/Trip.vesknote/note.json"));
        EXPECT_EQ(s.deliveries().inboxImportCount(), 0);
        EXPECT_EQ(s.deliveries().cloudImportCount(), 0);
    }
    VeskStore &s = makeStore();
    // The database is open this time and only writing to it fails, which must protect the file
    // just as well as having no database.
    breakWrites();
    writeTestFile(inbox + "/b.txt", "failed save");
    deliverInbox(s, {inbox + "/b.txt"});
    EXPECT_TRUE(QFile::exists(inbox + "/b.txt"));
    EXPECT_TRUE(s.items().isEmpty()) << "a memory whose row was not written does not show";
    // Delivered again, it is imported again, not taken for a duplicate of a memory that was never kept.
    s.setIntakeNotice(std::nullopt);
    deliverInbox(s, {inbox + "/b.txt"});
    EXPECT_TRUE(QFile::exists(inbox + "/b.txt"));
    EXPECT_FALSE(s.intakeNotice() && s.intakeNotice()->title == "Already in NOLVARIS");
    EXPECT_TRUE(s.items().isEmpty());
}

// A file in the Inbox that the library cannot take (its disk is full) stays there and shows nowhere; the
// person is told once; the Inbox is looked at again after the failure, later and later, and the file comes in
// once there is room.
TEST_F(Delivery, AnInboxFileTheLibraryCouldNotTakeComesInOnceItCan)
{
    // Set before makeStore, which gives the store the factory that reads it.
    watchInbox = true;
    const QString file = library + "/Inbox/long.txt";
    // Its text goes into the row: more than the pages the database may still fill.
    writeTestFile(file, QByteArray(64 * 1024, 'x'));
    VeskStore &s = makeStore();
    // SQLite does not limit a database below its present size, so a maximum of 1 page means that
    // it cannot grow. The 64 KB of text do not fit into the pages it has, and the write fails as
    // on a full disk.
    ASSERT_EQ(sqlite3_exec(static_cast<Library &>(s).database()->handle(), "PRAGMA max_page_count = 1;", nullptr, nullptr, nullptr), SQLITE_OK);
    int notices = 0;
    // Counts the changes that leave a notice standing, not those that clear it.
    QObject::connect(&s, &VeskStore::intakeNoticeChanged, [&] { notices += s.intakeNotice() ? 1 : 0; });
    const auto failures = [&] { return log.count("Vesk SQLite save error: Could not complete NOLVARIS database command: "
                                                 "database or disk is full"); };

    clock.advance(InboxWatcher::firstScanDelayMs);
    ASSERT_TRUE(waitUntil([&] { return failures() == 1; }));
    waitForDeliveries(s);
    // The folders under Items are counted below, so the store's file work has to be finished as
    // well as the delivery.
    VeskStoreTestAccess::fileWork(s).waitForDone();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(s.items().isEmpty());
    EXPECT_EQ(itemsFolders(), 0) << "the copy of a memory that was not kept stays behind";
    ASSERT_TRUE(s.intakeNotice());
    EXPECT_EQ(s.intakeNotice()->title, "Not saved");
    EXPECT_EQ(s.intakeNotice()->detail, "The disk is full.");

    // Looked at again after a while, it fails again without a second word, and leaves no copy either.
    clock.advance(15000);
    ASSERT_TRUE(waitUntil([&] { return failures() == 2; }));
    waitForDeliveries(s);
    VeskStoreTestAccess::fileWork(s).waitForDone();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(itemsFolders(), 0);

    // Room again: the next look, later still, takes it in.
    ASSERT_EQ(sqlite3_exec(static_cast<Library &>(s).database()->handle(), "PRAGMA max_page_count = 1073741823;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The second wait is 30000 ms, twice the first of 15000. Stopping at 29999 shows that the file
    // is not looked at early; the one millisecond after it brings the file in.
    clock.advance(29999);
    waitForDeliveries(s);
    EXPECT_TRUE(s.items().isEmpty()) << "looked at again only after twice the wait";
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file); }));
    waitForDeliveries(s);
    ASSERT_EQ(s.items().size(), 1);
    EXPECT_EQ(s.items().first().title, "long");
}

// A file whose memory's row waits for another program's lock stays in the Inbox, and leaves it once the row
// is written, without being taken for a duplicate of itself.
// A copy into the library that fails while its disk has no room is the library's trouble: the person is told,
// and the file is offered again later; one that fails with room to spare is the file's, and says nothing.
// Room means room beyond the reserve the library database keeps: 24 MB free is no room for even a small file.
TEST_F(Delivery, ACopyThatFailsForWantOfRoomIsToldAndTriedAgain)
{
    watchInbox = true;
    const QString file = library + "/Inbox/a.txt";
    // The copy fails in the same way in each case, and only the reported free space differs. 24
    // shifted by 20 is 25165824 bytes, far more than this small file needs, yet it counts as full
    // because of the reserve.
    const struct
    {
        const char *name;
        qint64 free;
        bool full;
    } cases[] = {
        {"no room at all", 1024, true},
        {"less than the reserve", qint64(24) << 20, true},
        {"room to spare", qint64(1) << 40, false},
    };
    for (const auto &c : cases) {
        const bool full = c.full;
        SCOPED_TRACE(c.name);
        // The store goes before its folders are reset, as its library lies in them.
        store.reset();
        TestEnvironment::resetFolders();
        log.clear();
        freeBytes = c.free;
        // Items cannot be made: the copy fails.
        writeTestFile(library + "/Items", "a file where the folder goes");
        writeTestFile(file, "words");
        VeskStore &s = makeStore();
        clock.advance(InboxWatcher::firstScanDelayMs);
        ASSERT_TRUE(waitUntil([&] { return log.contains("Vesk refused to create a fragile file reference for " + file); }));
        waitForDeliveries(s);
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(s.items().isEmpty());
        EXPECT_EQ(s.intakeNotice().has_value(), full);
        if (full)
            EXPECT_EQ(s.intakeNotice()->detail, "The disk is full.");

        // Room again: the Inbox is looked at again after the wait, and the file comes in.
        QFile::remove(library + "/Items");
        freeBytes = qint64(1) << 40;
        // The obstacle is gone in the third case too, but that failure was put down to the file.
        // It is not offered again after this wait, so no memory appears.
        clock.advance(15000);
        if (full)
            ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file); }));
        waitForDeliveries(s);
        EXPECT_EQ(s.items().size(), full ? 1 : 0);
    }
}

TEST_F(Delivery, AnInboxFileLeavesOnceItsWaitingRowIsWritten)
{
    VeskStore &s = makeStore();
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(library + "/vesk.sqlite3").constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock for this second connection. The store can still
    // read, but its row cannot be written until the COMMIT below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    writeTestFile(inbox + "/a.txt", "while locked");
    // Handed to the queue directly, because the test has to act while the delivery is still going
    // on.
    s.deliveries().importInboxFiles({inbox + "/a.txt"});
    // A memory whose row is waiting is shown, unlike one whose write was refused outright.
    ASSERT_TRUE(waitUntil([&] { return s.items().size() == 1; }));
    EXPECT_TRUE(s.waitingWrites().hasWritesWaiting());
    EXPECT_TRUE(s.deliveries().hasDeliveriesInProgress()) << "the delivery waits for the row";
    // This retry still meets the lock, and the file has to survive it: the row is not in the
    // database yet.
    clock.advance(WaitingWrites::retryMs);
    EXPECT_TRUE(QFile::exists(inbox + "/a.txt"));

    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // With the lock gone this retry can write the row; the delivery then ends and removes the
    // file.
    clock.advance(WaitingWrites::retryMs);
    waitForDeliveries(s);
    EXPECT_FALSE(QFile::exists(inbox + "/a.txt"));
    EXPECT_EQ(s.items().size(), 1);
    EXPECT_FALSE(s.intakeNotice() && s.intakeNotice()->title == "Already in NOLVARIS");
    EXPECT_EQ(s.deliveries().inboxImportCount(), 0);
}

TEST_F(Delivery, PackageFoldersOfACloudDelivery)
{
    struct Case { const char *name; QStringList paths; QStringList entries; };
    // A path inside a package stands for the package, so several paths can give one entry. Of
    // nested packages the outermost is taken. Entries keep the place of their first mention: b, a,
    // b gives b, a. Paths are cleaned before they are compared, so two spellings of a.txt count
    // once.
    const Case cases[] = {
        {"package and a file in it", {"/c/Trip.vesknote", "/c/Trip.vesknote/media/a.jpg"}, {"/c/Trip.vesknote"}},
        {"capitals", {"/c/Trip.VESKNOTE/note.json"}, {"/c/Trip.VESKNOTE"}},
        {"first package from the root", {"/c/A.veskactivity/B.vesknote/x"}, {"/c/A.veskactivity"}},
        {"plain files keep order", {"/c/b.txt", "/c/a.txt", "/c/b.txt"}, {"/c/b.txt", "/c/a.txt"}},
        {"standardised", {"/c/x/../a.txt", "/c/./a.txt"}, {"/c/a.txt"}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeliveredEntries::packageFolders(c.paths), c.entries) << c.name;
}

TEST_F(Delivery, ACloudPackageIsImportedOnceAndAFailureLoggedOnce)
{
    VeskStore &s = makeStore();
    const QString good = notePackage(inbox, "Trip.vesknote");
    // Both paths belong to one package, so they make one memory.
    deliverCloud(s, {good, good + "/media/a.png"});
    EXPECT_EQ(s.items().size(), 1);
    EXPECT_FALSE(QFile::exists(good));
    EXPECT_EQ(s.deliveries().cloudImportCount(), 0);

    const QString bad = notePackage(inbox, "Bad.vesknote", {{"kind", "memo"}});
    // The package is offered three times unchanged. The failure is remembered after the first, so
    // the other two add no log lines.
    for (int poll = 0; poll < 3; ++poll)
        deliverCloud(s, {bad});
    EXPECT_EQ(log.count("Vesk note package manifest invalid: Bad.vesknote"), 1);
    EXPECT_EQ(log.count("Vesk cloud Inbox import failed for Bad.vesknote; it is tried again once it changes."), 1);
    EXPECT_TRUE(QFile::exists(bad));

    // Mended by the phone: tried again and imported.
    notePackage(inbox, "Bad.vesknote", {{"noteID", "11111111-2222-3333-4444-555555555555"}});
    QFile manifest(bad + "/note.json");
    ASSERT_TRUE(manifest.open(QIODevice::ReadWrite));
    // Puts the time five seconds ahead, so that the manifest counts as changed even if it was
    // rewritten within the same tick of the file system's clock.
    manifest.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    manifest.close();
    deliverCloud(s, {bad});
    EXPECT_EQ(s.items().size(), 2);
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(Delivery, AnEntryChangedSinceItWasCopiedStaysAndComesRoundAgain)
{
    VeskStore &s = makeStore();
    const auto append = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and the rest");
    };
    // Changes the time and leaves the bytes. The file is kept for another round, which then finds
    // a duplicate and adds no memory.
    const auto touch = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(30), QFileDevice::FileModificationTime);
    };
    const auto replace = [](const QString &path) {
        // Same size, same time, but another file: a writer that renames its finished copy over it.
        const QFileInfo before(path);
        // Nine bytes, as many as the text the case starts with. With the time copied as well, size
        // and modification time cannot show that this is a different file.
        writeTestFile(path + ".part", "SAME SIZE");
        QFile part(path + ".part");
        ASSERT_TRUE(part.open(QIODevice::ReadWrite));
        part.setFileTime(before.lastModified(), QFileDevice::FileModificationTime);
        part.close();
        ASSERT_EQ(std::rename(QFile::encodeName(path + ".part").constData(), QFile::encodeName(path).constData()), 0);
    };
    const auto addPhoto = [](const QString &package) { writeTestFile(package + "/media/b.png", pngBytes(Qt::red)); };
    struct Case
    {
        const char *name;
        bool cloud;
        std::function<QString()> make;
        std::function<void(const QString &)> change;
        // 1 where the next round brings new bytes, 0 where it finds something known: the touched
        // file is a duplicate by content, and the package with one photo more still has its note
        // id.
        qsizetype memoriesAfterNextRound; // more than after the first
    };
    int n = 0;
    const auto plainFile = [&](const QByteArray &bytes) {
        // The bytes are copied because this inner function runs later, when the argument is gone.
        // The number is taken when it runs, so each file gets a folder of its own.
        return [&, bytes] {
            const QString path = inbox + QStringLiteral("/%1/file.txt").arg(n++);
            writeTestFile(path, bytes);
            return path;
        };
    };
    const Case cases[] = {
        {"inbox file written to", false, plainFile("first part"), append, 1},
        {"inbox file touched", false, plainFile("touched text"), touch, 0},
        {"inbox file replaced", false, plainFile("same size"), replace, 1},
        {"cloud file written to", true, plainFile("cloud part"), append, 1},
        {"cloud package given a photo", true,
         [&] { return notePackage(inbox + QStringLiteral("/%1").arg(n++), "Trip.vesknote"); }, addPhoto, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        const auto deliver = [&] {
            if (c.cloud)
                deliverCloud(s, {path});
            else
                deliverInbox(s, {path});
        };
        // The entry changes after its copy was made, before the delivery is done with it.
        bool changed = false;
        // The signal comes once the memory has appeared: the copy exists by then and the original
        // has not been removed yet. The flag limits the change to the first signal, as a second
        // one would spoil the next round.
        const QMetaObject::Connection connection = QObject::connect(&s, &VeskStore::itemsChanged, [&] {
            if (!changed) {
                changed = true;
                c.change(path);
            }
        });
        const qsizetype before = s.items().size();
        deliver();
        // The handler refers to variables of this pass of the loop, so it must not outlive it.
        QObject::disconnect(connection);
        ASSERT_TRUE(changed);
        EXPECT_EQ(s.items().size(), before + 1);
        EXPECT_TRUE(QFileInfo::exists(path)) << "kept for the next round";

        // Nothing touches the entry this time, so it matches what was copied and may go, whether
        // or not the round adds a memory.
        deliver();
        EXPECT_EQ(s.items().size(), before + 1 + c.memoriesAfterNextRound);
        EXPECT_FALSE(QFileInfo::exists(path)) << "unchanged this time: removed";
    }
    EXPECT_EQ(s.deliveries().inboxImportCount(), 0);
    EXPECT_EQ(s.deliveries().cloudImportCount(), 0);
}

TEST_F(Delivery, AnEntryOfferedAgainWhileItIsDeliveredGoesRoundOnceMore)
{
    // The watcher sees the writer's second part and offers the file while its first copy is imported.
    VeskStore &s = makeStore();
    const QString path = inbox + "/growing.txt";
    writeTestFile(path, "first part");
    bool offered = false;
    // Offers the path from inside the signal, while its first delivery is still going on. The flag
    // keeps the second import, which changes the items too, from offering it again without end.
    QObject::connect(&s, &VeskStore::itemsChanged, [&] {
        if (offered)
            return;
        offered = true;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and the rest");
        file.close();
        s.deliveries().importInboxFiles({path});
    });
    // The test delivers the path only here. The second memory therefore comes from the offer made
    // inside the handler, and by the end both rounds are over.
    deliverInbox(s, {path});
    ASSERT_TRUE(offered);
    ASSERT_EQ(s.items().size(), 2);
    EXPECT_TRUE(s.items().first().searchableText.endsWith("first part and the rest"));
    EXPECT_FALSE(QFileInfo::exists(path)) << "the whole file went round again and was removed";
    EXPECT_EQ(s.deliveries().inboxImportCount(), 0);
}

namespace {

// What a store announced while a burst came in.
struct Announcements
{
    // The connections are tied to context and end with this object. The store lives on, and the
    // next burst is counted by a new object starting from zero.
    explicit Announcements(VeskStore &store)
    {
        QObject::connect(&store, &VeskStore::itemsChanged, &context, [this] { ++items; });
        QObject::connect(&store, &VeskStore::selectionChanged, &context, [this] { ++selections; });
        QObject::connect(&store, &VeskStore::filteredItemsChanged, &context, [this] { ++lists; });
        QObject::connect(&store, &VeskStore::intakeNoticeChanged, &context, [this, &store] {
            // A cleared notice is passed over, so the list holds only what a person could read.
            if (store.intakeNotice())
                notices << store.intakeNotice()->title + " | " + store.intakeNotice()->detail.value_or("");
        });
    }
    QObject context;
    int items = 0;
    int selections = 0;
    int lists = 0;
    QStringList notices;
};

} // namespace

// Files that arrive together are written one by one and shown once: one change of the list, one search, the
// last file's memory selected; a long burst counts in the intake notice instead of the imports' own notices.
TEST_F(Delivery, ABurstOfInboxFilesIsShownOnceWithTheLastFileSelected)
{
    VeskStore &s = makeStore();
    writeTestFile(inbox + "/kept.txt", "already here");
    // The content of this file returns as the last file of the duplicate case, which then has to
    // select this memory.
    deliverInbox(s, {inbox + "/kept.txt"});
    ASSERT_EQ(s.items().size(), 1);
    const QUuid kept = s.items().first().id;

    struct Case
    {
        const char *name;
        int files;
        // The first flag rewrites the last file with known bytes, the second adds a path without a
        // file behind the real ones. So 21 files ending in a duplicate add 20 memories, and 22
        // files followed by a missing one make 23 entries and add 22.
        bool lastIsDuplicate;
        bool lastIsGone;
    };
    const Case cases[] = {
        {"a long burst", 25, false, false},
        {"a short burst", 3, false, false},
        {"a burst ending in a duplicate", 21, true, false},
        {"a burst whose last file went", 22, false, true},
    };
    int burst = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++burst;
        QStringList paths;
        for (int i = 0; i < c.files; ++i) {
            const QString path = inbox + QStringLiteral("/burst %1 file %2.txt").arg(burst).arg(i + 1);
            // The burst's number is part of the text, so files of a later burst are not duplicates
            // of earlier ones.
            writeTestFile(path, QStringLiteral("burst %1 file %2").arg(burst).arg(i + 1).toUtf8());
            paths << path;
        }
        if (c.lastIsDuplicate)
            writeTestFile(paths.last(), "already here");
        if (c.lastIsGone)
            paths << inbox + "/gone.txt";
        const qsizetype before = s.items().size();
        s.setIntakeNotice(std::nullopt);
        // Made after the notice is cleared and before the delivery starts, so it counts this burst
        // alone.
        Announcements told(s);
        steps.clear();
        deliverInbox(s, paths);

        const int added = c.files - (c.lastIsDuplicate ? 1 : 0);
        ASSERT_EQ(s.items().size(), before + added);
        EXPECT_EQ(told.items, 1);
        EXPECT_EQ(told.selections, 1);
        EXPECT_EQ(steps.count("refreshSearch"), 1) << "one search for the whole burst";
        EXPECT_GE(told.lists, 1);
        const QUuid newest = s.items().first().id;
        // Files are numbered from 1, so the newest memory carries the number of those added. In
        // the duplicate case that is file 20, while the selection goes to the kept memory.
        EXPECT_EQ(s.items().first().title, QStringLiteral("burst %1 file %2").arg(burst).arg(added));
        EXPECT_EQ(s.selectedID(), c.lastIsDuplicate ? kept : newest);
        if (c.lastIsDuplicate)
            EXPECT_EQ(s.selectedIDs(), QSet<QUuid>{kept});
        EXPECT_EQ(s.search().filteredCount(), s.items().size());
        for (const QString &path : std::as_const(paths))
            EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
        int rows = 0;
        // Counts the rows in the database, since showing a burst once must not cost any file its
        // own row. The space after the number keeps burst 1 apart from a burst 10.
        for (const VeskItem &row : static_cast<Library &>(s).database()->loadItems())
            rows += row.title.startsWith(QStringLiteral("burst %1 ").arg(burst)) ? 1 : 0;
        EXPECT_EQ(rows, added);

        if (c.files < VeskStoreTestAccess::burstCountFrom) {
            // The imports' own notices, as for a single file (each of these names is a version of the one before).
            EXPECT_EQ(told.notices.filter(QStringLiteral("Adding")), QStringList());
            EXPECT_EQ(told.notices.filter(QStringLiteral("added")), QStringList());
            // With three files the last notice comes from file 3 and names file 2.
            EXPECT_EQ(told.notices.last(), QStringLiteral("Looks like another version | burst %1 file %2")
                                               .arg(burst)
                                               .arg(c.files - 1));
            continue;
        }
        // The manual clock stands still: the first count is told, then only the end.
        const int total = c.files + (c.lastIsGone ? 1 : 0);
        ASSERT_EQ(told.notices.size(), 2) << told.notices.join('\n').toStdString();
        EXPECT_EQ(told.notices.first(), QStringLiteral("Adding 1 of %1 | burst %2 file 1").arg(total).arg(burst));
        // arg fills both places marked %1, so the 25 files of burst 1 end with 25 memories added |
        // burst 1 file 25. In the duplicate case the notice names the kept memory, the one that is
        // selected.
        EXPECT_EQ(told.notices.last(), c.lastIsDuplicate
                                           ? QStringLiteral("%1 memories added | kept").arg(added)
                                           : QStringLiteral("%1 memories added | burst %2 file %1").arg(added).arg(burst));
    }
}

// A drop of many files is a burst too; a single drop shows at once, as before.
TEST_F(Delivery, ManyFilesImportedAtOnceAreShownOnce)
{
    VeskStore &s = makeStore();
    QVector<QFuture<bool>> answers;
    Announcements told(s);
    // The imports are started first and waited for afterwards. Waiting inside this loop would turn
    // them into five single drops. The contents are 0 to 4, so none is a duplicate of another.
    for (int i = 0; i < 5; ++i) {
        const QString path = TestEnvironment::tempDir() + QStringLiteral("/dropped %1.txt").arg(i + 1);
        writeTestFile(path, QByteArray::number(i));
        answers << s.imports().importFile(path);
    }
    for (const QFuture<bool> &answer : std::as_const(answers))
        EXPECT_TRUE(finished(answer));
    ASSERT_EQ(s.items().size(), 5);
    EXPECT_EQ(told.items, 1);
    EXPECT_EQ(told.selections, 1);
    EXPECT_EQ(s.selectedID(), s.items().first().id);
    EXPECT_EQ(s.items().first().title, "dropped 5");

    const QString single = TestEnvironment::tempDir() + "/single.txt";
    writeTestFile(single, "alone");
    EXPECT_TRUE(finished(s.imports().importFile(single)));
    // told goes on counting from the burst, so one more change makes 2.
    EXPECT_EQ(told.items, 2);
    EXPECT_EQ(s.selectedID(), s.items().first().id);
}

// A phone note whose photo another reader holds a lease on for a moment (a look for writers, say) fails
// as a passing failure: it is offered again later, not set aside until the package changes, which a phone
// never does.
TEST_F(Delivery, ANotePackageThatMeetsALeaseIsTriedAgainLater)
{
    VeskStore &s = makeStore();
    const QString package = notePackage(inbox, "p.vesknote");
    ::signal(SIGIO, SIG_IGN); // the lease's break is told to its holder, this test
    const int held = ::open(QFile::encodeName(package + "/media/a.png").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A write lease on Linux conflicts with any other opening of the file, even for reading:
    // whoever tries has to wait for the holder, or fails at once if it asked not to wait. The
    // lease lasts as long as this descriptor holds it, so the import below meets it.
    ASSERT_EQ(::fcntl(held, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);

    deliverCloud(s, {package});
    EXPECT_TRUE(s.items().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(package));
    // That line is written for failures set aside until the entry changes. Its absence shows that
    // the lease was not taken for a fault of the package.
    EXPECT_TRUE(log.lines().filter("tried again once it changes").isEmpty()) << log.lines().join("\n").toStdString();

    ::fcntl(held, F_SETLEASE, F_UNLCK);
    ::close(held);
    // Nothing in the package has changed and only the wait has run out, so a package set aside
    // until it changes would not come in here.
    clock.advance(DeliveryQueue::deliveryRetryFirstMs);
    deliverCloud(s, {package}); // the watcher's next poll
    ASSERT_EQ(s.items().size(), 1);
    EXPECT_EQ(s.items().first().kind, VeskKind::text);
    EXPECT_FALSE(QFileInfo::exists(package));
}
