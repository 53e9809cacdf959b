#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

// One running program per library folder: the first to start holds a lock named by the folder and
// listens on a local socket of the same name; a later start finds the lock held, asks the first, through
// the socket, to bring its window forward, and ends. The lock and the socket live in the user's runtime
// folder (QStandardPaths::RuntimeLocation), so another library, or another user, is never in the way.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &libraryFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // This process holds the library's lock (and listens for later starts).
    bool isFirst() const { return m_first; }
    // For a later start: asks the first to show its window; whether it answered.
    bool askFirstToShow(int timeoutMs = 5000) const;
    // The name both use, from the library folder's path.
    static QString keyFor(const QString &libraryFolder);

Q_SIGNALS:
    // A later start asked for the window.
    void showRequested();

private:
    QString m_socketPath;
    int m_lockDescriptor = -1;
    bool m_first = false;
    QLocalServer *m_server = nullptr;
};
