/*
 * Drives the scheduler that turns memories into sentence vectors, with an embedder given its
 * answers beforehand and callbacks that write down what they are asked. Embedding runs in the
 * background, so each test waits for the scheduler's count to fall back to 0 before it compares
 * results. The cases cover how a backfill is cut into runs and what becomes of a memory deleted
 * while it is being embedded.
 */
#include "CoordinatorTestSupport.h"
#include "store/AnalysisScheduler.h"

#include <gtest/gtest.h>

namespace {

// The scheduler beside the search stages, without a database or a store; what it asks of the library is
// recorded.
struct Analysis : Stages
{
    // Declared ahead of scheduler, which is built from models and whose callbacks append to asked;
    // members are set up in the order they stand.
    AnalysisModels models{embedder, {}, {}, {}, {}};
    QStringList asked;
    AnalysisScheduler scheduler{{items, [] { return nullptr; },
                                 [](const QString &, const std::function<void(SQLiteDatabase &)> &, DatabaseCall::OnLock) {
                                     return DatabaseCall::Attempt{};
                                 },
                                 clock, models,
                                 [this]() -> SearchStages & { return stages; },
                                 [this](const QUuid &id) { asked << QStringLiteral("noLongerWaiting:") + uuidText(id); },
                                 [this](const QUuid &id, const QVector<double> &) {
                                     asked << QStringLiteral("waitsForLock:") + uuidText(id);
                                 },
                                 [this](const QVector<VeskFaceRecord> &, const QUuid &id) {
                                     asked << QStringLiteral("keepFaces:") + uuidText(id);
                                 },
                                 [this](const VeskItem &item) { asked << QStringLiteral("keepAnalysed:") + uuidText(item.id); },
                                 [this](const QString &step) { steps << step; }}};

    ~Analysis()
    {
        // Frees any embedding still held at the gate, as the wait for the engine could not end
        // otherwise. Both happen before the members are destroyed.
        gate.release(100000);
        scheduler.embeddingEngine().waitForDone();
    }
    void addMemories(int count, qsizetype characters)
    {
        for (int i = 0; i < count; ++i) {
            VeskItem item;
            item.id = QUuid::createUuid();
            item.title = QString(characters, QLatin1Char('a' + i % 26));
            items.append(item);
            itemIDs.append(item.id);
            embedder->answer(*SemanticEmbeddingEngine::preparedText(AnalysisScheduler::embeddingText(item)), {1, 0});
        }
    }
};

TEST(AnalysisScheduler, TheBackfillHandsRunsOfAtMostItsLimits)
{
    const qsizetype memories = AnalysisScheduler::kBackfillRunMemories;
    const qsizetype characters = AnalysisScheduler::kBackfillRunCharacters;
    // Three titles of a third of the limit plus one cross it, so five memories go as 3 and 2. One
    // title of twice the limit still goes, as a run of its own.
    const struct
    {
        int count;
        qsizetype titleLength;
        QVector<qsizetype> runs;
    } cases[] = {
        {int(2 * memories + 7), 4, {memories, memories, 7}},
        // A run ends once it holds the characters limit or more: the memory that crosses it is the last.
        {5, characters / 3 + 1, {3, 2}},
        {1, characters * 2, {1}},
    };
    for (const auto &c : cases) {
        Analysis a;
        a.items.clear();
        a.itemIDs.clear();
        a.addMemories(c.count, c.titleLength);
        // The texts asked before each run starts tell where the runs end.
        QVector<qsizetype> askedAtRunStart;
        QObject::connect(&a.scheduler, &AnalysisScheduler::indexingCountChanged, [&] {
            if (a.scheduler.indexingCount() > 0)
                askedAtRunStart.append(a.embedder->asked().size());
        });
        a.scheduler.scheduleEmbeddingBackfill();
        ASSERT_TRUE(waitUntil([&] { return a.stages.state().sentenceVectors().size() == c.count; }))
            << c.count;
        ASSERT_TRUE(waitUntil([&] { return a.scheduler.indexingCount() == 0; }));
        QVector<qsizetype> runs;
        // A run's size is the distance to the next start, or to the final total for the last run.
        // With 2m + 7 memories the starts are 0, m and 2m, which gives m, m and 7.
        for (qsizetype i = 0; i < askedAtRunStart.size(); ++i)
            runs.append((i + 1 < askedAtRunStart.size() ? askedAtRunStart.at(i + 1) : a.embedder->asked().size())
                        - askedAtRunStart.at(i));
        EXPECT_EQ(runs, c.runs) << c.count;
    }
}

TEST(AnalysisScheduler, AMemoryDeletedWhileEmbeddedKeepsNoVector)
{
    Analysis a;
    // Holds the embeddings until the gate is released, so the deletion below falls while both are
    // under way.
    a.embedder->gate = &a.gate;
    for (const VeskItem &item : std::as_const(a.items))
        a.embedder->answer(*SemanticEmbeddingEngine::preparedText(AnalysisScheduler::embeddingText(item)), {1, 0});
    const VeskItem kept = a.items.at(0);
    const VeskItem deleted = a.items.at(1);
    a.scheduler.embedItemVector(kept);
    a.scheduler.embedItemVector(deleted);
    EXPECT_EQ(a.scheduler.indexingCount(), 2);

    a.items.removeAt(1);
    a.itemIDs.removeAt(1);
    a.gate.release(2);
    ASSERT_TRUE(waitUntil([&] { return a.scheduler.indexingCount() == 0; }));
    EXPECT_TRUE(a.stages.state().sentenceVectors().contains(kept.id));
    EXPECT_FALSE(a.stages.state().sentenceVectors().contains(deleted.id));
    // The single entry shows that nothing was reported for the deleted memory, though the count
    // fell back to 0 for it too.
    EXPECT_EQ(a.asked, QStringList{QStringLiteral("noLongerWaiting:") + uuidText(kept.id)});
}

} // namespace
