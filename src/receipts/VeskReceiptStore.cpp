/*
 * Keeps receipts and their category names in one SQLite file below the library folder. The
 * constructor creates the folder, opens the connection and brings the tables up to the present
 * columns, so the other operations can rely on them. Each of those prepares a statement of its own
 * on the shared handle `db`, binds or reads by column number, and lets the statement go at the end
 * of its scope. The numbers have to follow the SQL texts at the top, so a new column means changes
 * in several places.
 */
#include "receipts/VeskReceiptStore.h"

#include "values/DateCoding.h"
#include "platform/Paths.h"
#include "platform/FileSystemError.h"
#include "library/SQLiteStatement.h"
#include "values/VeskItem.h"

#include <QDir>
#include <sqlite3.h>

namespace {

const QString unavailableMessage = QStringLiteral("Database unavailable");

// IF NOT EXISTS leaves an existing table as it is. A column added here therefore also needs an
// ALTER TABLE step in the constructor, as category and receipt_type have.
const char *const createReceiptsTable = "CREATE TABLE IF NOT EXISTS receipts (\n"
                                        "    id TEXT PRIMARY KEY NOT NULL,\n"
                                        "    source_vesk_id TEXT,\n"
                                        "    original_file_path TEXT,\n"
                                        "    merchant TEXT,\n"
                                        "    purchase_date REAL,\n"
                                        "    total_cents INTEGER,\n"
                                        "    classification TEXT NOT NULL DEFAULT 'unclassified',\n"
                                        "    category TEXT,\n"
                                        "    receipt_type TEXT NOT NULL DEFAULT 'purchase',\n"
                                        "    needs_review INTEGER NOT NULL DEFAULT 1,\n"
                                        "    note TEXT NOT NULL DEFAULT '',\n"
                                        "    imported_at REAL NOT NULL,\n"
                                        "    modified_at REAL NOT NULL\n"
                                        ");";

// NOCASE on the key makes "Food" and "food" the same category. SQLite folds only ASCII letters
// this way, so "É" and "é" remain different.
const char *const createCategoriesTable = "CREATE TABLE IF NOT EXISTS receipt_categories (\n"
                                          "    name TEXT PRIMARY KEY NOT NULL COLLATE NOCASE\n"
                                          ");";

// The placeholders follow this column list, not the order in the table, and upsert() binds by
// these positions. On a conflict every column but id and imported_at is overwritten, so a stored
// receipt keeps its first import time.
const char *const upsertReceipt =
    "INSERT INTO receipts (id, source_vesk_id, original_file_path, merchant, purchase_date, total_cents,\n"
    "    classification, needs_review, note, imported_at, modified_at, category, receipt_type)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "    source_vesk_id = excluded.source_vesk_id,\n"
    "    original_file_path = excluded.original_file_path,\n"
    "    merchant = excluded.merchant,\n"
    "    purchase_date = excluded.purchase_date,\n"
    "    total_cents = excluded.total_cents,\n"
    "    classification = excluded.classification,\n"
    "    needs_review = excluded.needs_review,\n"
    "    note = excluded.note,\n"
    "    modified_at = excluded.modified_at,\n"
    "    category = excluded.category,\n"
    "    receipt_type = excluded.receipt_type;";

// fetchAll() reads by position in this list. SQLite sorts NULL below every value, so with DESC the
// receipts without a purchase date come last; equal dates are ordered by import time.
const char *const selectReceipts =
    "SELECT id, source_vesk_id, original_file_path, merchant, purchase_date, total_cents, classification,\n"
    "    needs_review, note, imported_at, modified_at, category, receipt_type\n"
    "FROM receipts\n"
    "ORDER BY purchase_date DESC, imported_at DESC;";

// Given to SQLiteStatement as its template argument, so that failures of a statement are reported
// as this store's StoreError.
struct ReceiptFailures
{
    static VeskReceiptStore::StoreError prepare(const QString &message)
    {
        return VeskReceiptStore::StoreError::database(message);
    }
    static VeskReceiptStore::StoreError step(const QString &message)
    {
        return VeskReceiptStore::StoreError::database(message);
    }
    static QString unavailable() { return unavailableMessage; }
};

// Compiled, bound and stepped on every path, finalised when it goes out of scope.
using Statement = SQLiteStatement<ReceiptFailures>;

QDateTime epoch()
{
    return DateCoding::fromSecondsSince1970(0);
}

} // namespace

// The base is built before the member, so `message` is still whole when the prefix is joined to it
// and is moved from afterwards.
VeskReceiptStore::StoreError::StoreError(QString message)
    : DescribedError(QStringLiteral("Digital Ferrold database error: ") + message), m_message(std::move(message))
{
}

QString VeskReceiptStore::ferroldFolder(const QString &libraryFolder)
{
    const QString library = libraryFolder.isEmpty() ? Paths::libraryFolder() : libraryFolder;
    return QDir(library).filePath(QStringLiteral("Ferrold"));
}

QString VeskReceiptStore::databasePath(const QString &libraryFolder)
{
    return QDir(ferroldFolder(libraryFolder)).filePath(QStringLiteral("ferrold.sqlite3"));
}

QString VeskReceiptStore::originalsFolder(const QString &libraryFolder)
{
    return QDir(ferroldFolder(libraryFolder)).filePath(QStringLiteral("Originals"));
}

VeskReceiptStore::VeskReceiptStore(const QString &libraryFolder, Clock &clock) : m_clock(&clock)
{
    const QString folder = ferroldFolder(libraryFolder);
    // mkpath() also succeeds when the folder is already there, so opening an existing library
    // passes through here.
    if (!QDir().mkpath(folder))
        throw FileSystemError(QStringLiteral("The folder \"%1\" couldn't be created.").arg(QStringLiteral("Ferrold")));

    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(databasePath(libraryFolder).toUtf8().constData(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite can hand back a handle even when opening fails. Its message has to be copied before
    // the handle is closed, and closing a null handle does nothing.
    if (opened != SQLITE_OK) {
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : unavailableMessage;
        sqlite3_close(handle);
        throw StoreError::database(message);
    }
    db = handle;
    // Snapshots and archives read this file through connections of their own: wait out their locks.
    sqlite3_busy_timeout(db, 5000);
    // A constructor that throws doesn't get its destructor run, so the connection has to be closed
    // here before the error goes on.
    try {
        // In WAL mode other connections can go on reading while this one writes.
        execute("PRAGMA journal_mode=WAL;");
        // SQLite holds this setting per connection, so it has to be made each time the file is
        // opened.
        execute("PRAGMA foreign_keys=ON;");
        execute(createReceiptsTable);

        // A table that was just created has both columns and skips both ALTER steps. For an older
        // one they add what is missing, and its rows take the default.
        bool hasCategory = false;
        bool hasReceiptType = false;
        {
            // Any result but a row ends the scan.
            Statement info(db, "PRAGMA table_info(receipts);");
            while (info.stepsToRow()) {
                // Column 1 of table_info is the name of the column described by the row.
                const auto name = info.text(1);
                if (!name)
                    continue;
                hasCategory = hasCategory || *name == QLatin1String("category");
                hasReceiptType = hasReceiptType || *name == QLatin1String("receipt_type");
            }
        }
        if (!hasCategory)
            execute("ALTER TABLE receipts ADD COLUMN category TEXT;");
        // SQLite accepts a NOT NULL column in ALTER TABLE only with a default that isn't NULL.
        if (!hasReceiptType)
            execute("ALTER TABLE receipts ADD COLUMN receipt_type TEXT NOT NULL DEFAULT 'purchase';");
        execute(createCategoriesTable);
        execute("CREATE INDEX IF NOT EXISTS idx_ferrold_purchase_date ON receipts(purchase_date DESC);");
        execute("CREATE INDEX IF NOT EXISTS idx_ferrold_classification ON receipts(classification);");
    } catch (...) {
        close();
        throw;
    }
}

VeskReceiptStore::~VeskReceiptStore()
{
    close();
}

void VeskReceiptStore::close()
{
    // Closing a null handle does nothing, so the destructor may run after an earlier close().
    // Setting `db` to null makes later calls to execute() report the database as unavailable.
    sqlite3_close_v2(db);
    db = nullptr;
}

bool VeskReceiptStore::hasMoved() const
{
    int moved = 0;
    // Without a handle, or when SQLite can't answer, the file counts as moved. The null test comes
    // first so that no call is made on a closed connection.
    return !db || sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
}

QString VeskReceiptStore::lastMessage() const
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : unavailableMessage;
}

void VeskReceiptStore::execute(const char *sql)
{
    if (!db)
        throw StoreError::database(unavailableMessage);
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The text belongs to SQLite and is copied before it is freed. Freeing null does nothing,
        // so the path without a text needs no case of its own.
        const QString message = error ? QString::fromUtf8(error) : lastMessage();
        sqlite3_free(error);
        throw StoreError::database(message);
    }
}

// Inserts the receipt or updates the one with the same id. Bind positions start at 1 and match the
// column list in upsertReceipt, which is why category and receipt type come last.
void VeskReceiptStore::upsert(const VeskReceipt &receipt)
{
    Statement statement(db, upsertReceipt);
    statement.bind(1, receipt.id);
    statement.bind(2, receipt.sourceVeskID);
    statement.bind(3, receipt.originalFilePath);
    statement.bind(4, receipt.merchant);
    statement.bindDate(5, receipt.purchaseDate);
    statement.bindInt64(6, receipt.totalCents);
    statement.bind(7, VeskReceipt::rawValue(receipt.classification));
    statement.bindInt64(8, receipt.needsReview ? 1 : 0);
    statement.bind(9, receipt.note);
    statement.bindDate(10, receipt.importedAt);
    // The time of saving comes from the clock. The modifiedAt in the passed receipt is neither
    // stored nor changed, so the caller's copy can differ from the row until it is fetched again.
    statement.bindDate(11, m_clock->now());
    statement.bind(12, receipt.category);
    statement.bind(13, VeskReceipt::rawValue(receipt.receiptType));
    statement.requireDone();
}

// Removes the row alone; the file named by original_file_path isn't touched here. An id that isn't
// stored matches no row, which is not an error in SQL.
void VeskReceiptStore::deleteReceipt(const QUuid &id)
{
    Statement statement(db, "DELETE FROM receipts WHERE id = ?;");
    statement.bind(1, id);
    statement.requireDone();
}

QVector<VeskReceipt> VeskReceiptStore::fetchAll()
{
    Statement statement(db, selectReceipts);
    QVector<VeskReceipt> receipts;
    while (statement.nextRow()) {
        const auto id = statement.uuid(0);
        // A row whose id can't be read as a UUID is left out, and the others are still returned.
        if (!id)
            continue;
        VeskReceipt receipt;
        receipt.id = *id;
        receipt.sourceVeskID = statement.uuid(1);
        receipt.originalFilePath = statement.text(2);
        receipt.merchant = statement.text(3);
        receipt.purchaseDate = statement.optionalDate(4);
        receipt.totalCents = statement.optionalInt64(5);
        // A missing or unknown classification falls back to unclassified instead of failing the
        // whole fetch; the receipt type below falls back to purchase in the same way.
        receipt.classification = VeskReceipt::classificationFromRaw(statement.text(6).value_or(QString()))
                                     .value_or(VeskReceipt::Classification::unclassified);
        receipt.needsReview = statement.optionalInt64(7).value_or(0) != 0;
        receipt.note = statement.text(8).value_or(QString());
        // A missing time becomes the start of 1970, since these two fields aren't optional in the
        // receipt.
        receipt.importedAt = statement.optionalDate(9).value_or(epoch());
        receipt.modifiedAt = statement.optionalDate(10).value_or(epoch());
        receipt.category = statement.text(11);
        receipt.receiptType = VeskReceipt::receiptTypeFromRaw(statement.text(12).value_or(QString()))
                                  .value_or(VeskReceipt::ReceiptType::purchase);
        receipts.append(receipt);
    }
    return receipts;
}

// Stores the trimmed name and ignores a blank one. A name that differs from a stored one only in
// ASCII letter case conflicts with the key, and OR IGNORE then keeps the spelling already there.
void VeskReceiptStore::addCategory(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    Statement statement(db, "INSERT OR IGNORE INTO receipt_categories (name) VALUES (?);");
    statement.bind(1, trimmed);
    statement.requireDone();
}

// Sorted without regard to ASCII letter case, so "books" comes before "Food"; a plain binary order
// would put all capitals first.
QStringList VeskReceiptStore::fetchCategories()
{
    Statement statement(db, "SELECT name FROM receipt_categories ORDER BY name COLLATE NOCASE;");
    QStringList names;
    while (statement.nextRow())
        if (const auto name = statement.text(0))
            names.append(*name);
    return names;
}
