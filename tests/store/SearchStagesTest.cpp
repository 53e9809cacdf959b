/*
 * Checks which search stage runs for a typed text and when its result reaches the listed items.
 * After subscribe, texts set in the field pass through a short pause to performSearch and a longer
 * one to startDeepSearch, which the steps list records. Tests that don't subscribe call the stages
 * directly, so time plays no part in them. A gate on the embedder keeps a deep search unfinished
 * until releaseEngine, which leaves room to change the text in between.
 */
#include "CoordinatorTestSupport.h"
#include "store/SearchStages.h"

#include <gtest/gtest.h>

namespace {

// Counts a signal's emissions.
struct Count
{
    int count = 0;
    template <typename Signal>
    Count(const SearchStages *stages, Signal signal)
    {
        QObject::connect(stages, signal, [this] { ++count; });
    }
    // The connected lambda holds this object's address, so a copy would stay at its old number
    // while the original went on counting.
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
    // Subscribing alone searches the blank text once through both stages; those two steps are
    // cleared so that the burst is judged by itself.
    s.stages.subscribe();
    s.clock.advance(SearchStages::deepSearchDelayMs);
    s.engine.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.steps, (QStringList{QStringLiteral("performSearch:"), QStringLiteral("startDeepSearch:")}));
    s.steps.clear();

    // Each key comes sooner than the fast stage's delay; the burst ends on a text it went through before.
    for (const QString &text : {QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("cat"),
                                QStringLiteral("ca"), QStringLiteral("cat")}) {
        s.stages.setSearchText(text);
        // Each new text restarts the pause. After the last one all but 5 ms have passed, so
        // nothing has run yet, and the advance by 5 below completes the wait for "cat" alone.
        s.clock.advance(SearchStages::fastSearchDelayMs - 5);
    }
    EXPECT_TRUE(s.steps.isEmpty());
    s.clock.advance(5);
    EXPECT_EQ(s.steps, QStringList{QStringLiteral("performSearch:cat")});
    EXPECT_EQ(s.stages.searchText(), QStringLiteral("cat"));
    EXPECT_TRUE(listedTitles(s.stages).contains(QStringLiteral("cat on the roof")));
    EXPECT_FALSE(listedTitles(s.stages).contains(QStringLiteral("dog in the garden")));

    // The same text again is no new search.
    s.stages.setSearchText(QStringLiteral("cat"));
    // Long enough for a second fast search as well; only the deep step joins the list, which shows
    // that the repeated text started nothing.
    s.clock.advance(SearchStages::deepSearchDelayMs);
    EXPECT_EQ(s.steps, (QStringList{QStringLiteral("performSearch:cat"), QStringLiteral("startDeepSearch:cat")}));
}

TEST(SearchStages, ABlankTextCancelsARunningDeepStage)
{
    Stages s;
    // The gate has to be in place before the deep stage starts, or that stage could finish before
    // the blank text arrives.
    s.embedder->gate = &s.gate;
    s.stages.performSearch(QStringLiteral("cat"));
    s.stages.startDeepSearch(QStringLiteral("cat"));
    Count published(&s.stages, &SearchStages::filteredItemsChanged);

    EXPECT_TRUE(s.stages.performSearch(QString()));
    ASSERT_EQ(published.count, 1);
    const QVector<VeskItem> blank = s.stages.filteredItems();
    ASSERT_EQ(blank.size(), s.items.size());

    s.releaseEngine();
    // The embedder was asked for "cat", so the deep stage had really begun; its late result still
    // adds no second emission.
    EXPECT_EQ(s.embedder->asked(), QStringList{QStringLiteral("cat")});
    EXPECT_EQ(published.count, 1);
    EXPECT_EQ(s.stages.filteredItems().size(), blank.size());
}

TEST(SearchStages, ADeepResultIsPublishedOnlyWhileItsTextIsInTheField)
{
    // The text is what the field holds when the engine finishes a search for "cat"; the number is
    // how often each of the two signals must then fire.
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
        // Connected after the field's last change, so only emissions caused by the finished deep
        // stage are counted.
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
