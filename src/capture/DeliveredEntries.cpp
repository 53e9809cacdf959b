/*
 * Reduces delivered paths to the entries to import, and sums up an entry's look on disk as one
 * SHA-256 text. The fingerprint is built from status data and names, not file contents, so a
 * change that leaves those alone does not show. Both fingerprint functions go through addLook,
 * which keeps their results comparable. EntriesInFlight is a separate set of paths under one
 * mutex.
 */
#include "capture/DeliveredEntries.h"

#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"

#include <QCryptographicHash>
#include <QDir>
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
                // An absolute path starts with an empty component, so the join restores the
                // leading slash: "/in/Run.VeskNote/media/1.jpg" is cut after index 2 to
                // "/in/Run.VeskNote", in its own letter case.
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
    return OutsideFiles::statusOf(path).has_value();
}

std::optional<QString> remove(const QString &path)
{
    return OutsideFiles::removeTree(path);
}

namespace {

// Kind, inode, size and modification time (to the nanosecond) of one entry, not following a link.
void addLook(QCryptographicHash &hash, const QByteArray &relativePath, const std::optional<struct stat> &status)
{
    hash.addData(relativePath);
    if (!status) {
        hash.addData(QByteArrayView("\0missing\n"));
        return;
    }
    // Only the file type bits of the mode count, so a permission change alone leaves the
    // fingerprint as it was. With every value widened to qint64 the array has no padding, so its
    // raw bytes can be hashed.
    const qint64 numbers[] = {qint64(status->st_mode & S_IFMT), qint64(status->st_dev), qint64(status->st_ino),
                              qint64(status->st_size), qint64(status->st_mtim.tv_sec), qint64(status->st_mtim.tv_nsec)};
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(numbers), sizeof numbers));
    hash.addData(QByteArrayView("\n"));
}

} // namespace

QString fingerprint(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const std::optional<struct stat> status = OutsideFiles::statusOf(path);
    // The entry itself goes in under an empty name, as in fingerprintOf, and members follow with a
    // leading "/".
    addLook(hash, QByteArray(), status);
    if (status && S_ISDIR(status->st_mode)) {
        // The walk goes in name order and never follows a link.
        OutsideFiles::walk(path, [&hash](const QString &relative, const struct stat &member) {
            addLook(hash, '/' + FileNames::encode(relative), member);
        });
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString fingerprintOf(const struct stat &status)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addLook(hash, QByteArray(), status);
    return QString::fromLatin1(hash.result().toHex());
}

bool isTemporaryName(const QString &name)
{
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1String("~$")))
        return true;
    static const QLatin1String suffixes[] = {QLatin1String(".partial"), QLatin1String(".part"),
                                             QLatin1String(".crdownload"), QLatin1String(".tmp")};
    // Only the end of the name counts, in any letter case: "film.mp4.PART" is temporary,
    // "a.part.pdf" is not.
    for (const QLatin1String &suffix : suffixes)
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace DeliveredEntries

// The set keeps no count: a path added twice is gone after one remove.
void EntriesInFlight::add(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_paths.insert(path);
}

void EntriesInFlight::remove(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_paths.remove(path);
}

bool EntriesInFlight::contains(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return m_paths.contains(path);
}
