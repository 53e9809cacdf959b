#include "capture/DeliveredEntries.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <sys/stat.h>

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

namespace {

// Kind, inode, size and modification time (to the nanosecond) of one entry, not following a link.
void addLook(QCryptographicHash &hash, const QByteArray &relativePath, const QString &path)
{
    struct stat status {};
    hash.addData(relativePath);
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        hash.addData(QByteArrayView("\0missing\n"));
        return;
    }
    const qint64 numbers[] = {qint64(status.st_mode & S_IFMT), qint64(status.st_dev), qint64(status.st_ino),
                              qint64(status.st_size), qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)};
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(numbers), sizeof numbers));
    hash.addData(QByteArrayView("\n"));
}

} // namespace

QString fingerprint(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addLook(hash, QByteArray(), path);
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QStringList members;
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            members << it.next().mid(path.size());
        members.sort();
        for (const QString &member : std::as_const(members))
            addLook(hash, QFile::encodeName(member), path + member);
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace DeliveredEntries
