/*
 * Plays the part of the phone by writing a report package into the cloud drop folder while the
 * application runs, then checks the copy the application makes in its library. Progress is
 * followed through the application's error output, which is gathered in one buffer for the whole
 * test so that the order and number of its lines can be checked at the end. Folder snapshots,
 * taken as maps from relative path to content, show that the copy is complete and the original
 * unchanged.
 */
#include "AppProcess.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Every file and folder below a folder, with the bytes of the files.
QMap<QString, QByteArray> tree(const QString &folder)
{
    // Folders are entered as "<dir>", so an empty or additional folder makes two trees differ as
    // well. Hidden and system entries are included to expose leftovers, and the map's key order
    // makes the comparison independent of the order of iteration.
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.insert(QDir(folder).relativeFilePath(path), QFileInfo(path).isFile() ? readTestFile(path) : QByteArray("<dir>"));
    }
    return entries;
}

} // namespace

TEST(FieldReportEndToEnd, APackageDroppedByThePhoneIsReceivedIntoTheLibrary)
{
    const QString root = TestEnvironment::tempDir() + "/field-reports-e2e";
    const QProcessEnvironment environment = freshAppEnvironment(root);
    const QString container = root + "/data/NolvarisCloud";
    const QString dropFolder = container + "/Documents/NolvarisFieldReports";
    QDir().mkpath(dropFolder);

    QProcess app;
    ASSERT_TRUE(launchApp(app, environment, AppErrors::read)) << app.errorString().toStdString();
    QByteArray errors;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Reading drains the process's buffer, so the pieces are joined before searching. The
            // wait also stops when the process ends, which is why its state is asserted separately
            // afterwards.
            errors += app.readAllStandardError();
            return errors.contains("NOLVARIS Field Reports: receiver start called from VeskStore\n")
                || app.state() == QProcess::NotRunning;
        },
        kAppWaitMs))
        << errors.toStdString();
    ASSERT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(errors.contains("NOLVARIS Field Reports: 0 reports loaded into store\n")) << errors.toStdString();

    // The phone writes the package under a lower-case name.
    const QUuid id = QUuid::createUuid();
    // The package folder is named with the lower-case id and the local copy is expected under the
    // upper-case one: "ab12..." arrives as "AB12...".
    const QString upper = id.toString(QUuid::WithoutBraces).toUpper();
    const QString package = dropFolder + "/" + upper.toLower();
    const QString attachmentID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    writeTestFile(package + "/Attachments/photo.jpg", QByteArray(200000, '\x5a'));
    // Although the manifest does not list this file, the tree comparison below requires it in the
    // local copy too.
    writeTestFile(package + "/Attachments/unnamed.bin", "not in the manifest");
    // Written after the attachments, so a scan that finds the manifest also finds the files beside
    // it.
    writeTestFile(package + "/manifest.json",
          QString(R"({"format":"nolvaris.fieldreport","version":1,"report":{"id":"%1","title":"Site A",
"clientProject":"Acme","location":"North yard","reportDate":794412420.5,"createdAt":794412000,
"updatedAt":794412600,"notes":"Crack in the east wall.","attachments":[{"id":"%2","originalName":"IMG_0001.JPG",
"storedName":"photo.jpg","addedAt":794412100}]}})")
              .arg(upper.toLower(), attachmentID)
              .toUtf8());
    // Taken once the package is complete, as the reference for what the drop folder must still
    // hold after the report was received.
    const auto dropBefore = tree(dropFolder);

    const QString local = root + "/data/Vesk/FieldReports/" + upper;
    const QByteArray received = "NOLVARIS Field Report received: Site A\n";
    const QByteArray loaded = "NOLVARIS Field Reports: 1 reports loaded into store\n";
    EXPECT_TRUE(waitUntil(
        [&] {
            errors += app.readAllStandardError();
            return errors.contains(loaded) || app.state() == QProcess::NotRunning;
        },
        kAppWaitMs))
        << errors.toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
    // Guards the order check that follows: a missing line has index -1, which would count as
    // coming before the loaded line.
    ASSERT_TRUE(errors.contains(received)) << errors.toStdString();
    EXPECT_LT(errors.indexOf(received), errors.indexOf(loaded));

    EXPECT_EQ(tree(local), tree(package)) << "identical bytes";
    EXPECT_EQ(QDir(root + "/data/Vesk/FieldReports").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{upper})
        << "no staging folder";
    EXPECT_EQ(tree(dropFolder), dropBefore) << "the phone's packages are untouched";

    // Later scans take nothing in again.
    waitUntil(
        [&] {
            // The condition is false on purpose, so the wait lasts its full 3500 ms and collects
            // whatever later scans write. Its result is ignored; the count of received lines must
            // still be 1.
            errors += app.readAllStandardError();
            return false;
        },
        3500);
    EXPECT_EQ(errors.count(received), 1);
    app.kill();
    app.waitForFinished(10000);
}
