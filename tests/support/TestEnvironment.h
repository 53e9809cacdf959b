#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Each test process gets its own temporary home, XDG folders and TMPDIR; nothing touches the real home.
namespace TestEnvironment {
// The temporary root of this process (holds home/, data/, config/, tmp/).
QString root();
// Set once by the test program's main before anything else runs.
void setRoot(const QString &path);
// Waits for background work that may still touch the folders: the shared thread pool and the
// process's recovery-snapshot worker.
void waitForBackgroundWork();
// Removes and recreates the data, config and temporary folders, and resets the settings object.
void resetFolders();
QString dataHome();
QString configHome();
QString tempDir();
} // namespace TestEnvironment

// Captures VeskLog lines while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &line) const;
    int count(const QString &line) const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::function<void(const QString &)> m_previous;
};

// Spins the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
// Delivers the events already posted, deferred deletions included, over a few rounds so that
// the events they post are delivered too.
void settleEvents();

// Writes `bytes` to `path`, making its folder first; a file that cannot be written fails the test.
void writeTestFile(const QString &path, const QByteArray &bytes);
// The bytes of the file at `path`; empty when it cannot be read.
QByteArray readTestFile(const QString &path);
// Writes `bytes` to the file `name` in the temporary folder and answers its path.
QString writeTempFile(const QString &name, const QByteArray &bytes);
