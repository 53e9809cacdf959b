/*
 * Lets one process per library folder hold an flock on a lock file and listen on a local socket
 * beside it, both named by keyFor. The constructor takes the lock before it touches the socket; a
 * start that finds the lock held stays with m_first false. Its askFirstToShow then writes a
 * request to the socket, which the holder turns into showRequested.
 */
#include "platform/SingleInstance.h"

#include "platform/VeskLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray showRequest = "show\n";

QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}

} // namespace

QString SingleInstance::keyFor(const QString &libraryFolder)
{
    // "lib/" and "./lib" give the same key; symbolic links are not resolved, so a link to the
    // folder has a key of its own.
    const QString place = QDir::cleanPath(QDir(libraryFolder).absolutePath());
    return QStringLiteral("nolvaris-")
        + QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(place), QCryptographicHash::Sha256).toHex().left(24));
}

SingleInstance::SingleInstance(const QString &libraryFolder, QObject *parent) : QObject(parent)
{
    const QString base = runtimeFolder() + QLatin1Char('/') + keyFor(libraryFolder);
    m_socketPath = base + QStringLiteral(".socket");
    const int descriptor = ::open(QFile::encodeName(base + QStringLiteral(".lock")).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // Without a lock file nothing can be told; this start goes on as the only one.
        VeskLog(QStringLiteral("NOLVARIS could not make its instance lock in ") + runtimeFolder());
        m_first = true;
        return;
    }
    // LOCK_NB gives up at once instead of waiting. The kernel drops the lock when its holder ends,
    // even by a crash, so the file left on disk blocks nobody.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return;
    }
    m_lockDescriptor = descriptor;
    m_first = true;
    // A socket left by a start that ended without its cleanup answers nobody: the lock says it is stale.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        VeskLog(QStringLiteral("NOLVARIS could not listen for later starts: ") + m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(showRequest))
                    Q_EMIT showRequested();
                // Closing from this side ends the asker's waitForDisconnected.
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock; otherwise a new start could take the lock and listen while
    // this one still removes the socket of that name.
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

bool SingleInstance::askFirstToShow(int timeoutMs) const
{
    // Each of the three waits has the whole timeout, so a call can last up to three times
    // timeoutMs.
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.waitForDisconnected(timeoutMs);
    return true;
}
