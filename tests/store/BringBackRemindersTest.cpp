/*
 * Drives reminders with a hand-moved clock, so due dates and wake-ups are reached without real
 * waiting. Dates enter either as JSON in the settings, which load() then reads, or through set().
 * Results are read back from the object, from the saved JSON and from two counters that the
 * callbacks raise, one for changes and one for due wake-ups.
 */
#include "library/DatabaseTestSupport.h"

#include "values/DateCoding.h"
#include "platform/UserDefaults.h"
#include "store/BringBackReminders.h"
#include "values/VeskItem.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace {

using namespace DatabaseTesting;

class BringBackRemindersTest : public ::testing::Test
{
protected:
    std::unique_ptr<BringBackReminders> make()
    {
        return std::make_unique<BringBackReminders>(
            clock, defaults, &context, [this] { ++changes; }, [this] { ++dueCalls; });
    }
    QJsonObject saved() const
    {
        // Absent data and a saved empty object both come back as an empty object, so a comparison
        // with this cannot tell them apart.
        const auto data = defaults.data(BringBackReminders::defaultsKey);
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }
    void store(const QHash<QUuid, QDateTime> &dates)
    {
        QJsonObject object;
        for (auto it = dates.cbegin(); it != dates.cend(); ++it)
            object.insert(uuidText(it.key()), DateCoding::secondsSinceReferenceDate(it.value()));
        defaults.setData(BringBackReminders::defaultsKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    ManualClock clock{utc(2026, 3, 5, 14, 7)};
    UserDefaults defaults{TestEnvironment::configHome() + QStringLiteral("/reminders.ini")};
    QObject context;
    int changes = 0;
    int dueCalls = 0;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
};

TEST_F(BringBackRemindersTest, TakeDueDropsOrSetsAsideUnknownMemoriesAndOrdersByDate)
{
    const QDateTime now = clock.now();
    const struct
    {
        const char *name;
        bool keepUnknown;
        QVector<QUuid> due;
        QList<QUuid> pending;
        QStringList savedKeys;
    } cases[] = {
        // b is due before a; the unknown memory's date is dropped from the saved map.
        {"dropping unknown memories", false, {b, a}, {}, {}},
        // The unknown memory's date stays in every save but is never brought back.
        {"keeping unknown memories", true, {b, a}, {}, {uuidText(gone)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All three dates have passed, 10, 20 and 30 seconds ago. `gone` is the oldest and would
        // come first if unknown memories were not held back.
        store({{a, now.addSecs(-10)}, {b, now.addSecs(-20)}, {gone, now.addSecs(-30)}});
        auto reminders = make();
        reminders->load();
        EXPECT_EQ(reminders->takeDue({a, b}, c.keepUnknown, now), c.due);
        EXPECT_EQ(reminders->broughtBackIDs(), (QSet<QUuid>{a, b}));
        // A date set aside no longer shows in dates(), even where the save below still writes it.
        EXPECT_EQ(reminders->dates().keys(), c.pending);
        reminders->save();
        EXPECT_EQ(saved().keys(), c.savedKeys);
    }
}

TEST_F(BringBackRemindersTest, ForgetAndClearDropTheMemoriesDatesAndMarksAndSave)
{
    const QDateTime later = clock.now().addDays(1);
    store({{a, later}, {b, later}, {gone, later}});
    auto reminders = make();
    reminders->load();
    reminders->takeDue({a, b}, true, clock.now()); // `gone` is set aside
    reminders->set(a, later.addDays(1));
    reminders->scheduleWakeUp();
    ASSERT_TRUE(reminders->hasWakeUp());

    // Zeroed so that the counts below cover forget() and clear() alone, not the set() before them.
    changes = 0;
    // forget() must reach the set-aside date too: `gone` is not in dates(), yet its key has to
    // leave the saved JSON.
    reminders->forget({a, gone});
    EXPECT_EQ(reminders->dates().keys(), QList<QUuid>{b});
    EXPECT_EQ(saved().keys(), QStringList{uuidText(b)});
    EXPECT_EQ(changes, 1);

    reminders->clear();
    EXPECT_TRUE(reminders->dates().isEmpty());
    EXPECT_TRUE(reminders->broughtBackIDs().isEmpty());
    EXPECT_FALSE(reminders->hasWakeUp());
    EXPECT_EQ(saved(), QJsonObject());
    EXPECT_EQ(changes, 2);
    // Three days go past b's date at one day and a's at two, so a wake-up left behind would be
    // counted here.
    clock.advance(3LL * 24 * 3600 * 1000);
    EXPECT_EQ(dueCalls, 0);
}

TEST_F(BringBackRemindersTest, TheWakeUpRunsAtTheEarliestDateAndDiesWithItsOwner)
{
    auto reminders = make();
    reminders->set(a, clock.now().addSecs(30));
    reminders->set(b, clock.now().addSecs(10));
    reminders->scheduleWakeUp();
    // b's 10 seconds are 10000 ms: at 9999 nothing may run, and one more millisecond reaches the
    // date.
    clock.advance(9999);
    EXPECT_EQ(dueCalls, 0);
    clock.advance(1);
    EXPECT_EQ(dueCalls, 1);

    // a is still 20 seconds away, so the 60 seconds below would reach it if the wake-up had
    // survived.
    reminders->scheduleWakeUp();
    reminders.reset();
    EXPECT_EQ(clock.pendingCount(), 0); // its context lives on, but the wake-up went with it
    clock.advance(60 * 1000);
    EXPECT_EQ(dueCalls, 1);
}

} // namespace
