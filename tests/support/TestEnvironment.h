#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Each test process gets its own temporary home, XDG folders and TMPDIR; nothing touches the real home.
namespace TestEnvironment {
// The temporary root of this process (holds home/, data/, config/, tmp/).
QString root();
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
