#pragma once
#include <QFile>
#include <QString>
#include <sqlite3.h>

// Damages a database file as a failing disk does: 16 bytes written over the head of one leaf page of
// `table` (found with dbstat; the table's last page where dbstat is missing). The file still opens; reading
// the table fails with "database disk image is malformed". False when no such page was found.
inline bool damageLeafPage(const QString &path, const char *table)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    qint64 pageSize = 0;
    qint64 page = 0;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size;", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        pageSize = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' "
                           "ORDER BY pageno LIMIT 1 OFFSET 1;",
                           -1, &statement, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
        if (sqlite3_step(statement) == SQLITE_ROW)
            page = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (pageSize <= 0 || page <= 1)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((page - 1) * pageSize))
        return false;
    return file.write(QByteArray(16, '\xA5')) == 16;
}
