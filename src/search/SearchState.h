#pragma once
#include "platform/Async.h"
#include "search/SentenceVectorTable.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskRelatedItems.h"
#include "library/StorePart.h"
#include "values/VeskFaceRecords.h"
#include "values/VeskItem.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class ManualTags;
class QObject;
class SQLiteDatabase;
class VeskSearchIndex;
class VeskUsageSignals;

// What the search keeps per memory: the index (records, token postings, relatedness terms) kept in
// step with the memories, the memories changed since it was last brought up to date, the sentence
// vectors and the answers of the related-memories question.
class SearchState final : public StorePart
{
public:
    SearchState();
    ~SearchState() override;

    // True once an index exists or is being built.
    bool hasIndex() const { return m_index != nullptr || isBuilding(); }
    // Whether the first index is still to be built, or being built, on the pool.
    bool isBuilding() const { return m_building.isValid() || m_startBuild != nullptr; }
    // Whether a build still holds the memories it was given, until it has read them: a change to the
    // store's list meanwhile copies the whole list.
    bool readsItems() const { return isBuilding() && !m_itemsRead; }
    // While held, the first build waits for release rather than for the event loop to turn; a reader that
    // needs the index starts it all the same.
    void holdBuild(bool hold);
    // Runs `then` on `context`'s thread, on a later turn, once no build reads the memories.
    void whenItemsRead(QObject *context, std::function<void()> then);
    // The index, or an empty one before the first update. Waits for an index being built, then brings
    // it in step with what changed meanwhile.
    const VeskSearchIndex &index() const;
    // Waits for vectors being read in the background.
    const SentenceVectorTable &sentenceVectors() const;
    bool isLoadingSentenceVectors() const { return m_vectorsLoading.isValid(); }
    void setSentenceVector(const QUuid &id, const QVector<double> &vector);
    const VeskRelatedItems &relatedCache() const { return m_related; }

    // One memory changed or went away; the next update applies just that.
    void noteChange(const QUuid &id) { m_pending.insert(id); }
    // Many memories or their people changed; the next update starts afresh.
    void noteRebuildNeeded() { m_needsRebuild = true; }
    // Whether the index has been built, holds every change and nothing has been noted since.
    bool isUpToDate() const { return m_index && !m_needsRebuild && m_pending.isEmpty() && !isIndexingLarge(); }
    // A memory with a text of at least this many characters, the only one noted, is analysed on the index
    // pool once a handler is set: the index takes it on `context`'s thread when done, and `indexed` runs
    // then. Until then readers see the index without that change; an update meanwhile first waits for it.
    static constexpr qsizetype largeText = 64 * 1024;
    void setLargeChangeHandler(QObject *context, std::function<void()> indexed);
    bool isIndexingLarge() const { return m_large.isValid(); }
    // Brings the index in step with `items`: only the noted memories when that is all that changed,
    // else the whole index. Forgets the related answers.
    void update(const QVector<VeskItem> &items, const ManualTags &tags, const QVector<VeskFaceRecord> &faces,
                const QVector<VeskFaceClusterRecord> &clusters);
    // Builds the whole index of copies of the memories on the pool while the GUI thread goes on, from the
    // next turn of `context`'s event loop (or the first reader, if sooner); it is taken on `context`'s thread
    // when done, or at once by the first reader. Changes noted meanwhile are applied through `catchUp`
    // (which calls update) as it is taken.
    void buildInBackground(const QVector<VeskItem> &items, const QHash<QUuid, QSet<QString>> &tags,
                           const QHash<QUuid, QSet<QString>> &people, QObject *context,
                           std::function<void()> catchUp);
    // Where the index is kept between launches (SearchIndexFile): a build in the background first tries the
    // file there and, when it is not of these memories, writes it anew once built. None: never kept.
    void keepIndexAt(const QString &path) { m_keptIndexPath = path; }

    // Reads the sentence vectors; without a database, or when the read fails (logged), there are none.
    // With a model given, vectors another model wrote, or of another length, count as missing.
    struct VectorModel
    {
        QString identifier;
        int dimensions = 0;
    };
    void loadSentenceVectors(SQLiteDatabase *database, const std::optional<VectorModel> &model = std::nullopt);
    // The same read on `executor` through a connection of its own, once `model` (which may wait for the
    // model to load) has answered; vectors set or forgotten meanwhile win. `loaded` runs on `context`'s
    // thread once they are in (on a later turn of its event loop, also when a reader took them first).
    // Room for `expected` vectors is made up front, so the rows are not copied as they grow.
    void loadSentenceVectorsInBackground(const QString &databasePath, qsizetype expected,
                                         std::function<std::optional<VectorModel>()> model,
                                         Async::SerialExecutor &executor, QObject *context,
                                         std::function<void()> loaded);

    // The ranked related memories of `shown`, answered from the cache until it is cleared.
    QVector<QUuid> related(const VeskItem &shown, int limit, const VeskUsageSignals &usage, const QDateTime &now);
    void clearRelated() { m_related.clear(); }
    VeskRelatedItems &relatedItems() { return m_related; }

    // What a search reads on the search thread: the index, brought up to date first, and the sentence vectors.
    struct Reading
    {
        std::shared_ptr<const VeskSearchIndex> index;
        const SentenceVectorTable *vectors = nullptr;
    };
    Reading reading() const;
    // Runs `read` on the search thread, one read after another, then `done` with its answer on `context`'s thread,
    // unless `cancellation` came first. Any change of the index or the vectors first cancels the reads under
    // way and waits for them to end, so that a read never sees one; the change's own search answers instead.
    template <typename Answer>
    void readInBackground(const Reading &reading, QObject *context, const Async::CancellationToken &cancellation,
                          std::function<Answer(const Reading &)> read, std::function<void(Answer)> done)
    {
        QFuture<std::optional<Answer>> answered =
            searchThread().submit([reading, cancellation, read = std::move(read)]() -> std::optional<Answer> {
                if (cancellation.isCancelled())
                    return std::nullopt;
                return read(reading);
            });
        m_readers.push_back({QFuture<void>(answered), cancellation});
        answered.then(context, [cancellation, done = std::move(done)](std::optional<Answer> answer) {
            if (answer && !cancellation.isCancelled())
                done(std::move(*answer));
        });
    }
    // Cancels the reads under way and waits for them to end.
    void settleReaders() const;

    void forget(const QSet<QUuid> &ids) override;
    void clear() override;

private:
    void startBuild() const;
    // The finished build's index, or (without one) waits for the build's answer.
    void takeBuiltIndex(std::shared_ptr<VeskSearchIndex> built = nullptr) const;
    void itemsWereRead() const;
    void takeLoadedVectors() const;
    struct LargeChange;
    // Indexes the large change being analysed, waiting for it unless given.
    void takeLargeChange(std::shared_ptr<LargeChange> change = nullptr);
    void dropLargeChange();

    struct LoadedVectors
    {
        SentenceVectorTable table;
        std::optional<QString> error;
    };
    mutable QFuture<LoadedVectors> m_vectorsLoading;
    // Vectors set (or forgotten, as none) while the stored ones are read.
    mutable QHash<QUuid, std::optional<QVector<double>>> m_vectorChanges;
    std::function<void()> m_vectorsLoaded;
    QPointer<QObject> m_vectorsContext;
    quint64 m_loadNumber = 0;

    mutable std::shared_ptr<VeskSearchIndex> m_index;
    mutable QFuture<std::shared_ptr<VeskSearchIndex>> m_building;
    mutable std::function<void()> m_startBuild;
    std::function<void()> m_catchUp;
    mutable bool m_itemsRead = true;
    mutable QVector<std::pair<QPointer<QObject>, std::function<void()>>> m_itemsReadWaiters;
    quint64 m_buildNumber = 0;
    QString m_keptIndexPath;
    bool m_buildHeld = false;
    QSet<QUuid> m_pending;
    bool m_needsRebuild = true;
    // The large change analysed on the pool: the memory with its tags and people, and the analysis.
    struct LargeChange
    {
        VeskItem item;
        QSet<QString> manualTags;
        QSet<QString> people;
        std::shared_ptr<VeskSearchIndex::Analysis> analysis;
    };
    QFuture<std::shared_ptr<LargeChange>> m_large;
    quint64 m_largeNumber = 0;
    QUuid m_largeID;
    QPointer<QObject> m_largeContext;
    std::function<void()> m_largeIndexed;
    VeskRelatedItems m_related;
    mutable SentenceVectorTable m_table;
    // The reads on the search thread not yet known to have ended.
    struct Reader
    {
        QFuture<void> finished;
        Async::CancellationToken cancellation;
    };
    mutable std::vector<Reader> m_readers;
    Async::SerialExecutor &searchThread();
    std::unique_ptr<Async::SerialExecutor> m_searchThread; // made for the first read
};
