/*
 * Runs VeskReceiptStore against a real SQLite file in folders that are emptied before each store
 * test. RawDatabase opens the same file beside the store, so a test can inspect the schema or
 * plant tables and rows before or behind the store's back, then read them through fetchAll. Time
 * comes from a ManualClock handed to the store, which makes the modification stamps predictable.
 * The last test needs no database and pins the texts under which classifications and receipt types
 * are stored.
 */
#include "platform/FileSystemError.h"
#include "receipts/VeskReceiptStore.h"
#include "library/DatabaseTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace DatabaseTesting;

namespace {

// Tests compare the store's path with this one and also block the folder by putting a file in its
// place, so it must name the same folder the store uses.
QString libraryFolder()
{
    return TestEnvironment::dataHome() + QStringLiteral("/Vesk");
}

// A second connection to the receipts database, as a test's own eyes.
class RawDatabase
{
public:
    // SQLite creates a missing file but not a missing folder, so a test that opens this before any
    // store must make the folder first.
    RawDatabase() { sqlite3_open(VeskReceiptStore::databasePath().toUtf8().constData(), &db); }
    // sqlite3_close refuses while a prepared statement is still open, so statements made on this
    // connection have to be finalized before the object goes away.
    ~RawDatabase() { sqlite3_close(db); }
    QStringList rows(const QString &sql) const { return queryRows(db, sql); }
    void run(const QString &sql) const { rawExecute(db, sql); }
    sqlite3 *db = nullptr;
};

// Fills all thirteen columns, mostly with values other than the defaults, such as refund and
// needsReview false, so a field that was not written or read back would show up in a comparison.
VeskReceipt sampleReceipt()
{
    VeskReceipt receipt;
    receipt.id = QUuid::fromString(QStringLiteral("{8D3C9A52-1F0B-4C1E-9E43-2B6F0A7D5C11}"));
    receipt.receiptType = VeskReceipt::ReceiptType::refund;
    receipt.sourceVeskID = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
    receipt.originalFilePath = QStringLiteral("/library/Ferrold/Originals/8D3C9A52.jpg");
    receipt.merchant = QStringLiteral("Corner Market");
    receipt.purchaseDate = utc(2025, 5, 3, 0);
    receipt.totalCents = 1250;
    receipt.classification = VeskReceipt::Classification::business;
    receipt.category = QStringLiteral("Supplies");
    receipt.needsReview = false;
    receipt.note = QStringLiteral("two lines\nof note");
    receipt.importedAt = utc(2025, 5, 4, 9);
    receipt.modifiedAt = utc(2025, 5, 4, 9);
    return receipt;
}

class ReceiptStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    // Stands still until a test advances it, so clock.now() gives exactly the stamp of the last
    // write.
    ManualClock clock{utc(2026, 2, 1, 10)};
};

} // namespace

TEST_F(ReceiptStoreTest, OpeningAnEmptyFolderCreatesTheDatabaseButNoOriginalsFolder)
{
    {
        // The store lives only in this block, so what follows examines what remains on disk after
        // it has closed.
        VeskReceiptStore store(QString(), clock);
    }
    EXPECT_EQ(VeskReceiptStore::databasePath(), libraryFolder() + QStringLiteral("/Ferrold/ferrold.sqlite3"));
    EXPECT_TRUE(QFileInfo(VeskReceiptStore::databasePath()).isFile());
    EXPECT_FALSE(QFileInfo::exists(VeskReceiptStore::originalsFolder()));

    RawDatabase raw;
    // WAL mode is stored in the database file itself, which is why a separate connection can see
    // it.
    EXPECT_EQ(raw.rows("PRAGMA journal_mode;"), QStringList{"wal"});
    // Each row reads position, name, type, not-null flag, default and primary-key flag. The
    // defaults matter for rows written without those columns: unclassified, purchase and still to
    // be reviewed.
    EXPECT_EQ(raw.rows("PRAGMA table_info(receipts);"),
              (QStringList{"0|id|TEXT|1|NULL|1", "1|source_vesk_id|TEXT|0|NULL|0",
                           "2|original_file_path|TEXT|0|NULL|0", "3|merchant|TEXT|0|NULL|0",
                           "4|purchase_date|REAL|0|NULL|0", "5|total_cents|INTEGER|0|NULL|0",
                           "6|classification|TEXT|1|'unclassified'|0", "7|category|TEXT|0|NULL|0",
                           "8|receipt_type|TEXT|1|'purchase'|0", "9|needs_review|INTEGER|1|1|0",
                           "10|note|TEXT|1|''|0", "11|imported_at|REAL|1|NULL|0", "12|modified_at|REAL|1|NULL|0"}));
    EXPECT_EQ(raw.rows("PRAGMA table_info(receipt_categories);"), QStringList{"0|name|TEXT|1|NULL|1"});
    // Indexes that SQLite makes by itself for primary keys have no SQL text, so this condition
    // leaves only those created explicitly.
    EXPECT_EQ(raw.rows("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                       "ORDER BY name;"),
              (QStringList{"idx_ferrold_classification|receipts", "idx_ferrold_purchase_date|receipts"}));
}

TEST_F(ReceiptStoreTest, AnOldTableGainsBothColumnsOnceAndItsRowsReadAsUncategorisedPurchases)
{
    QDir().mkpath(VeskReceiptStore::ferroldFolder());
    {
        // The block closes this connection before the store opens the file and alters the table.
        RawDatabase raw;
        raw.run("CREATE TABLE receipts (id TEXT PRIMARY KEY NOT NULL, source_vesk_id TEXT, original_file_path TEXT,"
                " merchant TEXT, purchase_date REAL, total_cents INTEGER,"
                " classification TEXT NOT NULL DEFAULT 'unclassified', needs_review INTEGER NOT NULL DEFAULT 1,"
                " note TEXT NOT NULL DEFAULT '', imported_at REAL NOT NULL, modified_at REAL NOT NULL);");
        raw.run("INSERT INTO receipts (id, merchant, classification, imported_at, modified_at) VALUES "
                "('8D3C9A52-1F0B-4C1E-9E43-2B6F0A7D5C11', 'Old Shop', 'personal', 10, 20);");
    }
    // The first opening adds the two columns. The second finds them in place and must not add them
    // again, since SQLite rejects a duplicate column.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        VeskReceiptStore store(QString(), clock);
        const QVector<VeskReceipt> receipts = store.fetchAll();
        ASSERT_EQ(receipts.size(), 1);
        EXPECT_EQ(receipts[0].merchant, QStringLiteral("Old Shop"));
        EXPECT_EQ(receipts[0].category, std::nullopt);
        EXPECT_EQ(receipts[0].receiptType, VeskReceipt::ReceiptType::purchase);
        EXPECT_EQ(receipts[0].classification, VeskReceipt::Classification::personal);

        RawDatabase raw;
        const QStringList columns = raw.rows("SELECT name FROM pragma_table_info('receipts');");
        EXPECT_EQ(columns.size(), 13);
        // The old table has eleven columns and new ones go to the end, at positions 11 and 12,
        // while a freshly created table has them at 7 and 8. Statements must therefore name their
        // columns and not rely on table order.
        EXPECT_EQ(columns.mid(11), (QStringList{"category", "receipt_type"}));
    }
}

TEST_F(ReceiptStoreTest, UpsertingTwiceKeepsTheFirstImportAndStampsEachWrite)
{
    VeskReceiptStore store(QString(), clock);
    VeskReceipt receipt = sampleReceipt();
    store.upsert(receipt);
    VeskReceipt stamped = receipt;
    // The time in the receipt passed in is ignored; the row carries the clock's time of the write.
    stamped.modifiedAt = clock.now();
    EXPECT_EQ(store.fetchAll(), QVector<VeskReceipt>{stamped});

    // Moves the clock on so that the second stamp differs from the first and an unchanged one
    // would be noticed.
    clock.advance(90'000);
    // The copy keeps the id, so the second upsert meets the existing row and replaces its values
    // instead of adding another.
    VeskReceipt changed = receipt;
    changed.receiptType = VeskReceipt::ReceiptType::service;
    // Going from a value to none checks that an update really clears the column and does not keep
    // what was there before.
    changed.sourceVeskID.reset();
    changed.originalFilePath = QStringLiteral("/elsewhere/scan.pdf");
    changed.merchant = QString();
    changed.purchaseDate.reset();
    changed.totalCents.reset();
    changed.classification = VeskReceipt::Classification::personal;
    changed.category.reset();
    changed.needsReview = true;
    changed.note = QStringLiteral("changed");
    // A different import time is offered on purpose; the first one must survive, as the expected
    // receipt below states.
    changed.importedAt = utc(2030, 1, 1);
    store.upsert(changed);

    VeskReceipt expected = changed;
    expected.importedAt = receipt.importedAt;
    expected.modifiedAt = clock.now();
    const QVector<VeskReceipt> receipts = store.fetchAll();
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_EQ(receipts[0], expected);
    // Absent stays absent; an empty merchant stays a present, empty text.
    EXPECT_EQ(receipts[0].merchant, QString());
    EXPECT_EQ(receipts[0].sourceVeskID, std::nullopt);
    EXPECT_EQ(receipts[0].totalCents, std::nullopt);
}

TEST_F(ReceiptStoreTest, UnreadableValuesReadByTheRulesAndRowsWithoutAnIdAreSkipped)
{
    VeskReceiptStore store(QString(), clock);
    RawDatabase raw;
    struct Row
    {
        const char *id;
        const char *source;
        const char *type;
        const char *classification;
        const char *needsReview;
        double importedAt;
    };
    // A bad source id costs only that field. "Return" and "Business" fail because of their
    // capitals and fall back to purchase and unclassified. Any non-zero review flag, here 7,
    // counts as true. The last three rows have an id in braces, an id that is no UUID and no id at
    // all, and they are left out.
    const Row rows[] = {
        {"00000000-0000-4000-8000-000000000001", "not-a-uuid", "shipping_dropoff", "business", "1", 1},
        {"00000000-0000-4000-8000-00000000000b", nullptr, "Return", "Business", "0", 2},
        {"0000000a-0000-4000-8000-000000000003", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "refund", "personal", "7", 3},
        {"{00000000-0000-4000-8000-000000000004}", nullptr, "purchase", "personal", "1", 4},
        {"receipt-5", nullptr, "purchase", "personal", "1", 5},
        {nullptr, nullptr, "purchase", "personal", "1", 6},
    };
    sqlite3_stmt *insert = nullptr;
    // A NULL id and loose values need a table without constraints: rebuild it as a restored archive might have it.
    raw.run("DROP TABLE receipts;");
    raw.run("CREATE TABLE receipts (id TEXT, source_vesk_id TEXT, original_file_path TEXT, merchant TEXT,"
            " purchase_date REAL, total_cents INTEGER, classification TEXT, category TEXT, receipt_type TEXT,"
            " needs_review INTEGER, note TEXT, imported_at REAL, modified_at REAL);");
    ASSERT_EQ(sqlite3_prepare_v2(raw.db,
                                 "INSERT INTO receipts (id, source_vesk_id, receipt_type, classification,"
                                 " needs_review, imported_at, modified_at) VALUES (?, ?, ?, ?, ?, ?, NULL);",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    for (const Row &row : rows) {
        // A statement that has been stepped must be reset before it accepts new values. Resetting
        // keeps the earlier bindings, so an absent id or source has to be bound as NULL explicitly
        // or it would repeat the previous row's text.
        sqlite3_reset(insert);
        row.id ? sqlite3_bind_text(insert, 1, row.id, -1, SQLITE_STATIC) : sqlite3_bind_null(insert, 1);
        row.source ? sqlite3_bind_text(insert, 2, row.source, -1, SQLITE_STATIC) : sqlite3_bind_null(insert, 2);
        sqlite3_bind_text(insert, 3, row.type, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, row.classification, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 5, atoi(row.needsReview));
        sqlite3_bind_double(insert, 6, row.importedAt);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    }
    // Has to happen before raw is destroyed, or its connection could not be closed.
    sqlite3_finalize(insert);
    // This row has a good id and NULL almost everywhere else, which shows that missing values
    // alone do not make a row unreadable.
    raw.run("INSERT INTO receipts (id, needs_review, note, imported_at, receipt_type, classification) VALUES "
            "('00000000-0000-4000-8000-000000000007', NULL, NULL, NULL, NULL, NULL);");

    using C = VeskReceipt::Classification;
    using T = VeskReceipt::ReceiptType;
    struct Expected
    {
        // Lower-case ids come back in upper case, so the text differs from what was inserted for
        // the rows ending in 3 and b.
        const char *id;
        std::optional<QUuid> source;
        T type;
        C classification;
        bool needsReview;
    };
    const QUuid source = QUuid::fromString(QStringLiteral("{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}"));
    // Undated rows come newest import first; the row with no import time reads as 1970.
    const Expected expected[] = {
        {"0000000A-0000-4000-8000-000000000003", source, T::refund, C::personal, true},
        {"00000000-0000-4000-8000-00000000000B", std::nullopt, T::purchase, C::unclassified, false},
        {"00000000-0000-4000-8000-000000000001", std::nullopt, T::shippingDropoff, C::business, true},
        {"00000000-0000-4000-8000-000000000007", std::nullopt, T::purchase, C::unclassified, false},
    };
    const QVector<VeskReceipt> receipts = store.fetchAll();
    // Stops the test on a wrong count, because the loop uses the same index for both lists.
    ASSERT_EQ(receipts.size(), int(std::size(expected)));
    for (int i = 0; i < receipts.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(uuidText(receipts[i].id), QString::fromLatin1(expected[i].id));
        EXPECT_EQ(receipts[i].sourceVeskID, expected[i].source);
        EXPECT_EQ(receipts[i].receiptType, expected[i].type);
        EXPECT_EQ(receipts[i].classification, expected[i].classification);
        EXPECT_EQ(receipts[i].needsReview, expected[i].needsReview);
    }
    EXPECT_EQ(receipts[3].note, QString());
    EXPECT_EQ(receipts[3].importedAt, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(receipts[0].modifiedAt, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
}

TEST_F(ReceiptStoreTest, DatedReceiptsComeNewestFirstAndUndatedOnesLastByImport)
{
    VeskReceiptStore store(QString(), clock);
    struct Entry
    {
        const char *merchant;
        std::optional<QDateTime> date;
        int importedAt;
    };
    // The import times run against the dates: 1 May was imported at 3 and 3 May at 2, yet 3 May
    // has to come first. Import time therefore decides only among undated receipts, where 4
    // precedes 1.
    const Entry entries[] = {
        {"undated, older import", std::nullopt, 1},
        {"1 May", utc(2025, 5, 1, 0), 3},
        {"undated, newer import", std::nullopt, 4},
        {"3 May", utc(2025, 5, 3, 0), 2},
    };
    int number = 0;
    for (const Entry &entry : entries) {
        VeskReceipt receipt;
        // Only one digit fits in the last place of the id. A tenth entry would make the text an
        // invalid UUID, which Qt turns into the null id.
        receipt.id = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-00000000000%1}").arg(++number));
        receipt.merchant = QString::fromLatin1(entry.merchant);
        receipt.purchaseDate = entry.date;
        receipt.importedAt = QDateTime::fromSecsSinceEpoch(entry.importedAt, Qt::UTC);
        store.upsert(receipt);
    }
    QStringList merchants;
    for (const VeskReceipt &receipt : store.fetchAll())
        merchants << receipt.merchant.value_or(QString());
    EXPECT_EQ(merchants, (QStringList{"3 May", "1 May", "undated, newer import", "undated, older import"}));
}

TEST_F(ReceiptStoreTest, CategoriesAreTrimmedKeptOnceWhateverTheirCaseAndSortedWithoutCase)
{
    VeskReceiptStore store(QString(), clock);
    // The first spelling stored is the one that stays; the two later forms differ from it only in
    // case or not at all and add nothing.
    store.addCategory(QStringLiteral("  beta \n"));
    store.addCategory(QStringLiteral("BETA"));
    store.addCategory(QStringLiteral("beta"));
    // Nothing is left after trimming, so no category is added and no error is raised.
    store.addCategory(QStringLiteral("   "));
    store.addCategory(QStringLiteral("Alpha"));
    store.addCategory(QStringLiteral("gamma"));
    EXPECT_EQ(store.fetchCategories(), (QStringList{"Alpha", "beta", "gamma"}));
}

TEST_F(ReceiptStoreTest, DeletingRemovesOnlyTheRowAndAnUnknownIdIsNoError)
{
    const QString original = VeskReceiptStore::originalsFolder() + QStringLiteral("/kept.jpg");
    // Opening a store does not create this folder, so it has to exist before the file can be made.
    QDir().mkpath(VeskReceiptStore::originalsFolder());
    QFile(original).open(QIODevice::WriteOnly);
    VeskReceiptStore store(QString(), clock);
    VeskReceipt receipt = sampleReceipt();
    receipt.originalFilePath = original;
    store.upsert(receipt);

    // A fresh random id matches no row; the call has to return quietly and leave the stored
    // receipt alone.
    EXPECT_NO_THROW(store.deleteReceipt(QUuid::createUuid()));
    EXPECT_EQ(store.fetchAll().size(), 1);
    store.deleteReceipt(receipt.id);
    EXPECT_TRUE(store.fetchAll().isEmpty());
    // Deleting a receipt does not touch the picture it points to, so whoever wants that gone must
    // remove it separately.
    EXPECT_TRUE(QFileInfo::exists(original));
}

TEST_F(ReceiptStoreTest, TextThatLooksLikeSqlIsStoredAsItIs)
{
    // The quote would end a string literal if the text were pasted into a statement. Getting it
    // back unchanged, from a table that still exists, shows that it is handled as a value.
    const QString hostile = QStringLiteral("x'); DROP TABLE receipts; --");
    VeskReceiptStore store(QString(), clock);
    VeskReceipt receipt = sampleReceipt();
    receipt.merchant = hostile;
    receipt.category = hostile;
    receipt.note = hostile;
    store.upsert(receipt);
    store.addCategory(hostile);

    const QVector<VeskReceipt> receipts = store.fetchAll();
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_EQ(receipts[0].merchant, hostile);
    EXPECT_EQ(receipts[0].note, hostile);
    EXPECT_EQ(store.fetchCategories(), QStringList{hostile});
}

TEST_F(ReceiptStoreTest, FailuresCarryTheirDescriptions)
{
    // The database's place is taken by a folder: the engine cannot open it.
    QDir().mkpath(VeskReceiptStore::databasePath());
    try {
        VeskReceiptStore store(QString(), clock);
        FAIL() << "a folder opened as the receipts database";
    } catch (const VeskReceiptStore::StoreError &error) {
        // description() puts a fixed introduction before the details, while message() is checked
        // only for not being empty, because the wording of the engine may vary.
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Digital Ferrold database error: ")));
        EXPECT_GT(error.message().size(), 0);
    }

    // The library folder is a file: "Ferrold" cannot be made.
    TestEnvironment::resetFolders();
    QFile(libraryFolder()).open(QIODevice::WriteOnly);
    // Making the folder comes before opening the database, so this failure arrives as a
    // FileSystemError and not as a StoreError. Callers have to expect both from the constructor.
    EXPECT_THROW(VeskReceiptStore(QString(), clock), FileSystemError);
}

// The raw values are what the rows contain, so changing one would make existing receipts fall back
// to the defaults. Comparing whole lists also fixes the order and the number of cases.
TEST(ReceiptModel, RawValuesAndTitlesOfEveryCase)
{
    using C = VeskReceipt::Classification;
    using T = VeskReceipt::ReceiptType;
    QStringList classifications;
    for (const C c : VeskReceipt::allClassifications()) {
        classifications << VeskReceipt::rawValue(c) + QLatin1Char('=') + VeskReceipt::title(c);
        // Each stored text must lead back to the case it came from, or a receipt would change
        // merely by being saved and loaded.
        EXPECT_EQ(VeskReceipt::classificationFromRaw(VeskReceipt::rawValue(c)), c);
    }
    EXPECT_EQ(classifications,
              (QStringList{"unclassified=Unclassified", "business=Business", "personal=Personal"}));
    QStringList types;
    for (const T t : VeskReceipt::allReceiptTypes()) {
        types << VeskReceipt::rawValue(t) + QLatin1Char('=') + VeskReceipt::title(t);
        EXPECT_EQ(VeskReceipt::receiptTypeFromRaw(VeskReceipt::rawValue(t)), t);
    }
    EXPECT_EQ(types, (QStringList{"purchase=Purchase", "return=Return", "refund=Refund",
                                  "shipping_dropoff=Shipping / Drop-off", "service=Service", "other=Other"}));
    // Matching is exact: neither a title, a different case nor an empty text is accepted, and the
    // caller gets no value instead of a guess.
    for (const char *text : {"Return", "returnReceipt", "PURCHASE", "", "Business"}) {
        EXPECT_EQ(VeskReceipt::receiptTypeFromRaw(QString::fromLatin1(text)), std::nullopt) << text;
        EXPECT_EQ(VeskReceipt::classificationFromRaw(QString::fromLatin1(text)), std::nullopt) << text;
    }
}
