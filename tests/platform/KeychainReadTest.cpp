#include "platform/Keychain.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

const char *const keychainReadFlag = "NOLVARIS_KEYCHAIN_READ_CHILD";

// Run by the test below inside its private session bus and keyring: prints what each read answers.
TEST(KeychainReadTest, ReadInsidePrivateSession)
{
    if (qEnvironmentVariableIsEmpty(keychainReadFlag))
        GTEST_SKIP() << "runs only inside the private session of ReadsTheItemAndNeverUnlocks";
    const auto show = [](const char *label, const std::optional<QByteArray> &secret) {
        std::printf("%s=%s\n", label, secret ? secret->toHex().constData() : "none");
    };
    const auto showLocked = [](const char *label, bool locked) { std::printf("%s=%d\n", label, locked ? 1 : 0); };
    Keychain &keychain = Keychain::system();
    const QString service = QStringLiteral("org.nolvaris.test");
    if (qEnvironmentVariable(keychainReadFlag) == QLatin1String("open")) {
        show("KEY", keychain.readGenericPassword(service, QStringLiteral("paired")));
        show("OTHER", keychain.readGenericPassword(service, QStringLiteral("missing")));
        showLocked("KEY_LOCKED", keychain.isGenericPasswordLocked(service, QStringLiteral("paired")));
        showLocked("OTHER_LOCKED", keychain.isGenericPasswordLocked(service, QStringLiteral("missing")));
    } else {
        QElapsedTimer timer;
        timer.start();
        show("LOCKED", keychain.readGenericPassword(service, QStringLiteral("paired")));
        // A locked keyring is told apart from a missing key, again without unlocking anything.
        showLocked("LOCKED_LOCKED", keychain.isGenericPasswordLocked(service, QStringLiteral("paired")));
        showLocked("UNSEEN_LOCKED", keychain.isGenericPasswordLocked(service, QStringLiteral("missing")));
        std::printf("FAST=%d\n", timer.elapsed() < 10000 ? 1 : 0);
    }
    std::fflush(stdout);
}

TEST(KeychainReadTest, ReadsTheItemAndNeverUnlocks)
{
    for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing";

    const QString home = TestEnvironment::tempDir() + QStringLiteral("/keyring-read-home");
    QDir().mkpath(home + QStringLiteral("/data"));
    // The bytes include a NUL, which a text lookup would cut short.
    const QString script = QStringLiteral(
        "export HOME=\"$1\" XDG_DATA_HOME=\"$1/data\"\n"
        "echo -n unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        // Set up without a display, so a store that comes before the daemon has made the login keyring
        // fails at once and is tried again instead of its prompt waiting for a person; the reads below keep it.
        "for i in $(seq 100); do printf 'ab\\000cd' | env -u DISPLAY -u WAYLAND_DISPLAY secret-tool store --label=a service org.nolvaris.test "
        "account paired 2>/dev/null && break; sleep 0.1; done\n"
        "%1=open \"$2\" --gtest_filter=KeychainReadTest.ReadInsidePrivateSession 2>/dev/null "
        "| grep -E '^(KEY|OTHER|KEY_LOCKED|OTHER_LOCKED)='\n"
        "env -u DISPLAY -u WAYLAND_DISPLAY secret-tool lock --collection=login >/dev/null 2>&1\n"
        "%1=locked timeout 20 \"$2\" --gtest_filter=KeychainReadTest.ReadInsidePrivateSession 2>/dev/null "
        "| grep -E '^(LOCKED|LOCKED_LOCKED|UNSEEN_LOCKED|FAST)='\n")
                               .arg(QString::fromUtf8(keychainReadFlag));
    QProcess process;
    process.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"), script, QStringLiteral("keyring"),
                   home, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(process.waitForFinished(90000));
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                  .filter(QRegularExpression(QStringLiteral(
                                      "^(KEY|OTHER|KEY_LOCKED|OTHER_LOCKED|LOCKED|LOCKED_LOCKED|UNSEEN_LOCKED|FAST)=")));
    EXPECT_EQ(lines, (QStringList{"KEY=6162006364", "OTHER=none", "KEY_LOCKED=0", "OTHER_LOCKED=0", "LOCKED=none",
                                  "LOCKED_LOCKED=1", "UNSEEN_LOCKED=1", "FAST=1"}))
        << process.readAllStandardError().toStdString();
}

} // namespace
