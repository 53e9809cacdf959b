/*
 * Answers two questions about the stored files of memories: which may be the same size as a new
 * file, and which carry the same simplified name and extension. One table of entries by id feeds
 * two reverse tables, by size and by version key, all behind one mutex. `seed`, `note` and
 * `forget` touch no file; they only mark ids as unread or unkeyed, or drop them. The slow work
 * waits until `candidates` or `versionSiblings` asks: the pending ids are copied under the lock,
 * worked on without it, and filed under it again where the entry is still the same.
 */
#include "capture/StoredFileIndex.h"

#include "capture/CaptureText.h"
#include "capture/ImportedFile.h"
#include "values/VeskItem.h"

#include <QFile>
#include <qplatformdefs.h>
#include <sys/stat.h>

namespace {

// The size of a regular file; none when nothing is there or it is no regular file.
std::optional<qint64> regularFileSize(const QString &path)
{
    QT_STATBUF status;
    // `stat` follows symbolic links, so a link to a regular file gives the size of its target.
    if (QT_STAT(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return qint64(status.st_size);
}

// The extension of the file and the simplified name together; empty when the name is too short to match.
QString versionKey(const QString &extensionOf, const QString &name)
{
    const QString simplified = simplifiedVersionName(name);
    if (simplified.size() < 3)
        return {};
    // The null character keeps the two parts apart: without it extension "ab" with name "cde"
    // would give the same key as "abc" with "de". A file "x.PDF" whose name simplifies to "report"
    // gets "pdf", the null character, then "report".
    return CaptureText::pathExtension(extensionOf).toLower() + QChar(u'\0') + simplified;
}

} // namespace

bool StoredFileIndex::Gathering::gather(const QVector<VeskItem> &items, qsizetype count)
{
    // A memory without a file yields none and so adds no StoredFile to the result.
    return m_slices.gather(items, count, [](const VeskItem &item) -> std::optional<StoredFile> {
        if (!item.filePath)
            return std::nullopt;
        return StoredFile{item.id, *item.filePath, item.title};
    });
}

QVector<StoredFileIndex::StoredFile> StoredFileIndex::Gathering::take()
{
    return m_slices.take();
}

bool StoredFileIndex::isSeeded() const
{
    QMutexLocker locker(&m_lock);
    return m_seeded;
}

void StoredFileIndex::seed(const QVector<StoredFile> &files)
{
    QMutexLocker locker(&m_lock);
    if (m_seeded)
        return;
    m_seeded = true;
    m_entries.reserve(files.size());
    m_unread.reserve(files.size());
    m_unkeyed.reserve(files.size());
    for (const StoredFile &file : files) {
        // An entry already here came through `note` after the files were gathered and is newer
        // than the seed's copy; a forgotten id must not come back.
        if (m_entries.contains(file.id) || m_forgottenUnseeded.contains(file.id))
            continue;
        m_entries.insert(file.id, Entry{file.path, file.title, std::nullopt, {}});
        m_unread.insert(file.id);
        m_unkeyed.insert(file.id);
    }
    // Needed only until the seed: from here on `forget` and `note` no longer add to it.
    m_forgottenUnseeded.clear();
}

void StoredFileIndex::note(const VeskItem &item)
{
    QMutexLocker locker(&m_lock);
    const auto found = m_entries.find(item.id);
    if (found == m_entries.end()) {
        if (item.filePath) {
            m_entries.insert(item.id, Entry{*item.filePath, item.title, std::nullopt, {}});
            m_unread.insert(item.id);
            m_unkeyed.insert(item.id);
        } else if (!m_seeded) {
            // It may have had a file when the seed's files were gathered: what the store says now stands.
            m_forgottenUnseeded.insert(item.id);
        }
        return;
    }
    if (!item.filePath) {
        // Both drops read the entry to find its buckets, so they come before the erase.
        dropSize(item.id, *found);
        dropVersionKey(item.id, *found);
        m_entries.erase(found);
        return;
    }
    const bool otherFile = found->path != *item.filePath;
    if (otherFile) {
        // Must come before the size is reset, because the old size is what finds the bucket to
        // leave.
        dropSize(item.id, *found);
        found->path = *item.filePath;
        found->size.reset();
        m_unread.insert(item.id);
    }
    // A new path alone is enough to redo the key, since the extension comes from the path and not
    // from the title.
    if (otherFile || found->title != item.title) {
        dropVersionKey(item.id, *found);
        found->title = item.title;
        found->versionKey.clear();
        m_unkeyed.insert(item.id);
    }
}

bool StoredFileIndex::contains(const QUuid &id) const
{
    QMutexLocker locker(&m_lock);
    return m_entries.contains(id);
}

// Afterwards an id that was read has moved from `m_unread` to either a bucket of `m_bySize` or
// `m_unsized`. An entry's id is in exactly one of the three, which `candidates` relies on to list
// no memory twice.
void StoredFileIndex::readSizes()
{
    QVector<Candidate> toRead;
    {
        QMutexLocker locker(&m_lock);
        toRead.reserve(m_unread.size());
        for (const QUuid &id : std::as_const(m_unread))
            toRead.append({id, m_entries.value(id).path});
    }
    // The disk is read without the lock, so a `note` on the GUI thread doesn't wait for a slow
    // file system.
    QVector<std::optional<qint64>> sizes(toRead.size());
    for (qsizetype i = 0; i < toRead.size(); ++i)
        sizes[i] = regularFileSize(toRead.at(i).path);

    QMutexLocker locker(&m_lock);
    for (qsizetype i = 0; i < toRead.size(); ++i) {
        const QUuid &id = toRead.at(i).id;
        // Two threads may read the same size at once; the first to get here files it, and the
        // second finds the id gone from `m_unread` and skips it.
        const auto entry = m_entries.find(id);
        // Deleted, or given another file, while its size was read.
        if (entry == m_entries.end() || entry->path != toRead.at(i).path || !m_unread.contains(id))
            continue;
        m_unread.remove(id);
        entry->size = sizes.at(i);
        if (entry->size)
            m_bySize[*entry->size].insert(id);
        else
            m_unsized.insert(id);
    }
}

QVector<StoredFileIndex::Candidate> StoredFileIndex::candidates(std::optional<qint64> size)
{
    // Comes before the lock is taken: `readSizes` locks the same mutex, which is not recursive,
    // and would deadlock.
    readSizes();
    QMutexLocker locker(&m_lock);
    QVector<Candidate> found;
    const auto add = [&](const QUuid &id) { found.append({id, m_entries.value(id).path}); };
    if (!size) {
        for (auto entry = m_entries.cbegin(); entry != m_entries.cend(); ++entry)
            add(entry.key());
        return found;
    }
    // For 2048 bytes this takes the bucket 2048, then the ids whose size is unknown. `value` gives
    // an empty set for a size nobody has, without adding a bucket.
    for (const QUuid &id : m_bySize.value(*size))
        add(id);
    for (const QUuid &id : std::as_const(m_unsized))
        add(id);
    // Noted while the sizes were read: looked at as they are.
    for (const QUuid &id : std::as_const(m_unread))
        add(id);
    return found;
}

// Works like `readSizes`, but compares the title as well as the path before filing a key, since
// the key is made from both.
void StoredFileIndex::makeVersionKeys()
{
    struct Named
    {
        QUuid id;
        QString path;
        QString title;
        QString key;
    };
    QVector<Named> toName;
    {
        QMutexLocker locker(&m_lock);
        toName.reserve(m_unkeyed.size());
        for (const QUuid &id : std::as_const(m_unkeyed)) {
            // An unkeyed id has an entry as long as the lock is held, so `[]` finds one here and
            // doesn't insert a blank one.
            const Entry &entry = m_entries[id];
            toName.append({id, entry.path, entry.title, {}});
        }
    }
    for (Named &named : toName)
        named.key = versionKey(named.path, named.title);

    QMutexLocker locker(&m_lock);
    for (const Named &named : std::as_const(toName)) {
        const auto entry = m_entries.find(named.id);
        if (entry == m_entries.end() || entry->path != named.path || entry->title != named.title
            || !m_unkeyed.contains(named.id))
            continue;
        // A name too short to match leaves the unkeyed set too, with an empty key and no bucket,
        // so it isn't worked out again until its path or title changes.
        m_unkeyed.remove(named.id);
        entry->versionKey = named.key;
        if (!named.key.isEmpty())
            m_byVersionKey[named.key].insert(named.id);
    }
}

QSet<QUuid> StoredFileIndex::versionSiblings(const QString &newFileName)
{
    // The new file has no title yet, so its file name supplies both the extension and the name to
    // simplify.
    const QString key = versionKey(newFileName, newFileName);
    if (key.isEmpty())
        return {};
    makeVersionKeys();
    QMutexLocker locker(&m_lock);
    QSet<QUuid> found = m_byVersionKey.value(key);
    // Noted while the names were worked out: worked out here.
    for (const QUuid &id : std::as_const(m_unkeyed)) {
        const Entry &entry = m_entries[id];
        if (versionKey(entry.path, entry.title) == key)
            found.insert(id);
    }
    return found;
}

// The caller holds the lock and passes the entry with its old size still in it. The entry itself
// is left unchanged.
void StoredFileIndex::dropSize(const QUuid &id, const Entry &entry)
{
    m_unread.remove(id);
    m_unsized.remove(id);
    if (!entry.size)
        return;
    const auto bucket = m_bySize.find(*entry.size);
    if (bucket == m_bySize.end())
        return;
    bucket->remove(id);
    // Empty buckets are removed so that sizes no longer in use don't pile up in the table.
    if (bucket->isEmpty())
        m_bySize.erase(bucket);
}

// The counterpart of `dropSize` for names, with the same conditions: lock held, old key still in
// the entry.
void StoredFileIndex::dropVersionKey(const QUuid &id, const Entry &entry)
{
    m_unkeyed.remove(id);
    if (entry.versionKey.isEmpty())
        return;
    const auto bucket = m_byVersionKey.find(entry.versionKey);
    if (bucket == m_byVersionKey.end())
        return;
    bucket->remove(id);
    if (bucket->isEmpty())
        m_byVersionKey.erase(bucket);
}

void StoredFileIndex::forget(const QSet<QUuid> &ids)
{
    QMutexLocker locker(&m_lock);
    // Ids without an entry are recorded too, because the files gathered for the seed may still
    // list them.
    if (!m_seeded)
        m_forgottenUnseeded.unite(ids);
    for (const QUuid &id : ids) {
        const auto found = m_entries.constFind(id);
        if (found == m_entries.cend())
            continue;
        dropSize(id, *found);
        dropVersionKey(id, *found);
        m_entries.erase(found);
    }
}

// Leaves the index counting as seeded, so a seed gathered before the clear returns at once and
// can't bring the old memories back.
void StoredFileIndex::clear()
{
    QMutexLocker locker(&m_lock);
    m_entries.clear();
    m_bySize.clear();
    m_byVersionKey.clear();
    m_unread.clear();
    m_unsized.clear();
    m_unkeyed.clear();
    m_forgottenUnseeded.clear();
    // Memories added from now on are reported one by one.
    m_seeded = true;
}
