// The store's sentence vectors and picture analysis: the launch backfill of vectors, the vector of one memory
// after it changed, what is embedded of a memory, the recognisers of a new picture, the step that keeps what
// they found, and the launch backfill of faces for pictures never analysed.
#include "store/AnalysisScheduler.h"

#include "platform/ParallelFiles.h"
#include "platform/Clock.h"
#include "platform/SentenceEmbedder.h"
#include "search/ItemAnalysis.h"
#include "search/ItemAnalyzer.h"
#include "search/SemanticEmbeddingEngine.h"
#include "search/VeskRelatedItems.h"
#include "library/DatabaseCall.h"
#include "store/SearchStages.h"
#include "library/SQLiteDatabase.h"
#include "search/SearchState.h"

#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <vector>

AnalysisScheduler::AnalysisScheduler(Links links, QObject *parent)
    : QObject(parent),
      m_links(std::move(links)),
      m_embeddings(std::make_unique<SemanticEmbeddingEngine>(m_links.models.sentenceEmbedder)),
      m_analyzer(std::make_unique<ItemAnalyzer>(m_links.models, [clock = &m_links.clock] { return clock->now(); }))
{
}

AnalysisScheduler::~AnalysisScheduler() = default;

void AnalysisScheduler::cancelFaceBackfill()
{
    if (m_faceBackfillTask) {
        m_faceBackfillTask->cancel();
        m_faceBackfillTask.reset();
    }
}

QString AnalysisScheduler::embeddingText(const VeskItem &item)
{
    return item.title + QLatin1Char('\n') + item.note + QLatin1Char('\n') + item.text.value_or(QString())
        + QLatin1Char('\n') + item.searchableText;
}

void AnalysisScheduler::loadSemanticVectors()
{
    const std::shared_ptr<const SentenceEmbedder> embedder = m_links.models.sentenceEmbedder;
    if (!m_links.database() || !embedder) {
        std::optional<SearchState::VectorModel> model;
        if (m_embeddings->isAvailable())
            model = SearchState::VectorModel{m_embeddings->modelIdentifier(), m_embeddings->dimensions()};
        m_links.search().state().loadSentenceVectors(m_links.database(), model);
        return;
    }
    // The model may still be loading: the vectors are read on the engine's thread once it answers, and
    // the backfill starts when they are in.
    m_links.search().state().loadSentenceVectorsInBackground(
        m_links.database()->filePath(), m_links.items.size(),
        [embedder]() -> std::optional<SearchState::VectorModel> {
            if (!embedder->isAvailable())
                return std::nullopt;
            return SearchState::VectorModel{embedder->modelIdentifier(), embedder->dimensions()};
        },
        m_embeddings->executor(), this, [this] {
            if (m_backfillAfterVectors) {
                m_backfillAfterVectors = false;
                scheduleEmbeddingBackfill();
            }
        });
}

void AnalysisScheduler::raiseIndexingCount()
{
    ++m_indexingCount;
    Q_EMIT indexingCountChanged();
}

void AnalysisScheduler::lowerIndexingCount()
{
    m_indexingCount = std::max(0, m_indexingCount - 1);
    Q_EMIT indexingCountChanged();
}

void AnalysisScheduler::storeSentenceVector(const QUuid &id, const QVector<double> &vector)
{
    m_links.search().state().setSentenceVector(id, vector);
    m_links.vectorNoLongerWaiting(id);
    const DatabaseCall::Attempt attempt =
        m_links.write(QStringLiteral("Vesk embedding save error: "),
                      [&](SQLiteDatabase &db) { db.updateEmbedding(m_embeddings->modelIdentifier(), vector, id); },
                      DatabaseCall::OnLock::answerBusy);
    // Written a moment later when another connection holds the lock.
    if (attempt.result == DatabaseCall::Attempt::Result::busy) {
        m_links.vectorWaitsForLock(id, vector);
    }
}

void AnalysisScheduler::scheduleEmbeddingBackfill()
{
    // Waits for no stored vectors still being read: it runs again once they are in.
    if (m_links.search().state().isLoadingSentenceVectors()) {
        m_backfillAfterVectors = true;
        return;
    }
    // Only ids are taken now: each memory is read again when its run starts, so an edit made meanwhile is
    // what gets embedded and a memory deleted meanwhile gets no vector.
    QVector<QUuid> pending;
    const auto &vectors = m_links.search().state().sentenceVectors();
    for (const VeskItem &item : std::as_const(m_links.items))
        if (!vectors.contains(item.id))
            pending.append(item.id);
    if (pending.isEmpty())
        return;
    QPointer<AnalysisScheduler> weak(this);
    Async::onMain(this, [weak, pending] {
        if (weak)
            weak->embedNextPending(pending, 0);
    });
}

// The position of a memory in `items`, looked for from `hint` on (where it usually is) and then from the
// start; -1 when it is gone.
qsizetype AnalysisScheduler::itemPositionNear(const QUuid &id, qsizetype hint) const
{
    const qsizetype count = m_links.items.size();
    for (qsizetype i = std::clamp<qsizetype>(hint, 0, count); i < count; ++i)
        if (m_links.items.at(i).id == id)
            return i;
    for (qsizetype i = 0; i < std::min(hint, count); ++i)
        if (m_links.items.at(i).id == id)
            return i;
    return -1;
}

// The backfill goes in runs: the next memories still in the library are read now, embedded one after
// another on the engine's thread, and their vectors come back together, so a long backfill costs the GUI
// thread one turn (and one change of the indexing count) per run rather than per memory.
void AnalysisScheduler::embedNextPending(QVector<QUuid> pending, qsizetype next)
{
    QVector<QUuid> ids;
    QVector<qsizetype> positions;
    QStringList texts;
    qsizetype characters = 0;
    while (next < pending.size() && ids.size() < kBackfillRunMemories && characters < kBackfillRunCharacters) {
        const qsizetype at = itemPositionNear(pending.at(next), m_backfillHint);
        ++next;
        if (at < 0)
            continue;
        m_backfillHint = at;
        const VeskItem &item = m_links.items.at(at);
        ids.append(item.id);
        positions.append(at);
        texts.append(embeddingText(item));
        characters += texts.last().size();
    }
    if (ids.isEmpty()) {
        m_links.search().state().clearRelated();
        m_links.search().searchAgain();
        return;
    }
    raiseIndexingCount();
    m_embeddings->backfillVectors(
        texts, this,
        [this, ids = std::move(ids), positions = std::move(positions), pending = std::move(pending),
         next](QVector<SemanticEmbeddingEngine::Vector> vectors) mutable {
            // A memory deleted meanwhile keeps no vector; one edited meanwhile has a fresher one from its own task.
            const auto &kept = m_links.search().state().sentenceVectors();
            for (qsizetype i = 0; i < ids.size(); ++i)
                if (vectors.at(i) && !kept.contains(ids.at(i)) && itemPositionNear(ids.at(i), positions.at(i)) >= 0)
                    storeSentenceVector(ids.at(i), *vectors.at(i));
            lowerIndexingCount();
            embedNextPending(std::move(pending), next);
        });
}

void AnalysisScheduler::embedItemVector(const VeskItem &item)
{
    raiseIndexingCount();
    const QUuid id = item.id;
    m_embeddings->vector(embeddingText(item), this, [this, id](SemanticEmbeddingEngine::Vector vector) {
        // A memory deleted while it was embedded keeps no vector.
        if (vector && std::any_of(m_links.items.cbegin(), m_links.items.cend(),
                                  [&](const VeskItem &item) { return item.id == id; }))
            storeSentenceVector(id, *vector);
        m_links.search().state().clearRelated();
        lowerIndexingCount();
        m_links.search().searchAgainForText();
    });
}

void AnalysisScheduler::startSentenceVectorTasks(const QVector<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    QPointer<AnalysisScheduler> weak(this);
    Async::onMain(this, [weak, ids] {
        if (!weak)
            return;
        for (const QUuid &id : ids)
            weak->m_links.trace(QStringLiteral("embedItemVector:") + uuidText(id));
        weak->embedNextPending(ids, 0);
    });
}

void AnalysisScheduler::startSentenceVectorTask(const VeskItem &item)
{
    // A task on the GUI thread, dropped once the store is gone.
    Async::onMain(this, [this, item] {
        m_links.trace(QStringLiteral("embedItemVector:") + uuidText(item.id));
        embedItemVector(item);
    });
}

void AnalysisScheduler::analyzeItem(const QString &filePath, const QUuid &itemID)
{
    m_analyzer->analyze(filePath, itemID, this, [this, itemID](ItemAnalyzer::Result result) {
        saveAnalysisResults(itemID, result.text, result.labels, result.faces);
    });
}

void AnalysisScheduler::analyzeNewPicture(const VeskItem &item)
{
    if (!item.filePath)
        return;
    ++m_indexingCount;
    Q_EMIT indexingCountChanged();
    analyzeItem(*item.filePath, item.id);
}

void AnalysisScheduler::saveAnalysisResults(const QUuid &id, const QString &text, const QString &labels,
                                    const QVector<VeskFaceRecord> &faces)
{
    const auto found =
        std::find_if(m_links.items.cbegin(), m_links.items.cend(), [&](const VeskItem &item) { return item.id == id; });
    if (found == m_links.items.cend()) {
        lowerIndexingCount();
        return;
    }
    const DatabaseCall::Attempt saved = m_links.write(
        QStringLiteral("Vesk face record save error: "),
        [&](SQLiteDatabase &db) {
            db.replaceFaces(faces, id);
            db.markAnalyzed(id);
        },
        DatabaseCall::OnLock::fail);
    if (!saved.failed())
        m_links.keepFaces(faces, id);
    if (text.isEmpty() && labels.isEmpty()) {
        lowerIndexingCount();
        return;
    }
    VeskItem analysed = *found;
    analysed.searchableText = ItemAnalysis::searchableTextAfterAnalysis(analysed.searchableText, text, labels);
    m_links.keepAnalysed(analysed);
    startSentenceVectorTask(analysed);
    lowerIndexingCount();
}

void AnalysisScheduler::startFaceBackfill()
{
    if (m_faceBackfillTask)
        m_faceBackfillTask->cancel();
    QSet<QUuid> analysed;
    const bool loaded = DatabaseCall::run(m_links.database(), QStringLiteral("Vesk face backfill state load error: "),
                                          [&](SQLiteDatabase &db) { analysed = db.loadAnalyzedItemIDs(); });
    if (m_links.database() && !loaded)
        return;
    QVector<FaceBackfillPicture> candidates;
    for (const VeskItem &item : std::as_const(m_links.items))
        if (item.kind == VeskKind::image && item.filePath && !analysed.contains(item.id))
            candidates.append({item.id, *item.filePath, item.title});
    // Many pictures are looked for on every core at once: this runs before the window opens.
    std::vector<char> exists(size_t(candidates.size()), 0);
    ParallelFiles::run(
        candidates.size(), [&](qsizetype i) { exists[size_t(i)] = QFileInfo::exists(candidates.at(i).path); },
        QThread::idealThreadCount());
    QVector<FaceBackfillPicture> pending;
    pending.reserve(candidates.size());
    for (qsizetype c = 0; c < candidates.size(); ++c)
        if (exists[size_t(c)])
            pending.append(std::move(candidates[c]));
    if (pending.isEmpty())
        return;
    const Async::CancellationToken token;
    m_faceBackfillTask = token;
    QPointer<AnalysisScheduler> weak(this);
    Async::onMain(this, [weak, pending, token] {
        if (weak)
            weak->backfillFaces(pending, 0, token);
    });
}

void AnalysisScheduler::backfillFaces(QVector<FaceBackfillPicture> pending, qsizetype next, Async::CancellationToken token)
{
    if (token.isCancelled() || next >= pending.size())
        return;
    raiseIndexingCount();
    const FaceBackfillPicture item = pending.at(next);
    m_analyzer->detectFaces(
        item.path, item.id, this,
        [this, item, pending = std::move(pending), next, token](QVector<VeskFaceRecord> faces) mutable {
            if (token.isCancelled()) {
                lowerIndexingCount();
                return;
            }
            const DatabaseCall::Attempt saved = m_links.write(
                QStringLiteral("Vesk face backfill save error for ") + item.title + QStringLiteral(": "),
                [&](SQLiteDatabase &db) {
                    db.replaceFaces(faces, item.id);
                    db.markAnalyzed(item.id);
                },
                DatabaseCall::OnLock::fail);
            if (!saved.failed())
                m_links.keepFaces(faces, item.id);
            lowerIndexingCount();
            m_links.clock.schedule(faceBackfillPauseMs, this,
                              [this, pending = std::move(pending), next, token]() mutable {
                                  backfillFaces(std::move(pending), next + 1, token);
                              });
        });
}
