#pragma once
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QVector>
#include <optional>
#include <sqlite3.h>

// How long a test waits for something the application is sure to do. A passing run never waits it
// out; a machine busy with parallel builds can take this long to start and import.
constexpr int kAppWaitMs = 90000;

// Fresh home, data, config and temporary folders under `root` for one run of the application.
inline QProcessEnvironment freshAppEnvironment(const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"home", "data", "config", "tmp"})
        QDir().mkpath(root + "/" + folder);
    environment.insert("HOME", root + "/home");
    environment.insert("XDG_DATA_HOME", root + "/data");
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("TMPDIR", root + "/tmp");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// Whether the application's error output goes to the test's own or is kept for the test to read.
enum class AppErrors { forwarded, read };

// Starts the application in `environment`; false when it could not be started.
inline bool launchApp(QProcess &app, const QProcessEnvironment &environment, AppErrors errors = AppErrors::forwarded)
{
    app.setProcessEnvironment(environment);
    if (errors == AppErrors::forwarded)
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(NOLVARIS_BINARY), {});
    return app.waitForStarted(10000);
}

// The library file opened read-only without disturbing the running application; null until the
// file has switched to its write-ahead log. The caller closes it.
inline sqlite3 *openLibraryForReading(const QString &path)
{
    if (!QFileInfo::exists(path) || !QFileInfo::exists(path + "-wal"))
        return nullptr;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 200);
    return db;
}

struct LibraryRow
{
    QString id, kind, title, filePath;
};

// The memories' rows; none until the library can be read.
inline std::optional<QVector<LibraryRow>> readLibraryRows(const QString &path)
{
    sqlite3 *db = openLibraryForReading(path);
    if (!db)
        return std::nullopt;
    sqlite3_stmt *statement = nullptr;
    std::optional<QVector<LibraryRow>> rows;
    if (sqlite3_prepare_v2(db, "SELECT id, kind, title, file_path FROM vesks;", -1, &statement, nullptr) == SQLITE_OK) {
        rows.emplace();
        const auto text = [&](int column) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
        };
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            rows->append({text(0), text(1), text(2), text(3)});
        if (step != SQLITE_DONE)
            rows.reset();
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}
