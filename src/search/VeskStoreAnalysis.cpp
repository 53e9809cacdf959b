// The store's picture analysis: the recognisers of a new picture, the step that keeps what they
// found, and the launch backfill of faces for pictures never analysed.
#include "store/VeskStore.h"

#include "backup/ParallelFiles.h"
#include "platform/Clock.h"
#include "search/ItemAnalysis.h"
#include "search/ItemAnalyzer.h"
#include "store/DatabaseCall.h"
#include "store/SQLiteDatabase.h"

#include <QFileInfo>

#include <vector>

void VeskStore::analyzeItem(const QString &filePath, const QUuid &itemID)
{
    m_analyzer->analyze(filePath, itemID, this, [this, itemID](ItemAnalyzer::Result result) {
        saveAnalysisResults(itemID, result.text, result.labels, result.faces);
    });
}

void VeskStore::saveAnalysisResults(const QUuid &id, const QString &text, const QString &labels,
                                    const QVector<VeskFaceRecord> &faces)
{
    const auto found = std::find_if(m_items.begin(), m_items.end(), [&](const VeskItem &item) { return item.id == id; });
    if (found == m_items.end()) {
        lowerIndexingCount();
        return;
    }
    const bool saved = DatabaseCall::run(m_database.get(), QStringLiteral("Vesk face record save error: "),
                                         [&](SQLiteDatabase &db) {
                                             db.replaceFaces(faces, id);
                                             db.markAnalyzed(id);
                                         });
    if (saved || !m_database) {
        replaceCachedFaces(faces, id);
        raiseFaceDataRevision();
    }
    if (text.isEmpty() && labels.isEmpty()) {
        lowerIndexingCount();
        return;
    }
    VeskItem analysed = *found;
    analysed.searchableText = ItemAnalysis::searchableTextAfterAnalysis(analysed.searchableText, text, labels);
    *found = analysed;
    Q_EMIT itemsChanged();
    persist(analysed);
    noteSearchChange(id);
    refreshSearchNow();
    startSentenceVectorTask(analysed);
    lowerIndexingCount();
}

void VeskStore::startFaceBackfill()
{
    if (m_faceBackfillTask)
        m_faceBackfillTask->cancel();
    QSet<QUuid> analysed;
    const bool loaded = DatabaseCall::run(m_database.get(), QStringLiteral("Vesk face backfill state load error: "),
                                          [&](SQLiteDatabase &db) { analysed = db.loadAnalyzedItemIDs(); });
    if (m_database && !loaded)
        return;
    QVector<qsizetype> candidates;
    QStringList paths;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const VeskItem &item = m_items.at(i);
        if (item.kind == VeskKind::image && !analysed.contains(item.id) && item.filePath) {
            candidates.append(i);
            paths.append(*item.filePath);
        }
    }
    // Many pictures are looked for on a few threads at once.
    std::vector<char> exists(size_t(paths.size()), 0);
    ParallelFiles::run(paths.size(), [&](qsizetype i) { exists[size_t(i)] = QFileInfo::exists(paths.at(i)); });
    QVector<VeskItem> pending;
    pending.reserve(candidates.size());
    for (qsizetype c = 0; c < candidates.size(); ++c)
        if (exists[size_t(c)])
            pending.append(m_items.at(candidates.at(c)));
    if (pending.isEmpty())
        return;
    const Async::CancellationToken token;
    m_faceBackfillTask = token;
    QPointer<VeskStore> weak(this);
    Async::onMain(this, [weak, pending, token] {
        if (weak)
            weak->backfillFaces(pending, 0, token);
    });
}

void VeskStore::backfillFaces(QVector<VeskItem> pending, qsizetype next, Async::CancellationToken token)
{
    // Memories without a file are passed over without a pause.
    while (next < pending.size() && !pending.at(next).filePath)
        ++next;
    if (token.isCancelled() || next >= pending.size())
        return;
    raiseIndexingCount();
    const VeskItem item = pending.at(next);
    m_analyzer->detectFaces(
        *item.filePath, item.id, this,
        [this, item, pending = std::move(pending), next, token](QVector<VeskFaceRecord> faces) mutable {
            if (token.isCancelled()) {
                lowerIndexingCount();
                return;
            }
            const bool saved = DatabaseCall::run(
                m_database.get(), QStringLiteral("Vesk face backfill save error for ") + item.title + QStringLiteral(": "),
                [&](SQLiteDatabase &db) {
                    db.replaceFaces(faces, item.id);
                    db.markAnalyzed(item.id);
                });
            if (saved || !m_database) {
                replaceCachedFaces(faces, item.id);
                raiseFaceDataRevision();
            }
            lowerIndexingCount();
            m_clock->schedule(faceBackfillPauseMs, this,
                              [this, pending = std::move(pending), next, token]() mutable {
                                  backfillFaces(std::move(pending), next + 1, token);
                              });
        });
}
