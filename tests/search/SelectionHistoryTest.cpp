/*
 * Checks that recording, forgetting and clearing selections reach both the settings, read back
 * through a second SelectionHistory on the same defaults, and the usage scores that search reads.
 */
#include "platform/UserDefaults.h"
#include "search/SelectionHistory.h"
#include "values/VeskItem.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class SelectionHistoryTest : public ::testing::Test
{
protected:
    // What a fresh reader finds in the settings.
    QHash<QString, SelectionHistory::Entry> reloaded()
    {
        SelectionHistory fresh(defaults);
        fresh.load();
        return fresh.entries();
    }

    const QDateTime now{QDate(2026, 3, 5), QTime(14, 7), Qt::UTC};
    UserDefaults defaults{TestEnvironment::configHome() + QStringLiteral("/usage.ini")};
    // Must stay below defaults: members are initialised in order of declaration, and this one is
    // built from it.
    SelectionHistory history{defaults};
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
};

TEST_F(SelectionHistoryTest, RecordsAreSavedAndSeenByTheSearchAtOnce)
{
    history.record(a, now.addDays(-1));
    EXPECT_GT(history.usage().usageScore(a, now), 0.0); // read once, so the view is built
    history.record(a, now);
    history.record(b, now);

    // Two records of the same id, a day apart, make one entry with count 2 and the later time.
    const SelectionHistory::Entry expected{2, now};
    EXPECT_EQ(history.entries().value(uuidText(a)), expected);
    EXPECT_EQ(reloaded(), history.entries());
    EXPECT_EQ(history.usage().entries().value(uuidText(a)).selectionCount, 2);
}

TEST_F(SelectionHistoryTest, ForgetAndClearReachTheSettingsAndTheSearchsView)
{
    history.record(a, now);
    history.record(b, now);
    // Reading a score before forgetting means the change has to reach a view already in use, not
    // one built afterwards.
    ASSERT_GT(history.usage().usageScore(a, now), 0.0);

    history.forget({a});
    EXPECT_EQ(history.usage().usageScore(a, now), 0.0);
    EXPECT_GT(history.usage().usageScore(b, now), 0.0);
    EXPECT_EQ(reloaded().keys(), QStringList{uuidText(b)});

    history.clear();
    EXPECT_EQ(history.usage().usageScore(b, now), 0.0);
    EXPECT_TRUE(reloaded().isEmpty());
    // Clearing leaves the key present in the settings, though a reload finds no entries under it.
    EXPECT_TRUE(defaults.contains(VeskUsageSignals::defaultsKey()));
}

} // namespace
