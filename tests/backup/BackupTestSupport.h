/*
 * Builds the files, links, FIFOs and SQLite databases that the backup tests work on, and reads
 * back folders and tables for comparison. The writing helpers create missing parent folders and
 * report failures through ASSERT, which ends only the helper and not the test that called it. The
 * reading helpers return an empty or special value instead. Databases are read as immutable files,
 * so that looking at one adds no side files to a folder whose listing is being compared.
 */
#pragma once
#include "library/SQLiteDatabase.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable Qt texts in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Prints ["a", "b"], and [] for an empty list. It stands in the global namespace beside the Qt
// type because GoogleTest finds PrintTo by argument-dependent lookup.
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << ']';
}

namespace BackupTest {

// Replaces existing contents, since WriteOnly truncates. The file is closed on return, so its
// bytes can be read or hashed at once.
inline void writeFile(const QString &path, const QByteArray &bytes = "data")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened gives the same empty result as an empty file, so check for
// existence separately where the difference matters.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Creates the FIFO without opening it, so the helper itself cannot block.
inline void makeFifo(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

// The target is stored as given and need not exist. An existing entry at `path` makes the call
// fail.
inline void makeLink(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0)
        << path.toStdString();
}

// Uses lstat, so a link gives its own inode and not that of its target. 0 means that the entry
// could not be read.
inline ino_t inodeOf(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Every entry below `root` (hidden ones too) by relative path, folders with a trailing "/",
// links as "name -> target", each file with its size and modification time.
inline QStringList listing(const QString &root, bool withTimes = false)
{
    QStringList entries;
    // Links to folders are listed but not entered, as FollowSymlinks is not set. QDir::System
    // brings in FIFOs and broken links, which would otherwise be left out.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = QDir(root).relativeFilePath(info.filePath());
        // Asked first because isDir() follows links and would show a linked folder as a plain one.
        if (info.isSymLink())
            entry += " -> " + info.symLinkTarget();
        else if (info.isDir())
            entry += '/';
        else if (withTimes)
            entry += QStringLiteral(" %1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
        entries << entry;
    }
    // The iterator promises no order, and callers compare whole lists.
    entries.sort();
    return entries;
}

// A small SQLite database in rollback-journal mode with `rows` rows of 200 bytes.
inline void makeDatabase(const QString &path, int rows = 20)
{
    QDir().mkpath(QFileInfo(path).path());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // The recursion starts at 1 and goes on while i < rows, so rows = 5 gives 1 to 5, and even
    // rows = 0 gives one row. The precision in '%.200c' repeats the character 200 times. CREATE
    // TABLE fails if the file already holds a table t.
    const QByteArray sql = "CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + QByteArray::number(rows) + ") INSERT INTO t(body) SELECT printf('%.200c', 'x') FROM n;";
    ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The library database of `libraryFolder` as the library writes it, holding (also) `memories` and `groups`;
// left in rollback-journal mode, so that a reader leaves nothing beside it.
inline void saveMemories(const QString &libraryFolder, const QVector<VeskItem> &memories,
                         const QVector<VeskGroup> &groups = {})
{
    {
        // The inner block closes this connection before the next one opens; SQLite cannot leave
        // WAL mode while another connection holds the database.
        SQLiteDatabase database(libraryFolder);
        database.saveAll(memories);
        for (const VeskGroup &group : groups)
            database.upsert(group);
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(libraryFolder + "/vesk.sqlite3").constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The rows of "SELECT id, <column> FROM <table>" as "id=value", read without leaving side files.
inline QStringList pathRows(const QString &path, const char *table, const char *column)
{
    sqlite3 *db = nullptr;
    QStringList rows;
    // immutable=1 makes SQLite skip locking and ignore any journal or WAL, so rows still in a WAL
    // file would not be seen.
    if (sqlite3_open_v2(("file:" + QFile::encodeName(path) + "?immutable=1").constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // Table and column names cannot be bound as parameters, so they are joined into the text.
        // Ordering by id makes the result comparable; a failed prepare leaves the list empty.
        const QByteArray sql = QByteArray("SELECT id, ") + column + " FROM " + table + " ORDER BY id";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))) + "="
                            + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
        sqlite3_finalize(statement);
    }
    // Also needed after a failed open, which can still hand out a handle.
    sqlite3_close(db);
    return rows;
}

// The number of rows of table t, read without leaving anything beside the file.
inline int rowCount(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray uri = "file:" + QFile::encodeName(path) + "?immutable=1";
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt *statement = nullptr;
    // Stays -1 if the query fails, so that an unreadable file differs from an empty table, which
    // gives 0.
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

} // namespace BackupTest
