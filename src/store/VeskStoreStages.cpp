// The store's members that hand their work to its coordinators.
#include "store/VeskStore.h"

#include "search/VeskRelatedItems.h"
#include "store/AnalysisScheduler.h"
#include "store/SearchStages.h"

SearchState &VeskStore::searchState() const
{
    return m_searchStages->state();
}

const QString &VeskStore::searchText() const
{
    return m_searchStages->searchText();
}

void VeskStore::setSearchText(const QString &text)
{
    m_searchStages->setSearchText(text);
}

const QVector<VeskItem> &VeskStore::filteredItems() const
{
    return m_searchStages->filteredItems();
}

qsizetype VeskStore::filteredCount() const
{
    return m_searchStages->filteredCount();
}

const VeskItem &VeskStore::filteredItem(qsizetype row) const
{
    return m_searchStages->filteredItem(row);
}

const QHash<QUuid, QString> &VeskStore::retrievalHints() const
{
    return m_searchStages->retrievalHints();
}

void VeskStore::holdSearchIndexBuild(bool hold)
{
    searchState().holdBuild(hold);
}

bool VeskStore::startupLoadingDone() const
{
    return !searchState().isBuilding() && !searchState().isLoadingSentenceVectors();
}

const SentenceVectorTable &VeskStore::semanticVectors() const
{
    return searchState().sentenceVectors();
}

void VeskStore::noteSearchRebuildNeeded()
{
    searchState().noteRebuildNeeded();
}

void VeskStore::rebuildSearchIndex()
{
    m_searchStages->rebuildSearchIndex();
}

bool VeskStore::performSearch(const QString &text)
{
    return m_searchStages->performSearch(text);
}

void VeskStore::startLexicalSearch(const QString &text)
{
    m_searchStages->startLexicalSearch(text);
}

void VeskStore::startDeepSearch(const QString &text)
{
    m_searchStages->startDeepSearch(text);
}

void VeskStore::deepRank(const VeskLexicalSnapshot &snapshot, const std::optional<QVector<double>> &vector,
                         const Async::CancellationToken &cancellation)
{
    m_searchStages->deepRank(snapshot, vector, cancellation);
}

void VeskStore::deepRankInBackground(const QString &query, const std::optional<QVector<double>> &vector,
                                     const Async::CancellationToken &cancellation)
{
    m_searchStages->deepRankInBackground(query, vector, cancellation);
}

void VeskStore::refreshSearch()
{
    m_searchStages->refreshSearch();
}

void VeskStore::refreshSearchNow()
{
    m_searchStages->refreshSearchNow();
}

void VeskStore::searchAgain()
{
    m_searchStages->searchAgain();
}

void VeskStore::searchAgainForText()
{
    m_searchStages->searchAgainForText();
}

void VeskStore::setBackgroundSearchFrom(qsizetype memories)
{
    SearchStages::setBackgroundSearchFrom(memories);
}

bool VeskStore::searchesInBackground() const
{
    return m_searchStages->searchesInBackground();
}

void VeskStore::setListedItems(QVector<VeskItem> listed)
{
    m_searchStages->setListedItems(std::move(listed));
}

int64_t VeskStore::blankOrderDate(const VeskItem &item)
{
    return SearchStages::blankOrderDate(item);
}

void VeskStore::showAllItemsNewestFirst()
{
    m_searchStages->showAllItemsNewestFirst();
}

QVector<VeskItem> VeskStore::newestFirst(QVector<VeskItem> items)
{
    return SearchStages::newestFirst(std::move(items));
}

QVector<VeskItem> VeskStore::itemsWithIDs(const QVector<QUuid> &ids) const
{
    return m_searchStages->itemsWithIDs(ids);
}

bool VeskStore::releaseSharedList()
{
    return m_searchStages->releaseSharedList();
}

void VeskStore::shareItemsAgain()
{
    m_searchStages->shareItemsAgain();
}

int VeskStore::indexingCount() const
{
    return m_analysis->indexingCount();
}

SemanticEmbeddingEngine &VeskStore::embeddingEngine() const
{
    return m_analysis->embeddingEngine();
}

QString VeskStore::embeddingText(const VeskItem &item)
{
    return AnalysisScheduler::embeddingText(item);
}

double VeskStore::cosineSimilarity(const QVector<double> &a, const QVector<double> &b)
{
    return veskCosineSimilarity(a, b);
}

void VeskStore::loadSemanticVectors()
{
    m_analysis->loadSemanticVectors();
}

void VeskStore::scheduleEmbeddingBackfill()
{
    m_analysis->scheduleEmbeddingBackfill();
}

void VeskStore::embedItemVector(const VeskItem &item)
{
    m_analysis->embedItemVector(item);
}

void VeskStore::startSentenceVectorTask(const VeskItem &item)
{
    m_analysis->startSentenceVectorTask(item);
}

void VeskStore::analyzeItem(const QString &filePath, const QUuid &itemID)
{
    m_analysis->analyzeItem(filePath, itemID);
}

void VeskStore::analyzeNewPicture(const VeskItem &item)
{
    warmThumbnail(item);
    m_analysis->analyzeNewPicture(item);
}

void VeskStore::saveAnalysisResults(const QUuid &id, const QString &text, const QString &labels,
                                    const QVector<VeskFaceRecord> &faces)
{
    m_analysis->saveAnalysisResults(id, text, labels, faces);
}

void VeskStore::startFaceBackfill()
{
    m_analysis->startFaceBackfill();
}
