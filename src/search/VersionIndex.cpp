#include "search/VersionIndex.h"

#include "library/ListSlices.h"
#include "platform/Async.h"

#include <algorithm>
#include <cmath>

namespace {

// Slices of the list gathered per turn of the event loop.
constexpr qsizetype versionGatherSlice = 16384;

quint64 versionStemKey(const QString &extension, const QString &stem)
{
    return qHashMulti(0, extension, stem);
}

quint64 versionTokenKey(const QString &extension, const QString &token)
{
    return qHashMulti(1, extension, token);
}

// How many of the shown name's tokens another name must share to reach 0.78 without an equal stem: the
// prefix and the shared part of the smaller name give at most 0.48, so the shared part of all tokens must give
// 0.3 of its 0.52, and all tokens are at least the shown name's.
qsizetype versionTokensToShare(qsizetype tokens)
{
    return qsizetype(std::ceil(double(tokens) * 0.3 / 0.52 - 1e-9));
}

} // namespace

// The memories with a stored file, gathered in list order a slice at a time.
struct VersionIndex::Gathered
{
    struct File
    {
        QUuid id;
        QString path;
        QDateTime createdAt;
    };
    ListSlices<File> slices;

    bool gather(const QVector<VeskItem> &items, qsizetype count)
    {
        return slices.gather(items, count, [](const VeskItem &item) -> std::optional<File> {
            if (!item.filePath)
                return std::nullopt;
            return File{item.id, *item.filePath, item.createdAt};
        });
    }
};

VersionIndex::VersionIndex(const QVector<VeskItem> &items, VeskVersions::NameTest namedByMachine)
    : m_items(items), m_namedByMachine(std::move(namedByMachine))
{
}

VersionIndex::~VersionIndex() = default;

void VersionIndex::whenReady(QObject *context, std::function<void()> then)
{
    if (m_ready) {
        then();
        return;
    }
    m_waiters.append({context, std::move(then)});
    if (!m_building)
        startBuilding();
}

void VersionIndex::startBuilding()
{
    m_building = true;
    m_changes.clear();
    m_gathered = std::make_unique<Gathered>();
    gatherSlice(++m_generation);
}

void VersionIndex::gatherSlice(quint64 generation)
{
    if (generation != m_generation)
        return;
    if (!m_gathered->gather(m_items, versionGatherSlice)) {
        Async::onMain(&m_guard, [this, generation] { gatherSlice(generation); });
        return;
    }
    // Every memory is in: the changes noted so far are already in what was gathered.
    m_changes.clear();
    QVector<Gathered::File> files = m_gathered->slices.take();
    m_gathered.reset();
    Async::run(
        Pool::SearchIndex, &m_guard,
        [files = std::move(files), namedByMachine = m_namedByMachine] {
            // Each name's stem, tokens and name test worked out on every thread of the pool; put together here.
            std::vector<Entry> entries(size_t(files.size()));
            const uint32_t chunks = uint32_t((files.size() + 255) / 256);
            Async::forEachChunk(Async::pool(Pool::SearchIndex), chunks, Async::threadCount(Pool::SearchIndex) - 1,
                                [&](size_t chunk) {
                                    const qsizetype end = std::min<qsizetype>(files.size(), qsizetype(chunk + 1) * 256);
                                    for (qsizetype i = qsizetype(chunk) * 256; i < end; ++i)
                                        entries[size_t(i)] =
                                            entryOf(namedByMachine, files.at(i).path, files.at(i).createdAt, i);
                                });
            Table table;
            table.entries.reserve(files.size());
            for (qsizetype i = 0; i < files.size(); ++i)
                add(table, files.at(i).id, std::move(entries[size_t(i)]));
            return table;
        },
        [this, generation](Table table) {
            if (generation == m_generation)
                built(std::move(table));
        });
}

void VersionIndex::built(Table table)
{
    m_table = std::move(table);
    m_building = false;
    m_ready = true;
    const QVector<Change> changes = std::exchange(m_changes, {});
    for (const Change &change : changes) {
        if (change.item)
            note(*change.item);
        else
            forget({change.id});
    }
    const QVector<Waiter> waiters = std::exchange(m_waiters, {});
    for (const Waiter &waiter : waiters)
        if (waiter.context)
            waiter.then();
}

VersionIndex::Entry VersionIndex::entryOf(const VeskVersions::NameTest &namedByMachine, const QString &path,
                                          const QDateTime &createdAt, qint64 place)
{
    Entry entry;
    entry.path = path;
    entry.createdAt = createdAt;
    entry.place = place;
    const QString extension = VeskVersions::pathExtension(entry.path);
    if (extension.isEmpty())
        return entry; // never a version of anything
    entry.namedByMachine = namedByMachine && namedByMachine(VeskVersions::fileName(entry.path));
    const QString stem = VeskVersions::versionStem(entry.path);
    if (!stem.isEmpty())
        entry.keys.push_back(versionStemKey(extension, stem));
    for (const QString &token : VeskVersions::versionTokens(VeskVersions::fileName(entry.path)))
        entry.keys.push_back(versionTokenKey(extension, token));
    return entry;
}

void VersionIndex::add(Table &table, const QUuid &id, Entry entry)
{
    for (const quint64 key : entry.keys)
        table.postings[key].insert(id);
    table.entries.insert(id, std::move(entry));
}

void VersionIndex::remove(Table &table, const QUuid &id)
{
    const auto found = table.entries.constFind(id);
    if (found == table.entries.cend())
        return;
    for (const quint64 key : found->keys) {
        const auto posting = table.postings.find(key);
        if (posting == table.postings.end())
            continue;
        posting->remove(id);
        if (posting->isEmpty())
            table.postings.erase(posting);
    }
    table.entries.erase(found);
}

void VersionIndex::note(const VeskItem &item)
{
    if (m_building) {
        m_changes.append({item.id, item});
        return;
    }
    if (!m_ready)
        return;
    const auto found = m_table.entries.constFind(item.id);
    // A memory already known keeps its place; a new one is the first of the list.
    const qint64 place = found != m_table.entries.cend() ? found->place : --m_front;
    if (found != m_table.entries.cend() && item.filePath && found->path == *item.filePath
        && found->createdAt == item.createdAt)
        return;
    remove(m_table, item.id);
    if (item.filePath)
        add(m_table, item.id, entryOf(m_namedByMachine, *item.filePath, item.createdAt, place));
}

void VersionIndex::forget(const QSet<QUuid> &ids)
{
    if (m_building) {
        for (const QUuid &id : ids)
            m_changes.append({id, std::nullopt});
        return;
    }
    for (const QUuid &id : ids)
        remove(m_table, id);
}

void VersionIndex::clear()
{
    m_table = {};
    m_front = 0;
    // A build under way gathered memories that are gone: it starts over.
    if (m_building)
        startBuilding();
}

QVector<QUuid> VersionIndex::versions(const VeskItem &shownItem, int limit) const
{
    const std::optional<VeskVersions::Shown> shown = VeskVersions::shown(shownItem, m_namedByMachine);
    if (!shown || !m_ready)
        return {};
    QSet<QUuid> candidates;
    if (!shown->stem.isEmpty())
        candidates = m_table.postings.value(versionStemKey(shown->extension, shown->stem));
    // A name sharing enough of the shown name's tokens shares at least one of its least common ones.
    QVector<const QSet<QUuid> *> postings;
    for (const QString &token : shown->tokens) {
        const auto found = m_table.postings.constFind(versionTokenKey(shown->extension, token));
        postings.append(found == m_table.postings.cend() ? nullptr : &*found);
    }
    std::sort(postings.begin(), postings.end(), [](const QSet<QUuid> *a, const QSet<QUuid> *b) {
        return (a ? a->size() : 0) < (b ? b->size() : 0);
    });
    const qsizetype share = versionTokensToShare(shown->tokens.size());
    for (qsizetype i = 0; share > 0 && i < postings.size() - share + 1; ++i)
        if (postings[i])
            candidates.unite(*postings[i]);

    std::vector<VeskVersions::Candidate> kept;
    QHash<qint64, QUuid> byPlace;
    for (const QUuid &id : std::as_const(candidates)) {
        const auto found = m_table.entries.constFind(id);
        if (found == m_table.entries.cend())
            continue;
        const Entry &entry = *found;
        const std::optional<double> value =
            VeskVersions::similarity(*shown, id, entry.path, [&entry] { return entry.namedByMachine; });
        if (!value)
            continue;
        kept.push_back({entry.place, entry.createdAt, *value});
        byPlace.insert(entry.place, id);
    }
    QVector<QUuid> ids;
    for (const qint64 place : VeskVersions::ranked(std::move(kept), limit))
        ids.append(byPlace.value(place));
    return ids;
}
