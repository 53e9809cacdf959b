#pragma once
#include "library/StorePart.h"
#include "search/VeskVersions.h"
#include "values/VeskItem.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

// The stored files by what can make two of them versions of each other: their extension with their version stem,
// and with each of their version tokens. A name reaches the similarity of a version only with an equal stem or
// with most of its tokens shared, so a request looks at the memories sharing those rather than at every stored
// file of the library. Built on a worker at the first request from the memories gathered a slice per turn of the
// event loop; the store tells it of memories added, changed or deleted (GUI thread).
class VersionIndex final : public StorePart
{
public:
    // `items` is the store's list, read a slice at a time while the index is first built.
    VersionIndex(const QVector<VeskItem> &items, VeskVersions::NameTest namedByMachine);
    ~VersionIndex() override;

    bool isReady() const { return m_ready; }
    // Runs `then` on `context`'s thread once the index is built, at once when it is; starts the build.
    void whenReady(QObject *context, std::function<void()> then);
    // The ids of at most `limit` memories whose stored files look like versions of `shown`'s, most similar
    // first, as VeskVersions::versions answers over the whole list. Only once ready.
    QVector<QUuid> versions(const VeskItem &shown, int limit) const;

    // A memory was added (at the front of the list) or changed.
    void note(const VeskItem &item);
    void forget(const QSet<QUuid> &ids) override;
    void clear() override;

    // What is kept of one memory.
    struct Entry
    {
        QString path;
        QDateTime createdAt;
        qint64 place = 0; // smaller is nearer the front of the list
        bool namedByMachine = false;
        std::vector<quint64> keys;
    };
    struct Table
    {
        QHash<QUuid, Entry> entries;
        QHash<quint64, QSet<QUuid>> postings;
    };

private:
    struct Gathered;
    void startBuilding();
    void gatherSlice(quint64 generation);
    void built(Table table);
    static void add(Table &table, const QUuid &id, Entry entry);
    static void remove(Table &table, const QUuid &id);
    static Entry entryOf(const VeskVersions::NameTest &namedByMachine, const QString &path, const QDateTime &createdAt,
                         qint64 place);

    const QVector<VeskItem> &m_items;
    VeskVersions::NameTest m_namedByMachine;
    Table m_table;
    bool m_ready = false;
    bool m_building = false;
    // A build started before the library was emptied answers nothing.
    quint64 m_generation = 0;
    qint64 m_front = 0;
    std::unique_ptr<Gathered> m_gathered;
    // What the store said while the index was being built, applied to it once built, in order.
    struct Change
    {
        QUuid id;
        std::optional<VeskItem> item; // none: forgotten
    };
    QVector<Change> m_changes;
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void()> then;
    };
    QVector<Waiter> m_waiters;
    QObject m_guard;
};
