/*
 * Gives tests a folder tree under one root, a log recorder, and helpers for waiting and for files.
 * The folder paths are built from the root at each call, so the root must be set before anything
 * uses them. Resetting first drains the background pools, then empties the folders. The log
 * recorder swaps the log sink for its lifetime and gathers lines in state it shares with that
 * sink.
 */
#include "support/TestEnvironment.h"

#include "backup/VeskRecoverySnapshots.h"
#include "platform/Async.h"
#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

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
void setRoot(const QString &path) { rootPath() = path; }
QString dataHome() { return rootPath() + QStringLiteral("/data"); }
QString configHome() { return rootPath() + QStringLiteral("/config"); }
QString tempDir() { return rootPath() + QStringLiteral("/tmp"); }

void waitForBackgroundWork()
{
    Async::pool(Pool::Pictures).waitForDone();
    Async::pool(Pool::SearchIndex).waitForDone();
    Async::pool(Pool::Checkpoints).waitForDone();
    Async::pool(Pool::ReceiptText).waitForDone();
    Async::pool(Pool::PhotoBookExport).waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    Async::pool(Pool::SharedLowered).waitForDone();
    VeskRecoverySnapshots::waitUntilSharedIdle();
}

void resetFolders()
{
    // A snapshot of the last test's library must not copy a database while the next one is made.
    waitForBackgroundWork();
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
    // The sink holds the shared state rather than `this`, so a copy of it that outlives the
    // capture still appends to live memory.
    auto state = m_state;
    m_previous = setVeskLogSink([state](const QString &line) {
        QMutexLocker lock(&state->mutex);
        state->lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    // Nested captures must end innermost first, since each puts back the sink it found.
    setVeskLogSink(m_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->lines;
}

bool LogCapture::contains(const QString &line) const
{
    // Matches a whole line, not a part of one, in a copy taken under the lock.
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
    // The condition is tested before the deadline, so even a timeout of 0 tries it once.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void settleEvents()
{
    for (int i = 0; i < 5; ++i) {
        // processEvents leaves deferred deletions alone here, so they are sent explicitly in each
        // round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void writeTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT returns from this function only; a caller such as writeTempFile still runs
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeTempFile(const QString &name, const QByteArray &bytes)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    writeTestFile(path, bytes);
    return path;
}
