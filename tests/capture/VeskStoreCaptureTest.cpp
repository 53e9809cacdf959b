/*
 * Exercises how a store takes in files, folders, links, plain text, HTML and rich text, and what a
 * launch does with copies already in the library folder. The fixture builds a store on emptied
 * test folders with a fixed start time, a counting snapshot stub and a step log, and forgets
 * whatever start-up logged. Tests then capture something and compare items, notice, selection, log
 * lines, database rows and files on disk. An import answers through a future completed on the
 * event loop, so a test has to keep that loop turning while it waits. A new store replaces the
 * fixture's earlier one, which ends every reference to the old store.
 */
#include "backup/SqliteBackup.h"
#include "capture/FileDigest.h"
#include "backup/VeskRecoverySnapshots.h"
#include "platform/Async.h"
#include "capture/CaptureText.h"
#include "capture/ImportedFile.h"
#include "platform/Clock.h"
#include "library/SQLiteDatabase.h"
#include "store/VeskStore.h"
#include "ImportWaiting.h"
#include "support/TestEnvironment.h"
#include "support/VeskStoreTestAccess.h"
#include "search/SearchState.h"
#include "store/AnalysisScheduler.h"
#include "store/ImportQueue.h"
#include "store/SearchStages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace {

// Takes no snapshots: it only counts noteChange() calls, so a test can tell how many saves
// reported a change.
class RecordingSnapshots : public VeskRecoverySnapshots
{
public:
    void scheduleLaunchSnapshot() override {}
    void noteChange() override { ++changes; }
    void snapshotBeforeDestructiveChange(const QString &) override {}
    // Neither makeStore() nor makeFreshStore() sets this back to 0; it counts over the life of the
    // fixture object, which gtest builds anew for each test.
    int changes = 0;
};

// The ASSERT inside leaves only this helper when the SQL fails; the calling test is marked as
// failed but runs on. gtest allows such assertions only in functions returning void.
void execute(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

class StoreCapture : public ::testing::Test
{
protected:
    // Runs after the fixture's members are built and before the test body, so files a test writes
    // ahead of makeStore() are still there when the store launches.
    void SetUp() override { TestEnvironment::resetFolders(); }

    // Builds a store on the library folder as it stands, which lets a test lay out files first and
    // then watch a launch. The assignment destroys the previous store, so references to it end
    // here. With withDatabase false the library behaves as one that could not be opened.
    VeskStore &makeStore(bool withDatabase = true)
    {
        VeskStoreServices services;
        services.libraryFolder = library;
        services.clock = &clock;
        services.recoverySnapshots = &snapshots;
        // The log later holds entries such as "analyzeItem:" followed by an item's id; the
        // callback writes into the fixture, which therefore has to outlive the store.
        services.observeStep = [this](const QString &step) { steps << step; };
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        // A null database stands for a failed open; the store must still construct and then refuse
        // captures.
        if (!withDatabase)
            services.openDatabase = [](const QString &) { return std::unique_ptr<SQLiteDatabase>(); };
        store = std::make_unique<VeskStore>(std::move(services));
        // Start-up work in the background and on the event loop logs before the test's own captures begin.
        Async::pool(Pool::SearchIndex).waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        Async::pool(Pool::SharedLowered).waitForDone();
        // Finished pool work can still have results queued for this thread, so the events are
        // settled after the pools have drained and the counters are cleared last. In another
        // order, a start-up step could appear among the test's own.
        settleEvents();
        steps.clear();
        indexingRaises = 0;
        // The connection belongs to the store as sender, so it ends with that store and a
        // replacement gets its own.
        QObject::connect(store.get(), &VeskStore::activityCountsChanged, [this] {
            // Adds up rises and ignores falls: counts going 0, 1, 0, 1 give two raises, although
            // the final count is just 1.
            indexingRaises += std::max(0, store->analysis().indexingCount() - lastIndexingCount);
            lastIndexingCount = store->analysis().indexingCount();
        });
        // Takes the new store's count as baseline before any test signal. A count left from the
        // earlier store, say 2, would hide a rise from 0 to 1.
        lastIndexingCount = store->analysis().indexingCount();
        return *store;
    }

    // A store on a library of its own, nothing in it.
    VeskStore &makeFreshStore()
    {
        // The old store goes first, so that it does not hold its database open while the folders
        // beneath it are wiped.
        store.reset();
        TestEnvironment::resetFolders();
        return makeStore();
    }

    // How often a picture's analysis raised the indexing count: every raise that no sentence
    // vector accounts for.
    int analysisRaises() const
    {
        // Both terms must cover the same stretch of time: 2 raises with 1 embedding step leave 1
        // for analysis. A test that clears steps has to zero indexingRaises with it.
        return indexingRaises - int(stepsStartingWith("embedItemVector:").size());
    }

    // The path is cleaned before writing, so a name beginning with "../" lands beside the "in"
    // folder instead of inside it; the folder test uses this to place a file outside the imported
    // tree.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir::cleanPath(TestEnvironment::tempDir() + "/in/" + name);
        writeTestFile(path, bytes);
        return path;
    }

    // Entries keep the order in which they were logged and their full text, so a test can match a
    // kind of step by prefix and still compare the item id behind the colon.
    QStringList stepsStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &step : steps)
            if (step.startsWith(prefix))
                found << step;
        return found;
    }

    QString library = TestEnvironment::dataHome() + "/Vesk";
    // The fixed starting moment lets a test compare createdAt with clock.now() exactly.
    ManualClock clock{QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC)};
    RecordingSnapshots snapshots;
    QStringList steps;
    // Declared after clock, snapshots and steps because members are destroyed in reverse order:
    // the store holds pointers to the first two and logs into the third, so it has to go before
    // them.
    std::unique_ptr<VeskStore> store;
    int indexingRaises = 0;
    int lastIndexingCount = 0;
};

} // namespace

TEST_F(StoreCapture, ImportingAFileAddsAManagedCopyWithItsSearchableText)
{
    VeskStore &s = makeStore();
    const QString source = writeFile("Trip_Notes_20240501.txt", "Day one at the lake");
    // Starts below zero so that a signal that never came is told apart from a count of 0.
    int countDuringImport = -1;
    QObject::connect(&s, &VeskStore::activityCountsChanged, [&] {
        // Keeps the peak, because the count is back at 0 by the time the import has answered.
        countDuringImport = std::max(countDuringImport, s.imports().importCountInProgress());
    });

    ASSERT_TRUE(imported(s, source));
    ASSERT_EQ(s.items().size(), 1);
    const VeskItem item = s.items().first();
    EXPECT_EQ(countDuringImport, 1);
    EXPECT_EQ(s.imports().importCountInProgress(), 0);
    EXPECT_EQ(item.kind, VeskKind::file);
    // The title is made from the file name: underscores become spaces, and the trailing date and
    // the extension are dropped.
    EXPECT_EQ(item.title, "Trip Notes");
    EXPECT_EQ(item.createdAt, clock.now());
    EXPECT_EQ(item.note, "");
    EXPECT_FALSE(item.text || item.urlString || item.groupID || item.sourceItemID);
    // Each managed copy sits in a folder named by its item's id and keeps its original file name,
    // so two files of the same name cannot collide.
    const QString copy = library + "/Items/" + uuidText(item.id) + "/Trip_Notes_20240501.txt";
    EXPECT_EQ(item.filePath, copy);
    EXPECT_TRUE(QFile::exists(source)) << "the user's own file stays";

    // The dates are read from the copy, not the source, since those are the ones that the item's
    // search text describes.
    const ImportedFile facts = ImportedFile::read(copy, "Trip_Notes_20240501.txt");
    // The order is fixed: file name, base name, extension, file name again, media type, size,
    // dates, then contents. "Day one at the lake" is 19 characters of ASCII, hence 19 bytes.
    QString expected = "Trip_Notes_20240501.txt Trip_Notes_20240501 txt Trip_Notes_20240501.txt text/plain 19 bytes ";
    // Not every file system reports a creation time, so that part is expected only where one was
    // read.
    if (facts.created)
        expected += "created " + CaptureText::abbreviatedDateTime(*facts.created) + " ";
    expected += "modified " + CaptureText::abbreviatedDateTime(*facts.modified) + " Day one at the lake";
    EXPECT_EQ(item.searchableText, expected);

    EXPECT_EQ(s.selectedID(), item.id);
    EXPECT_FALSE(s.intakeNotice()) << "an ordinary import raises no notice";
    EXPECT_EQ(analysisRaises(), 0);
    EXPECT_TRUE(stepsStartingWith("analyzeItem").isEmpty());
    EXPECT_TRUE(stepsStartingWith("warmThumbnail").isEmpty());
    // The digest is filed under the item's id and taken over the contents, so the source and its
    // copy share it.
    EXPECT_EQ(s.imports().fileHashes().entries().value(uuidText(item.id)), *FileDigest::sha256Hex(source));
    // Read through the database itself, which shows that the row was written and not merely held
    // in the store's list.
    EXPECT_EQ(static_cast<Library &>(s).database()->loadItems().size(), 1);
}

// A missing path answers false without an item or a log line, and the count of running imports
// still returns to 0.
TEST_F(StoreCapture, NothingAtThePath)
{
    VeskStore &s = makeStore();
    // Capturing begins after makeStore(), so lines logged during start-up are not counted here.
    LogCapture log;
    EXPECT_FALSE(imported(s, TestEnvironment::tempDir() + "/nothing.txt"));
    EXPECT_EQ(s.imports().importCountInProgress(), 0);
    EXPECT_TRUE(s.items().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

// The two files differ in name and extension and agree only in their bytes, so a match can come
// from the contents alone.
TEST_F(StoreCapture, TheSameBytesTwiceSelectTheExistingMemory)
{
    VeskStore &s = makeStore();
    ASSERT_TRUE(imported(s, writeFile("Holiday 2024.png.txt", "same bytes")));
    const VeskItem first = s.items().first();
    // Moves the selection away from the first memory; otherwise the later check that the duplicate
    // selected it would pass without anything happening.
    s.addText("Something else selected meanwhile");
    steps.clear();

    ASSERT_TRUE(imported(s, writeFile("other name.md", "same bytes")));
    // The two items are the first file and the text note; the duplicate added none.
    EXPECT_EQ(s.items().size(), 2);
    EXPECT_EQ(s.selectedID(), first.id);
    EXPECT_EQ(s.selectedIDs(), QSet<QUuid>{first.id});
    EXPECT_EQ(stepsStartingWith("recordSelection"), QStringList{"recordSelection:" + uuidText(first.id)});
    ASSERT_TRUE(s.intakeNotice());
    EXPECT_EQ(s.intakeNotice()->kind, VeskIntakeNoticeKind::duplicate);
    EXPECT_EQ(s.intakeNotice()->title, "Already in NOLVARIS");
    EXPECT_EQ(s.intakeNotice()->detail, first.title);
    EXPECT_EQ(s.intakeNotice()->relatedID, first.id);
    EXPECT_EQ(QDir(library + "/Items").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1) << "nothing copied";
    EXPECT_EQ(s.imports().importCountInProgress(), 0);
}

// "Report version 2.docx" and "Report final.docx" both simplify to "report" with the same
// extension. Unlike a duplicate, the new file is still added and becomes the selection; the notice
// only points at the older one.
TEST_F(StoreCapture, AnotherVersionIsAddedAndNamed)
{
    VeskStore &s = makeStore();
    ASSERT_TRUE(imported(s, writeFile("Report version 2.docx", "first")));
    const VeskItem older = s.items().first();
    ASSERT_TRUE(imported(s, writeFile("Report final.docx", "second")));
    EXPECT_EQ(s.items().size(), 2);
    ASSERT_TRUE(s.intakeNotice());
    EXPECT_EQ(s.intakeNotice()->kind, VeskIntakeNoticeKind::version);
    EXPECT_EQ(s.intakeNotice()->title, "Looks like another version");
    EXPECT_EQ(s.intakeNotice()->detail, older.title);
    EXPECT_EQ(s.intakeNotice()->relatedID, older.id);
    // New items go to the front of the list, which is why tests take items().first() as the latest
    // capture.
    EXPECT_EQ(s.selectedID(), s.items().first().id);
}

// The stored file is still called IMG_0001.docx, so the match can only come from the memory's
// current title; a comparison of stored names would find nothing.
TEST_F(StoreCapture, ARenamedMemoryIsAVersionUnderItsNewName)
{
    VeskStore &s = makeStore();
    ASSERT_TRUE(imported(s, writeFile("IMG_0001.docx", "first")));
    const VeskItem older = s.items().first();
    // Each entry gives the id, the present title and the new one, and the return value is the
    // number of memories renamed.
    ASSERT_EQ(s.applyFilenameCleanup({{older.id, older.title, QStringLiteral("Quarterly report")}}), 1);
    ASSERT_TRUE(imported(s, writeFile("Quarterly report final.docx", "second")));
    ASSERT_TRUE(s.intakeNotice());
    EXPECT_EQ(s.intakeNotice()->kind, VeskIntakeNoticeKind::version);
    EXPECT_EQ(s.intakeNotice()->detail, QStringLiteral("Quarterly report"));
    EXPECT_EQ(s.intakeNotice()->relatedID, older.id);
}

TEST(VersionSibling, Cases)
{
    // The title supplies the name to compare and storedFile only the extension, so the cases give
    // the stored file an unrelated name such as x.docx.
    struct Case { const char *name; QString title; std::optional<QString> storedFile; QString newFile; bool sibling; };
    // Both sides are simplified and must agree in extension: "Budget (3)" with b.xlsx and "budget
    // copy.XLSX" both give "budget", letter case aside. "Plan 2.5 draft" loses what follows its
    // dot as if that were an extension, and "old/Design draft3" counts from the slash on. Without
    // a stored file, or when nothing is left of the name, there is no sibling.
    const Case cases[] = {
        {"noise words", "Report version 2", QString("/L/Items/A/x.docx"), "Report final.docx", true},
        {"copy and number", "Budget (3)", QString("/L/Items/A/b.xlsx"), "budget copy.XLSX", true},
        {"title read as a file name", "Plan 2.5 draft", QString("/L/Items/A/p.key"), "Plan.key", true},
        {"revision keeps ision", "Report revision", QString("/L/Items/A/r.docx"), "Report.docx", false},
        {"other extension", "Report version 2", QString("/L/Items/A/x.pdf"), "Report final.docx", false},
        {"no stored file", "Report version 2", std::nullopt, "Report final.docx", false},
        {"too short after simplification", "final", QString("/L/Items/A/final.txt"), "final.txt", false},
        {"both without extension", "Notes v2", QString("/L/Items/A/Notes"), "Notes", true},
        {"title with a slash", "old/Design draft3", QString("/L/Items/A/d.fig"), "Design.fig", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = c.title;
        item.filePath = c.storedFile;
        EXPECT_EQ(findVersionSibling({item}, c.newFile).has_value(), c.sibling);
    }
    // "rev" is removed even at the start of "revision", leaving "reportision", which differs from
    // "report"; the "revision keeps ision" case rests on this.
    EXPECT_EQ(simplifiedVersionName("Report revision.docx"), "reportision");
    // The whole name is a noise word, so nothing is left. An empty result must not match, or every
    // such file would count as a version of the others.
    EXPECT_EQ(simplifiedVersionName("final.txt"), "");
    // Letter case, underscores, "this is the one", "v12" and "(2)" all fall away and leave the one
    // distinctive word.
    EXPECT_EQ(simplifiedVersionName("Thesis THIS is the One_v12 (2).pdf"), "thesis");
}

TEST_F(StoreCapture, PicturesStartThumbnailAndAnalysis)
{
    VeskStore &s = makeStore();
    // A real encoded picture, since analysis and thumbnails work on its pixels and not just on its
    // name.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The extension in capitals checks that pictures are recognised whatever the letter case.
    const QString png = TestEnvironment::tempDir() + "/IMG_4821.PNG";
    ASSERT_TRUE(picture.save(png, "PNG"));
    ASSERT_TRUE(imported(s, png));
    const VeskItem image = s.items().first();
    EXPECT_EQ(image.kind, VeskKind::image);
    // A camera-style name like IMG_4821 says nothing to a person, so the title starts with "Photo"
    // instead of the file name.
    EXPECT_TRUE(image.title.startsWith("Photo \u2022 "));
    EXPECT_EQ(analysisRaises(), 1);
    EXPECT_EQ(stepsStartingWith("warmThumbnail"), QStringList{"warmThumbnail:" + uuidText(image.id)});
    EXPECT_EQ(stepsStartingWith("analyzeItem"), QStringList{"analyzeItem:" + uuidText(image.id)});

    // Steps and raises are cleared together because analysisRaises() subtracts one from the other.
    // lastIndexingCount stays, as it follows the store's present count.
    steps.clear();
    indexingRaises = 0;
    ASSERT_TRUE(imported(s, writeFile("report.pdf", "%PDF-1.4\n")));
    EXPECT_EQ(s.items().first().kind, VeskKind::file);
    EXPECT_EQ(analysisRaises(), 0);
    EXPECT_TRUE(stepsStartingWith("analyzeItem").isEmpty());
    EXPECT_TRUE(stepsStartingWith("warmThumbnail").isEmpty());
}

TEST_F(StoreCapture, FoldersAreCopiedWholeWithoutLinksInside)
{
    VeskStore &s = makeStore();
    // Lands in "private" next to "in", so the link made below points out of the folder being
    // imported.
    const QString secret = writeFile("../private/id_rsa", "PRIVATE KEY");
    // A folder with a picture's extension: the kind follows the name, while the copying has to
    // handle a directory.
    const QString folder = TestEnvironment::tempDir() + "/in/Trip.png";
    writeFile("Trip.png/readme.txt", "hello");
    ASSERT_TRUE(QFile::link(secret, folder + "/key"));

    ASSERT_TRUE(imported(s, folder));
    const VeskItem item = s.items().first();
    EXPECT_EQ(item.kind, VeskKind::image) << "counts as an image by its extension";
    EXPECT_EQ(item.filePath, library + "/Items/" + uuidText(item.id) + "/Trip.png");
    EXPECT_TRUE(QFile::exists(*item.filePath + "/readme.txt"));
    // exists() follows a link and is false for a dangling one, so isSymLink() is asked as well;
    // together they rule out both a copied target and a copied link.
    EXPECT_FALSE(QFileInfo(*item.filePath + "/key").exists() || QFileInfo(*item.filePath + "/key").isSymLink());
    // With no digest on record there is nothing for a second import to match, which is why the
    // same folder can be added twice.
    EXPECT_FALSE(s.imports().fileHashes().entries().contains(uuidText(item.id))) << "folders are not hashed";

    // Importing the same folder again is no duplicate.
    ASSERT_TRUE(imported(s, folder));
    EXPECT_EQ(s.items().size(), 2);
}

TEST_F(StoreCapture, AFailedCopyAddsNothing)
{
    VeskStore &s = makeStore();
    QDir().mkpath(library);
    // An ordinary file where the Items folder belongs makes it impossible to create the item's
    // folder, so the copy fails at its first step.
    QFile blocker(library + "/Items");
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    LogCapture log;
    const QString source = writeFile("a.txt", "a");
    EXPECT_FALSE(imported(s, source));
    EXPECT_TRUE(s.items().isEmpty());
    // The cloud watcher's start-up runs on its own and may log meanwhile.
    const QStringList lines = log.lines().filter(QRegularExpression("^Vesk "));
    // Two lines are expected: the reason for the failed copy, then the refusal to keep a memory
    // that would merely point at the person's own file.
    ASSERT_EQ(lines.size(), 2) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(lines.at(0).startsWith("Vesk copy error for " + source + ": "));
    EXPECT_EQ(lines.at(1), "Vesk refused to create a fragile file reference for " + source);
    EXPECT_EQ(s.imports().importCountInProgress(), 0);
}

// An import keeps nothing unless its row is stored: while the library is closed it is refused at once,
// and a memory whose row cannot be written never shows; either way the person is told.
TEST_F(StoreCapture, AnImportIsNoSuccessUnlessItsRowWasStored)
{
    // This store has no database at all, so the import has to stop before copying; a copy made
    // here would have no row to own it.
    VeskStore &withoutDatabase = makeStore(false);
    EXPECT_FALSE(imported(withoutDatabase, writeFile("a.txt", "a")));
    EXPECT_TRUE(withoutDatabase.items().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(library + "/Items")) << "nothing is copied into a closed library";
    ASSERT_TRUE(withoutDatabase.intakeNotice());
    EXPECT_EQ(withoutDatabase.intakeNotice()->detail, "The library could not be opened.");

    // Ends the withoutDatabase reference and starts on empty folders, so that the second half has
    // a working database and no leftovers.
    VeskStore &s = makeFreshStore();
    // The library opens and reads normally, but each insert of a memory fails, so the import gets
    // past its copy and fails only at the row.
    execute(static_cast<Library &>(s).database()->handle(),
            "CREATE TRIGGER refuse BEFORE INSERT ON vesks BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    LogCapture log;
    const QString source = writeFile("b.txt", "b");
    EXPECT_FALSE(imported(s, source));
    EXPECT_TRUE(s.items().isEmpty());
    EXPECT_EQ(log.lines().size(), 1);
    ASSERT_TRUE(s.intakeNotice());
    // A kind of its own sets this notice apart from the duplicate and version notices, which point
    // to a memory that does exist.
    EXPECT_EQ(s.intakeNotice()->kind, VeskIntakeNoticeKind::unsaved);
    EXPECT_EQ(s.intakeNotice()->detail, "The library could not be written.");
    // The same bytes again are no duplicate of a memory that was never kept.
    EXPECT_FALSE(imported(s, source));
    EXPECT_NE(s.intakeNotice()->title, "Already in NOLVARIS");
}

TEST_F(StoreCapture, TextBecomesANoteOrALink)
{
    struct Case {
        const char *name;
        QString input;
        VeskKind kind;
        QString title;
        std::optional<QString> text;
        std::optional<QString> url;
    };
    // One character over the limit of 72 for a title, the shortest line that shows the cut.
    const QString line73 = QString(73, QLatin1Char('n'));
    const Case cases[] = {
        {"https with spaces around", "  \n https://www.example.com/a?b=1 \n", VeskKind::url, "www.example.com",
         std::nullopt, QString("https://www.example.com/a?b=1")},
        {"scheme in capitals", "HTTP://Example.org/x", VeskKind::url, "example.org", std::nullopt,
         QString("http://example.org/x")},
        {"http without a host", "http:/just/a/path", VeskKind::url, "http:/just/a/path", std::nullopt,
         QString("http:/just/a/path")},
        {"ftp is a note", "ftp://files.example.com/x", VeskKind::text, "ftp://files.example.com/x",
         QString("ftp://files.example.com/x"), std::nullopt},
        {"address inside a sentence", "see https://example.com now", VeskKind::text, "see https://example.com now",
         QString("see https://example.com now"), std::nullopt},
        {"long first line", "\n\n " + line73 + "\nsecond", VeskKind::text, line73.left(72) + "\u2026",
         line73 + "\nsecond", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A store per case keeps the item count at 1 and rules out a familiarity notice caused by
        // an earlier case.
        VeskStore &s = makeFreshStore();
        s.addText(c.input);
        ASSERT_EQ(s.items().size(), 1);
        const VeskItem item = s.items().first();
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.urlString, c.url);
        // Links are found by their address and notes by their full text, not by the shortened
        // title.
        EXPECT_EQ(item.searchableText, c.url ? *c.url : *c.text);
        EXPECT_EQ(item.note, "");
        EXPECT_FALSE(item.filePath);
        EXPECT_EQ(s.selectedID(), item.id);
        EXPECT_FALSE(s.intakeNotice());
    }
    VeskStore &s = makeFreshStore();
    // Nothing remains after trimming, so no memory is added.
    s.addText(" \n\t \r\n ");
    EXPECT_TRUE(s.items().isEmpty());
}

// Adding one address twice gives two memories and no notice, unlike files with equal bytes or long
// texts that repeat.
TEST_F(StoreCapture, LinksAreNeverFamiliarOrDeduplicated)
{
    VeskStore &s = makeStore();
    s.addLink(QUrl("https://example.com/page"));
    s.addLink(QUrl("https://example.com/page"));
    EXPECT_EQ(s.items().size(), 2);
    EXPECT_FALSE(s.intakeNotice());
}

TEST_F(StoreCapture, HtmlClips)
{
    struct Case {
        const char *name;
        QByteArray html;
        QString title;
        QString text;
    };
    // The title element leads the text and the body follows, with entities decoded and script
    // contents left out. The title is the first line of that text, so "Trip\nPlans" gives "Trip".
    // An empty page is still added, under a placeholder title, whereas blank plain text adds
    // nothing.
    const Case cases[] = {
        {"title element", "<html><title>Trip &amp; Plans</title><body><p>Day one</p><script>x()</script></body>",
         "Trip & Plans", "Trip & Plans\nDay one"},
        {"title over two lines", "<title>Trip\nPlans</title><p>Body line</p>", "Trip", "Trip\nPlans\nBody line"},
        {"neither title nor body", "<html><body></body></html>", "Untitled Memory", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VeskStore &s = makeFreshStore();
        s.addHTMLClip(c.html);
        ASSERT_EQ(s.items().size(), 1);
        const VeskItem item = s.items().first();
        EXPECT_EQ(item.kind, VeskKind::text);
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.text, c.text);
        // The marker in front records that the text came from HTML; it goes into the search text
        // only and stays out of the text shown as the note.
        EXPECT_EQ(item.searchableText, "__vesk_source_html__ " + c.text);
    }
    VeskStore &s = makeFreshStore();
    // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, and
    // the "<" after it cannot continue one.
    s.addHTMLClip(QByteArray("<p>caf\xe9</p>"));
    EXPECT_TRUE(s.items().isEmpty()) << "bytes that are not UTF-8 add nothing";
}

TEST_F(StoreCapture, RichTextNotes)
{
    VeskStore &s = makeStore();
    const QByteArray rtf("{\\rtf1\\ansi Hello}");
    // A blank title counts as none, so the first line of the trimmed text takes its place.
    s.addRichTextNote(QString("   "), "  Hello rich world\nmore  ", rtf);
    ASSERT_EQ(s.items().size(), 1);
    const VeskItem item = s.items().first();
    EXPECT_EQ(item.title, "Hello rich world");
    EXPECT_EQ(item.text, "Hello rich world\nmore");
    EXPECT_EQ(VeskStoreTestAccess::richTextByID(s).value(item.id), rtf);
    // The RTF is checked in the store and in the database, because either one could hold it
    // without the other.
    EXPECT_EQ(static_cast<Library &>(s).database()->loadRichText().value(item.id), rtf);
    // The plain memory and its RTF are two separate writes, each reported once; start-up added
    // none to the count.
    EXPECT_EQ(snapshots.changes, 2) << "the memory's save and the rich text's";

    // A given title is used after trimming, and a note without RTF gets no entry instead of an
    // empty one.
    s.addRichTextNote(QString(" Named "), "text", std::nullopt);
    EXPECT_EQ(s.items().first().title, "Named");
    EXPECT_FALSE(VeskStoreTestAccess::richTextByID(s).contains(s.items().first().id));

    // The plain text decides: RTF handed over together with blank text is dropped and leaves no
    // entry behind.
    s.addRichTextNote(std::nullopt, "  \n ", rtf);
    EXPECT_EQ(s.items().size(), 2) << "blank text adds nothing";
    EXPECT_EQ(VeskStoreTestAccess::richTextByID(s).size(), 1);
}

// A large note is indexed away from the GUI thread: a search typed meanwhile lists the memories found
// without it, and is run again once the note is in the index, which then lists it.
TEST_F(StoreCapture, ASearchListsALargeNoteOnceItIsIndexed)
{
    VeskStore &s = makeStore();
    s.addText(QStringLiteral("a short note about the lighthouse"));
    s.search().setSearchText(QStringLiteral("lighthouse"));
    ASSERT_EQ(s.search().filteredItems().size(), 1);
    // Makes sure the search already runs on a finished index, so what follows concerns the large
    // note alone.
    ASSERT_EQ(s.search().state().index().count(), 1) << "the launch's index is in";

    const QString large = QStringLiteral("Lighthouse keeper log\n")
        + QStringLiteral("Plain notes about nothing in particular, one line of the long list.\n").repeated(1200);
    // Guards the test itself: below this limit the note would not take the background route, and
    // the checks would prove nothing about it.
    ASSERT_GE(large.size(), SearchState::largeText);
    s.addRichTextNote(std::nullopt, large, std::nullopt);
    const QUuid note = s.items().first().id;
    const auto listed = [&] {
        return std::any_of(s.search().filteredItems().cbegin(), s.search().filteredItems().cend(),
                           [&](const VeskItem &item) { return item.id == note; });
    };
    // The event loop has not turned since the note was added, so no result from the background can
    // have arrived.
    EXPECT_FALSE(listed());
    // Each turn lets the worker finish and then delivers what it queued. A few turns are allowed
    // because the arriving index starts the search again, which may need a further round.
    for (int turn = 0; turn < 3 && !listed(); ++turn) {
        Async::pool(Pool::SearchIndex).waitForDone();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(listed());
    EXPECT_EQ(s.search().filteredItems().size(), 2);
    // "keeper" stands only in the large note, so this shows the note itself reached the index and
    // the search did not find it some other way.
    EXPECT_EQ(s.search().state().index().idsForToken(QStringLiteral("keeper")), QVector<QUuid>{note});
}

TEST_F(StoreCapture, ARichTextSaveFailureKeepsThePlainNote)
{
    VeskStore &s = makeStore();
    // The trigger blocks updates of the RTF column only, so inserting the row succeeds and just
    // the second write fails.
    execute(static_cast<Library &>(s).database()->handle(), "CREATE TRIGGER refuse BEFORE UPDATE OF rich_text_rtf ON vesks "
                                    "BEGIN SELECT RAISE(ABORT, 'no room'); END;");
    LogCapture log;
    s.addRichTextNote(std::nullopt, "Plain words", QByteArray("{\\rtf1 x}"));
    ASSERT_EQ(s.items().size(), 1);
    // RTF that the database refused is not kept in memory either; otherwise it would show now and
    // be gone after the next launch.
    EXPECT_TRUE(VeskStoreTestAccess::richTextByID(s).isEmpty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith("Vesk rich-text save error: ")) << log.lines().first().toStdString();
    EXPECT_TRUE(log.lines().first().contains("no room"));

    // The library folder still holds the note from the first store, but without a database nothing
    // is loaded from it, so the list starts empty.
    VeskStore &withoutDatabase = makeStore(false);
    EXPECT_EQ(withoutDatabase.addRichTextNote(std::nullopt, "Plain words", QByteArray("{\\rtf1 x}")),
              VeskStore::Insertion::refused);
    EXPECT_TRUE(withoutDatabase.items().isEmpty());
    EXPECT_TRUE(VeskStoreTestAccess::richTextByID(withoutDatabase).isEmpty());
}

// A new note arrives selected together with its RTF: nothing that follows the selection shows it
// as plain text first and builds its view a second time.
TEST_F(StoreCapture, ANewRichTextNoteIsSelectedWithItsRtf)
{
    VeskStore &s = makeStore();
    const QByteArray rtf("{\\rtf1 Plain \\b words}");
    // The outer optional tells whether a selection was seen at all, the inner one what rich text
    // the store gave at that moment.
    std::optional<std::optional<QByteArray>> seenOnSelection;
    // The lookup happens inside the signal, because reading after the call would miss a note that
    // was first selected as plain text and given its RTF later. Only the first selection counts.
    QObject::connect(&s, &VeskStore::selectionChanged, [&] {
        if (s.selectedID() && !seenOnSelection)
            seenOnSelection = s.richText(*s.selectedID());
    });
    s.addRichTextNote(std::nullopt, "Plain words", rtf);
    ASSERT_TRUE(seenOnSelection.has_value());
    EXPECT_EQ(*seenOnSelection, rtf);
    EXPECT_EQ(s.richText(s.items().first().id), rtf);
}

TEST_F(StoreCapture, CapturingTheSameLongTextTwiceLooksFamiliar)
{
    // Long enough to be recognised when it returns; the cases below bring the same words in
    // through three different routes.
    const QString text = "Packing list for the mountain weekend: boots, jacket, thermos, headlamp, "
                         "map of the northern ridge, spare batteries and the blue tent.";
    using Capture = std::function<void(VeskStore &)>;
    // The HTML route wraps the words in a paragraph and the rich text route gives them another
    // title, so the match has to come from the text itself.
    const std::pair<const char *, Capture> captures[] = {
        {"text", [&](VeskStore &s) { s.addText(text); }},
        {"html", [&](VeskStore &s) { s.addHTMLClip(("<p>" + text + "</p>").toUtf8()); }},
        {"rich text", [&](VeskStore &s) { s.addRichTextNote(QString("List"), text, std::nullopt); }},
    };
    for (const auto &[name, capture] : captures) {
        SCOPED_TRACE(name);
        VeskStore &s = makeFreshStore();
        s.addText(text);
        const VeskItem first = s.items().first();
        capture(s);
        ASSERT_EQ(s.items().size(), 2);
        ASSERT_TRUE(s.intakeNotice());
        EXPECT_EQ(s.intakeNotice()->kind, VeskIntakeNoticeKind::version);
        // The kind is the same as for a file version, so only the title tells the two apart. The
        // second memory is kept either way.
        EXPECT_EQ(s.intakeNotice()->title, "Looks familiar");
        EXPECT_EQ(s.intakeNotice()->detail, first.title);
        EXPECT_EQ(s.intakeNotice()->relatedID, first.id);
    }
}

TEST_F(StoreCapture, PhonePackagesAreRoutedByKindOfEntry)
{
    VeskStore &s = makeStore();
    struct Case { const char *name; QString entry; bool folder; bool result; std::optional<VeskKind> added; };
    // A folder ending in .vesknote has to be a complete package and is refused without its
    // manifest, while a file of that name is an ordinary file. An activity is recognised by its
    // extension or by activity.json inside a folder; any other folder comes in as a file.
    const Case cases[] = {
        {"note package folder without a manifest", "trip.vesknote", true, false, std::nullopt},
        {"file named like a note package", "trip.vesknote", false, true, VeskKind::file},
        {"activity package file", "run.veskactivity", false, true, VeskKind::activity},
        {"folder with an activity manifest", "Run", true, true, VeskKind::activity},
        {"plain folder", "Plain", true, true, VeskKind::file},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A random parent folder per case keeps the entries apart while the last part of the path,
        // which decides the routing, stays as given.
        const QString path = TestEnvironment::tempDir() + "/in/" + QUuid::createUuid().toString(QUuid::Id128) + "/" + c.entry;
        if (c.folder) {
            QDir().mkpath(path);
            // Cuts the path back to what writeFile() expects, the part behind "/in/". indexOf()
            // takes the first match, so the temporary folder's own path must not contain "/in/".
            writeFile(path.mid(path.indexOf("/in/") + 4) + (c.entry == "Run" ? "/activity.json" : "/note.txt"), "{}");
        } else {
            // Random contents keep one case from being answered as a duplicate of an earlier one.
            writeFile(path.mid(path.indexOf("/in/") + 4), QUuid::createUuid().toByteArray());
        }
        const qsizetype before = s.items().size();
        EXPECT_EQ(imported(s, path), c.result);
        EXPECT_EQ(s.items().size() - before, c.added ? 1 : 0);
        if (c.added)
            EXPECT_EQ(s.items().first().kind, *c.added);
        EXPECT_EQ(s.imports().importCountInProgress(), 0);
    }
}

TEST_F(StoreCapture, TwoImportsOfTheSameFileInQuickSuccessionEndAsOneMemory)
{
    VeskStore &s = makeStore();
    const QString source = writeFile("Minutes.txt", "the very same bytes");
    // Both are started before the event loop turns, so the second begins while the first has no
    // item yet. A duplicate check made only at the start would let both in.
    QFuture<bool> first = s.imports().importFile(source);
    QFuture<bool> second = s.imports().importFile(source);
    EXPECT_EQ(s.imports().importCountInProgress(), 2) << "both started, neither finished";
    EXPECT_TRUE(s.items().isEmpty()) << "the import answers later, on the event loop";
    EXPECT_TRUE(finished(first));
    EXPECT_TRUE(finished(second));
    ASSERT_EQ(s.items().size(), 1);
    ASSERT_TRUE(s.intakeNotice());
    EXPECT_EQ(s.intakeNotice()->title, "Already in NOLVARIS");
    EXPECT_EQ(s.intakeNotice()->relatedID, s.items().first().id);
    EXPECT_EQ(s.imports().importCountInProgress(), 0);
    // The second import leaves no folder of its own behind, not even an empty one.
    EXPECT_EQ(QDir(library + "/Items").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(StoreCapture, TheGuiThreadKeepsTurningWhileAnImportReadsItsFile)
{
    VeskStore &s = makeStore();
    // A gibibyte of holes takes a while to hash; the copy then fails at once on a blocked Items folder.
    const QString large = writeFile("large.bin", "");
    // Gives 1073741824 bytes that read as zeros and take up almost no disk.
    ASSERT_TRUE(QFile::resize(large, qint64(1) << 30));
    QDir().mkpath(library);
    writeTestFile(library + "/Items", "a file where the folder should be");
    bool turned = false;
    // Queued before the import starts and run only when the loop turns, so it stays false if
    // importFile() does all its work on this thread.
    QTimer::singleShot(0, [&] { turned = true; });
    QFuture<bool> answer = s.imports().importFile(large);
    EXPECT_TRUE(waitUntil([&] { return turned; }, 1000));
    // Both facts are taken at the same moment, before the wait below turns the loop itself;
    // afterwards "turned" would be true even if the import had blocked.
    const bool turnedBeforeTheEnd = turned && !answer.isFinished();
    // The answer is false because the blocked Items folder makes the copy fail, so the large file
    // is never written a second time.
    EXPECT_FALSE(finished(answer));
    EXPECT_TRUE(turnedBeforeTheEnd) << "the event loop ran while the file was being read";
    EXPECT_EQ(s.imports().importCountInProgress(), 0);
}

TEST_F(StoreCapture, SpecialFilesAreRefusedWithoutWaitingAndTheImportsGoOn)
{
    VeskStore &s = makeStore();
    LogCapture log;
    // A named pipe gives its bytes only once a writer comes, and none ever does.
    const QString pipe = TestEnvironment::tempDir() + "/in/pipe";
    // mkfifo() creates only the pipe itself and fails when the parent folder is missing.
    QDir().mkpath(QFileInfo(pipe).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QFuture<bool> refused = s.imports().importFile(pipe);
    // Started behind the pipe, so an import stuck on the pipe could hold this one up too.
    QFuture<bool> next = s.imports().importFile(writeFile("next.txt", "next"));
    const bool answered = waitUntil([&] { return refused.isFinished() && next.isFinished(); }, 5000);
    if (!answered) {
        // Lets a reader that blocked go, so the test ends.
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK, opening for writing fails at once when nobody is reading, so there may
        // be no descriptor to close.
        if (writer >= 0)
            ::close(writer);
    }
    // Checked before result() is called, since that waits for an unfinished future and would hang
    // the test.
    ASSERT_TRUE(answered) << "an import waited for the pipe's writer";
    EXPECT_FALSE(refused.result());
    EXPECT_TRUE(next.result());
    ASSERT_EQ(s.items().size(), 1);
    EXPECT_EQ(s.items().first().title, "next");
    EXPECT_EQ(log.lines().filter("Vesk copy error for " + pipe + ": The item \"pipe\" is not a file or a folder.").size(), 1)
        << log.lines().join("\n").toStdString();
}

TEST_F(StoreCapture, AFileLargerThanTheDiskCanTakeIsRefusedBeforeItIsRead)
{
    VeskStore &s = makeStore();
    LogCapture log;
    const QString huge = writeFile("huge.mov", "");
    ASSERT_TRUE(QFile::resize(huge, qint64(1) << 43)); // sparse; far more than any test disk holds
    // The size is compared with the free space before any byte is read, so the answer does not
    // depend on how long hashing takes.
    EXPECT_FALSE(imported(s, huge)) << "refused at once: hashing it would read for days";
    EXPECT_TRUE(s.items().isEmpty());
    const QStringList lines = log.lines().filter(QRegularExpression("^Vesk "));
    ASSERT_EQ(lines.size(), 2) << log.lines().join("\n").toStdString();
    // 2 to the power of 43 is the 8796093022208 named in the message.
    EXPECT_TRUE(lines.at(0).startsWith("Vesk copy error for " + huge + ": The item \"huge.mov\" couldn't be copied: "
                                       "8796093022208 bytes do not fit: "));
    // Either no Items folder at all or an empty one is accepted.
    EXPECT_FALSE(QFileInfo::exists(library + "/Items") && !QDir(library + "/Items").isEmpty())
        << "no folder is left behind";
}

TEST_F(StoreCapture, HtmlLargerThanItsLimitIsImportedWithoutItsContents)
{
    VeskStore &s = makeStore();
    LogCapture log;
    QByteArray page = "<html><head><title>Big page</title></head><body>";
    // The filler alone reaches the limit, so the tags around it carry the page past it.
    page += QByteArray(ImportedFile::htmlLimit.bytes, 'x');
    page += "</body></html>";
    const QString path = writeFile("page.html", page);
    ASSERT_TRUE(imported(s, path));
    ASSERT_EQ(s.items().size(), 1);
    const VeskItem item = s.items().first();
    // The title comes from the file name, because the title element is part of the contents that
    // were not read.
    EXPECT_EQ(item.title, "page");
    EXPECT_FALSE(item.searchableText.contains("Big page")) << "the page is passed over as an unreadable one";
    EXPECT_EQ(log.lines().filter("more than a web page may hold").size(), 1) << log.lines().join("\n").toStdString();
    EXPECT_EQ(readTestFile(*item.filePath).size(), page.size()) << "the file itself is kept whole";
}

// At launch the managed copies' folder is tidied of what earlier runs left, and never of a finished copy:
// an unfinished copy (its staging folder), the folder of a memory whose removal was cut short (named in a
// removal journal) and an empty folder go; a whole copy whose row is missing, as after a database put back
// from an older copy, becomes a memory again under its own id.
TEST_F(StoreCapture, ALaunchRemovesOnlyUnfinishedCopiesAndBringsBackFinishedOnes)
{
    const QString items = library + "/Items";
    VeskItem owned;
    owned.id = QUuid::createUuid();
    owned.title = "Kept";
    owned.kind = VeskKind::file;
    owned.createdAt = clock.now();
    owned.filePath = items + "/" + uuidText(owned.id) + "/a.txt";
    {
        SQLiteDatabase database(library, clock);
        database.upsert(owned);
    }
    const QUuid finishedID = QUuid::createUuid();
    const QString finished = items + "/" + uuidText(finishedID);
    const QString staging = items + "/.staging-" + uuidText(QUuid::createUuid());
    const QUuid deletedID = QUuid::createUuid();
    const QString deleted = items + "/" + uuidText(deletedID);
    const QString journal = items + "/.removing-" + uuidText(QUuid::createUuid());
    const QString empty = items + "/" + uuidText(QUuid::createUuid());
    const QString recent = items + "/" + uuidText(QUuid::createUuid());
    writeTestFile(*owned.filePath, "kept");
    writeTestFile(finished + "/Site report.pdf", "%PDF-1.4 the only copy");
    writeTestFile(staging + "/partial.mov", "part of a film");
    writeTestFile(deleted + "/gone.txt", "deleted by the person");
    // The journal holds the id of the memory being removed on a line of its own; this is what
    // separates the deleted folder from the finished copy, as neither has a row.
    writeTestFile(journal, uuidText(deletedID).toLatin1() + "\n");
    QDir().mkpath(empty);
    writeTestFile(recent + "/b.txt", "being imported right now");
    writeTestFile(items + "/notes.txt", "not named by a memory");
    // Sets access and modification time to an hour back, well before the launch, so the entries
    // count as left by an earlier run.
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    // Done after all the writes, because creating a file inside a folder renews the folder's
    // modification time.
    for (const QString &entry : {items + "/" + uuidText(owned.id), finished, staging, deleted, journal, empty})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(entry).constData(), anHourAgo, 0), 0);
    // Written to after the launch, as by an import of the new run still waiting for its row.
    const struct timespec later[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(recent).constData(), later, 0), 0);
    LogCapture log;

    VeskStore &s = makeStore();
    // The two are the memory that has its row and the copy brought back; the recent folder and the
    // one named in the journal must not add a third.
    ASSERT_TRUE(waitUntil([&] { return s.items().size() == 2; }));

    EXPECT_EQ(readTestFile(*owned.filePath), "kept");
    EXPECT_EQ(readTestFile(finished + "/Site report.pdf"), "%PDF-1.4 the only copy") << "never unlinked";
    const std::optional<VeskItem> back = static_cast<Library &>(s).find(finishedID);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->filePath, finished + "/Site report.pdf");
    EXPECT_EQ(back->kind, VeskKind::file);
    EXPECT_EQ(back->title, "Site report");
    // The digest is recorded again as well, so importing the same file later can be recognised as
    // a duplicate.
    EXPECT_EQ(s.imports().fileHashes().entries().value(uuidText(finishedID)), FileDigest::sha256Hex(finished + "/Site report.pdf"));
    EXPECT_TRUE(log.contains("Vesk brought back a copy no memory owned: " + uuidText(finishedID) + "/Site report.pdf"))
        << log.lines().join("\n").toStdString();
    {
        // A second connection reads the row from the file, apart from what the running store holds
        // in memory.
        SQLiteDatabase database(library, clock);
        EXPECT_TRUE(database.hasItem(finishedID)) << "its row is written again";
    }

    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(log.contains("Vesk removed an unfinished copy: " + QFileInfo(staging).fileName()));
    EXPECT_FALSE(QFileInfo::exists(deleted)) << "its removal is finished";
    EXPECT_FALSE(static_cast<Library &>(s).find(deletedID).has_value());
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_TRUE(QFileInfo::exists(recent + "/b.txt")) << "a folder of this run may wait for its row";
    // Only folders, staging entries and journals are tidied; a loose file under Items is left
    // alone.
    EXPECT_TRUE(QFileInfo::exists(items + "/notes.txt"));
    EXPECT_TRUE(log.lines().filter("Vesk removed a copy no memory owns").isEmpty());
}

// The issue's own steps: a database put back from a copy taken before three imports. The launch finds the
// three copies without rows and brings them back; nothing is removed.
TEST_F(StoreCapture, ADatabasePutBackFromAnOlderCopyLosesNoCopy)
{
    VeskStore &first = makeStore();
    const QString older = TestEnvironment::tempDir() + "/older.sqlite3";
    {
        SQLiteDatabase database(library, clock);
        // The call returns an error if there is one, so an empty optional means that the copy was
        // made. It is taken before the imports and therefore holds none of their rows.
        ASSERT_FALSE(SqliteBackup::copy(database.filePath(), older, 128).has_value());
    }
    QStringList copies;
    for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
        // Each file contains its own name, which keeps the three from being taken for duplicates
        // of each other.
        ASSERT_TRUE(imported(first, writeTempFile(name, QByteArray(name) + " only here")));
        copies << *first.items().first().filePath;
    }
    // The store is closed and the pools are drained before its files are swapped, so no late write
    // reaches the database put in their place.
    store.reset();
    Async::pool(Pool::SearchIndex).waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    // The write-ahead log and its index belong to the old database; left beside the older copy,
    // SQLite could apply them to it. The main file has to go too, since QFile::copy() does not
    // overwrite.
    for (const QString &suffix : {"", "-wal", "-shm"})
        QFile::remove(library + "/vesk.sqlite3" + suffix);
    ASSERT_TRUE(QFile::copy(older, library + "/vesk.sqlite3"));
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    // Ages the folders holding the copies; they were made moments ago and would otherwise look
    // like imports of the new run that still wait for their rows.
    for (const QString &copy : std::as_const(copies))
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(QFileInfo(copy).path()).constData(), anHourAgo, 0), 0);
    LogCapture log;

    VeskStore &again = makeStore();
    ASSERT_TRUE(waitUntil([&] { return again.items().size() == 3; })) << log.lines().join("\n").toStdString();
    for (const QString &copy : std::as_const(copies)) {
        EXPECT_TRUE(QFileInfo::exists(copy)) << copy.toStdString();
        // Exactly one memory per path, which shows that no copy was brought back twice.
        EXPECT_EQ(std::count_if(again.items().cbegin(), again.items().cend(),
                                [&](const VeskItem &item) { return item.filePath == copy; }),
                  1);
    }
    EXPECT_EQ(log.lines().filter("Vesk brought back a copy no memory owned: ").size(), 3);
}

TEST_F(StoreCapture, ALibraryWithoutRowsKeepsItsCopies)
{
    // A database that was lost and made anew holds no row: the copies may be all that is left.
    const QString folder = library + "/Items/" + uuidText(QUuid::createUuid());
    writeTestFile(folder + "/photo.jpg", "jpeg bytes");
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), anHourAgo, 0), 0);
    // The returned store is not needed: makeStore() waits for the background work, so any tidying
    // at launch has had its turn before the file is read.
    makeStore();
    EXPECT_EQ(readTestFile(folder + "/photo.jpg"), "jpeg bytes");
}
