// Where the library is and why it is not open: damaged, moved or removed while open, missing at launch.
// A library in any of these states is closed, so nothing is written anywhere else meanwhile; it opens
// again once it is back in its place, or its damaged database has been replaced.
#include "store/VeskStore.h"

#include "backup/RecoverySnapshotBuilder.h"
#include "library/LibraryPlace.h"
#include "library/SQLiteDatabase.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"
#include "store/FieldReportIntake.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

// A file's device, inode, size and modification time: changes when the file is replaced or written.
QString fileLook(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(qulonglong(status.st_dev))
        .arg(qulonglong(status.st_ino))
        .arg(qlonglong(status.st_size))
        .arg(qlonglong(status.st_mtim.tv_sec))
        .arg(qlonglong(status.st_mtim.tv_nsec));
}

} // namespace

QString VeskStore::libraryDatabasePath() const
{
    return m_libraryFolder + QStringLiteral("/vesk.sqlite3");
}

void VeskStore::rememberLibrary()
{
    // Written once a library holds a memory: one found gone later is missing, not new.
    if (!m_database || m_rememberedLibrary)
        return;
    m_rememberedLibrary = true;
    if (m_defaults->stringValue(QLatin1String(libraryDatabaseKey)) != m_database->filePath())
        m_defaults->setString(QLatin1String(libraryDatabaseKey), m_database->filePath());
}

bool VeskStore::mayTryOpeningAgain() const
{
    switch (m_libraryTrouble.kind) {
    case LibraryTrouble::Kind::damaged:
        return fileLook(libraryDatabasePath()) != m_damagedLook;
    case LibraryTrouble::Kind::moved:
    case LibraryTrouble::Kind::missing:
        return m_startingNewLibrary || QFileInfo::exists(libraryDatabasePath());
    case LibraryTrouble::Kind::none:
    case LibraryTrouble::Kind::unavailable:
        break;
    }
    return true;
}

void VeskStore::noteLibraryState()
{
    if (!m_database && m_libraryTrouble.kind == LibraryTrouble::Kind::none)
        m_libraryTrouble = LibraryTrouble{m_loadFoundDamage ? LibraryTrouble::Kind::damaged
                                                            : LibraryTrouble::Kind::unavailable,
                                          m_libraryFolder, {}};
    // While the library is closed, no field report is copied into it either.
    m_fieldReportIntake->setPaused(!m_database);
    if (m_libraryTrouble.kind == m_toldTrouble.kind && m_libraryTrouble.libraryFolder == m_toldTrouble.libraryFolder)
        return;
    m_toldTrouble = m_libraryTrouble;
    switch (m_libraryTrouble.kind) {
    case LibraryTrouble::Kind::damaged: {
        // Tried again only once the file is replaced; meanwhile the newest good snapshot is looked for.
        m_damagedLook = fileLook(libraryDatabasePath());
        Async::run(
            Pool::SharedLowered, this,
            [folder = m_libraryFolder] { return RecoverySnapshotBuilder::newestGoodSnapshot(folder); },
            [this](const std::optional<QString> &snapshot) {
                if (m_libraryTrouble.kind != LibraryTrouble::Kind::damaged)
                    return;
                m_libraryTrouble.place = snapshot.value_or(QString());
                m_toldTrouble = m_libraryTrouble;
                VeskLog(snapshot ? QStringLiteral("Vesk library database is damaged; the newest good recovery "
                                                  "snapshot is ")
                                       + *snapshot
                                 : QStringLiteral("Vesk library database is damaged; no good recovery snapshot "
                                                  "was found."));
                Q_EMIT libraryTroubleChanged();
            });
        break;
    }
    case LibraryTrouble::Kind::missing:
        VeskLog(QStringLiteral("Vesk library is missing: ") + libraryDatabasePath()
                + QStringLiteral(" is not there, though a library was opened there before."));
        break;
    case LibraryTrouble::Kind::moved:
    case LibraryTrouble::Kind::unavailable:
    case LibraryTrouble::Kind::none:
        break;
    }
    Q_EMIT libraryTroubleChanged();
}

void VeskStore::watchLibraryPlace()
{
    m_libraryPlace.reset();
    if (m_placeCheck)
        m_placeCheck->cancel();
    if (!m_database)
        return;
    m_libraryPlace = std::make_unique<LibraryPlace>(m_libraryFolder, m_database->filePath());
    connect(m_libraryPlace.get(), &LibraryPlace::disturbed, this, &VeskStore::checkLibraryPlace);
    checkLibraryPlace();
}

void VeskStore::checkLibraryPlace()
{
    if (m_placeCheck)
        m_placeCheck->cancel();
    if (!m_database || !m_libraryPlace)
        return;
    if (m_libraryPlace->isInPlace()) {
        // Events can be lost; the place is looked at every few seconds as well.
        m_placeCheck = m_clock->schedule(libraryRetryMs, this, [this] { checkLibraryPlace(); });
        return;
    }
    // Whatever is written from now on would go into the moved library or a new one: the library closes.
    const QString where = m_libraryPlace->whereFolderIs();
    VeskLog(where.isEmpty()
                ? QStringLiteral("Vesk library folder was removed or moved from ") + m_libraryFolder
                      + QStringLiteral("; nothing is saved until it is back.")
                : QStringLiteral("Vesk library folder was moved from ") + m_libraryFolder + QStringLiteral(" to ")
                      + where + QStringLiteral("; nothing is saved until it is back."));
    m_libraryPlace.reset();
    m_database.reset();
    m_libraryTrouble = LibraryTrouble{LibraryTrouble::Kind::moved, m_libraryFolder, where};
    noteLibraryState();
    Q_EMIT libraryOpenChanged();
    retryOpeningLibrary();
}

void VeskStore::startNewLibrary()
{
    if (m_libraryTrouble.kind != LibraryTrouble::Kind::missing)
        return;
    VeskLog(QStringLiteral("Vesk starts a new library in ") + m_libraryFolder);
    m_startingNewLibrary = true;
    if (m_libraryRetry)
        m_libraryRetry->cancel();
    m_libraryRetry = m_clock->schedule(0, this, [this] { tryOpeningAgain(); });
}
