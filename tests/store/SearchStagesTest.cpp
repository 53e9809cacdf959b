#include "../search/AnalysisFakes.h"
#include "people/FaceCaches.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "search/SelectionHistory.h"
#include "search/SemanticEmbeddingEngine.h"
#include "store/BringBackReminders.h"
#include "store/ManualTags.h"
#include "store/SearchStages.h"
#include "store/VeskStore.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <gtest/gtest.h>

namespace {

// The search stages over a few memories, with the parts they read, a manual clock and an embedder that
// waits at a gate, without a store.
struct Stages
{
    ManualClock clock;
    QObject context;
    UserDefaults defaults{TestEnvironment::configHome() + QStringLiteral("/stages.ini")};
    SelectionHistory usage{defaults};
    ManualTags tags{defaults};
    BringBackReminders bringBack{clock, defaults, &context, [] {}, [] {}};
    FaceCaches faces{[] {}};
    std::shared_ptr<TableEmbedder> embedder = std::make_shared<TableEmbedder>();
    SemanticEmbeddingEngine engine{embedder};
    QVector<VeskItem> items;
    QVector<QUuid> itemIDs;
    QStringList steps;
    QSemaphore gate;
    SearchStages stages{{items, itemIDs, clock, usage, tags, bringBack, faces, engine,
                         [this](const QString &step) { steps << step; }}};

    Stages()
    {
        for (const QString &title : {QStringLiteral("cat on the roof"), QStringLiteral("dog in the garden"),
                                     QStringLiteral("catalogue of seeds")}) {
            VeskItem item;
            item.id = QUuid::createUuid();
            item.title = title;
            item.text = title;
            item.createdAt = clock.now().addSecs(-3600 * items.size());
            items.append(item);
            itemIDs.append(item.id);
        }
        embedder->answer(QStringLiteral("cat"), {1, 0});
        embedder->answer(QStringLiteral("dog"), {0, 1});
    }
    ~Stages()
    {
        gate.release(100);
        engine.waitForDone();
    }
    // Lets the engine answer every text asked so far and hands its answers over.
    void releaseEngine(int texts = 1)
    {
        gate.release(texts);
        engine.waitForDone();
        QCoreApplication::processEvents();
    }
};

// Counts a signal's emissions.
struct Count
{
    int count = 0;
    template <typename Signal>
    Count(const SearchStages *stages, Signal signal)
    {
        QObject::connect(stages, signal, [this] { ++count; });
    }
    Count(const Count &) = delete;
};

QStringList listedTitles(const SearchStages &stages)
{
    QStringList titles;
    for (qsizetype row = 0; row < stages.filteredCount(); ++row)
        titles << stages.filteredItem(row).title;
    return titles;
}

TEST(SearchStages, OnlyTheLastDistinctTextOfABurstIsSearched)
{
    Stages s;
    s.stages.subscribe();
    s.clock.advance(VeskStore::deepSearchDelayMs);
    s.engine.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.steps, (QStringList{QStringLiteral("performSearch:"), QStringLiteral("startDeepSearch:")}));
    s.steps.clear();

    // Each key comes sooner than the fast stage's delay; the burst ends on a text it went through before.
    for (const QString &text : {QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("cat"),
                                QStringLiteral("ca"), QStringLiteral("cat")}) {
        s.stages.setSearchText(text);
        s.clock.advance(VeskStore::fastSearchDelayMs - 5);
    }
    EXPECT_TRUE(s.steps.isEmpty());
    s.clock.advance(5);
    EXPECT_EQ(s.steps, QStringList{QStringLiteral("performSearch:cat")});
    EXPECT_EQ(s.stages.searchText(), QStringLiteral("cat"));
    EXPECT_TRUE(listedTitles(s.stages).contains(QStringLiteral("cat on the roof")));
    EXPECT_FALSE(listedTitles(s.stages).contains(QStringLiteral("dog in the garden")));

    // The same text again is no new search.
    s.stages.setSearchText(QStringLiteral("cat"));
    s.clock.advance(VeskStore::deepSearchDelayMs);
    EXPECT_EQ(s.steps, (QStringList{QStringLiteral("performSearch:cat"), QStringLiteral("startDeepSearch:cat")}));
}

TEST(SearchStages, ABlankTextCancelsARunningDeepStage)
{
    Stages s;
    s.embedder->gate = &s.gate;
    s.stages.performSearch(QStringLiteral("cat"));
    s.stages.startDeepSearch(QStringLiteral("cat"));
    Count published(&s.stages, &SearchStages::filteredItemsChanged);

    EXPECT_TRUE(s.stages.performSearch(QString()));
    ASSERT_EQ(published.count, 1);
    const QVector<VeskItem> blank = s.stages.filteredItems();
    ASSERT_EQ(blank.size(), s.items.size());

    s.releaseEngine();
    EXPECT_EQ(s.embedder->asked(), QStringList{QStringLiteral("cat")});
    EXPECT_EQ(published.count, 1);
    EXPECT_EQ(s.stages.filteredItems().size(), blank.size());
}

TEST(SearchStages, ADeepResultIsPublishedOnlyWhileItsTextIsInTheField)
{
    const struct
    {
        QString textWhenDone;
        int published;
    } cases[] = {
        {QStringLiteral("cat"), 1},
        {QStringLiteral(" CAT "), 1}, // the same query, spelt differently
        {QStringLiteral("dog"), 0},
        {QString(), 0},
    };
    for (const auto &c : cases) {
        Stages s;
        s.embedder->gate = &s.gate;
        s.stages.setSearchText(QStringLiteral("cat"));
        s.stages.startDeepSearch(QStringLiteral("cat"));
        // Not subscribed: the field changes without starting another stage.
        s.stages.setSearchText(c.textWhenDone);
        Count published(&s.stages, &SearchStages::filteredItemsChanged);
        Count hints(&s.stages, &SearchStages::retrievalHintsChanged);

        s.releaseEngine();
        EXPECT_EQ(published.count, c.published) << c.textWhenDone.toStdString();
        EXPECT_EQ(hints.count, c.published) << c.textWhenDone.toStdString();
        if (c.published) {
            EXPECT_TRUE(listedTitles(s.stages).contains(QStringLiteral("cat on the roof")));
            EXPECT_FALSE(listedTitles(s.stages).contains(QStringLiteral("dog in the garden")));
        }
    }
}

} // namespace
