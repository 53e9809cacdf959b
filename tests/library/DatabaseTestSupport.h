/*
 * Gives database tests a library opened on a clock they control, and raw SQL access beside it, so
 * that stored values can be checked without going through the library's own loading code. Problems
 * inside the SQL helpers are recorded as test failures and not thrown, so a test runs on with an
 * empty or partial result.
 */
#pragma once
#include "platform/Clock.h"
#include "library/SQLiteDatabase.h"
#include "support/QtPrinters.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sqlite3.h>

namespace DatabaseTesting {

// Rows of a query as "a|b|c" texts; NULL shows as "NULL", blobs as "blob:<hex>".
inline QStringList queryRows(sqlite3 *db, const QString &sql)
{
    QStringList rows;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot prepare " << sql.toStdString() << ": " << sqlite3_errmsg(db);
        return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_NULL: columns << QStringLiteral("NULL"); break;
            case SQLITE_BLOB:
                // SQLite hands out a zero-length blob as a null pointer with size 0, which
                // QByteArray accepts, so it shows as plain "blob:".
                columns << QStringLiteral("blob:")
                        + QString::fromLatin1(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, i)),
                                                         sqlite3_column_bytes(statement, i))
                                                  .toHex());
                break;
            default:
                // Numbers are turned into text by SQLite here, so a real 1 reads "1.0" and an
                // integer 1 reads "1".
                columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                                             sqlite3_column_bytes(statement, i));
            }
        }
        rows << columns.join(QLatin1Char('|'));
    }
    sqlite3_finalize(statement);
    return rows;
}

inline void rawExecute(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << "cannot run " << sql.toStdString() << ": " << (error ? error : "");
    // The message is allocated by SQLite and must go back to its allocator; after a success the
    // pointer is null and the call does nothing.
    sqlite3_free(error);
}

inline QDateTime utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

// A library database in the default library folder, with a clock the test moves.
class LibraryDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { db = std::make_unique<SQLiteDatabase>(QString(), clock); }
    QStringList rows(const QString &sql) { return queryRows(db->handle(), sql); }
    QString value(const QString &sql)
    {
        const QStringList all = rows(sql);
        // The marker keeps an empty result apart from a row that holds NULL or empty text.
        return all.isEmpty() ? QStringLiteral("<no row>") : all.first();
    }

    // Declared before db, so it is built first and outlives the database that is given it.
    ManualClock clock{utc(2026, 1, 1)};
    std::unique_ptr<SQLiteDatabase> db;
};

// Hands the caught error back so the caller can check its details; exceptions of other types pass
// through.
template <typename Call>
DatabaseError expectDatabaseError(Call &&call)
{
    try {
        call();
    } catch (const DatabaseError &error) {
        return error;
    }
    ADD_FAILURE() << "no DatabaseError was thrown";
    return DatabaseError::executeFailed(QStringLiteral("<none>"));
}

} // namespace DatabaseTesting
