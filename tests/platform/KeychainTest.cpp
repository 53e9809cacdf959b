#include "platform/Keychain.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const char *const sessionFlag = "NOLVARIS_KEYCHAIN_SESSION_CHILD";

// Run by the test below inside its private session bus and keyring.
TEST(KeychainTest, DeleteInsidePrivateSession)
{
    if (qEnvironmentVariableIsEmpty(sessionFlag))
        GTEST_SKIP() << "runs only inside the private session of DeletesOnlyTheMatchingItem";
    Keychain::system().deleteGenericPassword(QStringLiteral("org.nolvaris.Vesk.secure"), QStringLiteral("ABC"));
}

TEST(KeychainTest, DeletesOnlyTheMatchingItem)
{
    for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing";

    const QString home = TestEnvironment::tempDir() + QStringLiteral("/keyring-home");
    QDir().mkpath(home + QStringLiteral("/data"));
    // Items stored the way a user stores them by hand; only the first matches service and account.
    const QString script = QStringLiteral(
        // No display: a keyring prompt then fails at once instead of waiting for a person, as one would
        // for a store that comes before the daemon has made the login keyring.
        "export HOME=\"$1\" XDG_DATA_HOME=\"$1/data\"\n"
        "unset DISPLAY WAYLAND_DISPLAY\n"
        "echo -n unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        // The daemon may still be starting under load: retry the first store for a while.
        "for i in $(seq 100); do echo -n one | secret-tool store --label=a service org.nolvaris.Vesk.secure "
        "account ABC 2>/dev/null && break; sleep 0.1; done\n"
        "echo -n two | secret-tool store --label=b service org.nolvaris.Vesk.secure account OTHER\n"
        "echo -n three | secret-tool store --label=c service elsewhere account ABC\n"
        "%1=1 \"$2\" --gtest_filter=KeychainTest.DeleteInsidePrivateSession >/dev/null 2>&1 || echo child-failed\n"
        "echo \"ABC=$(secret-tool lookup service org.nolvaris.Vesk.secure account ABC)\"\n"
        "echo \"OTHER=$(secret-tool lookup service org.nolvaris.Vesk.secure account OTHER)\"\n"
        "echo \"ELSEWHERE=$(secret-tool lookup service elsewhere account ABC)\"\n")
                               .arg(QString::fromUtf8(sessionFlag));
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"), script, QStringLiteral("keyring"),
                   home, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(process.waitForFinished(60000));
    // Only the lookup lines: a keyring daemon started on demand may print its environment too.
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                  .filter(QRegularExpression(QStringLiteral("^(ABC|OTHER|ELSEWHERE)=")));
    EXPECT_EQ(lines, (QStringList{"ABC=", "OTHER=two", "ELSEWHERE=three"}))
        << process.readAllStandardError().toStdString();
}

TEST(KeychainTest, WithoutASessionBusReturnsQuietly)
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", TestEnvironment::tempDir().toUtf8());
    EXPECT_FALSE(SecretServiceKeychain::sessionBusAvailable());
    Keychain::system().deleteGenericPassword(QStringLiteral("org.nolvaris.Vesk.secure"), QStringLiteral("ABC"));
    if (!address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
}

} // namespace
