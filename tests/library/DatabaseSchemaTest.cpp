/*
 * Checks what SQLiteDatabase leaves on disk and how it fails, by running it on real SQLite files
 * below the test data folder. The expected texts at the top feed expectCurrentSchema, which reads
 * the live catalogue and compares it text for text, so a deliberate schema change has to be
 * entered there too. The fixture tests work through one open connection, db, with a clock set by
 * hand, while the migration and opening tests prepare their own paths and connections. The error
 * tests provoke failures and look at the DatabaseError that comes back.
 */
#include "library/DatabaseTestSupport.h"

#include "platform/Async.h"
#include "platform/Paths.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace DatabaseTesting;

namespace {

// Every table's columns as cid|name|type|notnull|default|pk.
const QMap<QString, QStringList> expectedColumns{
    {"vesks",
     {"0|id|TEXT|1|NULL|1", "1|title|TEXT|1|NULL|0", "2|kind|TEXT|1|NULL|0", "3|created_at|REAL|1|NULL|0",
      "4|modified_at|REAL|1|NULL|0", "5|text_content|TEXT|0|NULL|0", "6|url_string|TEXT|0|NULL|0",
      "7|file_path|TEXT|0|NULL|0", "8|searchable_text|TEXT|1|''|0", "9|note|TEXT|1|''|0", "10|group_id|TEXT|0|NULL|0",
      "11|source_item_id|TEXT|0|NULL|0", "12|ocr_text|TEXT|0|NULL|0", "13|metadata_json|TEXT|0|NULL|0",
      "14|visual_description|TEXT|0|NULL|0", "15|embedding_model|TEXT|0|NULL|0", "16|embedding_blob|BLOB|0|NULL|0",
      "17|rich_text_rtf|BLOB|0|NULL|0"}},
    {"vesk_groups",
     {"0|id|TEXT|1|NULL|1", "1|name|TEXT|1|NULL|0", "2|created_at|REAL|1|NULL|0", "3|modified_at|REAL|1|NULL|0"}},
    {"vesk_face_clusters",
     {"0|id|TEXT|1|NULL|1", "1|name|TEXT|0|NULL|0", "2|created_at|REAL|1|NULL|0", "3|modified_at|REAL|1|NULL|0"}},
    {"vesk_faces",
     {"0|id|TEXT|1|NULL|1", "1|vesk_id|TEXT|1|NULL|0", "2|cluster_id|TEXT|0|NULL|0", "3|face_index|INTEGER|1|NULL|0",
      "4|x|REAL|1|NULL|0", "5|y|REAL|1|NULL|0", "6|width|REAL|1|NULL|0", "7|height|REAL|1|NULL|0",
      "8|confidence|REAL|1|0|0", "9|feature_model|TEXT|1|NULL|0", "10|feature_blob|BLOB|1|NULL|0",
      "11|created_at|REAL|1|NULL|0"}},
    {"vesk_face_rejections",
     {"0|face_id|TEXT|1|NULL|1", "1|cluster_id|TEXT|1|NULL|2", "2|created_at|REAL|1|NULL|0"}},
    {"vesk_face_ignores", {"0|face_id|TEXT|1|NULL|1", "1|created_at|REAL|1|NULL|0"}},
    {"vesk_face_analysis", {"0|vesk_id|TEXT|1|NULL|1", "1|analyzed_at|REAL|1|NULL|0"}},
    {"vesk_relationships",
     {"0|source_id|TEXT|1|NULL|1", "1|target_id|TEXT|1|NULL|2", "2|relation_type|TEXT|1|NULL|3",
      "3|strength|REAL|1|0|0", "4|created_at|REAL|1|NULL|0"}},
    {"vesk_legacy_migrations", {"0|sha256|TEXT|1|NULL|1", "1|migrated_at|REAL|1|NULL|0"}},
};

// Foreign keys as table|from|to|on delete.
const QMap<QString, QStringList> expectedForeignKeys{
    {"vesks", {}},
    {"vesk_groups", {}},
    {"vesk_face_clusters", {}},
    {"vesk_faces", {"vesk_face_clusters|cluster_id|id|SET NULL", "vesks|vesk_id|id|CASCADE"}},
    {"vesk_face_rejections", {"vesk_face_clusters|cluster_id|id|CASCADE", "vesk_faces|face_id|id|CASCADE"}},
    {"vesk_face_ignores", {"vesk_faces|face_id|id|CASCADE"}},
    {"vesk_face_analysis", {"vesks|vesk_id|id|CASCADE"}},
    {"vesk_relationships", {"vesks|source_id|id|CASCADE", "vesks|target_id|id|CASCADE"}},
    {"vesk_legacy_migrations", {}},
};

// The engine keeps each index's text without "IF NOT EXISTS" and the closing semicolon.
const QStringList expectedIndexes{
    "idx_vesk_face_rejections_cluster_id|CREATE INDEX idx_vesk_face_rejections_cluster_id\nON "
    "vesk_face_rejections(cluster_id)",
    "idx_vesk_faces_cluster_id|CREATE INDEX idx_vesk_faces_cluster_id\nON vesk_faces(cluster_id)",
    "idx_vesk_faces_vesk_id|CREATE INDEX idx_vesk_faces_vesk_id\nON vesk_faces(vesk_id)",
    "idx_vesk_groups_name|CREATE INDEX idx_vesk_groups_name\nON vesk_groups(name COLLATE NOCASE)",
    "idx_vesks_created_at|CREATE INDEX idx_vesks_created_at\nON vesks(created_at DESC)",
    "idx_vesks_kind|CREATE INDEX idx_vesks_kind\nON vesks(kind)",
};

// QMap hands out its keys sorted, which for these lower-case names is the same order as ORDER BY
// name, so the table list can be compared directly. A table too many fails just as a missing one
// does.
void expectCurrentSchema(sqlite3 *db)
{
    EXPECT_EQ(queryRows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              QStringList(expectedColumns.keys()));
    for (auto it = expectedColumns.begin(); it != expectedColumns.end(); ++it) {
        // Puts the table's name into a failure message, which would otherwise show only two lists
        // of columns.
        SCOPED_TRACE(it.key().toStdString());
        // The column notnull is quoted because the word is also an SQL keyword. The last field,
        // pk, is the column's place in the primary key counted from 1, or 0 outside it: in
        // vesk_relationships, source_id, target_id and relation_type give 1, 2 and 3. Since cid is
        // compared too, the order of the columns is part of the expectation.
        EXPECT_EQ(queryRows(db, QStringLiteral("SELECT cid, name, type, \"notnull\", dflt_value, pk "
                                               "FROM pragma_table_info('%1') ORDER BY cid")
                                    .arg(it.key())),
                  it.value());
        // The explicit ordering matches the sorted expected lists, so the order in which the keys
        // were declared does not matter. A table without foreign keys yields no rows and matches
        // its empty list.
        EXPECT_EQ(queryRows(db, QStringLiteral("SELECT \"table\", \"from\", \"to\", on_delete "
                                               "FROM pragma_foreign_key_list('%1') ORDER BY \"table\", \"from\"")
                                    .arg(it.key())),
                  expectedForeignKeys.value(it.key()));
    }
    // SQLite builds indexes of its own for the TEXT primary keys and stores no SQL for them; the
    // NULL test leaves those out, so only indexes made by a CREATE INDEX statement are compared.
    EXPECT_EQ(queryRows(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                            "ORDER BY name"),
              expectedIndexes);
}

} // namespace

TEST_F(LibraryDatabaseTest, NewFileHasTheExactSchemaInWriteAheadLogMode)
{
    const QString file = TestEnvironment::dataHome() + "/Vesk/vesk.sqlite3";
    EXPECT_EQ(db->filePath(), file);
    EXPECT_TRUE(QFileInfo(file).isFile());
    expectCurrentSchema(db->handle());
    EXPECT_EQ(value("PRAGMA journal_mode"), "wal");
    // 1 is SQLite's NORMAL level.
    EXPECT_EQ(value("PRAGMA synchronous"), "1");
    // SQLite keeps this setting per connection and not in the file, so opening has to switch it on
    // each time. Without it the cascades declared in the schema would do nothing.
    EXPECT_EQ(value("PRAGMA foreign_keys"), "1");
}

// The log is copied back into the file on a thread of its own once it holds 1,000 pages; the next
// commit then writes it again from its start, so it never holds every page written.
TEST_F(LibraryDatabaseTest, TheWriteAheadLogIsCopiedBackAndStaysBounded)
{
    rawExecute(db->handle(), "CREATE TABLE scratch(b BLOB);");
    // Each pass is one commit of 100 blobs. With 4096-byte pages a 4000-byte blob fills a page
    // nearly alone, so the 40 commits write some 4,000 pages, far beyond the limit checked at the
    // end.
    for (int commit = 0; commit < 40; ++commit) {
        rawExecute(db->handle(), "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100) "
                                 "INSERT INTO scratch SELECT randomblob(4000) FROM n;");
        // Waiting lets a copy that has been started finish before the next commit. Otherwise that
        // commit could find the log still in use and append to it, and the final size would depend
        // on thread timing.
        Async::pool(Pool::Checkpoints).waitForDone();
    }
    EXPECT_EQ(value("SELECT count(*) FROM scratch"), "4000");
    // In the log each page is preceded by a 24-byte frame header. With 4096-byte pages the limit
    // is 1300 * 4120 = 5,356,000 bytes: 1,000 pages to start a copy, plus room for the commit that
    // crosses the mark.
    const qint64 pageBytes = value("PRAGMA page_size").toLongLong() + 24;
    EXPECT_LT(QFileInfo(db->filePath() + "-wal").size(), 1300 * pageBytes);
}

TEST_F(LibraryDatabaseTest, ReopeningACurrentFileChangesNothing)
{
    VeskItem item{QUuid::createUuid(), "Kept", VeskKind::text, utc(2024, 3, 5), QString("body"), {}, {}, "", "", {}, {}};
    db->upsert(item);
    const QString dump = "SELECT type, name, sql FROM sqlite_master ORDER BY name";
    const QStringList schemaBefore = rows(dump);
    const QStringList rowsBefore = rows("SELECT * FROM vesks");
    // The first connection is given up before the file is opened again, so from here on the
    // queries go through the new handle. The row dump includes modified_at, so a reopening that
    // rewrote rows at a later time would show as well.
    db.reset();

    SQLiteDatabase reopened(QString(), clock);
    EXPECT_EQ(queryRows(reopened.handle(), dump), schemaBefore);
    EXPECT_EQ(queryRows(reopened.handle(), "SELECT * FROM vesks"), rowsBefore);
}

// Builds a table of 15 columns by hand, without rich_text_rtf, group_id and source_item_id, and
// lets the SQLiteDatabase constructor upgrade it. The upgraded table keeps a different column
// order from a new one, so expectCurrentSchema cannot be used here, and statements on vesks must
// name their columns instead of counting on positions.
TEST(DatabaseMigration, OlderMemoriesTableGainsTheThreeColumnsAtItsEnd)
{
    const QString folder = TestEnvironment::dataHome() + "/Older";
    // sqlite3_open creates a missing file but not a missing folder.
    QDir().mkpath(folder);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/vesk.sqlite3").toUtf8().constData(), &raw), SQLITE_OK);
    rawExecute(raw, "CREATE TABLE vesks (id TEXT PRIMARY KEY NOT NULL, title TEXT NOT NULL, kind TEXT NOT NULL, "
                    "created_at REAL NOT NULL, modified_at REAL NOT NULL, text_content TEXT, url_string TEXT, "
                    "file_path TEXT, searchable_text TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', "
                    "ocr_text TEXT, metadata_json TEXT, visual_description TEXT, embedding_model TEXT, "
                    "embedding_blob BLOB);"
                    "INSERT INTO vesks VALUES ('6F1C3E52-1B7A-4C1E-9D2A-0A1B2C3D4E5F', 'Old note', 'url', "
                    "1700000000.5, 1700000001, 'https://example.org', 'https://example.org', NULL, 'seen', "
                    "'a note', NULL, NULL, NULL, 'model', x'0000803F');");
    // The handmade connection is closed first, so the upgrade has the file to itself.
    sqlite3_close(raw);

    ManualClock clock;
    SQLiteDatabase db(folder, clock);
    const QStringList names = queryRows(db.handle(), "SELECT name FROM pragma_table_info('vesks') ORDER BY cid");
    ASSERT_EQ(names.size(), 18);
    // The 15 old columns keep positions 0 to 14, so the added ones start at 15, in the order in
    // which they were added.
    EXPECT_EQ(names.mid(15), QStringList({"rich_text_rtf", "group_id", "source_item_id"}));
    EXPECT_EQ(queryRows(db.handle(), "SELECT rich_text_rtf, group_id, source_item_id FROM vesks"),
              QStringList("NULL|NULL|NULL"));

    const QVector<VeskItem> items = db.loadItems();
    ASSERT_EQ(items.size(), 1);
    // The stored 1700000000.5 seconds must come back as 1700000000500 milliseconds, so the half
    // second may not be lost.
    const VeskItem expected{QUuid("6F1C3E52-1B7A-4C1E-9D2A-0A1B2C3D4E5F"),
                            "Old note",
                            VeskKind::url,
                            QDateTime::fromMSecsSinceEpoch(1700000000500, Qt::UTC),
                            QString("https://example.org"),
                            QString("https://example.org"),
                            {},
                            "seen",
                            "a note",
                            {},
                            {}};
    EXPECT_EQ(items.first(), expected);
    // The four bytes 0000803F are the little-endian form of the single-precision number 1.0, so
    // vectors written before the upgrade stay readable.
    EXPECT_EQ(db.loadEmbeddings().value(expected.id), QVector<double>{1.0});
    // The rest of the schema is created beside the old table.
    EXPECT_EQ(queryRows(db.handle(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), QStringList("9"));
}

TEST(DatabaseErrors, DescriptionIsTheCasePhraseFollowedByTheMessage)
{
    const struct
    {
        DatabaseError error;
        const char *description;
    } cases[] = {
        {DatabaseError::openFailed("Unknown SQLite error"), "Could not open NOLVARIS database: Unknown SQLite error"},
        {DatabaseError::prepareFailed("SQLite database is unavailable."),
         "Could not prepare NOLVARIS database command: SQLite database is unavailable."},
        {DatabaseError::stepFailed("x"), "Could not complete NOLVARIS database command: x"},
        {DatabaseError::executeFailed("y"), "Could not execute NOLVARIS database command: y"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.description));
        // what() returns a C string, so its characters are compared and not its address.
        EXPECT_STREQ(c.error.what(), c.description);
    }
}

TEST_F(LibraryDatabaseTest, EngineFailuresCarryTheEngineMessage)
{
    // A statement whose preparation fails.
    db->execute("DROP INDEX idx_vesk_groups_name; DROP TABLE vesk_groups;");
    // SQLite looks up table names while preparing, so the missing table is reported before any row
    // is read.
    DatabaseError prepare = expectDatabaseError([&] { db->loadGroups(); });
    EXPECT_EQ(prepare.errorCase(), DatabaseError::Case::prepareFailed);
    EXPECT_EQ(prepare.description(), "Could not prepare NOLVARIS database command: no such table: vesk_groups");

    // A write that does not finish.
    VeskFaceRecord orphan{QUuid::createUuid(), QUuid::createUuid(), {}, 0, 0, 0, 1, 1, 1, "m", {}, utc(2024, 1, 1)};
    // The face points to an item that does not exist. The statement prepares well and fails only
    // when it runs. Its feature vector is empty, yet feature_blob may not be NULL, so the vector
    // has to be stored as a zero-length blob; otherwise a NOT NULL message would appear here
    // instead.
    DatabaseError step = expectDatabaseError([&] { db->upsert(orphan); });
    EXPECT_EQ(step.errorCase(), DatabaseError::Case::stepFailed);
    EXPECT_EQ(step.description(), "Could not complete NOLVARIS database command: FOREIGN KEY constraint failed");

    // A one-shot text.
    DatabaseError execute = expectDatabaseError([&] { db->execute("DELETE FROM nowhere;"); });
    // The engine's complaint is of the same kind as for loadGroups, but the case follows the route
    // taken: text run through execute reports executeFailed even when a table name is unknown.
    EXPECT_EQ(execute.errorCase(), DatabaseError::Case::executeFailed);
    EXPECT_EQ(execute.description(), "Could not execute NOLVARIS database command: no such table: nowhere");

    // The connection stays usable.
    EXPECT_TRUE(db->isEmpty());
}

TEST(DatabaseOpening, AFileThatCannotBeOpenedFailsAsOpenFailed)
{
    const QString folder = TestEnvironment::dataHome() + "/Blocked";
    QDir().mkpath(folder + "/vesk.sqlite3"); // a folder where the file should be
    DatabaseError error = expectDatabaseError([&] { SQLiteDatabase db(folder); });
    EXPECT_EQ(error.errorCase(), DatabaseError::Case::openFailed);
    // Only the beginning is fixed here, because the rest is the engine's own wording.
    EXPECT_TRUE(error.description().startsWith("Could not open NOLVARIS database: ")) << error.what();
}

TEST(DatabaseOpening, AFolderThatCannotBeMadeIsAFileSystemError)
{
    // A plain file stands where a parent folder is needed, so no folder can be created beneath it.
    const QString blocker = TestEnvironment::dataHome() + "/plain-file";
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(SQLiteDatabase db(blocker + "/Vesk"), DatabaseError);
}

TEST_F(LibraryDatabaseTest, AFailedTransactionLeavesNothingAndReportsTheFirstFailure)
{
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the surrounding
    // transaction open. The rows saved earlier vanish only if saveAll rolls back itself.
    db->execute("CREATE TRIGGER refuse BEFORE INSERT ON vesks WHEN NEW.title = 'refused' "
                "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END;");
    const VeskItem good{QUuid::createUuid(), "good", VeskKind::text, utc(2024, 1, 1), {}, {}, {}, "", "", {}, {}};
    VeskItem bad = good;
    bad.id = QUuid::createUuid();
    bad.title = "refused";
    // The good item comes first, so it has already been written when the second one is refused; an
    // empty table afterwards proves the rollback.
    DatabaseError error = expectDatabaseError([&] { db->saveAll({good, bad}); });
    // The trigger's own text must come through, not a message from the rollback that follows.
    EXPECT_EQ(error.description(), "Could not complete NOLVARIS database command: refused by trigger");
    EXPECT_TRUE(db->isEmpty());
    EXPECT_EQ(value("PRAGMA main.journal_mode"), "wal");
    // No transaction is left open: the next one begins normally.
    db->saveAll({good});
    EXPECT_FALSE(db->isEmpty());
}

// Deleting the item removes its faces and its analysis mark through vesk_id, and the removed faces
// in turn take their rejections and ignore marks with them through face_id.
TEST_F(LibraryDatabaseTest, DeletingAMemoryRemovesItsFaceDataThroughTheSchema)
{
    const VeskItem item{QUuid::createUuid(), "photo", VeskKind::image, utc(2024, 1, 1), {}, {}, {}, "", "", {}, {}};
    db->upsert(item);
    const VeskFaceClusterRecord pool{QUuid::createUuid(), QString("Ann"), utc(2024, 1, 1), utc(2024, 1, 1)};
    // Foreign keys are enforced, so the cluster and the item must exist before the face, and the
    // face before its rejection and ignore mark.
    db->upsert(pool);
    const VeskFaceRecord face{QUuid::createUuid(), item.id, pool.id, 0, 0.1, 0.2, 0.3, 0.4, 0.9, "m", {0.5},
                              utc(2024, 1, 2)};
    db->replaceFaces({face}, item.id);
    db->addRejection(face.id, pool.id);
    db->ignoreFace(face.id);
    db->markAnalyzed(item.id);

    db->deleteItems({item.id});
    for (const char *table : {"vesks", "vesk_faces", "vesk_face_rejections", "vesk_face_ignores", "vesk_face_analysis"})
        EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM %1").arg(table)), "0") << table;
    // A cluster holds no reference to an item, so it outlives the last face in it.
    EXPECT_EQ(db->loadClusters().size(), 1);
}
