#include "search/SearchState.h"

#include "search/SearchIndexFile.h"
#include "search/VeskSearchIndex.h"
#include "library/DatabaseCall.h"
#include "search/ManualTags.h"
#include "library/SQLiteDatabase.h"

#include "platform/Async.h"
#include "platform/DescribedError.h"
#include "platform/MemoryRelease.h"
#include "platform/VeskLog.h"

#include <QPointer>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

SearchState::SearchState() = default;
SearchState::~SearchState() = default;

const VeskSearchIndex &SearchState::index() const
{
    static const VeskSearchIndex empty;
    startBuild();
    if (m_building.isValid())
        takeBuiltIndex();
    return m_index ? *m_index : empty;
}

void SearchState::buildInBackground(const QVector<VeskItem> &items, const QHash<QUuid, QSet<QString>> &tags,
                                    const QHash<QUuid, QSet<QString>> &people, QObject *context,
                                    std::function<void()> catchUp)
{
    settleReaders();
    m_index.reset();
    m_building = {};
    dropLargeChange();
    m_pending.clear();
    m_needsRebuild = false;
    m_related.clear();
    m_catchUp = std::move(catchUp);
    m_itemsRead = false;
    // The build's steps are posted the way Async::detached posts (the context is read on its own thread
    // only), and run while this build is still the current one. Queued also when a reader waiting for the
    // build runs it on the GUI thread itself.
    QPointer<QObject> weak(context);
    QObject *relay = Async::resultRelay();
    const quint64 number = ++m_buildNumber;
    const auto post = [this, weak, relay, number](std::function<void()> step) {
        QMetaObject::invokeMethod(
            relay,
            [this, weak, number, step = std::move(step)] {
                if (weak && m_buildNumber == number)
                    step();
            },
            Qt::QueuedConnection);
    };
    // The list is passed on by moves (a plain capture of the const parameter would be a const copy that
    // only copies), so that once the build has read the memories the store's list is no longer shared.
    m_startBuild = [this, items = QVector<VeskItem>(items), tags, people, post, kept = m_keptIndexPath]() mutable {
        m_building = Async::submit(Pool::SearchIndex, [this, items = std::move(items), tags, people, post,
                                                             kept]() mutable {
            const auto read = [this, post] { post([this] { itemsWereRead(); }); };
            // The index kept beside the library is taken when it was made from these very memories, tags
            // and people; else the index is built and kept for the next launch.
            std::shared_ptr<VeskSearchIndex> index;
            uint64_t digest = 0;
            if (!kept.isEmpty()) {
                digest = SearchIndexFile::digestOf(items, tags, people);
                index = SearchIndexFile::load(kept, digest);
                if (index) {
                    items = {};
                    read();
                }
            }
            if (!index) {
                index = std::make_shared<VeskSearchIndex>();
                index->rebuild(std::move(items), tags, people, read);
                if (!kept.isEmpty())
                    SearchIndexFile::save(*index, digest, kept);
            }
            // No trim of the allocator here: it holds each arena's lock for about 20 ms at 100k, and the GUI
            // thread, importing meanwhile, waited that long for its next allocation (for about 1.5 MB less
            // at the launch's peak).
            // The index goes with the step: the thread may not have returned yet when it runs, and the GUI
            // thread should not wait for it to be scheduled again.
            post([this, index] {
                // Taken already by a reader, or dropped since.
                if (m_building.isValid())
                    takeBuiltIndex(index);
            });
            return index;
        });
    };
    // The pool starts on it once the event loop turns (or, when held, once released), so that the window
    // opens first; a reader that needs the index sooner starts it.
    Async::onMain(context, [this, number] {
        if (m_buildNumber == number && !m_buildHeld)
            startBuild();
    });
}

void SearchState::holdBuild(bool hold)
{
    m_buildHeld = hold;
    if (!hold)
        startBuild();
}

void SearchState::startBuild() const
{
    if (!m_startBuild)
        return;
    const std::function<void()> start = std::move(m_startBuild);
    m_startBuild = nullptr;
    start();
}

void SearchState::whenItemsRead(QObject *context, std::function<void()> then)
{
    if (readsItems())
        m_itemsReadWaiters.append({context, std::move(then)});
    else
        Async::onMain(context, std::move(then));
}

void SearchState::itemsWereRead() const
{
    m_itemsRead = true;
    const auto waiters = std::exchange(m_itemsReadWaiters, {});
    for (const auto &[context, then] : waiters)
        if (context)
            Async::onMain(context.data(), then);
}

void SearchState::takeBuiltIndex(std::shared_ptr<VeskSearchIndex> built) const
{
    m_index = built ? std::move(built) : m_building.result();
    m_building = {};
    itemsWereRead();
    if (m_needsRebuild || !m_pending.isEmpty())
        m_catchUp();
}

void SearchState::update(const QVector<VeskItem> &items, const ManualTags &tags,
                         const QVector<VeskFaceRecord> &faces, const QVector<VeskFaceClusterRecord> &clusters)
{
    if (isBuilding()) {
        // Applied when the index being built is taken; a change nobody named needs the whole index.
        if (m_pending.isEmpty())
            m_needsRebuild = true;
        m_related.clear();
        return;
    }
    settleReaders();
    if (!m_index) {
        m_index = std::make_shared<VeskSearchIndex>();
        m_needsRebuild = true;
    }
    if (m_needsRebuild || m_pending.isEmpty()) {
        dropLargeChange();
        m_index->rebuild(items, tags.byUuid(), peopleNamesByItem(faces, clusters));
    } else {
        // Changes go into the index in the order they were made.
        takeLargeChange();
        // One pass finds the noted memories, stopping once all are found (new ones are at the front); those
        // not found went away.
        QSet<QUuid> missing = m_pending;
        std::vector<VeskSearchIndex::Change> changes;
        for (const VeskItem &item : items) {
            if (!missing.remove(item.id))
                continue;
            QVector<VeskFaceRecord> itsFaces;
            for (const VeskFaceRecord &face : faces)
                if (face.veskID == item.id)
                    itsFaces.append(face);
            changes.push_back({&item, tags.tags(item.id),
                               itsFaces.isEmpty() ? QSet<QString>()
                                                  : peopleNamesByItem(itsFaces, clusters).value(item.id)});
            if (missing.isEmpty())
                break;
        }
        for (const QUuid &id : std::as_const(missing))
            m_index->remove(id);
        const VeskItem *only = changes.size() == 1 && m_pending.size() == 1 ? changes.front().item : nullptr;
        if (only && m_largeContext && only->text && only->text->size() >= largeText) {
            auto change = std::make_shared<LargeChange>(
                LargeChange{*only, changes.front().manualTags, changes.front().people, nullptr});
            const quint64 number = ++m_largeNumber;
            m_largeID = only->id;
            QPointer<QObject> context = m_largeContext;
            m_large = Async::submit(Pool::SearchIndex, [this, change, context, number] {
                change->analysis = VeskSearchIndex::analyse(change->item, change->manualTags, change->people);
                // The change goes with the step: the thread may not have returned yet when it runs.
                QMetaObject::invokeMethod(
                    Async::resultRelay(),
                    [this, context, number, change] {
                        if (!context || m_largeNumber != number || !m_large.isValid())
                            return;
                        takeLargeChange(change);
                        m_related.clear();
                        if (m_largeIndexed)
                            m_largeIndexed();
                    },
                    Qt::QueuedConnection);
                return change;
            });
        } else {
            m_index->upsertAll(changes);
        }
    }
    m_pending.clear();
    m_needsRebuild = false;
    m_related.clear();
}

void SearchState::setLargeChangeHandler(QObject *context, std::function<void()> indexed)
{
    m_largeContext = context;
    m_largeIndexed = std::move(indexed);
}

void SearchState::takeLargeChange(std::shared_ptr<LargeChange> change)
{
    if (!m_large.isValid())
        return;
    if (!change)
        change = m_large.result();
    m_large = {};
    m_index->upsertAll({{&change->item, change->manualTags, change->people, change->analysis}});
}

void SearchState::dropLargeChange()
{
    m_large = {};
    ++m_largeNumber;
}

void SearchState::loadSentenceVectors(SQLiteDatabase *database, const std::optional<VectorModel> &model)
{
    settleReaders();
    m_vectorsLoading = {};
    m_vectorChanges.clear();
    m_table.clear();
    if (!DatabaseCall::run(database, QStringLiteral("Vesk embedding load error: "), [&](SQLiteDatabase &db) {
            db.readEmbeddings(model ? std::optional(model->identifier) : std::nullopt, model ? model->dimensions : 0,
                              [&](const QUuid &id, std::span<const float> values) { m_table.set(id, values); });
        }))
        m_table.clear();
}

void SearchState::loadSentenceVectorsInBackground(const QString &databasePath, qsizetype expected,
                                                  std::function<std::optional<VectorModel>()> model,
                                                  Async::SerialExecutor &executor, QObject *context,
                                                  std::function<void()> loaded)
{
    settleReaders();
    m_table.clear();
    m_vectorChanges.clear();
    m_vectorsLoaded = std::move(loaded);
    m_vectorsContext = context;
    QPointer<QObject> weak(context);
    QObject *relay = Async::resultRelay();
    const quint64 number = ++m_loadNumber;
    m_vectorsLoading = executor.submit([this, databasePath, expected, model, weak, relay, number] {
        LoadedVectors result;
        try {
            // The rows are read while the model may still be loading, grouped by model and length; the group
            // the model names is kept once it answers.
            struct Group
            {
                std::optional<std::string> model;
                size_t dimensions;
                SentenceVectorTable table;
            };
            std::vector<Group> groups;
            size_t last = 0;
            SQLiteDatabase::readEmbeddingsWithModelsAt(
                databasePath,
                [&](const QUuid &id, std::optional<std::string_view> rowModel, std::span<const float> values) {
                    const auto same = [&](const Group &group) {
                        return group.dimensions == values.size() && group.model.has_value() == rowModel.has_value()
                            && (!rowModel || *group.model == *rowModel);
                    };
                    if (last >= groups.size() || !same(groups[last])) {
                        last = size_t(std::find_if(groups.begin(), groups.end(), same) - groups.begin());
                        if (last == groups.size()) {
                            groups.push_back({rowModel ? std::optional<std::string>(*rowModel) : std::nullopt,
                                              values.size(), {}});
                            if (groups.size() == 1)
                                groups.back().table.reserveRows(int(expected), int(values.size()));
                        }
                    }
                    groups[last].table.set(id, values);
                });
            const std::optional<VectorModel> wanted = model();
            if (wanted) {
                const std::string identifier = wanted->identifier.toStdString();
                for (Group &group : groups)
                    if (group.model == identifier && group.dimensions == size_t(wanted->dimensions))
                        result.table = std::move(group.table);
            } else if (groups.size() == 1) {
                result.table = std::move(groups.front().table);
            } else if (!groups.empty()) {
                // Vectors of several models, all kept in the order stored.
                groups.clear();
                SQLiteDatabase::readEmbeddingsAt(databasePath, std::nullopt, 0,
                                                 [&](const QUuid &id, std::span<const float> values) {
                                                     result.table.set(id, values);
                                                 });
            }
        } catch (const std::exception &error) {
            result.table.clear();
            result.error = describe(error);
        }
        // Here, not after the index build: the release holds every arena's lock, and the GUI thread may be
        // importing then.
        releaseFreeMemory();
        QMetaObject::invokeMethod(relay, [this, weak, number] {
            if (weak && m_vectorsLoading.isValid() && m_loadNumber == number)
                takeLoadedVectors();
        });
        return result;
    });
}

void SearchState::takeLoadedVectors() const
{
    // Moved out, not copied: the table holds every stored vector.
    LoadedVectors loaded = m_vectorsLoading.takeResult();
    m_vectorsLoading = {};
    settleReaders();
    if (loaded.error)
        VeskLog(QStringLiteral("Vesk embedding load error: ") + *loaded.error);
    m_table = std::move(loaded.table);
    for (auto it = m_vectorChanges.cbegin(); it != m_vectorChanges.cend(); ++it) {
        if (it.value())
            m_table.set(it.key(), *it.value());
        else
            m_table.remove(it.key());
    }
    m_vectorChanges.clear();
    // Told on a later turn of the event loop, also when a reader took the vectors first.
    if (m_vectorsLoaded && m_vectorsContext)
        Async::onMain(m_vectorsContext.data(), m_vectorsLoaded);
}

const SentenceVectorTable &SearchState::sentenceVectors() const
{
    if (m_vectorsLoading.isValid())
        takeLoadedVectors();
    return m_table;
}

void SearchState::setSentenceVector(const QUuid &id, const QVector<double> &vector)
{
    settleReaders();
    if (m_vectorsLoading.isValid())
        m_vectorChanges.insert(id, vector);
    m_table.set(id, vector);
}

QVector<QUuid> SearchState::related(const VeskItem &shown, int limit, const VeskUsageSignals &usage,
                                    const QDateTime &now)
{
    return m_related.relatedItems(index(), shown, limit, m_table, usage, now);
}

SearchState::Reading SearchState::reading() const
{
    const VeskSearchIndex &current = index();
    // The index's lazily kept tables are made here, on the GUI thread, before other threads read it.
    current.itemsRanks();
    const SentenceVectorTable &vectors = sentenceVectors();
    return {m_index ? std::shared_ptr<const VeskSearchIndex>(m_index) : std::make_shared<const VeskSearchIndex>(),
            &vectors};
}

Async::SerialExecutor &SearchState::searchThread()
{
    if (!m_searchThread)
        m_searchThread = std::make_unique<Async::SerialExecutor>(Pool::SearchThread);
    std::erase_if(m_readers, [](const Reader &reader) { return reader.finished.isFinished(); });
    return *m_searchThread;
}

void SearchState::settleReaders() const
{
    for (const Reader &reader : m_readers)
        reader.cancellation.cancel();
    for (Reader &reader : m_readers)
        reader.finished.waitForFinished();
    m_readers.clear();
}

void SearchState::forget(const QSet<QUuid> &ids)
{
    settleReaders();
    for (const QUuid &id : ids) {
        if (m_vectorsLoading.isValid())
            m_vectorChanges.insert(id, std::nullopt);
        m_table.remove(id);
        m_pending.insert(id);
    }
    // A memory gone while its large change is analysed never reaches the index.
    if (m_large.isValid() && ids.contains(m_largeID))
        dropLargeChange();
    m_related.clear();
}

void SearchState::clear()
{
    settleReaders();
    // A build still waiting or running answers for memories that are gone: it is dropped.
    dropLargeChange();
    if (isBuilding()) {
        m_startBuild = nullptr;
        m_building = {};
        m_index = std::make_shared<VeskSearchIndex>();
        itemsWereRead();
    }
    if (m_index)
        m_index->clear();
    m_pending.clear();
    m_related.clear();
    m_vectorsLoading = {};
    m_vectorChanges.clear();
    m_table.clear();
}
