#pragma once
#include "capture/StoredFileIndex.h"
#include "values/VeskItem.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>
#include <sys/stat.h>

struct evp_md_ctx_st;

// SHA-256 digests of files, read in fixed-size pieces, and the size-then-digest search for a memory
// whose stored file holds the very same bytes.
namespace FileDigest {

constexpr qint64 chunkSize = 1048576;

// A running SHA-256 state.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    // Feeds every byte of the chunk, in order.
    void update(const QByteArray &chunk);
    // The 32-byte digest; the state must not be used afterwards.
    QByteArray finish();

private:
    evp_md_ctx_st *m_context;
};

// The digest as 64 lower-case hexadecimal characters, two per byte, no separators.
QString hexString(const QByteArray &digest);

// The digest text of the file's bytes, or none when it cannot be opened or a read fails.
std::optional<QString> sha256Hex(const QString &path);

// A file's digest with what the file looked like when its reading began and ended.
struct FileSha
{
    QString hex;
    struct stat before {};
    struct stat after {};
    // Written to, or another file, while it was read: the digest may be of neither state.
    bool changedWhileRead() const;
};
// The same read, with the file's looks; none when it cannot be opened, is no regular file or a read fails.
std::optional<FileSha> sha256OfFile(const QString &path);

// The file's size in bytes, or none when the lookup fails or the path is no regular file.
std::optional<qint64> fileSize(const QString &path);

// The first memory, in list order, whose stored file holds the same bytes as the new file.
// Stored files of another size are never hashed; every digest computed is kept in `cache`
// (memory id text to digest text).
std::optional<VeskItem> findExactDuplicate(const QVector<VeskItem> &items, const QString &newPath,
                                           const QString &hash, QHash<QString, QString> &cache);

// The same test over a few candidates, in no order: those whose stored file is there, is not of another
// size than `newSize` and has the digest `hash`. Digests not in `known` are worked out and put in `computed`.
QSet<QUuid> sameBytes(const QVector<StoredFileIndex::Candidate> &candidates, std::optional<qint64> newSize,
                      const QString &hash, const QHash<QString, QString> &known, QHash<QString, QString> &computed);

} // namespace FileDigest
