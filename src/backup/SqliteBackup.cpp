/*
 * Copies a live SQLite database page by page and checks finished copies for damage. copy opens
 * both files, optionally pins the source in a read transaction, steps until done, then finishes
 * the backup before ending the transaction and closing. Failures come back as values carrying the
 * engine's message, which has to be read from a connection before it is closed or used again.
 */
#include "backup/SqliteBackup.h"

#include <QFile>
#include <QThread>
#include <sqlite3.h>

namespace SqliteBackup {

namespace {
// A failed open can leave no connection at all when memory ran out, hence the null case.
QString messageOf(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("Unknown SQLite error");
}
} // namespace

std::optional<Failure> copy(const QString &source, const QString &destination, int pagesPerStep, Source held)
{
    sqlite3 *from = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        Failure failure{Failure::Stage::openSource, messageOf(from)};
        sqlite3_close(from);
        return failure;
    }
    sqlite3 *to = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(destination).constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK) {
        Failure failure{Failure::Stage::openDestination, messageOf(to)};
        sqlite3_close(to);
        sqlite3_close(from);
        return failure;
    }
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        // sqlite3_backup_init leaves its error on the destination connection.
        Failure failure{Failure::Stage::beginBackup, messageOf(to)};
        sqlite3_close(to);
        sqlite3_close(from);
        return failure;
    }
    std::optional<Failure> failure;
    int result = SQLITE_OK;
    // A read of the schema opens the read transaction that every step then copies from.
    bool reading = false;
    while (held == Source::asItWas) {
        result = sqlite3_exec(from, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr);
        if (result == SQLITE_OK) {
            reading = true;
            break;
        }
        const QString message = messageOf(from);
        // BEGIN may have worked although the SELECT failed; without the rollback the next BEGIN
        // would be refused inside the open transaction. The message is taken before, since this
        // call replaces it.
        sqlite3_exec(from, "ROLLBACK;", nullptr, nullptr, nullptr);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED) {
            failure = Failure{Failure::Stage::backup, message};
            break;
        }
        QThread::msleep(25);
    }
    while (!failure) {
        result = sqlite3_backup_step(backup, pagesPerStep);
        if (result == SQLITE_DONE)
            break;
        // SQLITE_OK means pages are left: 300 pages at 128 a step give OK, OK, then DONE with the
        // last 44.
        if (result == SQLITE_OK)
            continue;
        if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
            QThread::msleep(25);
            continue;
        }
        // A step that fails on the source leaves the destination saying "not an error".
        const QString message = sqlite3_errcode(to) != SQLITE_OK ? messageOf(to) : QString::fromUtf8(sqlite3_errstr(result));
        failure = Failure{Failure::Stage::backup, message};
        break;
    }
    // Runs even when no step did: the backup must be released before COMMIT and before
    // sqlite3_close, which refuses a connection still in a backup.
    const int finished = sqlite3_backup_finish(backup);
    if (reading)
        sqlite3_exec(from, "COMMIT;", nullptr, nullptr, nullptr);
    if (!failure && finished != SQLITE_OK)
        failure = Failure{Failure::Stage::backup, QString::fromUtf8(sqlite3_errstr(finished))};
    if (failure) {
        // When asItWas fails before the first step, this is the code of the failed BEGIN and
        // SELECT.
        failure->stepResult = result;
        failure->finishResult = finished;
    }
    sqlite3_close(to);
    sqlite3_close(from);
    return failure;
}

std::optional<QString> quickCheck(const QString &path)
{
    // Opened as a file nobody changes: nothing is written beside it, no log or shared-memory file.
    QByteArray uri = "file:";
    for (const char byte : QFile::encodeName(path)) {
        // These three would be read as URI syntax: a file a?b.db becomes a%3fb.db instead of
        // ending at the question mark.
        if (byte == '%' || byte == '?' || byte == '#')
            uri += '%' + QByteArray::number(uchar(byte), 16).rightJustified(2, '0');
        else
            uri += byte;
    }
    uri += "?immutable=1";
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        const QString message = messageOf(db);
        sqlite3_close(db);
        return message;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *statement = nullptr;
    std::optional<QString> problem;
    // SQLite reads the file lazily, so one that is no database is found out from here on rather
    // than at the open.
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &statement, nullptr) != SQLITE_OK) {
        problem = messageOf(db);
    } else if (const int step = sqlite3_step(statement); step != SQLITE_ROW) {
        problem = messageOf(db);
    } else {
        const QString answer = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        if (answer != QLatin1String("ok")) {
            // One line for the log: the check's lines, without its heading.
            QStringList lines = answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // For example "*** in database main ***", "Page 3: x" and "Page 7: y" become "Page 3:
            // x; Page 7: y".
            lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("***")); });
            problem = lines.isEmpty() ? answer.simplified() : lines.join(QStringLiteral("; "));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return problem;
}

} // namespace SqliteBackup
