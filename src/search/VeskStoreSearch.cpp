// The store's search operations: the index kept in step with the library, the lexical stage,
// usage signals, related memories and versions.
#include "store/VeskStore.h"

#include "platform/Clock.h"
#include "platform/DateCoding.h"
#include "platform/UserDefaults.h"
#include "search/VeskLexicalSearch.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskSearchText.h"
#include "search/VeskVersions.h"

#include <limits>

namespace {

QHash<QUuid, QSet<QString>> manualTagsByUuid(const QHash<QString, QStringList> &byText)
{
    QHash<QUuid, QSet<QString>> tags;
    tags.reserve(byText.size());
    for (auto it = byText.cbegin(); it != byText.cend(); ++it)
        if (const auto id = parseUuid(it.key()))
            tags.insert(*id, QSet<QString>(it.value().cbegin(), it.value().cend()));
    return tags;
}

} // namespace

const VeskSearchIndex &VeskStore::searchIndex() const
{
    static const VeskSearchIndex empty;
    return m_searchIndex ? *m_searchIndex : empty;
}

void VeskStore::noteSearchChange(const QUuid &id)
{
    m_pendingSearchIDs.insert(id);
}

void VeskStore::rebuildSearchIndex()
{
    if (!m_searchIndex) {
        m_searchIndex = std::make_unique<VeskSearchIndex>();
        m_searchIndexNeedsRebuild = true;
    }
    if (m_searchIndexNeedsRebuild || m_pendingSearchIDs.isEmpty()) {
        m_searchIndex->rebuild(m_items, manualTagsByUuid(m_manualTagsByID),
                               peopleNamesByItem(m_faceRecordsCache, m_faceClustersCache));
    } else {
        for (const QUuid &id : std::as_const(m_pendingSearchIDs)) {
            const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                            [&](const VeskItem &item) { return item.id == id; });
            if (found == m_items.cend()) {
                m_searchIndex->remove(id);
                continue;
            }
            QVector<VeskFaceRecord> faces;
            for (const VeskFaceRecord &face : m_faceRecordsCache)
                if (face.veskID == id)
                    faces.append(face);
            const QSet<QString> people = faces.isEmpty()
                ? QSet<QString>()
                : peopleNamesByItem(faces, m_faceClustersCache).value(id);
            m_searchIndex->upsert(*found, manualTags(*found), people);
        }
    }
    m_pendingSearchIDs.clear();
    m_searchIndexNeedsRebuild = false;
    m_relatedCache.clear();
}

QHash<QString, VeskUsageSignal> VeskStore::usageEntries() const
{
    QHash<QString, VeskUsageSignal> entries;
    entries.reserve(m_usageSignals.size());
    for (auto it = m_usageSignals.cbegin(); it != m_usageSignals.cend(); ++it)
        entries.insert(it.key(), VeskUsageSignal{it.value().selectionCount,
                                                 it.value().lastSelectedAt.isValid()
                                                     ? DateCoding::secondsSinceReferenceDate(it.value().lastSelectedAt)
                                                     : std::numeric_limits<double>::quiet_NaN()}); // not encodable
    return entries;
}

void VeskStore::syncUsageModel()
{
    if (!m_usageModelStale)
        return;
    m_usageModel.setEntries(usageEntries());
    m_usageModelStale = false;
}

void VeskStore::performSearch(const QString &text)
{
    if (!m_searchIndex)
        rebuildSearchIndex();
    syncUsageModel();
    const VeskLexicalResult result =
        VeskLexicalSearch::perform(*m_searchIndex, text, m_usageModel, m_clock->now(), m_broughtBackIDs);
    if (result.blank && m_deepSearchTask) {
        m_deepSearchTask->cancel();
        m_deepSearchTask.reset();
    }
    QHash<QUuid, qsizetype> position;
    position.reserve(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i)
        position.insert(m_items.at(i).id, i);
    QVector<VeskItem> shown;
    shown.reserve(result.ids.size());
    for (const QUuid &id : result.ids) {
        const auto at = position.constFind(id);
        if (at != position.cend())
            shown.append(m_items.at(*at));
    }
    m_filteredItems = std::move(shown);
    Q_EMIT filteredItemsChanged();
    m_retrievalHints = result.hints;
    Q_EMIT retrievalHintsChanged();
}

void VeskStore::refreshSearch()
{
    rebuildSearchIndex();
    performSearch(m_searchText);
    startDeepSearch(m_searchText);
}

void VeskStore::recordSelection(const QUuid &id)
{
    const QString key = uuidText(id);
    UsageSignal signal = m_usageSignals.value(key, UsageSignal{0, QDateTime()});
    signal.selectionCount += 1;
    signal.lastSelectedAt = m_clock->now();
    m_usageSignals.insert(key, signal);
    m_usageModelStale = true;
    saveUsageSignals();
    m_relatedCache.clear();
}

void VeskStore::saveUsageSignals()
{
    if (const auto bytes = VeskUsageSignals::encode(usageEntries()))
        m_defaults->setData(usageDefaultsKey, *bytes);
}

QStringList VeskStore::hashtags(const QString &text)
{
    return VeskSearchText::hashtags(text);
}

QVector<VeskItem> VeskStore::relatedItems(const VeskItem &item, int limit)
{
    if (!m_searchIndex)
        rebuildSearchIndex();
    syncUsageModel();
    const QVector<QUuid> ids =
        m_relatedCache.relatedItems(*m_searchIndex, item, limit, m_semanticVectors, m_usageModel, m_clock->now());
    QVector<VeskItem> related;
    for (const QUuid &id : ids) {
        const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                        [&](const VeskItem &candidate) { return candidate.id == id; });
        if (found != m_items.cend())
            related.append(*found);
    }
    return related;
}

QVector<VeskItem> VeskStore::versions(const VeskItem &item, int limit) const
{
    return VeskVersions::versions(item, m_items, limit);
}
