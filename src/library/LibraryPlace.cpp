/*
 * Remembers which file the database path led to at opening, keeps a descriptor on the folder, and
 * listens for changes through inotify. An event only emits disturbed(); a listener then learns
 * what it means from isInPlace() and whereFolderIs().
 */
#include "library/LibraryPlace.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <climits>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

LibraryPlace::LibraryPlace(const QString &libraryFolder, const QString &databasePath, QObject *parent)
    : QObject(parent), m_folder(QDir::cleanPath(libraryFolder)), m_database(databasePath)
{
    struct stat status {};
    if (::stat(QFile::encodeName(m_database).constData(), &status) == 0) {
        m_device = status.st_dev;
        m_inode = status.st_ino;
        m_known = true;
    }
    // The descriptor follows the folder itself, not its name, so it still leads there after a
    // rename.
    m_folderDescriptor = ::open(QFile::encodeName(m_folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    m_events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_events >= 0
        && inotify_add_watch(m_events, QFile::encodeName(m_folder).constData(),
                             IN_MOVE_SELF | IN_DELETE_SELF | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR)
            >= 0) {
        m_notifier = new QSocketNotifier(m_events, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &LibraryPlace::readEvents);
    }
}

LibraryPlace::~LibraryPlace()
{
    // The notifier watches m_events, so it goes before that descriptor is closed.
    delete m_notifier;
    if (m_events >= 0)
        ::close(m_events);
    if (m_folderDescriptor >= 0)
        ::close(m_folderDescriptor);
}

bool LibraryPlace::isInPlace() const
{
    struct stat status {};
    if (::stat(QFile::encodeName(m_database).constData(), &status) != 0)
        return false;
    // Without an identity from the opening, a file at the path is enough.
    return !m_known || (status.st_dev == m_device && status.st_ino == m_inode);
}

QString LibraryPlace::whereFolderIs() const
{
    if (m_folderDescriptor < 0)
        return {};
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_folderDescriptor);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    const QString where = QFile::decodeName(QByteArray(target, int(length)));
    // The kernel adds " (deleted)" to the link of a removed folder. An unmoved folder answers
    // empty too.
    if (where.endsWith(QLatin1String(" (deleted)")) || where == m_folder)
        return {};
    return where;
}

void LibraryPlace::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    // Reads until the non-blocking descriptor is empty, so a burst of events becomes one signal.
    while (::read(m_events, buffer, sizeof buffer) > 0)
        any = true;
    if (any)
        Q_EMIT disturbed();
}
