#include "search/SearchState.h"

#include "search/VeskSearchIndex.h"
#include "store/DatabaseCall.h"
#include "store/ManualTags.h"
#include "store/SQLiteDatabase.h"

SearchState::SearchState() = default;
SearchState::~SearchState() = default;

const VeskSearchIndex &SearchState::index() const
{
    static const VeskSearchIndex empty;
    return m_index ? *m_index : empty;
}

void SearchState::update(const QVector<VeskItem> &items, const ManualTags &tags,
                         const QVector<VeskFaceRecord> &faces, const QVector<VeskFaceClusterRecord> &clusters)
{
    if (!m_index) {
        m_index = std::make_unique<VeskSearchIndex>();
        m_needsRebuild = true;
    }
    if (m_needsRebuild || m_pending.isEmpty()) {
        m_index->rebuild(items, tags.byUuid(), peopleNamesByItem(faces, clusters));
    } else {
        for (const QUuid &id : std::as_const(m_pending)) {
            const auto found =
                std::find_if(items.cbegin(), items.cend(), [&](const VeskItem &item) { return item.id == id; });
            if (found == items.cend()) {
                m_index->remove(id);
                continue;
            }
            QVector<VeskFaceRecord> itsFaces;
            for (const VeskFaceRecord &face : faces)
                if (face.veskID == id)
                    itsFaces.append(face);
            const QSet<QString> people =
                itsFaces.isEmpty() ? QSet<QString>() : peopleNamesByItem(itsFaces, clusters).value(id);
            m_index->upsert(*found, tags.tags(id), people);
        }
    }
    m_pending.clear();
    m_needsRebuild = false;
    m_related.clear();
}

void SearchState::loadSentenceVectors(SQLiteDatabase *database, const std::optional<VectorModel> &model)
{
    m_vectors.clear();
    m_table.clear();
    if (!DatabaseCall::run(database, QStringLiteral("Vesk embedding load error: "), [&](SQLiteDatabase &db) {
            m_vectors = model ? db.loadEmbeddings(model->identifier, model->dimensions) : db.loadEmbeddings();
        }))
        m_vectors.clear();
    for (auto it = m_vectors.cbegin(); it != m_vectors.cend(); ++it)
        m_table.set(it.key(), it.value());
}

void SearchState::setSentenceVector(const QUuid &id, const QVector<double> &vector)
{
    m_vectors.insert(id, vector);
    m_table.set(id, vector);
}

QVector<QUuid> SearchState::related(const VeskItem &shown, int limit, const VeskUsageSignals &usage,
                                    const QDateTime &now)
{
    return m_related.relatedItems(index(), shown, limit, m_vectors, usage, now);
}

void SearchState::forget(const QSet<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        m_vectors.remove(id);
        m_table.remove(id);
        m_pending.insert(id);
    }
    m_related.clear();
}

void SearchState::clear()
{
    if (m_index)
        m_index->clear();
    m_pending.clear();
    m_related.clear();
    m_vectors.clear();
    m_table.clear();
}
