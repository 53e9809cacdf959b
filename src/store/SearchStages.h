#pragma once
#include "platform/Async.h"
#include "search/SearchState.h"
#include "values/VeskItem.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BringBackReminders;
class Clock;
class FaceCaches;
class ManualTags;
class SelectionHistory;
class SemanticEmbeddingEngine;
class VeskLexicalSnapshot;

// The search text and the two stages that follow it: the fast lexical stage and the deep one, each
// debounced, the list they publish with its hints, and the index they read. Lives on the GUI thread.
class SearchStages : public QObject
{
    Q_OBJECT
public:
    // What the stages read of the library; all of it outlives them.
    struct Links
    {
        const QVector<VeskItem> &items;
        // The ids of `items`, in its order.
        const QVector<QUuid> &itemIDs;
        Clock &clock;
        SelectionHistory &usage;
        ManualTags &tags;
        BringBackReminders &bringBack;
        FaceCaches &faces;
        SemanticEmbeddingEngine &embeddings;
        // Told the name of each call into the stages.
        std::function<void(const QString &step)> trace;
    };

    // How long the search text must rest before the fast and the deep stage run.
    static constexpr qint64 fastSearchDelayMs = 55;
    static constexpr qint64 deepSearchDelayMs = 240;

    explicit SearchStages(Links links, QObject *parent = nullptr);
    ~SearchStages() override;

    SearchState &state() { return m_search; }
    const SearchState &state() const { return m_search; }

    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const QVector<VeskItem> &filteredItems() const;
    qsizetype filteredCount() const;
    const VeskItem &filteredItem(qsizetype row) const;
    const QHash<QUuid, QString> &retrievalHints() const { return m_retrievalHints; }
    // Forgets the hint of a memory that went; answers whether there was one. Announces nothing.
    bool forgetRetrievalHint(const QUuid &id) { return m_retrievalHints.remove(id); }
    void clearRetrievalHints();

    // The two search subscriptions on searchText; like any subscription they see the current text first.
    void subscribe();

    void rebuildSearchIndex();
    bool performSearch(const QString &text);
    void startLexicalSearch(const QString &text);
    void startDeepSearch(const QString &text);
    void deepRank(const VeskLexicalSnapshot &snapshot, const std::optional<QVector<double>> &vector,
                  const Async::CancellationToken &cancellation);
    void deepRankInBackground(const QString &query, const std::optional<QVector<double>> &vector,
                              const Async::CancellationToken &cancellation);
    void refreshSearch();
    void refreshSearchNow();
    void searchAgain();
    void searchAgainForText();
    static void setBackgroundSearchFrom(qsizetype memories);
    bool searchesInBackground() const;

    void publishSearchResult(QVector<QUuid> ids, const QHash<QUuid, QString> &hints,
                             std::vector<uint32_t> ranks = {});
    void setListedItems(QVector<VeskItem> listed);
    static int64_t blankOrderDate(const VeskItem &item);
    void publishBlankList(QVector<VeskItem> shown);
    bool publishBlankOrderWhileBuilding(const QString &text);
    void showAllItemsNewestFirst();
    static QVector<VeskItem> newestFirst(QVector<VeskItem> items);
    // The memories of `ids` that are still in `items`, in that order.
    QVector<VeskItem> itemsWithIDs(const QVector<QUuid> &ids) const;

    // While every memory is listed, the list shown shares `items`, and a change would first copy the whole
    // library: the first lets go of that share and answers whether there was one; the second takes it up again.
    bool releaseSharedList();
    void shareItemsAgain();
    // While an insert that keeps a blank search's list in order searches again.
    void setInsertKeepsBlankOrder(bool keeps) { m_insertKeepsBlankOrder = keeps; }

Q_SIGNALS:
    void searchTextChanged();
    void filteredItemsChanged();
    void retrievalHintsChanged();

private:
    friend struct VeskStoreTestAccess; // tests set the search text and list without running a search

    Links m_links;
    SearchState m_search;
    QString m_searchText;
    // The memories listed: copies of them, or, while it is empty, the ranking published last (made into copies
    // only when asked for, since a ranking may list every memory).
    mutable QVector<VeskItem> m_filteredItems;
    // A ranking: the memories' ids in order, with their places in `items` as the search saw them. A place is
    // checked against its id when read and looked up again when `items` has moved since.
    struct RankedList
    {
        QVector<QUuid> ids;
        mutable std::vector<uint32_t> places;
    };
    std::optional<RankedList> m_ranked;
    // Where each memory stands in `items`, made only when a ranked place no longer matches.
    mutable QHash<QUuid, qsizetype> m_placeOf;
    // The list of `items` the table was made for.
    mutable std::pair<const VeskItem *, qsizetype> m_placeOfItems{nullptr, -1};
    qsizetype placeOf(const QUuid &id) const;
    // The memory at a row of the ranking; none when it is gone.
    const VeskItem *rankedItem(qsizetype row) const;
    QHash<QUuid, QString> m_retrievalHints;
    std::unique_ptr<Async::DebouncedStream<QString>> m_fastSearchStream;
    std::unique_ptr<Async::DebouncedStream<QString>> m_deepSearchStream;
    bool m_insertKeepsBlankOrder = false;
    std::optional<Async::CancellationToken> m_deepSearchTask;
    std::optional<Async::CancellationToken> m_lexicalSearchTask;
};
