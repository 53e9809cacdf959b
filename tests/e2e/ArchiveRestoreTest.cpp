/*
 * Runs the application as a separate process to carry one library through a whole archive round
 * trip. A source library is filled through its Inbox and exported by the test itself; the archive
 * is then staged against a second library that has content of its own, and the next launch on that
 * library performs the restore. Each run of the application is killed before the test writes to
 * its folders, exports or stages, so the two do not work on the same files at once. What the
 * target held before is read ahead of staging, because afterwards it can only be compared with the
 * safety copy.
 */
#include "AppProcess.h"
#include "support/TestEnvironment.h"

#include "backup/VeskCompleteArchive.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// One set of folders derived from a single root, so two libraries can exist side by side. With
// root "/t/a" the library is "/t/a/data/Vesk", while locations() hands over its parent "/t/a/data"
// together with the settings file.
struct LibraryRun
{
    QString root;
    QString library() const { return root + "/data/Vesk"; }
    QString settings() const { return root + "/config/Nolvaris/Nolvaris.ini"; }
    VeskCompleteArchive::Locations locations() const { return {root + "/data", settings()}; }
};

// Starts the application on the run's folders, drops the files into its Inbox and waits until the
// library holds `expectedRows` memories; answers its standard error once it has been stopped.
QString runApplication(const LibraryRun &run, const QStringList &inboxFiles, qsizetype expectedRows,
                       std::optional<QVector<LibraryRow>> &rows, const QString &awaitedLine = {})
{
    QProcess app;
    // Expectations are used here because GoogleTest's ASSERT macros need a function that returns
    // void; after a failure the run goes on to the kill below.
    EXPECT_TRUE(launchApp(app, freshAppEnvironment(run.root), AppErrors::read)) << app.errorString().toStdString();
    const QString database = run.library() + "/vesk.sqlite3";
    // Files are dropped only once the database can be read and the Inbox is a folder.
    EXPECT_TRUE(waitUntil([&] { return readLibraryRows(database).has_value() && QFileInfo(run.library() + "/Inbox").isDir(); },
                          kAppWaitMs));
    for (const QString &name : inboxFiles)
        writeTestFile(run.library() + "/Inbox/" + name, "bytes of " + name.toUtf8());
    QString errors;
    EXPECT_TRUE(waitUntil(
        [&] {
            // Each poll replaces the caller's rows with a newer snapshot, whereas the error text
            // has to be appended, since reading it empties the process's buffer. A database that
            // cannot be read just means another poll, and an empty awaitedLine leaves the row
            // count as the only condition.
            rows = readLibraryRows(database);
            errors += QString::fromUtf8(app.readAllStandardError());
            return rows && rows->size() == expectedRows && (awaitedLine.isEmpty() || errors.contains(awaitedLine));
        },
        kAppWaitMs))
        << errors.toStdString();
    // Has to be checked before the kill, after which the state says nothing about an early end.
    EXPECT_EQ(app.state(), QProcess::Running);
    app.kill();
    app.waitForFinished(10000);
    // Picks up what was written between the last poll and the end of the process.
    return errors + QString::fromUtf8(app.readAllStandardError());
}

// Rebuilds an item for the export from a database row. An unknown kind becomes a file, an empty
// path leaves filePath at its default, and the creation time is the moment of the call, so it
// cannot be compared with the row's.
VeskItem itemOfRow(const LibraryRow &row)
{
    VeskItem item;
    item.id = QUuid(row.id);
    item.title = row.title;
    item.kind = veskKindFromRaw(row.kind).value_or(VeskKind::file);
    item.createdAt = QDateTime::currentDateTimeUtc();
    if (!row.filePath.isEmpty())
        item.filePath = row.filePath;
    return item;
}

// Lists each file as its relative path, a space and its content, so "R1.pdf" holding "receipt"
// gives "R1.pdf receipt". Sorting is needed because QDirIterator promises no order; relative paths
// let folders under different roots compare equal.
QStringList relativeFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files << QDir(folder).relativeFilePath(path) + " " + QString::fromUtf8(readTestFile(path));
    }
    files.sort();
    return files;
}

} // namespace

TEST(ArchiveRestoreEndToEnd, AnExportedLibraryIsRestoredAtTheNextLaunch)
{
    // The library that is archived: two memories, a receipt original and a setting.
    const LibraryRun source{TestEnvironment::tempDir() + "/archived-e2e"};
    std::optional<QVector<LibraryRow>> sourceRows;
    runApplication(source, {"hello.txt", "plans.txt"}, 2, sourceRows);
    ASSERT_TRUE(sourceRows && sourceRows->size() == 2);
    writeTestFile(source.library() + "/Ferrold/Originals/R1.pdf", "receipt");
    UserDefaults(source.settings()).setData("Vesk.ManualTags.v1", R"({"tags":["archived"]})");
    QVector<VeskItem> items;
    for (const LibraryRow &row : *sourceRows)
        items << itemOfRow(row);
    const QString archive = TestEnvironment::tempDir() + "/NOLVARIS-Complete-Archive";
    VeskCompleteArchive::exportArchive(items, {}, archive, "Vesk", source.locations());

    // Another library in another data folder, with a memory and a setting of its own.
    const LibraryRun target{TestEnvironment::tempDir() + "/restored-e2e"};
    std::optional<QVector<LibraryRow>> oldRows;
    runApplication(target, {"old.txt"}, 1, oldRows);
    ASSERT_TRUE(oldRows && oldRows->size() == 1);
    // Only the target is given this key by the test, so its absence at the end shows that the
    // settings are replaced and not merged.
    UserDefaults(target.settings()).setData("Vesk.UsageSignals.v1", "old usage");
    const QStringList oldItems = relativeFiles(target.library() + "/Items");
    VeskCompleteArchive::stageRestore(archive, target.locations());

    const QString safety = target.root + "/data/NOLVARIS-Pre-Restore-Safety";
    std::optional<QVector<LibraryRow>> restoredRows;
    // No files are dropped this time. The target held one memory and the archive holds two, so two
    // rows mean replacement; a merge would give three.
    const QString log = runApplication(target, {}, 2, restoredRows,
                                       "NOLVARIS: Complete archive restored; prior live data saved at " + safety);
    EXPECT_TRUE(log.contains("NOLVARIS: Complete archive restored; prior live data saved at " + safety)) << log.toStdString();
    EXPECT_FALSE(log.contains("startup notice")) << "the notice found the main window";
    ASSERT_TRUE(restoredRows && restoredRows->size() == 2);

    QStringList expected, restored;
    // Cuts the source library's path off each file path and puts the target's in front:
    // "/t/a/data/Vesk/Items/X/hello.txt" becomes "/Items/X/hello.txt" below the target library.
    // Ids and titles must come through unchanged.
    for (const LibraryRow &row : *sourceRows)
        expected << row.id + " " + row.title + " " + target.library() + row.filePath.mid(source.library().size());
    for (const LibraryRow &row : *restoredRows) {
        restored << row.id + " " + row.title + " " + row.filePath;
        EXPECT_TRUE(QFileInfo::exists(row.filePath)) << row.filePath.toStdString();
    }
    expected.sort();
    restored.sort();
    EXPECT_EQ(restored, expected) << "rows re-based onto this library";
    EXPECT_EQ(relativeFiles(target.library() + "/Items"), relativeFiles(source.library() + "/Items"));
    EXPECT_EQ(relativeFiles(target.library() + "/Ferrold/Originals"), QStringList{"R1.pdf receipt"});
    UserDefaults settings(target.settings());
    EXPECT_EQ(settings.data("Vesk.ManualTags.v1"), QByteArray(R"({"tags":["archived"]})"));
    EXPECT_FALSE(settings.contains("Vesk.UsageSignals.v1"));

    EXPECT_EQ(relativeFiles(safety + "/Items"), oldItems) << "the old collection is kept";
    EXPECT_TRUE(QFileInfo::exists(safety + "/vesk.sqlite3"));
    EXPECT_FALSE(QFileInfo::exists(target.root + "/data/.NOLVARIS-Restore-Pending"));
}
