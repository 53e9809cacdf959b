/*
 * Drives the state object behind the purchases window against a real store in temporary folders.
 * Import copies a file, records it and starts recognition on a worker thread; the result is
 * applied later, so tests wait for the set of recognizing ids to empty before they read the
 * outcome. Actions report failures through one error line, and export through a title and a
 * message. Other tests cover how the store is opened, shared and reopened, and how totals, filters
 * and review counts are derived from the loaded records. Services are handed in, which lets a test
 * replace the recognizer, the clock or the opening of the store.
 */
#include "receipts/PurchasesState.h"

#include "platform/Async.h"
#include "receipts/VeskReceiptStore.h"
#include "library/DatabaseTestSupport.h"
#include "values/VeskItem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <limits>
#include <sys/stat.h>

using DatabaseTesting::utc;

namespace {

QString purchasesLibrary()
{
    return TestEnvironment::dataHome() + QStringLiteral("/Vesk");
}

// Source files live outside the library folder, so a test can tell the original the user chose
// from the copy made by the import.
QString purchasesSourceFile(const QString &name, const QByteArray &bytes = QByteArrayLiteral("receipt bytes"))
{
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/sources/") + name;
    writeTestFile(path, bytes);
    return path;
}

// Builds a record with nothing flagged and fixed dates but no original file. Tests that need a
// record without review issues therefore start from an import instead.
VeskReceipt purchasesRecord(const char *merchant, VeskReceipt::Classification classification,
                            VeskReceipt::ReceiptType type, std::optional<qint64> cents)
{
    VeskReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.merchant = QString::fromUtf8(merchant);
    receipt.classification = classification;
    receipt.receiptType = type;
    receipt.totalCents = cents;
    receipt.needsReview = false;
    receipt.importedAt = utc(2026, 1, 2);
    receipt.purchaseDate = utc(2026, 1, 2);
    return receipt;
}

class PurchasesStateTest : public ::testing::Test
{
protected:
    // Runs before each test, so no store or copied original carries over from the one before.
    void SetUp() override { TestEnvironment::resetFolders(); }

    // The state gets a pointer to the fixture's clock, so moving that clock in a test also moves
    // the time the state sees.
    std::unique_ptr<PurchasesState> makeState(PurchasesState::Recognize recognize = {})
    {
        return std::make_unique<PurchasesState>(PurchasesState::Services{purchasesLibrary(), &clock, std::move(recognize)});
    }

    // A state whose store opens are counted in `opens` and fail as the disk would while `opensFail` holds.
    std::unique_ptr<PurchasesState> makeCountingState(PurchasesState::Recognize recognize = {})
    {
        PurchasesState::Services services{purchasesLibrary(), &clock, std::move(recognize)};
        services.openStore = [this](const QString &libraryFolder, Clock &storeClock) {
            // Counted before the failure is thrown, so a refused attempt shows up in the number
            // too.
            ++opens;
            if (opensFail)
                throw VeskReceiptStore::StoreError::database(QStringLiteral("disk I/O error"));
            return std::make_unique<VeskReceiptStore>(libraryFolder, storeClock);
        };
        return std::make_unique<PurchasesState>(std::move(services));
    }

    // Writes the records straight into the store and loads them into `state`.
    void storeRecords(PurchasesState &state, const QVector<VeskReceipt> &records)
    {
        {
            // The inner block closes this store before the state loads, so the records are read
            // back from disk and not from anything shared in memory.
            VeskReceiptStore store(purchasesLibrary(), clock);
            for (const VeskReceipt &record : records)
                store.upsert(record);
        }
        state.loadReceipts();
    }

    // Lists the copies on disk. A folder that was never created gives an empty list as well, so
    // failure tests can call this without checking for it first.
    QStringList originals() const
    {
        return QDir(VeskReceiptStore::originalsFolder(purchasesLibrary())).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    ManualClock clock{utc(2026, 2, 1, 10)};
    int opens = 0;
    bool opensFail = false;
};

// Ignores the file and returns fixed values, so a test can tell recognized fields from typed ones:
// 4599 cents is $45.99.
VeskReceiptRecognizer::Result recognizedShop(const QString &)
{
    return {QStringLiteral("Recognised Shop"), utc(2026, 1, 20), 4599};
}

} // namespace

TEST_F(PurchasesStateTest, ImportCopiesTheFileUnderTheNewIdAndRecordsItForReview)
{
    // The copy's name is the record id plus the source's extension in lower case. "Corner
    // Scan.JPG" becomes "<id>.jpg", and a name without a dot gets no suffix at all.
    const std::pair<const char *, const char *> cases[] = {
        {"Corner Scan.JPG", ".jpg"},
        {"statement.Pdf", ".pdf"},
        {"no-extension", ""},
    };
    for (const auto &[name, suffix] : cases) {
        SCOPED_TRACE(name);
        // Each case starts with an empty library; otherwise the second import would find the first
        // record still there and the size check below would fail.
        TestEnvironment::resetFolders();
        auto state = makeState();
        const QString source = purchasesSourceFile(QString::fromUtf8(name));
        state->importReceipt(source);

        ASSERT_EQ(state->receipts().size(), 1);
        const VeskReceipt receipt = state->receipts().first();
        const QString expectedCopy =
            QDir(VeskReceiptStore::originalsFolder(purchasesLibrary())).filePath(uuidText(receipt.id) + QString::fromLatin1(suffix));
        EXPECT_EQ(receipt.originalFilePath, expectedCopy);
        EXPECT_EQ(readTestFile(expectedCopy), QByteArrayLiteral("receipt bytes"));
        // The copy is named after the id, so the note is where the user's own file name survives,
        // with its case unchanged.
        EXPECT_EQ(receipt.note, QString::fromUtf8(name));
        EXPECT_EQ(receipt.receiptType, VeskReceipt::ReceiptType::purchase);
        EXPECT_EQ(receipt.classification, VeskReceipt::Classification::unclassified);
        EXPECT_TRUE(receipt.needsReview);
        EXPECT_FALSE(receipt.merchant || receipt.purchaseDate || receipt.totalCents || receipt.category
                     || receipt.sourceVeskID);
        EXPECT_EQ(receipt.importedAt, clock.now());
        // The row reads "Reading receipt…" until the result is applied on the GUI thread.
        EXPECT_TRUE(state->recognizingIDs().contains(receipt.id));
        // Also lets this round's recognition finish before the next round clears the folders under
        // it.
        EXPECT_TRUE(waitUntil([&] { return state->recognizingIDs().isEmpty(); }));
        EXPECT_TRUE(QFile::exists(source)) << "the source stays where it was";
        EXPECT_FALSE(state->loadError());
    }
}

TEST_F(PurchasesStateTest, OnlyRegularFilesAreImported)
{
    // The folder carries a receipt's extension, so looking at the name alone would let it through.
    const QString folder = TestEnvironment::tempDir() + QStringLiteral("/chosen folder.pdf");
    QDir().mkpath(folder);
    const QString fifo = TestEnvironment::tempDir() + QStringLiteral("/pipe.png");
    // Opening a pipe for reading blocks until someone writes to it, so an import that opened the
    // file before looking at its type would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = TestEnvironment::tempDir() + QStringLiteral("/gone.png");

    for (const QString &path : {folder, fifo, missing}) {
        SCOPED_TRACE(path.toStdString());
        auto state = makeState();
        state->importReceipt(path);
        ASSERT_TRUE(state->loadError());
        EXPECT_TRUE(state->loadError()->startsWith(QStringLiteral("Unable to import receipt: ")));
        // The prefix alone would tell the user nothing; some reason must follow it.
        EXPECT_GT(state->loadError()->size(), QStringLiteral("Unable to import receipt: ").size());
        EXPECT_TRUE(state->receipts().isEmpty());
        EXPECT_TRUE(state->recognizingIDs().isEmpty());
        EXPECT_TRUE(originals().isEmpty()) << originals().join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(PurchasesStateTest, AFailingFileInABatchLeavesTheOthersImported)
{
    auto state = makeState();
    const QString folder = TestEnvironment::tempDir() + QStringLiteral("/not-a-file");
    QDir().mkpath(folder);
    // The bad entry stands between two good ones, which shows both that the earlier import is kept
    // and that the loop carries on after the failure.
    const QStringList chosen = {purchasesSourceFile(QStringLiteral("first.png")), folder,
                                purchasesSourceFile(QStringLiteral("third.pdf"))};

    QStringList errorsSeen;
    // The error is gone again by the time the batch returns, so it is collected while it is shown,
    // at each change signal.
    QObject::connect(state.get(), &PurchasesState::changed, [&] {
        if (state->loadError())
            errorsSeen << *state->loadError();
    });
    state->handleImporterResult(chosen);

    QStringList notes;
    for (const VeskReceipt &receipt : state->receipts())
        notes << receipt.note;
    notes.sort();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("first.png"), QStringLiteral("third.pdf")}));
    EXPECT_EQ(originals().size(), 2);
    ASSERT_FALSE(errorsSeen.isEmpty());
    EXPECT_TRUE(errorsSeen.first().startsWith(QStringLiteral("Unable to import receipt: ")));
    EXPECT_FALSE(state->loadError()) << "the third import's reload clears the failure";
    EXPECT_TRUE(waitUntil([&] { return state->recognizingIDs().isEmpty(); }));
}

TEST_F(PurchasesStateTest, AnImporterErrorImportsNothing)
{
    auto state = makeState();
    // A usable file is passed along with the error, and the error must win: nothing is copied.
    state->handleImporterResult({purchasesSourceFile(QStringLiteral("a.png"))}, QStringLiteral("The panel failed."));
    EXPECT_EQ(state->loadError(), QStringLiteral("Unable to select receipt: The panel failed."));
    EXPECT_TRUE(originals().isEmpty());
}

TEST_F(PurchasesStateTest, RecognitionFillsAnUntouchedRecord)
{
    auto state = makeState(recognizedShop);
    state->importReceipt(purchasesSourceFile(QStringLiteral("shop.png")));
    ASSERT_TRUE(waitUntil([&] { return state->recognizingIDs().isEmpty(); }));
    ASSERT_EQ(state->receipts().size(), 1);
    const VeskReceipt receipt = state->receipts().first();
    EXPECT_EQ(receipt.merchant, QStringLiteral("Recognised Shop"));
    EXPECT_EQ(receipt.purchaseDate, utc(2026, 1, 20));
    EXPECT_EQ(receipt.totalCents, 4599);
    // Recognized values are a proposal, so the record still asks for review after its fields are
    // filled.
    EXPECT_TRUE(receipt.needsReview);
    EXPECT_EQ(receipt.note, QStringLiteral("shop.png"));
}

TEST_F(PurchasesStateTest, RecognitionRunsOnTheReceiptTextPoolAtLowPriority)
{
    QSemaphore started;
    QSemaphore release;
    // A failed ASSERT leaves the test early, and the worker would then wait for its permit forever
    // and hold the pool's thread. On the normal path this adds one spare permit that nobody takes.
    const auto letGo = qScopeGuard([&] { release.release(); });
    // Written on the worker and read on the test's thread, hence atomic. The start value differs
    // from the expected one, so a recognizer that never ran cannot pass.
    std::atomic<QThread::Priority> priority = QThread::InheritPriority;
    auto state = makeState([&](const QString &path) {
        priority = QThread::currentThread()->priority();
        started.release();
        release.acquire();
        return recognizedShop(path);
    });
    state->importReceipt(purchasesSourceFile(QStringLiteral("pooled.png")));
    // Once this permit arrives the recognizer is running and held at its second semaphore, so the
    // thread count below is steady. The wait gives up after ten seconds.
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    EXPECT_EQ(Async::pool(Pool::ReceiptText).activeThreadCount(), 1) << "the recognizer holds the pool's one thread";
    EXPECT_EQ(priority.load(), QThread::LowPriority);
    release.release();
    ASSERT_TRUE(waitUntil([&] { return state->recognizingIDs().isEmpty(); }));
    EXPECT_EQ(state->receipts().first().merchant, QStringLiteral("Recognised Shop"));
}

TEST_F(PurchasesStateTest, RecognitionIsDroppedAfterASaveAndAfterARemoval)
{
    {
        auto state = makeState(recognizedShop);
        state->importReceipt(purchasesSourceFile(QStringLiteral("edited.png")));
        VeskReceipt edited = state->receipts().first();
        edited.merchant = QStringLiteral("Typed by the user");
        // The fields are left blank on purpose: a late result must be dropped as a whole, not used
        // to fill the gaps the user left.
        edited.totalCents.reset();
        // Moves time on between import and save, so that the two moments can be told apart. A
        // recognition result is applied together with the modification time its record had.
        clock.advance(1000);
        state->setEditingReceipt(edited);
        ASSERT_TRUE(state->saveReceipt(edited, std::nullopt));
        EXPECT_FALSE(state->editingReceipt());
        ASSERT_TRUE(waitUntil([&] { return state->recognizingIDs().isEmpty(); }));
        const VeskReceipt stored = state->receipts().first();
        EXPECT_EQ(stored.merchant, QStringLiteral("Typed by the user"));
        EXPECT_FALSE(stored.totalCents);
        EXPECT_FALSE(stored.purchaseDate);
    }
    // The first state is already gone here, closed by its block, so the folders can be cleared for
    // the removal case.
    TestEnvironment::resetFolders();
    {
        auto state = makeState(recognizedShop);
        state->importReceipt(purchasesSourceFile(QStringLiteral("removed.png")));
        const QUuid id = state->receipts().first().id;
        // Removes the record while its recognition is still pending; the result must not bring it
        // back.
        ASSERT_TRUE(state->removeReceipt(id));
        ASSERT_TRUE(waitUntil([&] { return state->recognizingIDs().isEmpty(); }));
        EXPECT_TRUE(state->receipts().isEmpty());
        EXPECT_EQ(VeskReceiptStore(purchasesLibrary(), clock).fetchAll().size(), 0) << "nothing written back";
        EXPECT_EQ(originals().size(), 1) << "the copy stays";
        EXPECT_FALSE(state->loadError());
    }
}

TEST_F(PurchasesStateTest, ARecognitionEndingAfterTheWindowClosedIsStillRecorded)
{
    auto state = makeState(recognizedShop);
    state->importReceipt(purchasesSourceFile(QStringLiteral("late.png")));
    const QUuid id = state->receipts().first().id;
    // Destroys the state while recognition is pending. From here on nothing in memory can show the
    // result, so the test polls the store on disk.
    state.reset();
    ASSERT_TRUE(waitUntil([&] {
        const QVector<VeskReceipt> stored = VeskReceiptStore(purchasesLibrary(), clock).fetchAll();
        return !stored.isEmpty() && stored.first().merchant;
    }));
    EXPECT_EQ(VeskReceiptStore(purchasesLibrary(), clock).fetchAll().first().id, id);
}

TEST_F(PurchasesStateTest, StoreFailuresLandInTheErrorLine)
{
    auto state = makeState();
    VeskReceipt record = purchasesRecord("Kept", VeskReceipt::Classification::business,
                                         VeskReceipt::ReceiptType::purchase, 100);
    {
        VeskReceiptStore store(purchasesLibrary(), clock);
        // Stored before the records, because the load inside storeRecords is what brings both into
        // the state.
        store.addCategory(QStringLiteral("Photography"));
    }
    storeRecords(*state, {record});
    ASSERT_EQ(state->receipts().size(), 1);

    // The receipts folder turns into a file: every store action fails from now on.
    const QString ferrold = VeskReceiptStore::ferroldFolder(purchasesLibrary());
    // The folder has to go first, since a file cannot be written at a path that a folder occupies.
    ASSERT_TRUE(QDir(ferrold).removeRecursively());
    writeTestFile(ferrold, "not a folder");

    // Saving would normally close the editor; setting the receipt first lets the test see that a
    // failed save or removal keeps the user's input on screen.
    state->setEditingReceipt(record);
    EXPECT_FALSE(state->saveReceipt(record, QStringLiteral("New")));
    ASSERT_TRUE(state->loadError());
    EXPECT_TRUE(state->loadError()->startsWith(QStringLiteral("Unable to save receipt: ")));
    EXPECT_TRUE(state->editingReceipt()) << "the editor stays open";

    EXPECT_FALSE(state->removeReceipt(record.id));
    EXPECT_TRUE(state->loadError()->startsWith(QStringLiteral("Unable to remove receipt: ")));
    EXPECT_TRUE(state->editingReceipt());

    state->loadReceipts();
    EXPECT_TRUE(state->loadError()->startsWith(QStringLiteral("Unable to load Receipts: ")));
    // A failed load empties the records but keeps the categories from the last good one, as the
    // next line shows.
    EXPECT_TRUE(state->receipts().isEmpty());
    EXPECT_EQ(state->customCategories(), QStringList{QStringLiteral("Photography")});
}

TEST_F(PurchasesStateTest, TheActionsShareTheStoreTheFirstOneOpened)
{
    // Load, save, removal, import and the applied recognition all run on this state, and together
    // they may open the store once.
    auto state = makeCountingState(recognizedShop);
    state->loadReceipts();
    const VeskReceipt record = purchasesRecord("Studio", VeskReceipt::Classification::business,
                                               VeskReceipt::ReceiptType::purchase, 100);
    ASSERT_TRUE(state->saveReceipt(record, QStringLiteral("Photography")));
    ASSERT_TRUE(state->removeReceipt(record.id));
    state->importReceipt(purchasesSourceFile(QStringLiteral("shop.png")));
    ASSERT_TRUE(waitUntil([&] { return state->recognizingIDs().isEmpty(); }));

    EXPECT_EQ(opens, 1);
    EXPECT_FALSE(state->loadError());
    // One record is left: "Studio" was saved and removed again, so only the import remains.
    ASSERT_EQ(state->receipts().size(), 1);
    EXPECT_EQ(state->receipts().first().merchant, QStringLiteral("Recognised Shop"));
    EXPECT_EQ(state->customCategories(), QStringList{QStringLiteral("Photography")});
}

TEST_F(PurchasesStateTest, AFailedOpenShowsItsReasonAndTheNextActionOpensAgain)
{
    // The text the store error gives for "disk I/O error". Each action puts its own phrase in
    // front and must pass this part on unchanged.
    const QString reason = QStringLiteral("Digital Ferrold database error: disk I/O error");
    const VeskReceipt record = purchasesRecord("Studio", VeskReceipt::Classification::business,
                                               VeskReceipt::ReceiptType::purchase, 100);
    // One row per action that needs the store: how to run it, where its failure is shown, and the
    // phrase expected there.
    struct Case
    {
        const char *action;
        std::function<void(PurchasesState &)> run;
        std::function<QString(const PurchasesState &)> shown;
        const char *phrase;
    };
    const auto errorLine = [](const PurchasesState &state) { return state.loadError().value_or(QString()); };
    const Case cases[] = {
        {"load", [](PurchasesState &state) { state.loadReceipts(); }, errorLine, "Unable to load Receipts: "},
        {"save", [&](PurchasesState &state) { EXPECT_FALSE(state.saveReceipt(record, std::nullopt)); }, errorLine,
         "Unable to save receipt: "},
        {"remove", [&](PurchasesState &state) { EXPECT_FALSE(state.removeReceipt(record.id)); }, errorLine,
         "Unable to remove receipt: "},
        {"import", [](PurchasesState &state) { state.importReceipt(purchasesSourceFile(QStringLiteral("a.png"))); },
         errorLine, "Unable to import receipt: "},
        {"start recognition",
         [&](PurchasesState &state) { state.startRecognition(record.id, QStringLiteral("a.png")); }, errorLine,
         "Receipt saved, but recognition could not begin: "},
        {"apply recognition", [&](PurchasesState &state) { state.applyRecognition({}, record.id, record.modifiedAt); },
         errorLine, "Receipt saved, but recognition could not be recorded: "},
        {"export",
         [](PurchasesState &state) { state.exportAccountantPackage(TestEnvironment::tempDir()); },
         [](const PurchasesState &state) {
             // Export reports through a title and a message instead of the error line. Joining
             // them with a bar lets the same phrase-plus-reason comparison check both.
             return state.exportResultTitle() + QLatin1Char('|') + state.exportResultMessage();
         },
         "Unable to Export Receipts|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        TestEnvironment::resetFolders();
        opens = 0;
        // Set before the state is made, so the open fails whether it happens on construction or at
        // the action.
        opensFail = true;
        auto state = makeCountingState();
        c.run(*state);
        EXPECT_EQ(c.shown(*state), QString::fromUtf8(c.phrase) + reason);
        // One attempt per action: a failed open is neither repeated within the action nor skipped.
        EXPECT_EQ(opens, 1);
        EXPECT_TRUE(originals().isEmpty()) << "no copy is left behind";

        // The failure must not be remembered. The next action opens the store again, the second
        // attempt in this round, and clears the error.
        opensFail = false;
        state->loadReceipts();
        EXPECT_EQ(opens, 2);
        EXPECT_FALSE(state->loadError());
    }
}

TEST_F(PurchasesStateTest, AStoreWhoseFileWasDeletedIsOpenedAgainAtItsPath)
{
    auto state = makeCountingState();
    state->loadReceipts();
    // Deleting a file does not close it on Unix-like systems: a store kept open could go on
    // writing into a file that no path leads to, and the save would seem to work while the record
    // was lost.
    ASSERT_TRUE(QDir(VeskReceiptStore::ferroldFolder(purchasesLibrary())).removeRecursively());

    const VeskReceipt record = purchasesRecord("Studio", VeskReceipt::Classification::business,
                                               VeskReceipt::ReceiptType::purchase, 100);
    ASSERT_TRUE(state->saveReceipt(record, std::nullopt));
    EXPECT_EQ(opens, 2);
    // Read through a separate store, because the state's own list could not tell which file the
    // record was written to.
    const QVector<VeskReceipt> stored = VeskReceiptStore(purchasesLibrary(), clock).fetchAll();
    ASSERT_EQ(stored.size(), 1) << "the record reached the file at the path";
    EXPECT_EQ(stored.first().id, record.id);
}

TEST_F(PurchasesStateTest, SavingStoresANewCategoryWithTheRecord)
{
    auto state = makeState();
    VeskReceipt record = purchasesRecord("Studio", VeskReceipt::Classification::business,
                                         VeskReceipt::ReceiptType::purchase, 100);
    storeRecords(*state, {record});
    record.category = QStringLiteral("Photography");
    // The new category arrives with stray spaces and is stored trimmed, so it matches the record's
    // own "Photography" and appears once.
    ASSERT_TRUE(state->saveReceipt(record, QStringLiteral("  Photography ")));
    EXPECT_EQ(state->customCategories(), QStringList{QStringLiteral("Photography")});
    EXPECT_EQ(state->receipts().first().category, QStringLiteral("Photography"));
}

TEST_F(PurchasesStateTest, ExportMessagesUseSingularOnlyForOne)
{
    struct Case
    {
        // The four numbers are, in order, records prepared, originals copied, originals missing
        // and records flagged.
        VeskReceiptExporter::ExportResult result;
        const char *ready;
    };
    const Case ready[] = {
        {{QString(), 1, 1, 0, 1},
         "Prepared 1 receipt record, copied 1 original file, and flagged 1 record for review. Your package is ready to "
         "share."},
        {{QString(), 3, 3, 0, 0},
         "Prepared 3 receipt records, copied 3 original files, and flagged 0 records for review. Your package is ready "
         "to share."},
    };
    for (const Case &c : ready)
        EXPECT_EQ(PurchasesState::readyMessage(c.result), QString::fromUtf8(c.ready));

    // The 4 flagged records do not appear in this message; it speaks of the missing files only.
    EXPECT_EQ(PurchasesState::attentionMessage({QString(), 5, 3, 2, 4}),
              QStringLiteral("Prepared 5 receipt records and copied 3 original files.\n\n2 original receipt files are "
                             "missing from the package. The affected records remain included and are listed in "
                             "Receipts-To-Review.csv. Locate the missing originals before sharing with your "
                             "accountant."));
    // Zero takes the plural, "0 original files", while one missing file turns both "file is" and
    // the closing "original" into the singular. "The affected records" keeps its plural either
    // way.
    EXPECT_EQ(PurchasesState::attentionMessage({QString(), 1, 0, 1, 1}),
              QStringLiteral("Prepared 1 receipt record and copied 0 original files.\n\n1 original receipt file is "
                             "missing from the package. The affected records remain included and are listed in "
                             "Receipts-To-Review.csv. Locate the missing original before sharing with your "
                             "accountant."));
}

TEST_F(PurchasesStateTest, ExportCoversEveryStoredRecordAndReportsMissingOriginals)
{
    auto state = makeState();
    state->importReceipt(purchasesSourceFile(QStringLiteral("kept.png")));
    state->importReceipt(purchasesSourceFile(QStringLiteral("lost.png")));
    ASSERT_TRUE(waitUntil([&] { return state->recognizingIDs().isEmpty(); }));
    for (const VeskReceipt &receipt : state->receipts()) {
        // Deletes the library's copy, not the source, which leaves a stored record whose original
        // has gone.
        if (receipt.note == QLatin1String("lost.png"))
            QFile::remove(*receipt.originalFilePath);
    }
    // An active search must not narrow the export: the message below still counts 2 records,
    // although only one matches "kept".
    state->setReceiptSearch(QStringLiteral("kept"));

    int finished = 0;
    QObject::connect(state.get(), &PurchasesState::exportFinished, [&] { ++finished; });
    const QString destination = TestEnvironment::tempDir() + QStringLiteral("/export here");
    QDir().mkpath(destination);
    state->exportAccountantPackage(destination);
    // Checked without waiting, so the signal has to be sent before the export call returns.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(state->exportResultTitle(), QStringLiteral("Accountant Package Needs Attention"));
    EXPECT_TRUE(state->exportResultMessage().startsWith(
        QStringLiteral("Prepared 2 receipt records and copied 1 original file.\n\n1 original receipt file is")));
    ASSERT_TRUE(state->exportedFolderURL());
    EXPECT_TRUE(QFileInfo(*state->exportedFolderURL()).isDir());
    // The package is a new folder directly inside the chosen one; the chosen folder itself is not
    // the package.
    EXPECT_EQ(QFileInfo(*state->exportedFolderURL()).dir().absolutePath(), QDir(destination).absolutePath());

    state->exportAccountantPackage(TestEnvironment::tempDir() + QStringLiteral("/no such folder"));
    EXPECT_EQ(state->exportResultTitle(), QStringLiteral("Unable to Export Receipts"));
    EXPECT_EQ(state->exportResultMessage(), VeskReceiptExporter::ExportError::destinationNotDirectory().description());
    // The failed second export also clears the folder of the first, so an old package cannot be
    // offered as its result.
    EXPECT_FALSE(state->exportedFolderURL());
}

TEST_F(PurchasesStateTest, CardTotalsCountPurchasesLessRefundsOfTheWholeList)
{
    using C = VeskReceipt::Classification;
    using T = VeskReceipt::ReceiptType;
    auto state = makeState();
    storeRecords(*state, {
                             purchasesRecord("a", C::business, T::purchase, 1234),
                             purchasesRecord("b", C::business, T::refund, 200),
                             purchasesRecord("c", C::business, T::returnReceipt, 500),
                             purchasesRecord("d", C::business, T::service, 700),
                             purchasesRecord("e", C::business, T::purchase, std::nullopt),
                             purchasesRecord("f", C::personal, T::refund, 300),
                             purchasesRecord("g", C::unclassified, T::purchase, 9900),
                         });
    // The cards cover the whole list, so a search that hides all rows must leave the totals as
    // they are.
    state->setReceiptSearch(QStringLiteral("matches nothing"));
    EXPECT_TRUE(state->filteredReceipts().isEmpty());
    // 1234 - 200 = 1034. The return and the service receipt add nothing despite their amounts, nor
    // does the purchase without one.
    EXPECT_EQ(qint64(state->total(C::business)), 1034);
    // With a refund and no purchase the total goes below zero; it is not cut off at 0.
    EXPECT_EQ(qint64(state->total(C::personal)), -300);
}

TEST_F(PurchasesStateTest, CardTotalsNeverOverflow)
{
    using C = VeskReceipt::Classification;
    using T = VeskReceipt::ReceiptType;
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    auto state = makeState();
    storeRecords(*state, {purchasesRecord("a", C::business, T::purchase, largest),
                          purchasesRecord("b", C::business, T::purchase, largest),
                          purchasesRecord("c", C::personal, T::refund, largest),
                          purchasesRecord("d", C::personal, T::refund, largest)});
    // Widened before doubling, since the product would overflow a qint64. The sum is
    // 18446744073709551614 cents, and its last two digits become the .14 in the text below.
    EXPECT_TRUE(state->total(C::business) == ReceiptAmounts::WideCents(largest) * 2);
    EXPECT_TRUE(state->total(C::personal) == -ReceiptAmounts::WideCents(largest) * 2);
    EXPECT_EQ(ReceiptAmounts::moneyText(state->total(C::business), QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("$184,467,440,737,095,516.14"));
}

TEST_F(PurchasesStateTest, TheFilterMatchesTextsAndFilters)
{
    using C = VeskReceipt::Classification;
    using T = VeskReceipt::ReceiptType;
    auto state = makeState();
    VeskReceipt cafe = purchasesRecord("Cafe Roma", C::business, T::purchase, 100);
    VeskReceipt drop = purchasesRecord("", C::unclassified, T::shippingDropoff, std::nullopt);
    drop.merchant.reset();
    VeskReceipt noted = purchasesRecord("Hardware", C::personal, T::purchase, 100);
    noted.note = QStringLiteral("for the garden shed");
    VeskReceipt businessReturn = purchasesRecord("Outlet", C::business, T::returnReceipt, 100);
    VeskReceipt personalReturn = purchasesRecord("Mall", C::personal, T::returnReceipt, 100);
    VeskReceipt categorised = purchasesRecord("Lens Shop", C::business, T::purchase, 100);
    categorised.category = QStringLiteral("Photography");
    storeRecords(*state, {cafe, drop, noted, businessReturn, personalReturn, categorised});

    const auto listed = [&] {
        QStringList names;
        for (const VeskReceipt &receipt : state->filteredReceipts())
            names << receipt.merchant.value_or(QStringLiteral("<none>"));
        names.sort();
        return names;
    };
    struct Case
    {
        const char *search;
        const char *classification;
        const char *type;
        QStringList expected;
    };
    // The search is trimmed and ignores case and accents, and it reaches beyond the merchant:
    // "drop" finds a record by its type, "personal" by its classification, "garden" by its note
    // and "photo" by its category. The filter values are exact, so "Business" with a capital
    // matches nothing.
    const Case cases[] = {
        {" \n ", "all", "all", {"<none>", "Cafe Roma", "Hardware", "Lens Shop", "Mall", "Outlet"}},
        {"  drop ", "all", "all", {"<none>"}},
        {"personal", "all", "all", {"Hardware", "Mall"}},
        {"caf\xc3\xa9", "all", "all", {"Cafe Roma"}},
        {"CAF\xc3\x89", "all", "all", {"Cafe Roma"}},
        {"garden", "all", "all", {"Hardware"}},
        {"photo", "all", "all", {"Lens Shop"}},
        {"", "all", "return", {"Mall", "Outlet"}},
        {"", "business", "all", {"Cafe Roma", "Lens Shop", "Outlet"}},
        {"", "business", "return", {"Outlet"}},
        {"", "all", "shipping_dropoff", {"<none>"}},
        {"", "Business", "all", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        // The state is shared by the cases, so each one sets all three values, or a filter from
        // the row before would still apply.
        state->setReceiptSearch(QString::fromUtf8(c.search));
        state->setClassificationFilter(QString::fromLatin1(c.classification));
        state->setTypeFilter(QString::fromLatin1(c.type));
        EXPECT_EQ(listed(), c.expected) << c.classification << " " << c.type;
    }
}

TEST_F(PurchasesStateTest, ReviewFilterAndCountUseTheReviewIssues)
{
    using C = VeskReceipt::Classification;
    using T = VeskReceipt::ReceiptType;
    auto state = makeState();
    // Imported because a record without issues needs an original that exists, which the helper's
    // records lack.
    state->importReceipt(purchasesSourceFile(QStringLiteral("complete.png")));
    ASSERT_TRUE(waitUntil([&] { return state->recognizingIDs().isEmpty(); }));
    VeskReceipt complete = state->receipts().first();
    complete.merchant = QStringLiteral("Complete");
    complete.purchaseDate = utc(2026, 1, 3);
    complete.totalCents = 100;
    complete.classification = C::business;
    complete.needsReview = false;
    VeskReceipt flagged = purchasesRecord("Flagged", C::business, T::purchase, 100);
    flagged.needsReview = true;
    // The completed record replaces the imported one under the same id. If it were added beside
    // it, the unfinished import would raise the count below to 2.
    storeRecords(*state, {complete, flagged});

    // Records are counted, not issues: the flagged one has two and counts once.
    EXPECT_EQ(state->reviewCount(), 1) << "the flagged record also lacks an original";
    state->setReviewOnly(true);
    ASSERT_EQ(state->filteredReceipts().size(), 1);
    EXPECT_EQ(state->filteredReceipts().first().merchant, QStringLiteral("Flagged"));
    // The search and the review filter apply together: "Complete" is in the list but has nothing
    // to review, so no row is left.
    state->setReceiptSearch(QStringLiteral("Complete"));
    EXPECT_TRUE(state->filteredReceipts().isEmpty());
}

TEST_F(PurchasesStateTest, ActiveFiltersAndClearing)
{
    auto state = makeState();
    EXPECT_FALSE(state->hasActiveFilters());
    // One setter per filter, each run alone, so that a filter missing from hasActiveFilters cannot
    // hide behind another. A search of three spaces counts as active, although a blank search
    // narrows nothing.
    const std::function<void(PurchasesState &)> setters[] = {
        [](PurchasesState &s) { s.setReceiptSearch(QStringLiteral("   ")); },
        [](PurchasesState &s) { s.setClassificationFilter(QStringLiteral("personal")); },
        [](PurchasesState &s) { s.setTypeFilter(QStringLiteral("refund")); },
        [](PurchasesState &s) { s.setReviewOnly(true); },
    };
    for (const auto &set : setters) {
        set(*state);
        EXPECT_TRUE(state->hasActiveFilters());
        state->clearFilters();
        EXPECT_FALSE(state->hasActiveFilters());
        // Clearing returns to the starting values, where "all" and not an empty text stands for an
        // unset filter.
        EXPECT_EQ(state->receiptSearch(), QString());
        EXPECT_EQ(state->classificationFilter(), QStringLiteral("all"));
        EXPECT_EQ(state->typeFilter(), QStringLiteral("all"));
        EXPECT_FALSE(state->reviewOnly());
    }
}
