/*
 * Builds an ordered list of folders from the environment, the build's settings and the data
 * locations, and locate() answers with the first one that holds the file. The list is made anew on
 * each call, so a changed variable counts from the next lookup. Names not found go into a set
 * shared by the whole process, which keeps repeated misses out of the log.
 */
#include "platform/ModelFiles.h"

#include "platform/BuildTreeFolders.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

namespace {
// Held around each use of loggedMissing(), which has no locking of its own.
QMutex &loggedMutex()
{
    static QMutex mutex;
    return mutex;
}
QSet<QString> &loggedMissing()
{
    static QSet<QString> names;
    return names;
}

QString userCacheFolder()
{
    const QString explicitCache = qEnvironmentVariable("NOLVARIS_MODEL_CACHE");
    if (!explicitCache.isEmpty())
        return QDir::cleanPath(explicitCache);
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base + QStringLiteral("/nolvaris/models"));
}
} // namespace

namespace ModelFiles {

QStringList searchFolders()
{
    const QString overridden = qEnvironmentVariable("NOLVARIS_MODEL_DIR");
    if (!overridden.isEmpty())
        return {QDir::cleanPath(overridden)};
    QStringList folders{userCacheFolder()};
#ifdef NOLVARIS_INSTALLED_MODEL_DIR
    folders.append(Paths::programFolder(QStringLiteral(NOLVARIS_INSTALLED_MODEL_DIR)));
#endif
    // Tests whether there is a function to call, not what it returns.
    if (nolvaris_build_model_cache)
        folders.append(QDir::cleanPath(QString::fromUtf8(nolvaris_build_model_cache())));
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders.append(QDir::cleanPath(data + QStringLiteral("/nolvaris/models")));
    // The first of two equal folders stays, so the search order holds.
    folders.removeDuplicates();
    return folders;
}

QString folder()
{
    // The list is never empty: it holds either the override or at least the user's cache.
    return searchFolders().constFirst();
}

QString locate(const QString &fileName)
{
    for (const QString &dir : searchFolders()) {
        const QString path = dir + QLatin1Char('/') + fileName;
        if (QFileInfo(path).isFile())
            return path;
    }
    // Set for just one of several threads that miss the same file; the log is written after the
    // lock is released.
    bool first = false;
    {
        QMutexLocker lock(&loggedMutex());
        if (!loggedMissing().contains(fileName)) {
            loggedMissing().insert(fileName);
            first = true;
        }
    }
    if (first)
        VeskLog(QStringLiteral("Analysis model missing: ") + fileName);
    return {};
}

void resetMissingLog()
{
    QMutexLocker lock(&loggedMutex());
    loggedMissing().clear();
}

} // namespace ModelFiles
