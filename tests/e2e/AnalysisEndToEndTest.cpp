/*
 * Runs the real application against a fresh library and checks that pictures dropped into its
 * Inbox are read for text and faces. The test talks to the application only through files: it
 * moves pictures in and polls the SQLite database through short read-only connections. A drawn
 * sign gives known text and no faces, then a sample photo gives a known number of faces. The sign
 * must be finished first, because its id separates its rows from the photo's.
 */
#include "AppProcess.h"
#include "platform/ModelFiles.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The first column of each row of a query, read without disturbing the running application.
QStringList analysisRows(const QString &path, const QString &sql)
{
    // An unreadable library or a failed query gives an empty list, just like a query without rows,
    // so callers poll until the expected rows appear.
    QStringList rows;
    sqlite3 *db = openLibraryForReading(path);
    if (!db)
        return rows;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    // Finalizing a null statement does nothing, so this also serves when preparing failed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace

TEST(AnalysisEndToEnd, DroppedPicturesGetTheirTextAndFaces)
{
    // Recognition depends on model files fetched separately, so their absence skips the test and
    // does not fail it.
    for (const char *file : {"sentence-encoder-v2.bin", "face-detector-blazeface-back-v1.onnx", "face-descriptor-v1.onnx",
                             "coco-centernet-v1.onnx"})
        if (ModelFiles::locate(QString::fromLatin1(file)).isEmpty())
            GTEST_SKIP() << file << " is missing: run scripts/fetch-models";
    const QString groupPhoto = ModelFiles::locate(QStringLiteral("samples/faces/sample1.jpg"));
    if (groupPhoto.isEmpty())
        GTEST_SKIP() << "the sample photos are missing: run scripts/fetch-models";

    const QString root = TestEnvironment::tempDir() + "/analysis-e2e";
    QProcess app;
    ASSERT_TRUE(launchApp(app, freshAppEnvironment(root)));
    const QString library = root + "/data/Vesk";
    const QString database = library + "/vesk.sqlite3";
    // Reading is refused until the write-ahead log exists, and the Inbox must be there before a
    // file can be moved in.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(database + "-wal") && QFileInfo(library + "/Inbox").isDir(); },
                          kAppWaitMs));

    QImage sign(900, 240, QImage::Format_RGB32);
    sign.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&sign);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(72);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(sign.rect(), Qt::AlignCenter, QStringLiteral("HARBOUR LISBON"));
    }
    const QString staged = TestEnvironment::tempDir() + "/harbour-sign.png";
    ASSERT_TRUE(sign.save(staged));
    // The picture is written elsewhere under the same temporary folder and then renamed, so it
    // appears in the Inbox complete.
    ASSERT_TRUE(QFile::rename(staged, library + "/Inbox/harbour-sign.png"));

    // The file name holds "harbour" but not "HARBOUR LISBON", so a match needs the text read from
    // the pixels.
    const QString signQuery = "SELECT id FROM vesks WHERE searchable_text LIKE '%HARBOUR LISBON%';";
    EXPECT_TRUE(waitUntil([&] { return analysisRows(database, signQuery).size() == 1; }, kAppWaitMs));
    const QString signID = analysisRows(database, signQuery).value(0);
    // An analysis row marks the picture as examined even when no face was found. Without this
    // wait, the empty face list below would prove nothing.
    EXPECT_TRUE(waitUntil(
        [&] { return analysisRows(database, "SELECT vesk_id FROM vesk_face_analysis;").contains(signID); }, kAppWaitMs));
    EXPECT_TRUE(analysisRows(database, "SELECT id FROM vesk_faces WHERE vesk_id = '" + signID + "';").isEmpty())
        << analysisRows(database, "SELECT x || ' ' || y || ' ' || width || ' ' || height || ' ' || confidence FROM vesk_faces WHERE vesk_id = '" + signID + "';").join(" | ").toStdString();

    ASSERT_TRUE(QFile::copy(groupPhoto, TestEnvironment::tempDir() + "/group.jpg"));
    ASSERT_TRUE(QFile::rename(TestEnvironment::tempDir() + "/group.jpg", library + "/Inbox/group.jpg"));
    // Leaves out the sign and counts only faces that already have a descriptor, so detection alone
    // does not satisfy the wait.
    const QString facesQuery = "SELECT COUNT(*) FROM vesk_faces WHERE vesk_id != '" + signID
                               + "' AND length(feature_blob) > 0;";
    EXPECT_TRUE(waitUntil([&] { return analysisRows(database, facesQuery).value(0) == "3"; }, kAppWaitMs))
        << analysisRows(database, facesQuery).value(0).toStdString();
    // Both memories, the sign and the photo, must end up with an embedding from this model.
    EXPECT_TRUE(waitUntil(
        [&] { return analysisRows(database, "SELECT COUNT(*) FROM vesks WHERE embedding_model = 'sentence-transformer-384-2';").value(0) == "2"; },
        kAppWaitMs));

    // Asks the application to quit and forces it only after ten seconds.
    app.terminate();
    if (!app.waitForFinished(10000))
        app.kill();
}
