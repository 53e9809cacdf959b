#pragma once
#include "library/ListSlices.h"
#include "library/StorePart.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

struct VeskItem;

// What an import compares a new file with, worked out once per run instead of at every import: the size of
// each memory's stored file, and the name its title simplifies to with its file's extension. The exact-
// duplicate check then looks only at files of the new file's size, and the version check only at memories
// of the same simplified name. The store reports memories that are added, deleted, or given another file
// or title (GUI thread); the import worker reads what is not yet known and asks. Like the digest cache, a
// stored file changed behind the library's back is not noticed.
class StoredFileIndex final : public StorePart
{
public:
    struct Candidate
    {
        QUuid id;
        QString path;
    };

    struct StoredFile
    {
        QUuid id;
        QString path;
        QString title;
    };
    // The memories of a list with a stored file, to seed from on another thread, gathered a slice at a time
    // from a list that may change between slices (GUI thread), so that no turn of the event loop reads every
    // memory. Memories added or deleted before the slices' boundary move it, and it is found again near where
    // it was; when it is gone the gathering starts over. Memories added, changed or deleted meanwhile reach the
    // index through `note` and `forget`, as before a seed.
    class Gathering
    {
    public:
        // Takes up to `count` more memories of `items`; answers whether every one is in.
        bool gather(const QVector<VeskItem> &items, qsizetype count);
        QVector<StoredFile> take();

    private:
        ListSlices<StoredFile> m_slices;
    };
    bool isSeeded() const;
    // Every memory with a stored file, once (the first import does it, on its worker); later calls do
    // nothing. Memories noted or forgotten since the files were gathered keep what the store said. Any thread.
    void seed(const QVector<StoredFile> &files);
    // A memory was added or changed: what changed is worked out again when next asked for.
    void note(const VeskItem &item);
    bool contains(const QUuid &id) const;

    // The memories whose stored file may have `size` bytes: those of that size and those whose size could not
    // be read; every one of them when `size` is none. Any thread.
    QVector<Candidate> candidates(std::optional<qint64> size);
    // The memories whose title simplifies to the new file's simplified name (at least 3 characters) and
    // whose stored file has its extension. Any thread.
    QSet<QUuid> versionSiblings(const QString &newFileName);

    void forget(const QSet<QUuid> &ids) override;
    void clear() override;

private:
    struct Entry
    {
        QString path;
        QString title;
        std::optional<qint64> size; // none until read, or when the read failed
        QString versionKey;         // empty until worked out, or when too short to match
    };
    // Reads the sizes or works out the names not yet known, without holding the lock meanwhile.
    void readSizes();
    void makeVersionKeys();
    void dropSize(const QUuid &id, const Entry &entry);
    void dropVersionKey(const QUuid &id, const Entry &entry);

    mutable QMutex m_lock;
    bool m_seeded = false;
    QHash<QUuid, Entry> m_entries;
    QHash<qint64, QSet<QUuid>> m_bySize;
    QHash<QString, QSet<QUuid>> m_byVersionKey;
    QSet<QUuid> m_unread;  // sizes still to read
    QSet<QUuid> m_unsized; // read, but no size came back (missing file, failed read)
    QSet<QUuid> m_unkeyed; // names still to work out
    QSet<QUuid> m_forgottenUnseeded; // forgotten before the seed came
};
