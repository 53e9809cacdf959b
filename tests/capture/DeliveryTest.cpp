#include "backup/VeskRecoverySnapshots.h"
#include "platform/Clock.h"
#include "store/SQLiteDatabase.h"
#include "store/VeskStore.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class QuietSnapshots : public VeskRecoverySnapshots
{
public:
    void scheduleLaunchSnapshot() override {}
    void noteChange() override {}
    void snapshotBeforeDestructiveChange(const QString &) override {}
};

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

const QString noteID = "8F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F";

class Delivery : public ::testing::Test
{
protected:
    enum class Database { working, none };

    void SetUp() override { TestEnvironment::resetFolders(); }

    VeskStore &makeStore(Database database = Database::working)
    {
        VeskStoreServices services;
        services.libraryFolder = library;
        services.clock = &clock;
        services.recoverySnapshots = &snapshots;
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        services.makeInboxWatcher = [](InboxWatcher::Handler) { return std::unique_ptr<InboxWatcher>(); };
        services.makeCloudInboxWatcher = [](CloudInboxWatcher::Handler) {
            return std::unique_ptr<CloudInboxWatcher>();
        };
        if (database == Database::none)
            services.openDatabase = [](const QString &) { return std::unique_ptr<SQLiteDatabase>(); };
        store = std::make_unique<VeskStore>(std::move(services));
        return *store;
    }

    // Makes every later write of the store's connection fail.
    void breakWrites()
    {
        ASSERT_EQ(sqlite3_exec(store->database()->handle(), "PRAGMA query_only = ON;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }

    QString notePackage(const QString &folder, const QString &name, QJsonObject overrides = {},
                        const QString &id = noteID)
    {
        const QString package = folder + "/" + name;
        QJsonObject manifest{{"schemaVersion", 1},         {"kind", "note"},
                             {"noteID", id},               {"createdAt", "2026-03-01T08:00:00Z"},
                             {"text", "  Lake day\nswim  "}, {"attachments", QJsonArray{"media/a.png"}}};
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

    int itemsFolders() const { return QDir(library + "/Items").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

    QString library = TestEnvironment::dataHome() + "/Vesk";
    QString inbox = TestEnvironment::tempDir() + "/Inbox";
    ManualClock clock{QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC)};
    QuietSnapshots snapshots;
    LogCapture log;
    std::unique_ptr<VeskStore> store;
};

} // namespace

TEST_F(Delivery, ANotePackageBecomesATextMemoryWithItsCopy)
{
    VeskStore &s = makeStore();
    const QString package = notePackage(inbox, "Trip.vesknote");
    ASSERT_TRUE(s.importFile(package));
    ASSERT_EQ(s.items().size(), 1);
    const VeskItem item = s.items().first();
    EXPECT_EQ(item.kind, VeskKind::text);
    EXPECT_EQ(item.title, "Lake day");
    EXPECT_EQ(item.text, "Lake day\nswim");
    EXPECT_EQ(item.note, "");
    EXPECT_EQ(item.createdAt, clock.now());
    EXPECT_EQ(item.searchableText,
              "Lake day\nswim mobile-note-id:8f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f attached photos Vesk Mobile");
    const QString copy = library + "/Items/" + uuidText(item.id) + "/Trip.vesknote";
    EXPECT_EQ(item.filePath, copy);
    EXPECT_TRUE(QFile::exists(copy + "/media/a.png"));
    EXPECT_TRUE(QFile::exists(package)) << "the import deletes nothing";
    ASSERT_TRUE(s.intakeNotice());
    EXPECT_EQ(s.intakeNotice()->title, "Note with photos received");
    EXPECT_EQ(s.intakeNotice()->detail, "Lake day");
    EXPECT_EQ(s.intakeNotice()->relatedID, item.id);
    EXPECT_EQ(s.database()->loadItems().size(), 1);

    // The same note again, its id in other letter case: recognised, nothing new.
    s.addText("something else");
    s.setIntakeNotice(std::nullopt);
    const QString again = notePackage(inbox + "/2", "Trip.vesknote", {}, noteID.toLower());
    ASSERT_TRUE(s.importFile(again));
    EXPECT_EQ(s.items().size(), 2);
    EXPECT_EQ(s.selectedID(), item.id);
    EXPECT_EQ(s.selectedIDs(), QSet<QUuid>{item.id});
    EXPECT_FALSE(s.intakeNotice());
    EXPECT_EQ(itemsFolders(), 1) << "nothing copied";
}

TEST_F(Delivery, ABlankNoteIsAPhotoNote)
{
    VeskStore &s = makeStore();
    ASSERT_TRUE(s.importFile(notePackage(inbox, "Blank.VESKNOTE", {{"text", " \n "}})));
    EXPECT_EQ(s.items().first().title, "Photo Note");
    EXPECT_EQ(s.items().first().text, "");
    EXPECT_TRUE(s.items().first().searchableText.startsWith(" mobile-note-id:"));
}

TEST_F(Delivery, RejectedNotePackagesChangeNothing)
{
    VeskStore &s = makeStore();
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
        const QString package = notePackage(inbox + "/" + QString::number(n++), "Trip.vesknote", c.overrides);
        c.alter(package);
        EXPECT_FALSE(s.importFile(package));
        EXPECT_EQ(log.lines(), c.logged ? QStringList{"Vesk note package manifest invalid: Trip.vesknote"} : QStringList());
        EXPECT_TRUE(s.items().isEmpty());
        EXPECT_EQ(itemsFolders(), 0);
    }
    // A link to a photo inside the package passes.
    const QString package = notePackage(inbox + "/inside", "Trip.vesknote", {{"attachments", QJsonArray{"media//b.png"}}});
    QFile::link(package + "/media/a.png", package + "/media/b.png");
    EXPECT_TRUE(s.importFile(package));
}

TEST_F(Delivery, AnActivityPackageBecomesAnActivityMemory)
{
    VeskStore &s = makeStore();
    const QString package = activityPackage(inbox, "Morning.veskactivity",
                                            R"({"activityID":"run-7","title":"  ","activity_type":"run",
        "started_at":"2026-03-05T07:00:00Z","summary":" Easy ","notes":"Knee fine","capture_count":0})");
    writeTestFile(package + "/media/p.jpg", "photo");
    ASSERT_TRUE(s.importFile(package));
    const VeskItem item = s.items().first();
    EXPECT_EQ(item.kind, VeskKind::activity);
    EXPECT_EQ(item.title, "Morning");
    EXPECT_EQ(item.note, "Easy\nKnee fine");
    EXPECT_FALSE(item.text);
    EXPECT_EQ(item.filePath, library + "/Items/" + uuidText(item.id) + "/Morning.veskactivity");
    EXPECT_EQ(item.searchableText, "__vesk_activity__ activity Vesk Mobile Morning Morning.veskactivity run-7 run "
                                   "started 2026-03-05T07:00:00Z  Easy  Knee fine 0 captures");
    ASSERT_TRUE(s.intakeNotice());
    EXPECT_EQ(s.intakeNotice()->title, "Activity received");
    EXPECT_EQ(s.intakeNotice()->detail, "Morning");

    // A short id that is only a part of a word, or stands in a memory of another kind, is new.
    s.addText("run 1 notes");
    for (const char *id : {"run-", "1", "7"}) {
        SCOPED_TRACE(id);
        const qsizetype before = s.items().size();
        ASSERT_TRUE(s.importFile(activityPackage(inbox + "/" + id, "Other.veskactivity",
                                                 QByteArray(R"({"activityID":")") + id + R"("})")));
        EXPECT_EQ(s.items().size(), before + 1);
    }
    // The same id, padded: the earlier memory is selected, the copy stays, no notice.
    s.setIntakeNotice(std::nullopt);
    const int folders = itemsFolders();
    const qsizetype before = s.items().size();
    ASSERT_TRUE(s.importFile(activityPackage(inbox + "/again", "Again.veskactivity", R"({"activityID":" run-7 "})")));
    EXPECT_EQ(s.items().size(), before);
    EXPECT_EQ(s.selectedID(), item.id);
    EXPECT_FALSE(s.intakeNotice());
    EXPECT_EQ(itemsFolders(), folders + 1);
}

TEST_F(Delivery, AnUnreadableActivityManifestStillImports)
{
    VeskStore &s = makeStore();
    ASSERT_TRUE(s.importFile(activityPackage(inbox, "Hike.veskactivity", R"({"capture_count":"many"})")));
    EXPECT_EQ(s.items().first().title, "Hike");
    EXPECT_EQ(s.items().first().searchableText, "__vesk_activity__ activity Vesk Mobile Hike Hike.veskactivity");
    // A plain file with the extension is its own manifest.
    writeTestFile(inbox + "/Swim.veskactivity", R"({"title":"Pool"})");
    ASSERT_TRUE(s.importFile(inbox + "/Swim.veskactivity"));
    EXPECT_EQ(s.items().first().title, "Pool");
}

TEST_F(Delivery, InboxFilesAreImportedInOrderAndDeleted)
{
    VeskStore &s = makeStore();
    writeTestFile(inbox + "/a.txt", "first");
    writeTestFile(inbox + "/c.txt", "third");
    int highest = 0;
    QObject::connect(&s, &VeskStore::activityCountsChanged, [&] { highest = std::max(highest, s.inboxImportCount()); });
    s.importInboxFiles({inbox + "/a.txt", inbox + "/b.txt", inbox + "/c.txt"});
    ASSERT_EQ(s.items().size(), 2);
    EXPECT_EQ(s.items().at(1).title, "a");
    EXPECT_EQ(s.items().at(0).title, "c");
    EXPECT_FALSE(QFile::exists(inbox + "/a.txt"));
    EXPECT_FALSE(QFile::exists(inbox + "/c.txt"));
    EXPECT_EQ(highest, 1);
    EXPECT_EQ(s.inboxImportCount(), 0);

    // The same bytes again: the memory is selected and the delivered copy removed.
    writeTestFile(inbox + "/again.txt", "first");
    s.importInboxFiles({inbox + "/again.txt"});
    EXPECT_EQ(s.items().size(), 2);
    EXPECT_EQ(s.intakeNotice()->title, "Already in NOLVARIS");
    EXPECT_FALSE(QFile::exists(inbox + "/again.txt"));
    s.importInboxFiles({});
    EXPECT_EQ(s.inboxImportCount(), 0);
}

TEST_F(Delivery, NothingIsDeletedUnlessItsMemoryIsInTheDatabase)
{
    {
        VeskStore &s = makeStore(Database::none);
        writeTestFile(inbox + "/a.txt", "no database");
        notePackage(inbox, "Trip.vesknote");
        s.importInboxFiles({inbox + "/a.txt"});
        s.importCloudInboxFiles({inbox + "/Trip.vesknote/note.json"});
        EXPECT_TRUE(QFile::exists(inbox + "/a.txt"));
        EXPECT_TRUE(QFile::exists(inbox + "/Trip.vesknote/note.json"));
        EXPECT_EQ(s.inboxImportCount(), 0);
        EXPECT_EQ(s.cloudImportCount(), 0);
    }
    VeskStore &s = makeStore();
    breakWrites();
    writeTestFile(inbox + "/b.txt", "failed save");
    s.importInboxFiles({inbox + "/b.txt"});
    EXPECT_TRUE(QFile::exists(inbox + "/b.txt"));
    ASSERT_EQ(s.items().size(), 1) << "the unsaved memory stands in the list";
    // Delivered again, it is an exact duplicate of a memory that only lives in memory: it stays.
    s.importInboxFiles({inbox + "/b.txt"});
    EXPECT_TRUE(QFile::exists(inbox + "/b.txt"));
}

TEST_F(Delivery, PackageFoldersOfACloudDelivery)
{
    struct Case { const char *name; QStringList paths; QStringList entries; };
    const Case cases[] = {
        {"package and a file in it", {"/c/Trip.vesknote", "/c/Trip.vesknote/media/a.jpg"}, {"/c/Trip.vesknote"}},
        {"capitals", {"/c/Trip.VESKNOTE/note.json"}, {"/c/Trip.VESKNOTE"}},
        {"first package from the root", {"/c/A.veskactivity/B.vesknote/x"}, {"/c/A.veskactivity"}},
        {"plain files keep order", {"/c/b.txt", "/c/a.txt", "/c/b.txt"}, {"/c/b.txt", "/c/a.txt"}},
        {"standardised", {"/c/x/../a.txt", "/c/./a.txt"}, {"/c/a.txt"}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VeskStore::packageFolders(c.paths), c.entries) << c.name;
}

TEST_F(Delivery, ACloudPackageIsImportedOnceAndAFailureLoggedOnce)
{
    VeskStore &s = makeStore();
    const QString good = notePackage(inbox, "Trip.vesknote");
    s.importCloudInboxFiles({good, good + "/media/a.png"});
    EXPECT_EQ(s.items().size(), 1);
    EXPECT_FALSE(QFile::exists(good));
    EXPECT_EQ(s.cloudImportCount(), 0);

    const QString bad = notePackage(inbox, "Bad.vesknote", {{"kind", "memo"}});
    for (int poll = 0; poll < 3; ++poll)
        s.importCloudInboxFiles({bad});
    EXPECT_EQ(log.count("Vesk note package manifest invalid: Bad.vesknote"), 1);
    EXPECT_EQ(log.count("Vesk cloud Inbox import failed for Bad.vesknote; it is tried again once it changes."), 1);
    EXPECT_TRUE(QFile::exists(bad));

    // Mended by the phone: tried again and imported.
    notePackage(inbox, "Bad.vesknote", {{"noteID", "11111111-2222-3333-4444-555555555555"}});
    QFile manifest(bad + "/note.json");
    ASSERT_TRUE(manifest.open(QIODevice::ReadWrite));
    manifest.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    manifest.close();
    s.importCloudInboxFiles({bad});
    EXPECT_EQ(s.items().size(), 2);
    EXPECT_FALSE(QFile::exists(bad));
}
