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
#include <QThread>

#include <vector>

// Leaves the indexing count alone, so the caller raises it first, as analyzeNewPicture does;
// saveAnalysisResults lowers it on each of its paths.
void VeskStore::analyzeItem(const QString &filePath, const QUuid &itemID)
{
    m_analyzer->analyze(filePath, itemID, this, [this, itemID](ItemAnalyzer::Result result) {
        saveAnalysisResults(itemID, result.text, result.labels, result.faces);
    });
}

void VeskStore::analyzeNewPicture(const VeskItem &item)
{
    warmThumbnail(item);
    if (!item.filePath)
        return;
    ++m_indexingCount;
    Q_EMIT activityCountsChanged();
    analyzeItem(*item.filePath, item.id);
}

void VeskStore::saveAnalysisResults(const QUuid &id, const QString &text, const QString &labels,
                                    const QVector<VeskFaceRecord> &faces)
{
    const auto found =
        std::find_if(m_items.cbegin(), m_items.cend(), [&](const VeskItem &item) { return item.id == id; });
    // The picture was deleted while it was analysed: nothing is written, but the count still has
    // to come down.
    if (found == m_items.cend()) {
        lowerIndexingCount();
        return;
    }
    const bool saved = DatabaseCall::run(m_database.get(), QStringLiteral("Vesk face record save error: "),
                                         [&](SQLiteDatabase &db) {
                                             db.replaceFaces(faces, id);
                                             // Marked even when no face was found, which keeps
                                             // startFaceBackfill from picking the picture again.
                                             db.markAnalyzed(id);
                                         });
    // The cached faces follow the database and stay as they were after a failed write; without a
    // database they are updated regardless.
    if (saved || !m_database) {
        replaceCachedFaces(faces, id);
        raiseFaceDataRevision();
    }
    if (text.isEmpty() && labels.isEmpty()) {
        lowerIndexingCount();
        return;
    }
    // The calls below list, save and embed this copy, so the new searchable text has to be in it
    // first.
    VeskItem analysed = *found;
    analysed.searchableText = ItemAnalysis::searchableTextAfterAnalysis(analysed.searchableText, text, labels);
    replaceItem(analysed);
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
    // Stops when the read fails: an empty set would make each picture look unanalysed and send the
    // whole library through face detection again.
    if (m_database && !loaded)
        return;
    QVector<FaceBackfillPicture> candidates;
    for (const VeskItem &item : std::as_const(m_items))
        if (item.kind == VeskKind::image && item.filePath && !analysed.contains(item.id))
            candidates.append({item.id, *item.filePath, item.title});
    // Many pictures are looked for on every core at once: this runs before the window opens.
    std::vector<char> exists(size_t(candidates.size()), 0);
    // Each call writes its own element. The elements are char because a vector of bool packs
    // neighbours into shared bytes, which parallel writes would race on.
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
    QPointer<VeskStore> weak(this);
    Async::onMain(this, [weak, pending, token] {
        if (weak)
            weak->backfillFaces(pending, 0, token);
    });
}

// Handles one picture per call and hands the list on to the next: with three pictures it runs for
// next 0, 1 and 2, and the call with 3 returns at once.
void VeskStore::backfillFaces(QVector<FaceBackfillPicture> pending, qsizetype next, Async::CancellationToken token)
{
    if (token.isCancelled() || next >= pending.size())
        return;
    raiseIndexingCount();
    // A copy, since pending is moved into the callback within the same call that reads the path
    // and id.
    const FaceBackfillPicture item = pending.at(next);
    m_analyzer->detectFaces(
        item.path, item.id, this,
        [this, item, pending = std::move(pending), next, token](QVector<VeskFaceRecord> faces) mutable {
            // A cancelled run drops the faces unsaved and unmarked, which leaves the picture for a
            // later run.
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
            // Goes on even after a failed save, and with the count already lowered, so the pause
            // does not show as indexing.
            m_clock->schedule(faceBackfillPauseMs, this,
                              [this, pending = std::move(pending), next, token]() mutable {
                                  backfillFaces(std::move(pending), next + 1, token);
                              });
        });
}
