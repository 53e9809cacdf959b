#pragma once
#include "library/DatabaseCall.h"
#include "platform/Async.h"
#include "platform/AnalysisModels.h"
#include "values/VeskFaceRecords.h"
#include "values/VeskItem.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ItemAnalyzer;
class SearchStages;
class SemanticEmbeddingEngine;
class SQLiteDatabase;

// The work that follows a memory after it is kept: its sentence vector (one at a time after a change, in runs
// for the launch's backfill), the analysis of a new picture, and the launch's face backfill of pictures never
// analysed; each counted in the indexing count while it runs. Lives on the GUI thread.
class AnalysisScheduler : public QObject
{
    Q_OBJECT
public:
    // What the scheduler reads and asks of the library; all of it outlives the scheduler.
    struct Links
    {
        const QVector<VeskItem> &items;
        // The library database, or none while it is closed; it changes when the library opens again.
        std::function<SQLiteDatabase *()> database;
        // The library's one write (Library::write).
        std::function<DatabaseCall::Attempt(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call,
                                            DatabaseCall::OnLock onLock)>
            write;
        Clock &clock;
        const AnalysisModels &models;
        // The search stages, made after the scheduler since they read its embedding engine.
        std::function<SearchStages &()> search;
        // A vector about to be written is no longer waiting; one that met another connection's lock waits.
        std::function<void(const QUuid &id)> vectorNoLongerWaiting;
        std::function<void(const QUuid &id, const QVector<double> &vector)> vectorWaitsForLock;
        // The memory's faces as found: into the face caches, with a new revision.
        std::function<void(const QVector<VeskFaceRecord> &faces, const QUuid &id)> keepFaces;
        // A memory whose searchable text the analysis changed: replaced, saved and searched again.
        std::function<void(const VeskItem &analysed)> keepAnalysed;
        // Told the name of each task it starts.
        std::function<void(const QString &step)> trace;
    };

    // A backfill run ends at whichever comes first.
    static constexpr qsizetype kBackfillRunMemories = 256;
    // The pause between two pictures of the face backfill.
    static constexpr qint64 faceBackfillPauseMs = 40;
    static constexpr qsizetype kBackfillRunCharacters = 512 * 1024;

    explicit AnalysisScheduler(Links links, QObject *parent = nullptr);
    ~AnalysisScheduler() override;

    SemanticEmbeddingEngine &embeddingEngine() const { return *m_embeddings; }
    int indexingCount() const { return m_indexingCount; }
    void raiseIndexingCount();
    void lowerIndexingCount();

    void loadSemanticVectors();
    void scheduleEmbeddingBackfill();
    void embedItemVector(const VeskItem &item);
    void startSentenceVectorTask(const VeskItem &item);
    // The vectors of many new memories (a burst of imports), made in runs beside the backfill's, so the GUI thread
    // takes one turn per run rather than per memory.
    void startSentenceVectorTasks(const QVector<QUuid> &ids);
    // title, note, text and searchable text joined by line feeds.
    static QString embeddingText(const VeskItem &item);

    void analyzeItem(const QString &filePath, const QUuid &itemID);
    // Counts a new picture in the indexing count and starts its analysis.
    void analyzeNewPicture(const VeskItem &item);
    void saveAnalysisResults(const QUuid &id, const QString &text, const QString &labels,
                             const QVector<VeskFaceRecord> &faces);
    void startFaceBackfill();
    // Stops the face backfill under way, if any.
    void cancelFaceBackfill();

Q_SIGNALS:
    void indexingCountChanged();

private:
    friend struct VeskStoreTestAccess; // tests reach the analyzer and the running face backfill

    qsizetype itemPositionNear(const QUuid &id, qsizetype hint) const;
    // Keeps a new vector in memory and in the database.
    void storeSentenceVector(const QUuid &id, const QVector<double> &vector);
    void embedNextPending(QVector<QUuid> pending, qsizetype next);
    // A picture the launch's face backfill looks at: what the detection and its log need of the memory.
    struct FaceBackfillPicture
    {
        QUuid id;
        QString path;
        QString title;
    };
    void backfillFaces(QVector<FaceBackfillPicture> pending, qsizetype next, Async::CancellationToken token);

    Links m_links;
    std::unique_ptr<SemanticEmbeddingEngine> m_embeddings;
    std::unique_ptr<ItemAnalyzer> m_analyzer;
    int m_indexingCount = 0;
    bool m_backfillAfterVectors = false;
    qsizetype m_backfillHint = 0;
    std::optional<Async::CancellationToken> m_faceBackfillTask;
};
