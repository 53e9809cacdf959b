/*
 * Starts the application on prepared folders and checks what a launch leaves behind: a new
 * library, a blocked one, a migrated one, and one that is already open elsewhere. Two sources tell
 * the tests how far a launch has come, the library file itself, read through a separate SQLite
 * connection, and the lines on the application's error output. Most waits also end when the
 * process stops, which saves the full timeout but means that its state has to be checked
 * afterwards.
 */
#include "AppProcess.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Journal mode and table names of the library file, read without disturbing the running application.
struct LibraryState
{
    QString journalMode;
    QSet<QString> tables;
};

// Gives no value when the file cannot be opened. If a query fails, its field stays empty, so a
// half-built library yields a partial state that callers can poll again.
std::optional<LibraryState> readLibrary(const QString &path)
{
    sqlite3 *db = openLibraryForReading(path);
    if (!db)
        return std::nullopt;
    LibraryState state;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode;", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        state.journalMode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    // Finalizing a null statement does nothing, so this also fits a failed prepare. Both
    // statements must be finalized before sqlite3_close, which otherwise refuses with SQLITE_BUSY
    // and leaves the connection open.
    sqlite3_finalize(statement);
    statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table';", -1, &statement, nullptr)
        == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
            state.tables.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return state;
}

// Waits until the application has opened its library (its field-report receiver has started); false when it
// ended first. Its error output so far is kept in `errors`.
bool waitForLibraryOpened(QProcess &app, QByteArray &errors)
{
    // The wait's own result is ignored because it is also true when the process has ended. The
    // return below demands both the line and a running process, so a program that logged the line
    // and then stopped counts as not opened.
    waitUntil(
        [&] {
            errors += app.readAllStandardError();
            return errors.contains("NOLVARIS Field Reports: receiver start called from VeskStore\n")
                || app.state() == QProcess::NotRunning;
        },
        kAppWaitMs);
    return errors.contains("NOLVARIS Field Reports: receiver start called from VeskStore\n")
        && app.state() == QProcess::Running;
}

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

TEST(Launch, FreshStartCreatesTheLibraryDatabaseAndWritesNoSettings)
{
    const QString root = TestEnvironment::tempDir() + "/launch";
    const QString data = root + "/data";
    const QString config = root + "/config";
    QProcess app;
    ASSERT_TRUE(launchApp(app, freshAppEnvironment(root))) << app.errorString().toStdString();

    const QString library = data + "/Vesk/vesk.sqlite3";
    // Compared as a whole set, so an additional table fails the test just as a missing one does. A
    // table added to the library has to be added here too, including sqlite_sequence, which SQLite
    // creates by itself for AUTOINCREMENT columns.
    const QSet<QString> tables{"vesks",          "vesk_groups",       "vesk_face_clusters", "vesk_faces",
                               "vesk_face_rejections", "vesk_face_ignores", "vesk_face_analysis",
                               "vesk_relationships",  "vesk_legacy_migrations"};
    std::optional<LibraryState> state;
    const bool ready = waitUntil(
        [&] {
            state = readLibrary(library);
            // A snapshot taken during creation may hold only some of the tables or another journal
            // mode; polling goes on until both match.
            return (state && state->tables == tables && state->journalMode == "wal")
                || app.state() == QProcess::NotRunning;
        },
        kAppWaitMs);
    EXPECT_TRUE(ready);
    EXPECT_EQ(app.state(), QProcess::Running) << "the application ended early";
    ASSERT_TRUE(state.has_value()) << "no library file at " << library.toStdString();
    EXPECT_EQ(state->journalMode, "wal");
    EXPECT_EQ(state->tables, tables);
    // Checked while the program runs and again after it was killed, so a file written between the
    // two checks is noticed as well.
    EXPECT_EQ(filesUnder(config), QStringList()) << "a settings file was written";

    app.kill();
    app.waitForFinished(10000);
    EXPECT_EQ(filesUnder(config), QStringList()) << "a settings file was written";
}

TEST(Launch, AnUnavailableDatabaseIsLoggedAndTheWindowStillOpens)
{
    const QString root = TestEnvironment::tempDir() + "/blocked";
    QProcessEnvironment environment = freshAppEnvironment(root);
    QFile blocker(root + "/data/Vesk"); // a file where the library folder belongs
    // QFile does not create missing folders, so the data folder must already exist here. The file
    // has to be in place before the launch, as it prevents a folder of the same name from being
    // created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QProcess app;
    ASSERT_TRUE(launchApp(app, environment, AppErrors::read)) << app.errorString().toStdString();
    QByteArray errors;
    const bool logged = waitUntil(
        [&] {
            errors += app.readAllStandardError();
            return errors.contains("Vesk database unavailable.\n") || app.state() == QProcess::NotRunning;
        },
        kAppWaitMs);
    EXPECT_TRUE(logged);
    EXPECT_TRUE(errors.contains("Vesk database unavailable.\n")) << errors.toStdString();
    // The logged line alone would also be there if the program gave up right after it, so the
    // process must still be running.
    EXPECT_EQ(app.state(), QProcess::Running);
    app.kill();
    app.waitForFinished(10000);
}

// Covers two forms of old entry: a lower-case id with a UTC time, and an upper-case id with a time
// one hour ahead of UTC. The database must hold both ids in upper case and both times as seconds
// since 1970.
TEST(Launch, ALegacyLibraryFileIsMigratedAndMovedAside)
{
    const QString root = TestEnvironment::tempDir() + "/legacy";
    QProcessEnvironment environment = freshAppEnvironment(root);
    const QString library = root + "/data/Vesk";
    QDir().mkpath(library);
    const QByteArray legacy = R"([
  {"id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","title":"Old note","kind":"text","createdAt":"2024-03-05T14:07:00Z",
   "text":"kept from before","searchableText":"","note":""},
  {"id":"A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF","title":"A link","kind":"url","createdAt":"2023-01-02T03:04:05+01:00",
   "urlString":"https://example.org","searchableText":"","note":"look"}
])";
    QFile file(library + "/vesks.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(legacy);
    // Closing flushes the buffered bytes to disk, so the application finds the complete file when
    // it starts.
    file.close();

    QProcess app;
    ASSERT_TRUE(launchApp(app, environment)) << app.errorString().toStdString();
    const QString migrated = library + "/vesks-migrated.json";
    // The renamed file is taken as the sign that the migration is done, and the process is killed
    // right after. This relies on the rows being stored before the rename; in the opposite order
    // the kill could come before they are written.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(migrated) || app.state() == QProcess::NotRunning; }, kAppWaitMs));
    EXPECT_EQ(app.state(), QProcess::Running);
    app.kill();
    app.waitForFinished(10000);

    EXPECT_FALSE(QFileInfo::exists(library + "/vesks.json"));
    QFile moved(migrated);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The old file is kept byte for byte and only its name changes.
    EXPECT_EQ(moved.readAll(), legacy);

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((library + "/vesk.sqlite3").toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT id, kind, created_at FROM vesks ORDER BY created_at DESC;", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    QStringList rows;
    // Each row becomes one string, with the time printed without decimals or exponent so that it
    // compares as text.
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows << QStringLiteral("%1 %2 %3")
                    .arg(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))),
                         QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))))
                    .arg(sqlite3_column_double(statement, 2), 0, 'f', 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Newest first. 2024-03-05T14:07:00Z is 1709647620; 03:04:05+01:00 is 02:04:05 in UTC, which
    // gives 1672625045. Ignoring the offset would give 3600 more.
    EXPECT_EQ(rows, (QStringList{"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B text 1709647620",
                                 "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF url 1672625045"}));
}

// One program per library: a second start on the same folders brings the first one's window forward and
// ends, so the Inbox is taken in once; a start on another library runs beside them.
TEST(Launch, ASecondStartOnTheSameLibraryHandsOverToTheFirstAndEnds)
{
    const QString root = TestEnvironment::tempDir() + "/twice";
    const QProcessEnvironment environment = freshAppEnvironment(root);
    QProcess first;
    ASSERT_TRUE(launchApp(first, environment, AppErrors::read)) << first.errorString().toStdString();
    QByteArray firstErrors;
    // The second start must wait for this, or the two would race and either could become the one
    // that owns the library.
    ASSERT_TRUE(waitForLibraryOpened(first, firstErrors)) << firstErrors.toStdString();

    QProcess second;
    ASSERT_TRUE(launchApp(second, environment, AppErrors::read)) << second.errorString().toStdString();
    // The second process has to end by itself within the wait. The exit status and code then tell
    // an orderly handover from a crash or an error exit.
    ASSERT_TRUE(second.waitForFinished(kAppWaitMs)) << "the second start keeps running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray secondErrors = second.readAllStandardError();
    EXPECT_TRUE(secondErrors.contains("NOLVARIS is already open on this library; its window was brought forward.\n"))
        << secondErrors.toStdString();
    // This is part of the line that marks an opened library, so its absence shows that the second
    // start ended before getting that far.
    EXPECT_FALSE(secondErrors.contains("receiver start called")) << "the second start opened the library";
    EXPECT_EQ(first.state(), QProcess::Running);

    // Another library is another program.
    const QProcessEnvironment elsewhere = freshAppEnvironment(root + "/other");
    QProcess other;
    ASSERT_TRUE(launchApp(other, elsewhere, AppErrors::read)) << other.errorString().toStdString();
    QByteArray otherErrors;
    EXPECT_TRUE(waitForLibraryOpened(other, otherErrors)) << otherErrors.toStdString();
    // The second start has already ended, so just these two are left to stop.
    for (QProcess *app : {&first, &other}) {
        app->kill();
        app->waitForFinished(10000);
    }
}
