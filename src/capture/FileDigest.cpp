/*
 * Works out SHA-256 digests with OpenSSL and uses them to find stored files with the same bytes as
 * a new one. Files are read through one descriptor into a running Sha256, with a status taken
 * before and after. Both duplicate searches rest on holdsSameBytes, which tries the cheap tests
 * first: existence, size, a digest already held, and only then a full read. The callers own the
 * digest maps, and a digest found there is used without reading the file again.
 */
#include "capture/FileDigest.h"

#include "platform/CryptoLibrary.h"
#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileDigest {

// The comma operator makes ensureStarted run before the context is allocated; in the constructor's
// body it would come too late.
Sha256::Sha256() : m_context((CryptoLibrary::ensureStarted(), EVP_MD_CTX_new()))
{
    EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::update(const QByteArray &chunk)
{
    if (!chunk.isEmpty())
        EVP_DigestUpdate(m_context, chunk.constData(), size_t(chunk.size()));
}

QByteArray Sha256::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

QString hexString(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

bool FileSha::changedWhileRead() const
{
    return before.st_dev != after.st_dev || before.st_ino != after.st_ino || before.st_size != after.st_size
        || before.st_mtim.tv_sec != after.st_mtim.tv_sec || before.st_mtim.tv_nsec != after.st_mtim.tv_nsec;
}

std::optional<FileSha> sha256OfFile(const QString &path)
{
    // Without waiting: a FIFO or a device opens at once and the check on the descriptor refuses it.
    UniqueFd file(OutsideFiles::openWithoutWaiting(FileNames::encode(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // The checks are made on the open descriptor, not the path, so they concern the very file that
    // is read even if the path is replaced meanwhile.
    FileSha sha;
    if (!file.isValid() || ::fstat(file.get(), &sha.before) != 0 || !S_ISREG(sha.before.st_mode))
        return std::nullopt;
    Sha256 hash;
    QByteArray chunk(int(chunkSize), Qt::Uninitialized);
    for (;;) {
        const ssize_t read = ::read(file.get(), chunk.data(), size_t(chunkSize));
        // A signal interrupted the call before any byte was read, so the same piece is asked for
        // again.
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        // The view does not copy the buffer, so it must be hashed before the next read overwrites
        // it. Only the bytes read count: 2500000 bytes may come as 1048576, 1048576 and 402848.
        hash.update(QByteArray::fromRawData(chunk.constData(), int(read)));
    }
    // Taken after the last read, so that a write during the reading can show as a difference from
    // the first status.
    if (::fstat(file.get(), &sha.after) != 0)
        return std::nullopt;
    sha.hex = hexString(hash.finish());
    return sha;
}

std::optional<QString> sha256Hex(const QString &path)
{
    const std::optional<FileSha> sha = sha256OfFile(path);
    if (!sha)
        return std::nullopt;
    return sha->hex;
}

std::optional<qint64> fileSize(const QString &path)
{
    const std::optional<struct stat> status = OutsideFiles::statusOf(path, OutsideFiles::Links::follow);
    if (!status || !S_ISREG(status->st_mode))
        return std::nullopt;
    return qint64(status->st_size);
}

namespace {

// Whether the memory's stored file holds the bytes with digest `hash`: not when nothing is at `path`, nor
// when it is a regular file of another size than `newSize`. The digest is looked up in `known`, then
// in `computed`, and else worked out and put in `computed`.
bool holdsSameBytes(const QUuid &id, const QString &path, std::optional<qint64> newSize, const QString &hash,
                    const QHash<QString, QString> &known, QHash<QString, QString> &computed)
{
    // One look at the stored file answers both whether it exists and its size.
    const std::optional<struct stat> status = OutsideFiles::statusOf(path, OutsideFiles::Links::follow);
    if (!status)
        return false;
    // Without a new size nothing is ruled out here. Something other than a regular file passes
    // this test but gets no digest below, so it never matches.
    if (newSize && S_ISREG(status->st_mode) && qint64(status->st_size) != *newSize)
        return false;
    const QString key = uuidText(id);
    QString digest = known.value(key);
    // A missing key gives an empty string, so empty means "not worked out yet" in both maps.
    if (digest.isEmpty())
        digest = computed.value(key);
    if (digest.isEmpty()) {
        const std::optional<QString> worked = sha256Hex(path);
        // A failed read is not recorded, so a later search tries the file again.
        if (!worked)
            return false;
        digest = *worked;
        computed.insert(key, digest);
    }
    return digest == hash;
}

} // namespace

// The cache serves as the map to look in and the one to fill, hence the empty `known`. The search
// stops at the first match, so later files stay unread.
std::optional<VeskItem> findExactDuplicate(const QVector<VeskItem> &items, const QString &newPath,
                                           const QString &hash, QHash<QString, QString> &cache)
{
    const std::optional<qint64> newSize = fileSize(newPath);
    for (const VeskItem &item : items)
        if (item.filePath && holdsSameBytes(item.id, *item.filePath, newSize, hash, {}, cache))
            return item;
    return std::nullopt;
}

QSet<QUuid> sameBytes(const QVector<StoredFileIndex::Candidate> &candidates, std::optional<qint64> newSize,
                      const QString &hash, const QHash<QString, QString> &known, QHash<QString, QString> &computed)
{
    QSet<QUuid> same;
    for (const StoredFileIndex::Candidate &candidate : candidates)
        if (holdsSameBytes(candidate.id, candidate.path, newSize, hash, known, computed))
            same.insert(candidate.id);
    return same;
}

} // namespace FileDigest
