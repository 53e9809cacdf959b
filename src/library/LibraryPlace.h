#pragma once
#include <QObject>
#include <QString>
#include <sys/types.h>

class QSocketNotifier;

// Whether the library is still where it was opened: its database file at its path is still the one
// opened (same device and inode). The folder is held open, so where it went can be told, and watched,
// so a move or removal is noticed at once; isInPlace() looks whenever asked. GUI thread.
class LibraryPlace : public QObject
{
    Q_OBJECT
public:
    LibraryPlace(const QString &libraryFolder, const QString &databasePath, QObject *parent = nullptr);
    ~LibraryPlace() override;

    bool isInPlace() const;
    // Where the folder is now; empty when it was removed or that cannot be told.
    QString whereFolderIs() const;

Q_SIGNALS:
    // The folder was moved or removed, or something in it was.
    void disturbed();

private:
    void readEvents();

    QString m_folder;
    QString m_database;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_known = false;
    int m_folderDescriptor = -1;
    int m_events = -1;
    QSocketNotifier *m_notifier = nullptr;
};
