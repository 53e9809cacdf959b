#include "backup/SafeFiles.h"
#include "backup/VeskCompleteArchive.h"
#include "capture/FileDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QUrlQuery>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Reads the open file to its end in 1 MiB pieces and closes it, also after a failed read.
std::pair<qint64, QString> hashAndClose(int fd, const QString &path)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    FileDigest::Sha256 hash;
    // One buffer per thread: archives hold many small files.
    thread_local QByteArray piece(int(FileDigest::chunkSize), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t read = ::read(fd, piece.data(), size_t(piece.size()));
        if (read < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw FileSystemError::fromErrno(QStringLiteral("Could not read"), path, error);
        }
        if (read == 0)
            break;
        hash.update(QByteArray::fromRawData(piece.constData(), int(read)));
        total += read;
    }
    ::close(fd);
    return {total, VeskCompleteArchive::hexString(hash.finish()).join(QString())};
}

QString unsafe(const QString &relativePath)
{
    return QStringLiteral("Missing or unsafe archived file: ") + relativePath;
}

// Opens a file below the archive as a regular file inside it, or refuses it.
int openInside(const QString &path, const QString &realRoot, const QString &shownPath)
{
    const int fd = SafeFiles::openRegularFileInside(path, realRoot);
    if (fd == SafeFiles::unsafeFile)
        throw VeskCompleteArchive::restoreError(unsafe(shownPath));
    if (fd < 0)
        FileSystemError::raise(QStringLiteral("Could not open"), path);
    return fd;
}

QByteArray readAll(int fd, const QString &path)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileSystemError::fromErrno(QStringLiteral("Could not read"), path, EIO);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError::fromErrno(QStringLiteral("Could not read"), path, EIO);
    return bytes;
}

} // namespace

std::pair<qint64, QString> VeskCompleteArchive::sizeAndSHA256(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        FileSystemError::raise(QStringLiteral("Could not open"), path);
    return hashAndClose(fd, path);
}

qint64 VeskCompleteArchive::validateArchive(const QString &root, const std::function<bool(const QString &)> &hashedByCopy)
{
    const QString rootPath = QDir::cleanPath(QDir(root).absolutePath());
    const QString prefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
    const QString realRoot = QFileInfo(rootPath).canonicalFilePath();

    // 1-3. The manifest, read only as a regular file of the archive.
    const QString manifestPath = prefix + manifestFileName();
    const ArchiveManifest manifest =
        ArchiveManifest::decode(readAll(openInside(manifestPath, realRoot, manifestFileName()), manifestPath));
    if (manifest.format != formatName() || manifest.schemaVersion != 1)
        throw restoreError(QStringLiteral("This folder is not a supported NOLVARIS Complete Archive."));

    // Nothing below the root may be a link or a special file: a link could lead reads outside the
    // archive and a FIFO would block them.
    SafeFiles::walk(rootPath, false, [](const SafeFiles::Entry &entry) {
        if (entry.type == SafeFiles::EntryType::symbolicLink || entry.type == SafeFiles::EntryType::special)
            throw restoreError(unsafe(entry.relativePath));
    });

    // 4-5. Every listed file: inside the root, present, and of the recorded size and digest.
    QHash<QString, FileRecord> deferred;
    for (const FileRecord &record : manifest.files) {
        const QString path = QDir::cleanPath(rootPath + QLatin1Char('/') + record.relativePath);
        if (record.relativePath.contains(QChar(0)) || !path.startsWith(prefix) || !SafeFiles::typeOf(path))
            throw restoreError(unsafe(record.relativePath));
        const int fd = openInside(path, realRoot, record.relativePath);
        // A database is hashed here even when it is copied later: its integrity check below reads it
        // first, and a damaged copy must fail as the changed file it is.
        const QString relative = path.mid(prefix.size());
        const bool database = relative == libraryDatabasePath() || relative == receiptsDatabasePath();
        if (hashedByCopy && !database && hashedByCopy(relative)) {
            ::close(fd);
            // The copy checks one record per path: a second one must agree with it.
            const auto first = deferred.constFind(path);
            if (first != deferred.constEnd() && (first->byteCount != record.byteCount || first->sha256 != record.sha256))
                throw restoreError(QStringLiteral("Archive integrity check failed: ") + record.relativePath);
            deferred.insert(path, record);
            continue;
        }
        const auto [size, digest] = hashAndClose(fd, path);
        if (size != record.byteCount || digest != record.sha256)
            throw restoreError(QStringLiteral("Archive integrity check failed: ") + record.relativePath);
    }

    // 6-8. The databases.
    const QString library = prefix + libraryDatabasePath();
    if (!SafeFiles::typeOf(library))
        throw restoreError(QStringLiteral("Main collection database is missing."));
    checkDatabaseIntegrity(library);
    const QString receipts = prefix + receiptsDatabasePath();
    if (SafeFiles::typeOf(receipts))
        checkDatabaseIntegrity(receipts);
    return manifest.numberOfItems;
}

void VeskCompleteArchive::checkDatabaseIntegrity(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("immutable"), QStringLiteral("1"));
    url.setQuery(query);
    if (!url.isValid())
        throw restoreError(QStringLiteral("Cannot prepare archived database path: ") + name);

    // Immutable: SQLite takes no locks and writes nothing beside the archived file.
    sqlite3 *db = nullptr;
    const QByteArray uri = url.toString(QUrl::FullyEncoded).toUtf8();
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("Unknown SQLite error");
        sqlite3_close(db);
        throw restoreError(QStringLiteral("Cannot open archived database ") + name + QStringLiteral(": ") + message);
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        throw restoreError(QStringLiteral("Could not check integrity of ") + name + QStringLiteral(": ") + message);
    }
    bool sound = false;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_TEXT) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        sound = text && qstrcmp(text, "ok") == 0;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (!sound)
        throw restoreError(QStringLiteral("Archived database failed integrity validation: ") + name);
}
