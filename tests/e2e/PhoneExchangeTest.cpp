#include "AppProcess.h"
#include "phone/NolvarisPhoneRecords.h"
#include "phone/NolvarisSecurePairingTransport.h"
#include "phone/SealedFile.h"
#include "library/SQLiteDatabase.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>

namespace {

// 32 bytes a user can paste into secret-tool.
const QByteArray phoneE2eKey("0123456789abcdefghijklmnopqrstuv");

bool phoneE2eToolsPresent()
{
    for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "Xvfb"})
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            return false;
    return true;
}

// Runs the application on a private X server (so its hot keys register and nothing waits for their
// failure alert) in a private session bus and keyring, holding the key when `paired`, until
// `waitFor` exists, its log holds `logLine` `logCount` times, or `seconds` pass; then stops it a
// second later. Its error output goes to app.log, and each line with the time it came to app.times; each
// step of the run goes to steps with its time, so that a run that does not finish says where it stopped.
void runPairedApplication(const QString &root, bool paired, const QString &waitFor, int seconds,
                          const QString &logLine = {}, int logCount = 1)
{
    const QString script = QStringLiteral(
        "export HOME=\"$1/home\" XDG_DATA_HOME=\"$1/data\" XDG_CONFIG_HOME=\"$1/config\" TMPDIR=\"$1/tmp\" "
        "QT_QPA_PLATFORM=xcb\n"
        "unset WAYLAND_DISPLAY\n"
        // The server takes the first free display itself and names it once it accepts clients.
        "mkfifo \"$1/display\"\n"
        "Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>\"$1/display\" 2>/dev/null & xvfb=$!\n"
        "read -r -t 30 n <\"$1/display\"\n"
        "echo $xvfb >\"$1/xvfb.pid\"; echo $$ >\"$1/script.pid\"\n"
        "steps=\"$1/steps\"\n"
        "step() { printf '%s %s\\n' \"$EPOCHREALTIME\" \"$*\" >>\"$steps\"; }\n"
        "export DISPLAY=:$n\n"
        "step display :$n\n"
        "echo -n unlock | timeout 20 gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        "step keyring $?\n"
        "if [ \"$3\" = paired ]; then for i in $(seq 100); do\n"
        "  printf %s \"$4\" | timeout 5 secret-tool store --label=phone service \"$5\" account paired-iphone-key "
        "2>/dev/null && break; sleep 0.1; done; step key stored after $i; fi\n"
        ": >\"$1/app.log\"\n"
        "\"$2\" 2> >(while IFS= read -r line; do printf '%s\\n' \"$line\" >>\"$1/app.log\"\n"
        "  printf '%s %s\\n' \"$EPOCHREALTIME\" \"$line\" >>\"$1/app.times\"; done) & app=$!\n"
        "echo $app >\"$1/app.pid\"\n"
        "step application started\n"
        "for i in $(seq $(($6 * 4))); do [ -e \"$7\" ] && break\n"
        "  [ -n \"$8\" ] && [ \"$(grep -cF -- \"$8\" \"$1/app.log\")\" -ge \"$9\" ] && break; sleep 0.25; done\n"
        "step waited\n"
        "sleep 1; kill $app\n"
        "for i in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done\n"
        "if kill -0 $app 2>/dev/null; then step application still running 10 s after SIGTERM; kill -9 $app; fi\n"
        "wait $app; step application ended $?\n"
        "kill $xvfb; wait\n"
        "step done\n");
    QProcess process;
    process.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"), script, QStringLiteral("phone"),
                   root, QStringLiteral(NOLVARIS_BINARY), paired ? QStringLiteral("paired") : QStringLiteral("unpaired"),
                   QString::fromLatin1(phoneE2eKey),
                   NolvarisSecurePairingTransport::keychainServiceFor(QStringLiteral(NOLVARIS_APP_ID)),
                   QString::number(seconds), waitFor, logLine, QString::number(logCount)});
    const bool finished = process.waitForFinished(seconds * 1000 + kAppWaitMs);
    if (!finished) {
        // A run that stopped half-way leaves its script, its X server and perhaps the application behind.
        for (const char *name : {"/script.pid", "/app.pid", "/xvfb.pid"}) {
            bool ok = false;
            const qint64 pid = readTestFile(root + QString::fromLatin1(name)).trimmed().toLongLong(&ok);
            if (ok && pid > 1)
                ::kill(pid_t(pid), SIGKILL);
        }
        process.kill();
        process.waitForFinished(2000);
    }
    const QByteArray steps = readTestFile(root + QStringLiteral("/steps"));
    ASSERT_TRUE(finished) << "steps:\n" << steps.toStdString() << "application log:\n"
                          << readTestFile(root + QStringLiteral("/app.log")).toStdString();
    EXPECT_FALSE(steps.contains("still running")) << steps.toStdString();
    EXPECT_TRUE(steps.contains("done")) << steps.toStdString();
}

// The times, in seconds, at which the application wrote lines holding `text`.
QVector<double> phoneE2eLogTimes(const QString &root, const QByteArray &text)
{
    QVector<double> times;
    for (const QByteArray &line : readTestFile(root + QStringLiteral("/app.times")).split('\n')) {
        if (line.contains(text))
            times.append(line.left(line.indexOf(' ')).toDouble());
    }
    return times;
}

QString phoneE2eTitle(const QString &database, const QUuid &id)
{
    sqlite3 *db = nullptr;
    QString title;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql = "SELECT title FROM vesks WHERE id = '" + uuidText(id).toLatin1() + "';";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            title = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return title;
}

struct PhoneE2eScene
{
    QString root;
    QString edits;
    QUuid memoryID;
    QUuid requestID;
};

// A library with one memory and a sealed request from the phone that renames it.
PhoneE2eScene phoneE2eScene(const QString &name)
{
    PhoneE2eScene scene;
    scene.root = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    freshAppEnvironment(scene.root);
    {
        SQLiteDatabase database(scene.root + QStringLiteral("/data/Vesk"));
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("Lake day");
        item.createdAt = QDateTime::currentDateTimeUtc();
        item.text = QStringLiteral("Swim");
        item.searchableText = QStringLiteral("Lake day Swim");
        database.upsert(item);
        scene.memoryID = item.id;
    }
    scene.edits = scene.root + QStringLiteral("/data/NolvarisCloud/Documents/NolvarisSecureSyncV1/MemoriesV1/EditsV1");
    NolvarisPhoneMemoryEdit edit;
    edit.id = QUuid::createUuid();
    edit.memoryID = scene.memoryID;
    edit.createdAt = QDateTime::currentDateTimeUtc();
    edit.baseTitle = QStringLiteral("Lake day");
    edit.title = QStringLiteral("Lake day at dawn");
    scene.requestID = edit.id;
    writeTestFile(scene.edits + QLatin1Char('/') + NolvarisPhoneMemoryEdit::fileName(edit.id),
                  phone::seal(QJsonDocument(edit.toJson()).toJson(QJsonDocument::Compact),
                              *phone::PairedKey::fromBytes(phoneE2eKey)));
    return scene;
}

} // namespace

TEST(PhoneExchangeEndToEnd, APairedApplicationPublishesAndAnswersTheEdit)
{
    if (!phoneE2eToolsPresent())
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool is missing";
    const PhoneE2eScene scene = phoneE2eScene(QStringLiteral("paired"));
    const QString answer = scene.edits + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(scene.requestID);
    // A burst of drops into the Inbox while the window's first wait runs: still one publish.
    for (const char *name : {"one.txt", "two.txt"})
        writeTestFile(scene.root + QStringLiteral("/data/Vesk/Inbox/") + QLatin1String(name), QByteArray("Dropped ") + name);
    const QString indexPath = QFileInfo(scene.edits).path() + QStringLiteral("/memories-index-v1.enc");
    runPairedApplication(scene.root, true, indexPath, 40);
    const phone::PairedKey key = *phone::PairedKey::fromBytes(phoneE2eKey);

    const QByteArray sealedAnswer = readTestFile(answer);
    ASSERT_GE(sealedAnswer.size(), phone::smallestSealedFile) << readTestFile(scene.root + "/app.log").toStdString();
    const std::optional<QByteArray> receipt = phone::open(phone::openSealedBox(sealedAnswer), key);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(QJsonDocument::fromJson(*receipt).object().value("result").toString(), QStringLiteral("applied"));
    EXPECT_EQ(phoneE2eTitle(scene.root + "/data/Vesk/vesk.sqlite3", scene.memoryID), QStringLiteral("Lake day at dawn"));

    const QByteArray sealedIndex = readTestFile(indexPath);
    ASSERT_GE(sealedIndex.size(), phone::smallestSealedFile);
    const std::optional<QByteArray> index = phone::open(phone::openSealedBox(sealedIndex), key);
    ASSERT_TRUE(index);
    const QJsonArray records = QJsonDocument::fromJson(*index).array();
    ASSERT_EQ(records.size(), 3);
    QStringList ids;
    for (const QJsonValue &record : records)
        ids << record.toObject().value("id").toString();
    EXPECT_TRUE(ids.contains(uuidText(scene.memoryID)));
    const QByteArray log = readTestFile(scene.root + "/app.log");
    EXPECT_EQ(log.count("NOLVARIS: automatically published 3 memories to iCloud"), 1) << log.toStdString();
    EXPECT_EQ(log.count("NOLVARIS: automatically published"), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(phoneE2eKey));
}

TEST(PhoneExchangeEndToEnd, WithoutAKeyNothingIsWrittenForThePhone)
{
    if (!phoneE2eToolsPresent())
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool is missing";
    const QString root = TestEnvironment::tempDir() + QStringLiteral("/unpaired");
    freshAppEnvironment(root);
    QDir().mkpath(root + QStringLiteral("/data/NolvarisCloud"));
    runPairedApplication(root, false, root + QStringLiteral("/never"), 14);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/data/NolvarisCloud/Documents/NolvarisSecureSyncV1")));
    const QByteArray log = readTestFile(root + "/app.log");
    for (const char *line : {"NOLVARIS: automatically published", "NOLVARIS: automatic iPhone memory sync deferred",
                             "NOLVARIS: mobile edit receiver will retry"})
        EXPECT_FALSE(log.contains(line)) << log.toStdString();
}

TEST(PhoneExchangeEndToEnd, WithoutAContainerTheReceiverRetriesEveryTwelveSeconds)
{
    if (!phoneE2eToolsPresent())
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool is missing";
    const QString root = TestEnvironment::tempDir() + QStringLiteral("/no-container");
    freshAppEnvironment(root);
    const QByteArray unavailable = "NOLVARIS iCloud Drive is unavailable. Confirm iCloud Drive is enabled for both apps.";
    const QByteArray retry = "NOLVARIS: mobile edit receiver will retry: " + unavailable;
    const QByteArray deferred = "NOLVARIS: automatic iPhone memory sync deferred: " + unavailable;
    // However slowly the application starts: the second retry comes, and no third in the second after.
    runPairedApplication(root, true, root + QStringLiteral("/never"), kAppWaitMs / 1000, QString::fromUtf8(retry), 2);
    const QByteArray log = readTestFile(root + "/app.log");
    EXPECT_EQ(log.count(retry), 2) << log.toStdString();
    EXPECT_EQ(log.count(deferred), 1) << log.toStdString();
    // The first pass as the window shows, the publish 3 s later, the next pass 12 s after the first;
    // a busy machine makes the waits longer. The first pass logs only once its keychain read is done,
    // which a busy machine also delays, so the publish may follow that line by a little less than 3 s.
    const QVector<double> retries = phoneE2eLogTimes(root, retry);
    const QVector<double> deferrals = phoneE2eLogTimes(root, deferred);
    ASSERT_EQ(retries.size(), 2);
    ASSERT_EQ(deferrals.size(), 1);
    EXPECT_GE(deferrals[0] - retries[0], 1.5);
    EXPECT_LT(deferrals[0] - retries[0], 8.0);
    EXPECT_GE(retries[1] - retries[0], 11.5);
    EXPECT_LT(retries[1] - retries[0], 20.0);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/data/NolvarisCloud")));
}
