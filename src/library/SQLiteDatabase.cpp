#include "library/SQLiteDatabase.h"

#include "platform/Async.h"
#include "values/DateCoding.h"
#include "platform/MemoryRelease.h"
#include "platform/Paths.h"
#include "values/FrontRoom.h"
#include "library/SQLiteStatement.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

// Blobs hold the bit patterns of 4-byte floats, so a platform with another float format must not
// compile this: it would misread stored vectors.
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559, "vector blobs need IEEE-754 floats");

namespace {

// Stands in for the engine's message where there is no connection to ask.
const QString unavailableMessage = QStringLiteral("SQLite database is unavailable.");

// The engine's text belongs to the connection and the next call on it may overwrite it, so it is
// copied here. Callers that close the connection after a failure must ask for the message first.
QString engineMessage(sqlite3 *db)
{
    if (!db)
        return unavailableMessage;
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Tells the SQLiteStatement template how to report its failures, so a failed prepare or step in
// this code is thrown as a DatabaseError with the matching case.
struct LibraryFailures
{
    static DatabaseError prepare(const QString &message, int code = 0) { return DatabaseError::prepareFailed(message, code); }
    static DatabaseError step(const QString &message, int code = 0) { return DatabaseError::stepFailed(message, code); }
    static QString unavailable() { return unavailableMessage; }
};

using Statement = SQLiteStatement<LibraryFailures>;

// The log is copied back once it holds this many pages, as SQLite would do itself after a commit.
constexpr int checkpointPages = 1000;

// Called by SQLite after each commit on the connection. The copy runs on the checkpoint thread through a
// connection of its own, one at a time; it waits for no reader or writer, and what it cannot copy yet
// waits for the next one.
int logCommitted(void *context, sqlite3 *, const char *, int pages)
{
    // `pages` is the length of the log after the commit: 999 leaves it alone, 1000 starts a copy.
    // The answer is SQLITE_OK either way, because any other value would be reported as an error of
    // a commit that has already landed.
    if (pages < checkpointPages)
        return SQLITE_OK;
    // Takes a share of its own, which the task below keeps: the database object may be destroyed
    // while the copy still runs, and the path and flag must outlive it.
    const std::shared_ptr<SQLiteDatabase::Checkpoints> checkpoints =
        *static_cast<std::shared_ptr<SQLiteDatabase::Checkpoints> *>(context);
    // exchange sets the flag and tells what it was in one step, so two commits close together
    // cannot both start a copy. The one that finds it set leaves the log to a later commit.
    if (checkpoints->running.exchange(true))
        return SQLITE_OK;
    Async::pool(Pool::Checkpoints).start([checkpoints] {
        sqlite3 *db = nullptr;
        // A new connection knows of the log only once it has read the file.
        if (sqlite3_open_v2(checkpoints->path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK)
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        // Runs after a failed open too, since SQLite usually hands out a connection even then;
        // closing null does nothing.
        sqlite3_close(db);
        // Cleared last, once the connection is closed, so the next copy never overlaps this one.
        // Failures are dropped: the log stays as it is and a later commit tries again.
        checkpoints->running = false;
    });
    return SQLITE_OK;
}

// A read-only connection of its own to the file at `path`; `flags` adds to the opening flags. Throws DatabaseError.
std::unique_ptr<sqlite3, int (*)(sqlite3 *)> openReader(const QString &path, int flags = 0)
{
    sqlite3 *db = nullptr;
    // A read-only opening does not create a missing file; it fails instead.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | flags, nullptr) != SQLITE_OK) {
        const QString message = db ? engineMessage(db) : QStringLiteral("Unknown SQLite error");
        // A failed open may still leave a connection to release. Its message was copied above,
        // before this makes it unreadable.
        sqlite3_close(db);
        throw DatabaseError::openFailed(message);
    }
    // Owned from here on, so the connection is closed however the caller leaves. Statements made
    // on it should be declared after it, so that they are finalized first.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> connection(db, sqlite3_close_v2);
    sqlite3_busy_timeout(db, 5000);
    return connection;
}

// Reads a set of ids from the first column; NULL or unparseable values are passed over.
void collectIDs(sqlite3 *db, const char *sql, QSet<QUuid> &ids)
{
    // Adds to `ids` without clearing it, so several queries can be gathered into one set, as
    // loadAnalyzedItemIDs does.
    Statement statement(db, sql);
    while (statement.nextRow())
        if (const auto id = statement.uuid(0))
            ids.insert(*id);
}

// Hands on rows of an id and a float32 blob (in `blobColumn`) as floats, while the row is current; rows without
// a UUID or a blob are passed over.
template <typename Visit>
void readVectorRows(Statement &statement, int blobColumn, Visit &&visit)
{
    // One buffer serves all rows and is overwritten by the next, so a visitor that wants to keep
    // the values must copy them.
    std::vector<float> values;
    while (statement.nextRow()) {
        const auto id = statement.uuid(0);
        if (!id)
            continue;
        const auto [bytes, size] = statement.blob(blobColumn);
        if (!bytes)
            continue;
        SQLiteDatabase::floatsFromBlob(bytes, size, values);
        visit(*id, values);
    }
}

// For queries that select the id first and the blob second.
void readEmbeddingRows(Statement &statement, const SQLiteDatabase::EmbeddingVisitor &visit)
{
    readVectorRows(statement, 1, visit);
}

// Every vector without a model, else only that model's vectors of that length.
void readEmbeddingsFrom(sqlite3 *db, const std::optional<QString> &model, int dimensions,
                        const SQLiteDatabase::EmbeddingVisitor &visit)
{
    // Without a model `dimensions` is not looked at, and vectors of different models and lengths
    // come mixed.
    if (!model) {
        Statement statement(db, "SELECT id, embedding_blob\nFROM vesks\nWHERE embedding_blob IS NOT NULL;");
        readEmbeddingRows(statement, visit);
        return;
    }
    // The length is compared in whole floats: a blob of 2048 bytes gives 2048 / 4 = 512 and
    // matches `dimensions` 512. Filtering here keeps vectors of another size from reaching a
    // visitor that expects one length.
    Statement statement(db, "SELECT id, embedding_blob\nFROM vesks\nWHERE embedding_blob IS NOT NULL\n"
                            "  AND embedding_model = ?\n  AND length(embedding_blob) / 4 = ?;");
    statement.bind(1, *model);
    statement.bindInt64(2, dimensions);
    readEmbeddingRows(statement, visit);
}

// IF NOT EXISTS leaves an existing table as it is, so a column added here reaches older files only
// through addColumnIfMissing in createSchema. group_id and source_item_id carry no foreign key:
// nothing clears them when the row they name goes, which is why deleteGroup does so for groups
// itself.
const char *const createVesksTable = "CREATE TABLE IF NOT EXISTS vesks (\n"
                                     "    id TEXT PRIMARY KEY NOT NULL,\n"
                                     "    title TEXT NOT NULL,\n"
                                     "    kind TEXT NOT NULL,\n"
                                     "    created_at REAL NOT NULL,\n"
                                     "    modified_at REAL NOT NULL,\n"
                                     "    text_content TEXT,\n"
                                     "    url_string TEXT,\n"
                                     "    file_path TEXT,\n"
                                     "    searchable_text TEXT NOT NULL DEFAULT '',\n"
                                     "    note TEXT NOT NULL DEFAULT '',\n"
                                     "    group_id TEXT,\n"
                                     "    source_item_id TEXT,\n"
                                     "    ocr_text TEXT,\n"
                                     "    metadata_json TEXT,\n"
                                     "    visual_description TEXT,\n"
                                     "    embedding_model TEXT,\n"
                                     "    embedding_blob BLOB,\n"
                                     "    rich_text_rtf BLOB\n"
                                     ");";

// The name is not unique, so two groups may share one; the id tells them apart.
const char *const createGroupsTable = "CREATE TABLE IF NOT EXISTS vesk_groups (\n"
                                      "    id TEXT PRIMARY KEY NOT NULL,\n"
                                      "    name TEXT NOT NULL,\n"
                                      "    created_at REAL NOT NULL,\n"
                                      "    modified_at REAL NOT NULL\n"
                                      ");";

// The name may be NULL: a cluster can exist before anyone has named it.
const char *const createClustersTable = "CREATE TABLE IF NOT EXISTS vesk_face_clusters (\n"
                                        "    id TEXT PRIMARY KEY NOT NULL,\n"
                                        "    name TEXT,\n"
                                        "    created_at REAL NOT NULL,\n"
                                        "    modified_at REAL NOT NULL\n"
                                        ");";

// A face goes with its memory, but outlives its cluster: deleting the cluster sets cluster_id to
// NULL and the face is merely unassigned. mergeClusters has to move faces before it deletes for
// this reason.
const char *const createFacesTable = "CREATE TABLE IF NOT EXISTS vesk_faces (\n"
                                     "    id TEXT PRIMARY KEY NOT NULL,\n"
                                     "    vesk_id TEXT NOT NULL,\n"
                                     "    cluster_id TEXT,\n"
                                     "    face_index INTEGER NOT NULL,\n"
                                     "    x REAL NOT NULL,\n"
                                     "    y REAL NOT NULL,\n"
                                     "    width REAL NOT NULL,\n"
                                     "    height REAL NOT NULL,\n"
                                     "    confidence REAL NOT NULL DEFAULT 0,\n"
                                     "    feature_model TEXT NOT NULL,\n"
                                     "    feature_blob BLOB NOT NULL,\n"
                                     "    created_at REAL NOT NULL,\n"
                                     "    FOREIGN KEY (vesk_id) REFERENCES vesks(id) ON DELETE CASCADE,\n"
                                     "    FOREIGN KEY (cluster_id) REFERENCES vesk_face_clusters(id) ON DELETE SET NULL\n"
                                     ");";

// The pair is the key, so a face can be rejected from several clusters but once from each. Rows go
// with either the face or the cluster.
const char *const createRejectionsTable =
    "CREATE TABLE IF NOT EXISTS vesk_face_rejections (\n"
    "    face_id TEXT NOT NULL,\n"
    "    cluster_id TEXT NOT NULL,\n"
    "    created_at REAL NOT NULL,\n"
    "    PRIMARY KEY (face_id, cluster_id),\n"
    "    FOREIGN KEY (face_id) REFERENCES vesk_faces(id) ON DELETE CASCADE,\n"
    "    FOREIGN KEY (cluster_id) REFERENCES vesk_face_clusters(id) ON DELETE CASCADE\n"
    ");";

// The face id alone is the key: a face is either ignored or not, and the mark goes with the face.
const char *const createIgnoresTable = "CREATE TABLE IF NOT EXISTS vesk_face_ignores (\n"
                                       "    face_id TEXT PRIMARY KEY NOT NULL,\n"
                                       "    created_at REAL NOT NULL,\n"
                                       "    FOREIGN KEY (face_id) REFERENCES vesk_faces(id) ON DELETE CASCADE\n"
                                       ");";

// One row per memory, kept apart from the faces, so a memory in which no face was found can still
// be marked as analyzed.
const char *const createAnalysisTable = "CREATE TABLE IF NOT EXISTS vesk_face_analysis (\n"
                                        "    vesk_id TEXT PRIMARY KEY NOT NULL,\n"
                                        "    analyzed_at REAL NOT NULL,\n"
                                        "    FOREIGN KEY (vesk_id) REFERENCES vesks(id) ON DELETE CASCADE\n"
                                        ");";

// The type is part of the key, so one pair of memories may be related in several ways, and source
// to target is a different row from target to source. Deleting the memory at either end removes
// the row.
const char *const createRelationshipsTable =
    "CREATE TABLE IF NOT EXISTS vesk_relationships (\n"
    "    source_id TEXT NOT NULL,\n"
    "    target_id TEXT NOT NULL,\n"
    "    relation_type TEXT NOT NULL,\n"
    "    strength REAL NOT NULL DEFAULT 0,\n"
    "    created_at REAL NOT NULL,\n"
    "    PRIMARY KEY (source_id, target_id, relation_type),\n"
    "    FOREIGN KEY (source_id) REFERENCES vesks(id) ON DELETE CASCADE,\n"
    "    FOREIGN KEY (target_id) REFERENCES vesks(id) ON DELETE CASCADE\n"
    ");";

// The legacy library files already migrated, by the SHA-256 of their bytes, so a file that could not
// be moved aside is never migrated twice. Clearing the library keeps these rows.
const char *const createLegacyMigrationsTable = "CREATE TABLE IF NOT EXISTS vesk_legacy_migrations (\n"
                                                "    sha256 TEXT PRIMARY KEY NOT NULL,\n"
                                                "    migrated_at REAL NOT NULL\n"
                                                ");";

// Rows without a UUID or without bytes are passed over, so a memory missing from the result has no
// rich text that could be read.
QHash<QUuid, QByteArray> readRichText(sqlite3 *db)
{
    Statement statement(db, "SELECT id, rich_text_rtf\nFROM vesks\nWHERE rich_text_rtf IS NOT NULL;");
    QHash<QUuid, QByteArray> texts;
    while (statement.nextRow()) {
        const auto id = statement.uuid(0);
        if (!id)
            continue;
        const auto [bytes, size] = statement.blob(1);
        if (!bytes)
            continue;
        // A deep copy, since the statement's bytes last only until the next step.
        texts.insert(*id, QByteArray(static_cast<const char *>(bytes), size));
    }
    return texts;
}

// The list's columns, in order; a read that also takes the rich texts adds their column after these.
const char *const listColumns = "SELECT\n    id,\n    title,\n    kind,\n    created_at,\n    text_content,\n"
                                "    url_string,\n    file_path,\n    searchable_text,\n    note,\n    group_id,\n"
                                "    source_item_id";
// Newest first; the index gives rows of one date in row order, so every stretch reads the same order.
const char *const listOrder = "\nFROM vesks\nORDER BY created_at DESC, rowid ASC\nLIMIT ? OFFSET ?;";

// Below this many rows a second connection costs more than it saves.
constexpr qsizetype kRowsPerStretch = 8192;

// One stretch of the list, read in order into `into`: at most `limit` rows from `offset` (-1: to the end).
// Rows without an id, a title or a known kind are passed over.
void readStretch(sqlite3 *db, qsizetype offset, qsizetype limit, QVector<VeskItem> &into,
                 QHash<QUuid, QByteArray> *richText)
{
    // The list has eleven columns, 0 to 10, so the rich text, when asked for, is column 11. A
    // column added to the list would shift it, and the numbers read below must follow.
    const std::string sql = std::string(listColumns) + (richText ? ",\n    rich_text_rtf" : "") + listOrder;
    Statement statement(db, sql.c_str());
    // SQLite takes a negative LIMIT as no limit, which is how -1 reads to the end.
    statement.bindInt64(1, limit);
    statement.bindInt64(2, offset);
    // Keeps NULL apart from an empty text: NULL becomes none, while '' becomes an empty string.
    const auto optionalString = [](const std::optional<std::string_view> &bytes) -> std::optional<QString> {
        if (!bytes)
            return std::nullopt;
        return QString::fromUtf8(bytes->data(), qsizetype(bytes->size()));
    };
    // For fields that are not optional: NULL is read as an empty string.
    const auto string = [&](const std::optional<std::string_view> &bytes) {
        return optionalString(bytes).value_or(QString());
    };
    // The checks come before the place is made, so a row passed over leaves no half-filled memory
    // in `into`.
    while (statement.nextRow()) {
        const auto id = statement.uuid(0);
        if (!id)
            continue;
        const auto title = statement.textBytes(1);
        if (!title)
            continue;
        // A kind this code does not know drops the row from the list, but the row stays in the
        // database and still counts in isEmpty and loadItemIDs.
        const auto kind = statement.kind(2);
        if (!kind)
            continue;
        VeskItem &item = into.emplace_back();
        item.id = *id;
        item.title = string(title);
        item.kind = *kind;
        item.createdAt = DateCoding::fromSecondsSince1970(statement.real(3));
        // A short note's title is often its whole text, its searchable text usually its text, and a link's
        // searchable text its address: equal texts share one string.
        if (statement.sameText(1, 4))
            item.text = item.title;
        else
            item.text = optionalString(statement.textBytes(4));
        item.urlString = optionalString(statement.textBytes(5));
        item.filePath = optionalString(statement.textBytes(6));
        // Assigning a QString shares its buffer. For a note whose title, text and searchable text
        // are all "Buy milk", the text took the title's string above and the searchable text takes
        // it here: one buffer for three fields.
        if (item.text && statement.sameText(4, 7))
            item.searchableText = *item.text;
        else if (item.urlString && statement.sameText(5, 7))
            item.searchableText = *item.urlString;
        else
            item.searchableText = string(statement.textBytes(7));
        item.note = string(statement.textBytes(8));
        item.groupID = statement.uuid(9);
        item.sourceItemID = statement.uuid(10);
        if (richText) {
            if (const auto [bytes, size] = statement.blob(11); bytes)
                richText->insert(*id, QByteArray(static_cast<const char *>(bytes), size));
        }
    }
}

// Lets readCopyAt tell a table that is absent from one that is empty; preparing a query on an
// absent table would throw.
bool hasTable(sqlite3 *db, const char *name)
{
    Statement statement(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;");
    statement.bind(1, QString::fromLatin1(name));
    return statement.nextRow();
}

// Oldest group first. Takes the connection as an argument so that the open library and a copy
// elsewhere are read by the same code.
QVector<VeskGroup> readGroups(sqlite3 *db)
{
    Statement statement(db, "SELECT id, name, created_at\nFROM vesk_groups\nORDER BY created_at ASC;");
    QVector<VeskGroup> groups;
    while (statement.nextRow()) {
        const auto id = statement.uuid(0);
        if (!id)
            continue;
        const auto name = statement.text(1);
        if (!name)
            continue;
        groups.append(VeskGroup{*id, *name, statement.date(2)});
    }
    return groups;
}

} // namespace

// Must run before SQLite is first used in the process, because sqlite3_config is refused once the
// engine is initialized. The result is not looked at: without the setting the library works the
// same, only slower under several readers.
void SQLiteDatabase::configureEngine()
{
    // The count is kept under one lock around every allocation, which readers on several threads then wait on.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// Throws DatabaseError when the folder cannot be made, the file cannot be opened or the schema
// cannot be set up; an object that exists therefore has a working connection. An empty
// `libraryFolder` means the default one. The clock is kept by pointer and must outlive this
// object.
SQLiteDatabase::SQLiteDatabase(const QString &libraryFolder, Clock &clock, int busyTimeoutMs) : m_clock(&clock)
{
    const QString folder = libraryFolder.isEmpty() ? Paths::libraryFolder() : libraryFolder;
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw DatabaseError::openFailed(QStringLiteral("Could not create the library folder ") + folder);
    m_path = QDir(folder).filePath(QStringLiteral("vesk.sqlite3"));

    sqlite3 *db = nullptr;
    if (const int result = sqlite3_open(m_path.toUtf8().constData(), &db); result != SQLITE_OK) {
        const QString message = db ? engineMessage(db) : QStringLiteral("Unknown SQLite error");
        sqlite3_close(db);
        throw DatabaseError::openFailed(message, result);
    }
    m_db = db;
    // Set before the first statement, since switching the journal mode and creating the schema can
    // already meet another connection's lock.
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    try {
        // With a write-ahead log readers go on while a write is under way, which the separate
        // reading connections here rely on.
        execute(QStringLiteral("PRAGMA journal_mode=WAL;"));
        // In this mode the log is not synced at each commit: a power cut may lose the latest
        // commits but does not corrupt the file.
        execute(QStringLiteral("PRAGMA synchronous=NORMAL;"));
        // SQLite keeps this setting per connection, and a fresh one usually has it off. Without it
        // the ON DELETE clauses of the schema do nothing, and deleting a memory would leave its
        // faces behind.
        execute(QStringLiteral("PRAGMA foreign_keys=ON;"));
        m_checkpoints = std::make_shared<Checkpoints>();
        m_checkpoints->path = m_path.toStdString();
        // Setting a hook replaces SQLite's own automatic checkpoint, so from here on logCommitted
        // alone keeps the log from growing. SQLite keeps the address of the member, not a share of
        // it. It is set before createSchema so that the schema's commits are seen too.
        sqlite3_wal_hook(m_db, logCommitted, &m_checkpoints);
        createSchema();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the connection is
        // closed here.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

SQLiteDatabase::~SQLiteDatabase()
{
    sqlite3_close_v2(m_db);
}

// Replaces the timeout given to the constructor for the calls that follow.
void SQLiteDatabase::setBusyTimeout(int milliseconds)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

QString SQLiteDatabase::errorMessage() const
{
    return engineMessage(m_db);
}

// The time for the stamps written here, taken from the injected clock and in the unit the date
// columns hold, seconds since 1970.
double SQLiteDatabase::now() const
{
    return DateCoding::secondsSince1970(m_clock->now());
}

// For SQL without parameters or results. Values from outside do not belong in `sql`; they are
// bound to a Statement instead.
void SQLiteDatabase::execute(const QString &sql)
{
    if (!m_db)
        throw DatabaseError::executeFailed(unavailableMessage);
    char *error = nullptr;
    if (const int result = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error); result != SQLITE_OK) {
        // SQLite allocated the text, so it is copied and then freed before the throw.
        const QString message = error ? QString::fromUtf8(error) : errorMessage();
        sqlite3_free(error);
        throw DatabaseError::executeFailed(message, result);
    }
}

template <typename Body>
void SQLiteDatabase::inTransaction(Body &&body)
{
    // IMMEDIATE takes the write lock at the start, so a busy database is met before `body` has
    // done anything. SQLite does not nest transactions: a BEGIN inside another fails, so a body
    // may call the single-statement methods, such as upsert, but not saveAll, deleteItems,
    // clearAll, deleteGroup, replaceFaces or mergeClusters.
    execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"));
    try {
        body();
        // Inside the try because a commit can fail as well, and would then leave the transaction
        // open for later calls to run into.
        execute(QStringLiteral("COMMIT;"));
    } catch (...) {
        // After some errors, such as a full disk, SQLite may have rolled back by itself; this
        // ROLLBACK then fails because no transaction is open.
        try {
            execute(QStringLiteral("ROLLBACK;"));
        } catch (const DatabaseError &) {
            // The first failure is the one the caller sees.
        }
        throw;
    }
}

// Runs at each opening, so every step must do nothing when its table, column or index is already
// there. New columns of an old table are added before anything could need them, for instance an
// index.
void SQLiteDatabase::createSchema()
{
    execute(QString::fromUtf8(createVesksTable));
    addColumnIfMissing(QStringLiteral("vesks"), QStringLiteral("rich_text_rtf"), QStringLiteral("BLOB"));
    addColumnIfMissing(QStringLiteral("vesks"), QStringLiteral("group_id"), QStringLiteral("TEXT"));
    addColumnIfMissing(QStringLiteral("vesks"), QStringLiteral("source_item_id"), QStringLiteral("TEXT"));
    execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_vesks_created_at\nON vesks(created_at DESC);"));
    execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_vesks_kind\nON vesks(kind);"));
    execute(QString::fromUtf8(createGroupsTable));
    execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_vesk_groups_name\nON vesk_groups(name COLLATE NOCASE);"));
    execute(QString::fromUtf8(createClustersTable));
    execute(QString::fromUtf8(createFacesTable));
    // Besides reads by memory, this index serves the foreign key: deleting a memory looks up its
    // faces by vesk_id, and without it would scan the whole table. The next one does the same for
    // clusters.
    execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_vesk_faces_vesk_id\nON vesk_faces(vesk_id);"));
    execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_vesk_faces_cluster_id\nON vesk_faces(cluster_id);"));
    execute(QString::fromUtf8(createRejectionsTable));
    execute(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_vesk_face_rejections_cluster_id\nON vesk_face_rejections(cluster_id);"));
    execute(QString::fromUtf8(createIgnoresTable));
    execute(QString::fromUtf8(createAnalysisTable));
    execute(QString::fromUtf8(createRelationshipsTable));
    execute(QString::fromUtf8(createLegacyMigrationsTable));
}

// Lets a caller put several calls of this class into one commit: all of them land, or, when `body`
// throws, none, and the exception goes on to the caller. What inTransaction says about nesting
// holds here.
void SQLiteDatabase::transaction(const std::function<void()> &body)
{
    inTransaction(body);
}

// `table`, `column` and `type` are fixed names of the schema, never outside input.
void SQLiteDatabase::addColumnIfMissing(const QString &table, const QString &column, const QString &type)
{
    Statement info(m_db, (QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(");")).toUtf8().constData());
    while (info.nextRow()) {
        // Column 1 of table_info is the column's name; column 0 is its position.
        const auto name = info.text(1);
        if (name && *name == column)
            return;
    }
    // Existing rows get NULL in the new column, so `type` must not ask for NOT NULL without a
    // default.
    execute(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") + column + QLatin1Char(' ') + type
            + QLatin1Char(';'));
}

// Counts rows, not readable memories: a table whose rows loadItems would all pass over is not
// empty.
bool SQLiteDatabase::isEmpty()
{
    Statement statement(m_db, "SELECT COUNT(*) FROM vesks;");
    statement.requireRow();
    return statement.int64(0) == 0;
}

// Newest first. With `richText` the rich texts are read in the same pass, replacing what the hash
// held; null leaves them out.
QVector<VeskItem> SQLiteDatabase::loadItems(QHash<QUuid, QByteArray> *richText)
{
    // An estimate that sizes the work: it includes rows that will be passed over, and may be out
    // of date by the time the rows are read.
    qsizetype expected = 0;
    {
        Statement count(m_db, "SELECT count(*) FROM vesks;");
        if (count.nextRow())
            expected = qsizetype(count.int64(0));
    }
    if (richText)
        richText->clear();
    // A large library is read in stretches side by side, each through a read-only connection of its own, while
    // this thread makes the list's places. The last stretch also takes rows added since the count. The list
    // keeps room before its first memory, as every list of the library does (kListFrontRoom).
    const qsizetype stretches =
        std::clamp<qsizetype>(expected / kRowsPerStretch, 1, std::clamp(QThread::idealThreadCount(), 1, 8));
    // Also the path of an empty library: 0 / 8192 is 0, and the clamp makes it 1. 50000 rows give
    // 6 stretches if the machine runs at least six threads.
    if (stretches == 1) {
        QVector<VeskItem> items(kListFrontRoom);
        items.reserve(kListFrontRoom + expected);
        readStretch(m_db, 0, -1, items, richText);
        items.remove(0, kListFrontRoom);
        return items;
    }
    struct Stretch
    {
        QVector<VeskItem> items;
        QHash<QUuid, QByteArray> richText;
    };
    // Sized once and not changed afterwards, since the threads hold references to its elements. It
    // is declared before `reading` so that, should starting a thread throw, the futures are
    // destroyed first, which waits for the threads still writing here.
    std::vector<Stretch> parts(static_cast<size_t>(stretches));
    std::vector<std::future<void>> reading;
    for (qsizetype i = 0; i < stretches; ++i) {
        // Cutting at expected * i / stretches leaves no gap or overlap whatever the remainder.
        // 50000 rows in 6: stretch 1 starts at 8333 with 8333 rows, stretch 2 at 16666 with 8334,
        // stretch 3 at 25000.
        const qsizetype first = expected * i / stretches;
        const qsizetype size = expected * (i + 1) / stretches - first;
        const bool last = i + 1 == stretches;
        Stretch &part = parts[size_t(i)];
        // `first`, `size` and `last` are captured by value because they end with this turn of the
        // loop; the rest is by reference and outlives the threads.
        reading.push_back(std::async(std::launch::async, [&, first, size, last] {
            // About a kilobyte of strings per memory.
            reserveThreadHeap(size_t(size) * 1024);
            // NOMUTEX drops the connection's own lock, which is allowed because this thread alone
            // uses it.
            const auto connection = openReader(m_path, SQLITE_OPEN_NOMUTEX);
            part.items.reserve(size);
            readStretch(connection.get(), first, last ? -1 : size, part.items, richText ? &part.richText : nullptr);
        }));
    }
    QVector<VeskItem> items(kListFrontRoom + expected);
    std::exception_ptr failure;
    // Every future is waited for even after one has failed, and the first failure is thrown
    // afterwards: a list with a stretch missing is not returned.
    for (std::future<void> &part : reading) {
        try {
            part.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);

    // Rows passed over leave fewer memories than places; rows added since the count, more.
    qsizetype position = kListFrontRoom;
    // Say 20000 rows were counted and read in two stretches. The first passes over 2 and brings
    // 9998; the second brings its 10000 and 5 new ones. 20000 - 9998 = 10002 of those fit, and the
    // last 3 go to `beyond`. It fills only once the places are full, so appending it at the end
    // keeps the order.
    QVector<VeskItem> beyond;
    for (Stretch &part : parts) {
        const qsizetype fits = std::min(part.items.size(), items.size() - position);
        std::move(part.items.begin(), part.items.begin() + fits, items.begin() + position);
        position += fits;
        std::move(part.items.begin() + fits, part.items.end(), std::back_inserter(beyond));
        // Gives back the emptied list's memory at once, not after the last stretch is merged.
        part.items = {};
        if (richText) {
            // The first texts are taken over whole; later ones are merged in.
            if (richText->isEmpty())
                *richText = std::move(part.richText);
            else
                richText->insert(part.richText);
        }
    }
    // Cuts off places left unused by rows passed over, before the extra memories are appended
    // behind the last real one.
    items.resize(position);
    std::move(beyond.begin(), beyond.end(), std::back_inserter(items));
    // Removing from the front only moves the list's start, which leaves the room in place.
    items.remove(0, kListFrontRoom);
    return items;
}

// Adds the memory or updates the row with its id. On an update created_at keeps its stored value,
// and the vector, its model and the rich text are not touched, as they have methods of their own.
// An upsert is used rather than INSERT OR REPLACE, which would delete the old row and, through the
// foreign keys, its faces.
void SQLiteDatabase::upsert(const VeskItem &item)
{
    Statement statement(m_db, "INSERT INTO vesks (\n    id,\n    title,\n    kind,\n    created_at,\n"
                              "    modified_at,\n    text_content,\n    url_string,\n    file_path,\n"
                              "    searchable_text,\n    note,\n    group_id,\n    source_item_id\n)\n"
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                              "ON CONFLICT(id) DO UPDATE SET\n    title = excluded.title,\n    kind = excluded.kind,\n"
                              "    modified_at = excluded.modified_at,\n    text_content = excluded.text_content,\n"
                              "    url_string = excluded.url_string,\n    file_path = excluded.file_path,\n"
                              "    searchable_text = excluded.searchable_text,\n    note = excluded.note,\n"
                              "    group_id = excluded.group_id,\n    source_item_id = excluded.source_item_id;");
    statement.bind(1, item.id);
    statement.bind(2, item.title);
    statement.bind(3, rawText(item.kind));
    statement.bindDate(4, item.createdAt);
    // The time of this write, not a field of the memory.
    statement.bind(5, now());
    statement.bind(6, item.text);
    statement.bind(7, item.urlString);
    statement.bind(8, item.filePath);
    statement.bind(9, item.searchableText);
    statement.bind(10, item.note);
    statement.bind(11, item.groupID);
    statement.bind(12, item.sourceItemID);
    statement.requireDone();
}

// All memories are saved or none. One commit for the lot is also much faster than one for each.
void SQLiteDatabase::saveAll(const QVector<VeskItem> &items)
{
    inTransaction([&] {
        for (const VeskItem &item : items)
            upsert(item);
    });
}

// Includes rows that loadItems passes over, such as those of an unknown kind, so an id here need
// not appear in the list.
QSet<QUuid> SQLiteDatabase::loadItemIDs()
{
    Statement statement(m_db, "SELECT id FROM vesks;");
    QSet<QUuid> ids;
    while (statement.nextRow())
        if (const auto id = statement.uuid(0))
            ids.insert(*id);
    return ids;
}

// Looks in the database itself, so it also finds a row the loaded list does not show.
bool SQLiteDatabase::hasItem(const QUuid &id)
{
    Statement statement(m_db, "SELECT 1 FROM vesks WHERE id = ?;");
    statement.bind(1, id);
    return statement.nextRow();
}

// Ids and paths come as the raw stored text: an id that is no UUID is kept, and NULL becomes an
// empty string, so no row is hidden from the caller. It uses a connection of its own and none of
// the object's state.
QVector<std::pair<QString, QString>> SQLiteDatabase::readStoredFilesAt(const QString &databasePath)
{
    const auto connection = openReader(databasePath);
    Statement statement(connection.get(), "SELECT id, file_path FROM vesks;");
    QVector<std::pair<QString, QString>> rows;
    while (statement.nextRow())
        rows.append({statement.text(0).value_or(QString()), statement.text(1).value_or(QString())});
    return rows;
}

SQLiteDatabase::CopyContents SQLiteDatabase::readCopyAt(const QString &databasePath)
{
    QUrl url = QUrl::fromLocalFile(QFileInfo(databasePath).absoluteFilePath());
    // Promises SQLite that the file will not change while it is open. It then takes no locks and
    // needs no log or shared-memory file beside it, so even a copy in a read-only folder can be
    // read. The promise would be false for a library in use.
    url.setQuery(QStringLiteral("immutable=1"));
    // Full encoding keeps a "?", "#" or "%" in the path from being read as part of the URI, where
    // the query must hold only the setting above. SQLITE_OPEN_URI makes SQLite read it as a URI at
    // all.
    const auto connection = openReader(url.toString(QUrl::FullyEncoded), SQLITE_OPEN_URI);
    CopyContents contents;
    // A file without the table gives empty lists, not an error. The items leave out unreadable
    // rows, while storedFiles has an entry for each row.
    if (hasTable(connection.get(), "vesks")) {
        readStretch(connection.get(), 0, -1, contents.items, nullptr);
        Statement statement(connection.get(), "SELECT id, file_path FROM vesks;");
        while (statement.nextRow())
            contents.storedFiles.append({statement.text(0).value_or(QString()), statement.text(1).value_or(QString())});
    }
    if (hasTable(connection.get(), "vesk_groups"))
        contents.groups = readGroups(connection.get());
    return contents;
}

// `sha256` must be written the same way as when it was marked, since texts are compared byte for
// byte and letter case counts.
bool SQLiteDatabase::wasMigrated(const QString &sha256)
{
    Statement statement(m_db, "SELECT 1 FROM vesk_legacy_migrations WHERE sha256 = ?;");
    statement.bind(1, sha256);
    return statement.nextRow();
}

// Marking the same file again changes nothing: the row keeps the date of the first migration.
void SQLiteDatabase::markMigrated(const QString &sha256)
{
    Statement statement(m_db, "INSERT OR IGNORE INTO vesk_legacy_migrations (sha256, migrated_at) VALUES (?, ?);");
    statement.bind(1, sha256);
    statement.bind(2, now());
    statement.requireDone();
}

// The foreign keys take the memory's faces, its analysis mark and its relationships along, and the
// faces their rejections and ignore marks. An unknown id deletes nothing and is no error.
void SQLiteDatabase::deleteItem(const QUuid &id)
{
    Statement statement(m_db, "DELETE FROM vesks WHERE id = ?;");
    statement.bind(1, id);
    statement.requireDone();
}

// One transaction for all: if one deletion fails, none of the memories goes. An empty set returns
// before taking the write lock.
void SQLiteDatabase::deleteItems(const QSet<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    inTransaction([&] {
        for (const QUuid &id : ids)
            deleteItem(id);
    });
}

void SQLiteDatabase::clearAll()
{
    inTransaction([&] {
        // Rows that refer to others go before the rows they refer to, so the foreign keys find
        // nothing left to cascade. A table added to the schema has to be added here too, or
        // clearing leaves its rows.
        for (const char *table : {"vesk_relationships", "vesk_face_rejections", "vesk_face_ignores",
                                  "vesk_face_analysis", "vesk_faces", "vesk_face_clusters", "vesks", "vesk_groups"})
            execute(QStringLiteral("DELETE FROM %1;").arg(QLatin1String(table)));
    });
}

QVector<VeskGroup> SQLiteDatabase::loadGroups()
{
    return readGroups(m_db);
}

// Renaming goes through here as well: an existing group gets the new name and a new modified_at,
// and keeps its created_at.
void SQLiteDatabase::upsert(const VeskGroup &group)
{
    Statement statement(m_db, "INSERT INTO vesk_groups (\n    id,\n    name,\n    created_at,\n    modified_at\n)\n"
                              "VALUES (?, ?, ?, ?)\nON CONFLICT(id) DO UPDATE SET\n    name = excluded.name,\n"
                              "    modified_at = excluded.modified_at;");
    statement.bind(1, group.id);
    statement.bind(2, group.name);
    statement.bindDate(3, group.createdAt);
    statement.bind(4, now());
    statement.requireDone();
}

void SQLiteDatabase::deleteGroup(const QUuid &id)
{
    inTransaction([&] {
        // The memories stay and only lose their group. No foreign key does this, and without it
        // they would keep the id of a group that is gone; the shared transaction means neither
        // change lands without the other.
        Statement ungroup(m_db, "UPDATE vesks SET group_id = NULL WHERE group_id = ?;");
        ungroup.bind(1, id);
        ungroup.requireDone();
        Statement remove(m_db, "DELETE FROM vesk_groups WHERE id = ?;");
        remove.bind(1, id);
        remove.requireDone();
    });
}

// Vectors of all models together, widened from the stored floats to doubles. The 0 has no effect,
// as no model is given.
QHash<QUuid, QVector<double>> SQLiteDatabase::loadEmbeddings()
{
    QHash<QUuid, QVector<double>> vectors;
    readEmbeddingsFrom(m_db, std::nullopt, 0, [&](const QUuid &id, std::span<const float> values) {
        vectors.insert(id, QVector<double>(values.begin(), values.end()));
    });
    return vectors;
}

// Hands the vectors out one at a time, so they need not all be in memory; the visitor's values
// last for the one call.
void SQLiteDatabase::readEmbeddings(const std::optional<QString> &model, int dimensions, const EmbeddingVisitor &visit)
{
    readEmbeddingsFrom(m_db, model, dimensions, visit);
}

void SQLiteDatabase::readEmbeddingsAt(const QString &databasePath, const std::optional<QString> &model,
                                      int dimensions, const EmbeddingVisitor &visit)
{
    // The connection belongs to this call, so another thread can read here without sharing m_db.
    const auto connection = openReader(databasePath);
    readEmbeddingsFrom(connection.get(), model, dimensions, visit);
}

void SQLiteDatabase::readEmbeddingsWithModelsAt(const QString &databasePath, const ModelEmbeddingVisitor &visit)
{
    const auto connection = openReader(databasePath);
    Statement statement(connection.get(),
                        "SELECT id, embedding_model, embedding_blob\nFROM vesks\nWHERE embedding_blob IS NOT NULL;");
    // The model is read from the same row inside the visit, while the row is current, so it lasts
    // no longer than the values do. It may be absent, because the query asks only for a vector.
    readVectorRows(statement, 2, [&](const QUuid &id, std::span<const float> values) {
        visit(id, statement.textBytes(1), values);
    });
}

// Model and vector are written by one statement, so a reader never sees the vector of one model
// under the name of another. An id that is not in the table changes nothing, without an error.
void SQLiteDatabase::updateEmbedding(const QString &model, const QVector<double> &vector, const QUuid &id)
{
    Statement statement(m_db, "UPDATE vesks\nSET embedding_model = ?,\n    embedding_blob = ?,\n"
                              "    modified_at = ?\nWHERE id = ?;");
    statement.bind(1, model);
    statement.bindBlob(2, vectorBlob(vector));
    statement.bind(3, now());
    statement.bind(4, id);
    statement.requireDone();
}

QHash<QUuid, QByteArray> SQLiteDatabase::loadRichText()
{
    return readRichText(m_db);
}

// None stores NULL, which loadRichText leaves out; that is how a memory loses its rich text.
void SQLiteDatabase::updateRichText(const std::optional<QByteArray> &rtf, const QUuid &id)
{
    Statement statement(m_db, "UPDATE vesks\nSET rich_text_rtf = ?,\n    modified_at = ?\nWHERE id = ?;");
    if (rtf)
        statement.bindBlob(1, *rtf);
    else
        statement.bindNull(1);
    statement.bind(2, now());
    statement.bind(3, id);
    statement.requireDone();
}

// On an update the face keeps its memory and created_at; the other fields take the new values. The
// foreign keys refuse a face whose memory, or whose cluster if it has one, is not in the database,
// so those are stored first.
void SQLiteDatabase::upsert(const VeskFaceRecord &face)
{
    Statement statement(m_db, "INSERT INTO vesk_faces (\n    id, vesk_id, cluster_id, face_index,\n"
                              "    x, y, width, height,\n    confidence, feature_model, feature_blob, created_at\n)\n"
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\nON CONFLICT(id) DO UPDATE SET\n"
                              "    cluster_id = excluded.cluster_id,\n    face_index = excluded.face_index,\n"
                              "    x = excluded.x,\n    y = excluded.y,\n    width = excluded.width,\n"
                              "    height = excluded.height,\n    confidence = excluded.confidence,\n"
                              "    feature_model = excluded.feature_model,\n    feature_blob = excluded.feature_blob;");
    statement.bind(1, face.id);
    statement.bind(2, face.veskID);
    statement.bind(3, face.clusterID);
    statement.bindInt64(4, face.faceIndex);
    statement.bind(5, face.x);
    statement.bind(6, face.y);
    statement.bind(7, face.width);
    statement.bind(8, face.height);
    statement.bind(9, face.confidence);
    statement.bind(10, face.featureModel);
    statement.bindBlob(11, vectorBlob(face.featureVector));
    statement.bindDate(12, face.createdAt);
    statement.requireDone();
}

// `itemID` chooses which faces are removed; each new one is stored under its own veskID. The
// deletion also takes the old faces' rejections and ignore marks, even for a face that comes back
// with the same id. With an empty list the memory is left without faces.
void SQLiteDatabase::replaceFaces(const QVector<VeskFaceRecord> &faces, const QUuid &itemID)
{
    inTransaction([&] {
        {
            Statement remove(m_db, "DELETE FROM vesk_faces WHERE vesk_id = ?;");
            remove.bind(1, itemID);
            remove.requireDone();
        }
        for (const VeskFaceRecord &face : faces)
            upsert(face);
    });
}

QVector<VeskFaceRecord> SQLiteDatabase::loadFaces()
{
    // Faces stored at the same time come in the order of their index.
    Statement statement(m_db, "SELECT id, vesk_id, cluster_id, face_index,\n       x, y, width, height, confidence,\n"
                              "       feature_model, feature_blob, created_at\nFROM vesk_faces\n"
                              "ORDER BY created_at ASC, face_index ASC;");
    QVector<VeskFaceRecord> faces;
    while (statement.nextRow()) {
        const auto id = statement.uuid(0);
        if (!id)
            continue;
        const auto veskID = statement.uuid(1);
        if (!veskID)
            continue;
        const auto model = statement.text(9);
        if (!model)
            continue;
        VeskFaceRecord face;
        face.id = *id;
        face.veskID = *veskID;
        face.clusterID = statement.uuid(2);
        face.faceIndex = statement.int64(3);
        face.x = statement.real(4);
        face.y = statement.real(5);
        face.width = statement.real(6);
        face.height = statement.real(7);
        face.confidence = statement.real(8);
        face.featureModel = *model;
        const auto [bytes, size] = statement.blob(10);
        // A missing or too short blob gives an empty vector, and the face is still returned.
        face.featureVector = vectorFromBlob(bytes, size);
        face.createdAt = statement.date(11);
        faces.append(std::move(face));
    }
    return faces;
}

// Unlike the upserts of memories and groups, modified_at comes from the record and not from the
// clock, so the caller sets it.
void SQLiteDatabase::upsert(const VeskFaceClusterRecord &cluster)
{
    Statement statement(m_db, "INSERT INTO vesk_face_clusters (id, name, created_at, modified_at)\n"
                              "VALUES (?, ?, ?, ?)\nON CONFLICT(id) DO UPDATE SET\n    name = excluded.name,\n"
                              "    modified_at = excluded.modified_at;");
    statement.bind(1, cluster.id);
    statement.bind(2, cluster.name);
    statement.bindDate(3, cluster.createdAt);
    statement.bindDate(4, cluster.modifiedAt);
    statement.requireDone();
}

QVector<VeskFaceClusterRecord> SQLiteDatabase::loadClusters()
{
    Statement statement(m_db,
                        "SELECT id, name, created_at, modified_at\nFROM vesk_face_clusters\nORDER BY created_at ASC;");
    QVector<VeskFaceClusterRecord> clusters;
    while (statement.nextRow()) {
        const auto id = statement.uuid(0);
        if (!id)
            continue;
        clusters.append(VeskFaceClusterRecord{*id, statement.text(1), statement.date(2), statement.date(3)});
    }
    return clusters;
}

// Joins `source` into `target`, which keeps its own name and dates. Merging a cluster with itself
// must stop here: the last step would delete it and leave its faces without a cluster.
void SQLiteDatabase::mergeClusters(const QUuid &source, const QUuid &target)
{
    if (source == target)
        return;
    inTransaction([&] {
        {
            // Say face 7 is in the source and was once rejected from the target: that rejection
            // goes, since it would contradict the merge. This has to come before the move, because
            // the subquery finds the faces by their still being in the source.
            Statement rejections(m_db, "DELETE FROM vesk_face_rejections\nWHERE cluster_id = ?\n  AND face_id IN (\n"
                                       "      SELECT id\n      FROM vesk_faces\n      WHERE cluster_id = ?\n  );");
            rejections.bind(1, target);
            rejections.bind(2, source);
            rejections.requireDone();
        }
        {
            // Before the deletion below, which would otherwise set these faces' cluster_id to
            // NULL. Rejections of the source cluster go with it by cascade.
            Statement move(m_db, "UPDATE vesk_faces\nSET cluster_id = ?\nWHERE cluster_id = ?;");
            move.bind(1, target);
            move.bind(2, source);
            move.requireDone();
        }
        Statement remove(m_db, "DELETE FROM vesk_face_clusters\nWHERE id = ?;");
        remove.bind(1, source);
        remove.requireDone();
    });
}

// None takes the face out of its cluster. A cluster that does not exist is refused by the foreign
// key.
void SQLiteDatabase::setCluster(const std::optional<QUuid> &clusterID, const QUuid &faceID)
{
    Statement statement(m_db, "UPDATE vesk_faces SET cluster_id = ? WHERE id = ?;");
    statement.bind(1, clusterID);
    statement.bind(2, faceID);
    statement.requireDone();
}

// Rejecting the same pair twice keeps the first row. OR IGNORE covers the duplicate only: a face
// or cluster that does not exist still fails on the foreign key. The face's current cluster is not
// changed; that is setCluster's work.
void SQLiteDatabase::addRejection(const QUuid &faceID, const QUuid &clusterID)
{
    Statement statement(m_db, "INSERT OR IGNORE INTO vesk_face_rejections (\n    face_id,\n    cluster_id,\n"
                              "    created_at\n)\nVALUES (?, ?, ?);");
    statement.bind(1, faceID);
    statement.bind(2, clusterID);
    statement.bind(3, now());
    statement.requireDone();
}

// A pair that was not rejected is no error.
void SQLiteDatabase::removeRejection(const QUuid &faceID, const QUuid &clusterID)
{
    Statement statement(m_db, "DELETE FROM vesk_face_rejections\nWHERE face_id = ? AND cluster_id = ?;");
    statement.bind(1, faceID);
    statement.bind(2, clusterID);
    statement.requireDone();
}

QVector<VeskFaceRejectionRecord> SQLiteDatabase::loadRejections()
{
    Statement statement(m_db, "SELECT face_id, cluster_id\nFROM vesk_face_rejections;");
    QVector<VeskFaceRejectionRecord> rejections;
    while (statement.nextRow()) {
        const auto faceID = statement.uuid(0);
        if (!faceID)
            continue;
        const auto clusterID = statement.uuid(1);
        if (!clusterID)
            continue;
        rejections.append(VeskFaceRejectionRecord{*faceID, *clusterID});
    }
    return rejections;
}

// A repeated call keeps the first date, whereas markAnalyzed below renews it.
void SQLiteDatabase::ignoreFace(const QUuid &faceID)
{
    runStamped(QStringLiteral("INSERT OR IGNORE INTO vesk_face_ignores (\n    face_id,\n    created_at\n)\n"
                              "VALUES (?, ?);"),
               faceID);
}

QSet<QUuid> SQLiteDatabase::loadIgnoredFaceIDs()
{
    QSet<QUuid> ids;
    collectIDs(m_db, "SELECT face_id\nFROM vesk_face_ignores;", ids);
    return ids;
}

// Analyzing a memory again moves its date forward instead of failing on the existing row.
void SQLiteDatabase::markAnalyzed(const QUuid &itemID)
{
    runStamped(QStringLiteral("INSERT INTO vesk_face_analysis (\n    vesk_id,\n    analyzed_at\n)\nVALUES (?, ?)\n"
                              "ON CONFLICT(vesk_id) DO UPDATE SET\n    analyzed_at = excluded.analyzed_at;"),
               itemID);
}

QSet<QUuid> SQLiteDatabase::loadAnalyzedItemIDs()
{
    QSet<QUuid> ids;
    collectIDs(m_db, "SELECT vesk_id\nFROM vesk_face_analysis;", ids);
    // A memory with stored faces counts as analyzed even without a mark of its own; the set drops
    // ids found both ways.
    collectIDs(m_db, "SELECT DISTINCT vesk_id\nFROM vesk_faces;", ids);
    return ids;
}

// `sql` must have exactly two parameters, the id first and the time second.
void SQLiteDatabase::runStamped(const QString &sql, const QUuid &id)
{
    Statement statement(m_db, sql.toUtf8().constData());
    statement.bind(1, id);
    statement.bind(2, now());
    statement.requireDone();
}

// Vectors go into the database as float32 little-endian blobs, 4 bytes per element.

QByteArray SQLiteDatabase::vectorBlob(const QVector<double> &vector)
{
    // Left uninitialized because the loop writes all of its bytes, 4 for each element.
    QByteArray blob(vector.size() * 4, Qt::Uninitialized);
    char *out = blob.data();
    for (double value : vector) {
        // Narrowing to float drops digits, so a vector read back is close to the one stored, not
        // equal to it. The byte order is fixed whatever the machine: 1.0 has the bits 0x3F800000
        // and is written as 00 00 80 3F.
        qToLittleEndian(std::bit_cast<quint32>(static_cast<float>(value)), out);
        out += 4;
    }
    return blob;
}

// Gives doubles for callers that keep vectors as such; the digits lost in vectorBlob do not come
// back.
QVector<double> SQLiteDatabase::vectorFromBlob(const void *bytes, qsizetype size)
{
    std::vector<float> values;
    floatsFromBlob(bytes, size, values);
    return QVector<double>(values.begin(), values.end());
}

void SQLiteDatabase::floatsFromBlob(const void *bytes, qsizetype size, std::vector<float> &values)
{
    // Cleared before the check, so a missing blob leaves an empty result and not the previous
    // row's values. The capacity stays, which spares readVectorRows an allocation per row.
    values.clear();
    if (!bytes || size < 4)
        return;
    const auto *in = static_cast<const uchar *>(bytes);
    values.reserve(size_t(size / 4));
    // Whole floats only: of 10 bytes, those at 0 and 4 are read and the last two are left. The
    // bytes are assembled by qFromLittleEndian, so the blob need not be aligned for floats.
    for (qsizetype i = 0; i + 4 <= size; i += 4)
        values.push_back(std::bit_cast<float>(qFromLittleEndian<quint32>(in + i)));
}
