/*
 * Starts the built application on a library that holds a single photo and waits for a folder to
 * appear under Recovery/Snapshots. It then kills the process and judges the result from disk
 * alone: the folder name, the manifest, the state file, the copied database and the photo. The
 * photo must be written before the launch, because the launch itself takes the snapshot.
 */
#include "AppProcess.h"
#include "support/TestEnvironment.h"

#include "backup/VeskCompleteArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Uses lstat so that a symbolic link reports its own inode and cannot pass for a hard link. A
// missing file gives 0, so two missing files would compare equal; check for non-zero before
// comparing.
ino_t inodeOf(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

TEST(RecoverySnapshot, TheFirstLaunchLeavesALaunchSnapshot)
{
    const QString root = TestEnvironment::tempDir() + "/snapshot";
    QProcessEnvironment environment = freshAppEnvironment(root);
    const QString library = root + "/data/Vesk";
    const QString photo = "Items/7D0E2B6A-3C4F-4E21-9A8B-0C1D2E3F4A5B/photo.jpg";
    QDir().mkpath(QFileInfo(library + "/" + photo).path());
    QFile file(library + "/" + photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg bytes");
    file.close();

    QProcess app;
    ASSERT_TRUE(launchApp(app, environment, AppErrors::read)) << app.errorString().toStdString();
    const QString snapshots = library + "/Recovery/Snapshots";
    const QDateTime started = QDateTime::currentDateTime();
    QStringList finished;
    // The wait also ends when the process exits, so a true result does not prove that a snapshot
    // exists; the state and size checks below tell the two apart.
    const bool taken = waitUntil(
        [&] {
            finished = QDir(snapshots).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            return !finished.isEmpty() || app.state() == QProcess::NotRunning;
        },
        kAppWaitMs);
    EXPECT_TRUE(taken);
    EXPECT_EQ(app.state(), QProcess::Running) << "the application ended early";
    app.kill();
    app.waitForFinished(10000);
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    EXPECT_FALSE(errors.contains("recovery")) << errors.toStdString();

    ASSERT_EQ(finished.size(), 1);
    const QString name = finished.first();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}-\d{3}$)").match(name).hasMatch()) << name.toStdString();
    const QDateTime named = QDateTime::fromString(name, "yyyy-MM-dd_HH-mm-ss-zzz");
    EXPECT_LT(std::abs(named.secsTo(started)), 60) << "not the local time of the launch: " << name.toStdString();
    // The polling list skips hidden entries, so this one asks for them too, and it is read after
    // the kill, when nothing can change any more.
    EXPECT_EQ(QDir(snapshots).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{name})
        << "a staging folder was left behind";

    const QString snapshot = snapshots + "/" + name;
    const QJsonObject manifest = QJsonDocument::fromJson(readTestFile(snapshot + "/manifest.json")).object();
    EXPECT_EQ(manifest.value("reason").toString(), "launch");
    EXPECT_EQ(manifest.value("managedFileCount").toInt(), 1);
    EXPECT_EQ(manifest.value("version").toInt(), 1);
    EXPECT_EQ(manifest.value("secureValuesIncluded"), QJsonValue(false));
    EXPECT_TRUE(readTestFile(snapshot + "/Vesk-State.plist").startsWith("bplist00"));
    EXPECT_NO_THROW(VeskCompleteArchive::checkDatabaseIntegrity(snapshot + "/vesk.sqlite3"));
    EXPECT_FALSE(QFileInfo::exists(snapshot + "/vesk.sqlite3-wal"));
    EXPECT_NE(inodeOf(snapshot + "/" + photo), ino_t(0));
    EXPECT_EQ(inodeOf(snapshot + "/" + photo), inodeOf(library + "/" + photo)) << "the managed file was not linked";
}
