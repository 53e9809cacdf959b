#include "capture/DeliveredEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace DeliveredEntries {

QStringList packageFolders(const QStringList &paths)
{
    QStringList entries;
    QSet<QString> seen;
    for (const QString &path : paths) {
        const QString standardised = QDir::cleanPath(path);
        const QStringList components = standardised.split(QLatin1Char('/'));
        QString entry = standardised;
        for (qsizetype i = 0; i < components.size(); ++i) {
            const QString lower = components.at(i).toLower();
            if (lower.endsWith(QLatin1String(".veskactivity")) || lower.endsWith(QLatin1String(".vesknote"))) {
                entry = components.mid(0, i + 1).join(QLatin1Char('/'));
                break;
            }
        }
        if (entry.isEmpty())
            entry = QStringLiteral("/");
        if (!seen.contains(entry)) {
            seen.insert(entry);
            entries << entry;
        }
    }
    return entries;
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::optional<QString> remove(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        if (QDir(path).removeRecursively())
            return std::nullopt;
        return QStringLiteral("The folder could not be removed completely.");
    }
    QFile file(path);
    if (file.remove())
        return std::nullopt;
    return file.errorString();
}

QString fingerprint(const QString &path)
{
    const QFileInfo info(path);
    qint64 latest = info.lastModified().toMSecsSinceEpoch();
    qint64 size = info.isFile() ? info.size() : 0;
    qint64 count = 0;
    if (info.isDir() && !info.isSymLink()) {
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo member = it.fileInfo();
            latest = std::max(latest, member.lastModified().toMSecsSinceEpoch());
            size += member.isFile() ? member.size() : 0;
            ++count;
        }
    }
    return QStringLiteral("%1:%2:%3").arg(latest).arg(size).arg(count);
}

} // namespace DeliveredEntries
