/*
 * Runs a test program inside a throwaway home. main makes a temporary root, points HOME, the XDG
 * folders and TMPDIR into it, and only then builds the QApplication and starts GoogleTest. A
 * listener empties the data, config and temporary folders before each test and recreates them at
 * the same paths, so the environment variables set once stay valid.
 */
#include "support/TestEnvironment.h"

#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <cstdlib>

namespace {
QString &rootPath()
{
    static QString path;
    return path;
}

void makeFolder(const QString &path)
{
    QDir().mkpath(path);
}
} // namespace

namespace TestEnvironment {
QString root() { return rootPath(); }
QString dataHome() { return rootPath() + QStringLiteral("/data"); }
QString configHome() { return rootPath() + QStringLiteral("/config"); }
QString tempDir() { return rootPath() + QStringLiteral("/tmp"); }

void resetFolders()
{
    // Only these three are emptied; `home` and `cache` under the root keep their content from test
    // to test.
    for (const QString &folder : {dataHome(), configHome(), tempDir()}) {
        QDir(folder).removeRecursively();
        makeFolder(folder);
    }
    UserDefaults::resetStandard();
}
} // namespace TestEnvironment

struct LogCapture::State
{
    mutable QMutex mutex;
    QStringList lines;
};

LogCapture::LogCapture() : m_state(std::make_shared<State>())
{
    auto state = m_state;
    m_previous = setVeskLogSink([state](const QString &line) {
        QMutexLocker lock(&state->mutex);
        state->lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    setVeskLogSink(m_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->lines;
}

bool LogCapture::contains(const QString &line) const
{
    return lines().contains(line);
}

int LogCapture::count(const QString &line) const
{
    return int(lines().count(line));
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->lines.clear();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Handles events for up to 20 ms, then sleeps 2 ms so that an idle queue does not keep the
        // processor busy; the wait can overrun its timeout by such a round.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

namespace {
// Gives every test a fresh set of folders and settings.
class FreshFolders : public ::testing::EmptyTestEventListener
{
    // GoogleTest calls this before it constructs the fixture, so fixture members already find the
    // folders empty.
    void OnTestStart(const ::testing::TestInfo &) override { TestEnvironment::resetFolders(); }
};
} // namespace

int main(int argc, char **argv)
{
    // Declared before the application object, so the folder is removed after that object is gone.
    // The system's temporary path is read here, before TMPDIR changes.
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/nolvaris-test-XXXXXX"));
    base.setAutoRemove(true);
    rootPath() = base.path();
    QDir().mkpath(rootPath() + QStringLiteral("/home"));
    qputenv("HOME", (rootPath() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_HOME", TestEnvironment::dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", TestEnvironment::configHome().toUtf8());
    qputenv("XDG_CACHE_HOME", (rootPath() + QStringLiteral("/cache")).toUtf8());
    qputenv("TMPDIR", TestEnvironment::tempDir().toUtf8());
    TestEnvironment::resetFolders();
    // Qt picks its platform plugin when the application object is built, so this must come first;
    // a platform the caller chose stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qputenv("OMP_THREAD_LIMIT", "1");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Nolvaris"));
    QApplication::setApplicationName(QStringLiteral("Nolvaris"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolders);
    return RUN_ALL_TESTS();
}
