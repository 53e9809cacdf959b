#pragma once
#include <QObject>

// Tells when the machine has resumed from sleep (logind's PrepareForSleep(false) on the system bus).
// Without a system bus it never signals; users keep their own fallback checks.
class SystemResume : public QObject
{
    Q_OBJECT
public:
    // The one watcher of the process, made on first use on the GUI thread.
    static SystemResume &shared();

Q_SIGNALS:
    void resumed();

private Q_SLOTS:
    void prepareForSleep(bool starting);

private:
    explicit SystemResume(QObject *parent);
};
