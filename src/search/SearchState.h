#pragma once
#include "search/SentenceVectorTable.h"
#include "search/VeskRelatedItems.h"
#include "store/StorePart.h"
#include "store/VeskFaceRecords.h"
#include "store/VeskItem.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <QVector>
#include <memory>
#include <optional>

class ManualTags;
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

    bool hasIndex() const { return m_index != nullptr; }
    // The index, or an empty one before the first update.
    const VeskSearchIndex &index() const;
    const QHash<QUuid, QVector<double>> &sentenceVectors() const { return m_vectors; }
    // The same vectors as float32 rows, for scans over many of them.
    const SentenceVectorTable &vectorTable() const { return m_table; }
    void setSentenceVector(const QUuid &id, const QVector<double> &vector);
    const VeskRelatedItems &relatedCache() const { return m_related; }

    // One memory changed or went away; the next update applies just that.
    void noteChange(const QUuid &id) { m_pending.insert(id); }
    // Many memories or their people changed; the next update starts afresh.
    void noteRebuildNeeded() { m_needsRebuild = true; }
    // Whether the index has been built and nothing has been noted since.
    bool isUpToDate() const { return m_index && !m_needsRebuild && m_pending.isEmpty(); }
    // Brings the index in step with `items`: only the noted memories when that is all that changed,
    // else the whole index. Forgets the related answers.
    void update(const QVector<VeskItem> &items, const ManualTags &tags, const QVector<VeskFaceRecord> &faces,
                const QVector<VeskFaceClusterRecord> &clusters);

    // Reads the sentence vectors; without a database, or when the read fails (logged), there are none.
    // With a model given, vectors another model wrote, or of another length, count as missing.
    struct VectorModel
    {
        QString identifier;
        int dimensions = 0;
    };
    void loadSentenceVectors(SQLiteDatabase *database, const std::optional<VectorModel> &model = std::nullopt);

    // The ranked related memories of `shown`, answered from the cache until it is cleared.
    QVector<QUuid> related(const VeskItem &shown, int limit, const VeskUsageSignals &usage, const QDateTime &now);
    void clearRelated() { m_related.clear(); }

    void forget(const QSet<QUuid> &ids) override;
    void clear() override;

private:
    std::unique_ptr<VeskSearchIndex> m_index;
    QSet<QUuid> m_pending;
    bool m_needsRebuild = true;
    VeskRelatedItems m_related;
    QHash<QUuid, QVector<double>> m_vectors;
    SentenceVectorTable m_table;
};
