/*
 * Checks how reminder dates for memories are loaded, saved, fired and cancelled. A date travels
 * from the defaults, as a JSON map of memory ids to seconds, into the store's bringBack part,
 * which arms one wake-up while dates are waiting. A due check then moves each due id from the
 * dates to the brought-back set, saves the map and posts a notice. Tests that need stored dates
 * write them before opening the store, because launch reads them and runs the first check. Time
 * moves only through the test clock: advance runs timers that fall due, while sleep passes time
 * without running them.
 */
#include "StoreTestSupport.h"

#include "values/DateCoding.h"
#include "platform/SystemResume.h"
#include "store/SearchStages.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

class StoreBringBackTest : public StoreTest
{
protected:
    void saveDates(const QJsonObject &object)
    {
        defaults->setData(BringBackReminders::defaultsKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    // Gives an empty object both when nothing is stored and when the data is no JSON object. Tests
    // that must tell these apart, or compare exact bytes, read the defaults directly.
    QJsonObject savedDates() const
    {
        const auto data = defaults->data(BringBackReminders::defaultsKey);
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }
    static double seconds2001(const QDateTime &date) { return DateCoding::secondsSinceReferenceDate(date); }

    const std::optional<VeskBringBackNotice> &notice() const { return store->bringBackNotice(); }
    // Safe to ask while no notice is shown: the first test then ends the expression before the
    // notice is read.
    bool returned(const VeskItem &item) const
    {
        return notice() && notice()->kind == VeskBringBackNoticeKind::returned && notice()->itemID == item.id;
    }

    // The creation dates matter for list order: newest first puts "Newer" ahead, so "Older" can
    // lead only by being brought back.
    VeskItem older = makeItem(QStringLiteral("Older"), utc(2024, 1, 1));
    VeskItem newer = makeItem(QStringLiteral("Newer"), utc(2025, 1, 1));
};

TEST_F(StoreBringBackTest, LoadKeepsUUIDKeysOnlyAndPrunesUnknownMemories)
{
    seed({older, newer});
    const QDateTime later = clock.now().addDays(2);
    QJsonObject saved;
    saved.insert(uuidText(older.id), seconds2001(later));
    // A lower-case key must still find its memory, and is written back in the canonical spelling.
    saved.insert(uuidText(newer.id).toLower(), seconds2001(later.addDays(1)));
    saved.insert(QStringLiteral("not-a-uuid"), seconds2001(later));
    saved.insert(uuidText(QUuid::createUuid()), seconds2001(later)); // a memory that is gone
    saveDates(saved);

    openStore();
    // Of the four stored entries two remain: the malformed key and the id without a memory are
    // dropped.
    EXPECT_EQ(store->parts().bringBack.dates().size(), 2);
    EXPECT_EQ(store->parts().bringBack.date(older.id), later);
    EXPECT_EQ(store->parts().bringBack.date(newer.id), later.addDays(1));
    // Nothing was due, but the pruned map was saved back with canonical keys only.
    const QJsonObject after = savedDates();
    EXPECT_EQ(after.size(), 2);
    EXPECT_TRUE(after.contains(uuidText(older.id)));
    EXPECT_TRUE(after.contains(uuidText(newer.id)));
    // Both remaining dates lie ahead, two and three days away, so a wake-up is armed and no notice
    // appears.
    EXPECT_TRUE(store->parts().bringBack.hasWakeUp());
    EXPECT_FALSE(notice());
}

// Without the memories there is nothing to prune against: every reminder stays, and one set in
// that run joins them.
TEST_F(StoreBringBackTest, MemoriesThatDidNotLoadKeepTheirReminders)
{
    // Two ways to end up with no memories: the database is absent, or it opens but its rows can't
    // be read. Neither may be taken for a library whose memories were deleted, since pruning would
    // then erase every reminder.
    const struct
    {
        const char *name;
        bool withoutDatabase;
        bool rowsFail;
    } cases[] = {{"no database", true, false}, {"the rows cannot be read", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        seed({older, newer});
        QJsonObject dates;
        dates.insert(uuidText(older.id), seconds2001(clock.now().addSecs(-60))); // due
        dates.insert(uuidText(newer.id), seconds2001(clock.now().addDays(2)));
        saveDates(dates);
        // The raw bytes are kept because a rewrite with equal content should be noticed too. The
        // date 60 seconds past would normally be brought back at launch, yet here even that must
        // leave the stored data alone.
        const QByteArray stored = *defaults->data(BringBackReminders::defaultsKey);

        withoutDatabase = c.withoutDatabase;
        VeskStoreServices s = services();
        if (c.rowsFail) {
            // The original opener is copied first, as the lambda replaces the member it came from
            // and would otherwise call itself.
            const auto open = s.openDatabase;
            s.openDatabase = [open](const QString &folder) {
                auto db = open(folder);
                // A view of the same name hides the table for this connection only.
                rawExecute(db->handle(), QStringLiteral("CREATE TEMP VIEW vesks AS SELECT 1 AS unrelated;"));
                return db;
            };
        }
        // Built directly instead of through openStore, so that the changed services are the ones
        // used.
        store = std::make_unique<VeskStore>(s);
        ASSERT_TRUE(store->items().isEmpty());
        EXPECT_EQ(defaults->data(BringBackReminders::defaultsKey), stored);
        EXPECT_TRUE(store->parts().bringBack.broughtBackIDs().isEmpty());
        EXPECT_FALSE(notice());

        const VeskItem fresh = makeItem(QStringLiteral("Fresh"), clock.now());
        static_cast<Library &>(*store).insertNewItem(fresh);
        store->setBringBack(fresh, clock.now().addSecs(3600));
        QStringList expected{uuidText(older.id), uuidText(newer.id), uuidText(fresh.id)};
        // QJsonObject returns its keys in sorted order, so the expected ids, which are random, are
        // sorted to match.
        expected.sort();
        EXPECT_EQ(savedDates().keys(), expected);

        // The next healthy launch brings the due memory back and keeps the other date.
        store.reset();
        // openStore takes fresh services, so neither the missing database nor the hiding view
        // carries over into this launch.
        withoutDatabase = false;
        openStore();
        EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), QSet<QUuid>{older.id});
        EXPECT_EQ(store->parts().bringBack.dates().keys(), QList<QUuid>{newer.id});
        // Closes the store before the next case resets the folders it works in.
        store.reset();
    }
}

TEST_F(StoreBringBackTest, UndecodableValuesLoadAsNoDatesQuietly)
{
    seed({older});
    openStore();
    // Three kinds of wrong data: no JSON at all, JSON that is an array instead of an object, and
    // an object whose date is a string instead of a number.
    const QList<QByteArray> values{
        "not json",
        "[1, 2]",
        QByteArray("{\"") + uuidText(older.id).toUtf8() + "\": \"tomorrow\"}",
    };
    for (const QByteArray &value : values) {
        defaults->setData(BringBackReminders::defaultsKey, value);
        log.clear();
        // Loads again in the open store; a full launch would also run the due check, which saves
        // and so would replace the value under test.
        store->parts().bringBack.load();
        EXPECT_TRUE(store->parts().bringBack.dates().isEmpty()) << value.toStdString();
        EXPECT_TRUE(log.lines().isEmpty());
        EXPECT_EQ(defaults->data(BringBackReminders::defaultsKey), value); // untouched until the next save
    }
}

// The launch's due check saves even with nothing stored: a fresh profile then holds an empty map.
TEST_F(StoreBringBackTest, TheLaunchWritesAnEmptyMapWhereNoneWasStored)
{
    seed({older});
    // Makes sure the empty map found later was written by the launch and not left over from
    // before.
    ASSERT_FALSE(defaults->data(BringBackReminders::defaultsKey));
    openStore();
    EXPECT_EQ(defaults->data(BringBackReminders::defaultsKey), QByteArray("{}"));
}

TEST_F(StoreBringBackTest, TwoKeysForOneMemoryKeepTheEarlierDate)
{
    seed({older});
    QJsonObject saved;
    saved.insert(uuidText(older.id), seconds2001(clock.now().addDays(3)));
    // The same id in lower case is a separate JSON key, so both entries are stored: one three days
    // ahead, one a single day ahead. The memory ends up with the nearer date.
    saved.insert(uuidText(older.id).toLower(), seconds2001(clock.now().addDays(1)));
    saveDates(saved);
    openStore();
    EXPECT_EQ(store->parts().bringBack.date(older.id), clock.now().addDays(1));
}

TEST_F(StoreBringBackTest, DatePassedWhileClosedComesBackAtLaunch)
{
    seed({older, newer});
    QJsonObject saved;
    saved.insert(uuidText(older.id), seconds2001(clock.now().addSecs(-60)));
    saveDates(saved);

    openStore();
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), QSet<QUuid>{older.id});
    // A date is used up when its memory comes back: it leaves both the map in memory and the saved
    // one, and with none left there is nothing to arm a wake-up for.
    EXPECT_TRUE(store->parts().bringBack.dates().isEmpty());
    ASSERT_TRUE(returned(older));
    EXPECT_EQ(notice()->title, QStringLiteral("Brought Back"));
    EXPECT_EQ(notice()->detail, QStringLiteral("Older"));
    EXPECT_EQ(savedDates(), QJsonObject());
    EXPECT_FALSE(store->parts().bringBack.hasWakeUp());
    // Start-up then shows every memory newest first.
    ASSERT_EQ(store->search().filteredItems().size(), 2);
    EXPECT_EQ(store->search().filteredItems().first().id, newer.id);
}

TEST_F(StoreBringBackTest, SetSavesAndTheTimerBringsTheMemoryBack)
{
    seed({older, newer});
    openStore();
    const QDateTime at = clock.now().addSecs(3600);
    store->setBringBack(older, at);
    // Ten seconds after the first date, so that one wake-up can't serve both and a second has to
    // be armed after the first has run.
    store->setBringBack(newer, at.addSecs(10));

    ASSERT_TRUE(notice());
    EXPECT_EQ(notice()->kind, VeskBringBackNoticeKind::scheduled);
    EXPECT_EQ(notice()->title, QStringLiteral("Bring Back set"));
    // Only one notice is held at a time, so the second setting has replaced the notice of the
    // first.
    EXPECT_EQ(notice()->itemID, newer.id);
    ASSERT_TRUE(notice()->detail);
    EXPECT_TRUE(notice()->detail->contains(QStringLiteral("2026"))) << notice()->detail->toStdString();

    const QJsonObject saved = savedDates();
    ASSERT_EQ(saved.size(), 2);
    // Pins the stored form, upper-case ids with plain numbers, which later launches have to read
    // back.
    for (const QString &key : saved.keys()) {
        EXPECT_EQ(key, key.toUpper());
        EXPECT_TRUE(parseUuid(key));
        EXPECT_TRUE(saved.value(key).isDouble());
    }
    EXPECT_DOUBLE_EQ(saved.value(uuidText(older.id)).toDouble(), seconds2001(at));

    // Stops at 3,599,999 ms, one millisecond before the date, where nothing may have happened yet.
    clock.advance(3600 * 1000 - 1);
    EXPECT_TRUE(store->parts().bringBack.broughtBackIDs().isEmpty());
    clock.advance(1); // the date equal to the moment of the check counts as due
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), QSet<QUuid>{older.id});
    EXPECT_EQ(store->search().filteredItems().first().id, older.id); // brought back leads the list
    EXPECT_TRUE(returned(older));
    // Only the due date was removed; the other is still ten seconds off, so the check has armed
    // the next wake-up for it.
    EXPECT_EQ(store->parts().bringBack.dates().keys(), QList<QUuid>{newer.id});
    EXPECT_TRUE(store->parts().bringBack.hasWakeUp());

    clock.advance(10 * 1000);
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), (QSet<QUuid>{older.id, newer.id}));
    EXPECT_TRUE(returned(newer));
    EXPECT_FALSE(store->parts().bringBack.hasWakeUp());
    EXPECT_EQ(store->search().filteredItems().first().id, newer.id); // both back: newest first
}

TEST_F(StoreBringBackTest, TwoDueInOneCheckNameTheEarlierDate)
{
    seed({older, newer});
    openStore();
    store->setBringBack(newer, clock.now().addSecs(100));
    store->setBringBack(older, clock.now().addSecs(200));
    // 1000 seconds pass, beyond the dates at 100 and 200 seconds, so the single check below finds
    // both due together.
    clock.sleep(1000 * 1000); // asleep past both dates: no timer ran yet
    EXPECT_TRUE(store->parts().bringBack.broughtBackIDs().isEmpty());
    VeskStoreTestAccess::checkBringBacks(*store);
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), (QSet<QUuid>{older.id, newer.id}));
    EXPECT_TRUE(store->parts().bringBack.dates().isEmpty());
    // One notice stands for both memories and names "Newer", whose date came first, at 100 seconds
    // against 200.
    EXPECT_TRUE(returned(newer));
}

TEST_F(StoreBringBackTest, WakeFromSleepRunsTheCheckPromptly)
{
    seed({older});
    openStore();
    store->setBringBack(older, clock.now().addSecs(3 * 3600));

    // Suspended for five hours: the wait counts on, and the first look after the wake finds it over.
    clock.sleep(5 * 3600 * 1000);
    EXPECT_TRUE(store->parts().bringBack.broughtBackIDs().isEmpty());
    // Moves no time; it only lets timers that fell due during the sleep run, as the first turn
    // after a wake would.
    clock.advance(0);
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), QSet<QUuid>{older.id});
    EXPECT_TRUE(returned(older));
}

TEST_F(StoreBringBackTest, ResumeSignalRunsTheCheckWithoutWaitingForTheTimer)
{
    seed({older});
    openStore();
    store->setBringBack(older, clock.now().addSecs(3 * 3600));

    // The signal runs a check at once. With three hours still to go it finds nothing due, and the
    // wake-up must stay armed.
    Q_EMIT SystemResume::shared().resumed(); // woke early: nothing yet
    EXPECT_TRUE(store->parts().bringBack.broughtBackIDs().isEmpty());
    EXPECT_TRUE(store->parts().bringBack.hasWakeUp());

    // Four hours pass the three-hour date, and the clock isn't advanced afterwards, so only the
    // signal can have started the check.
    clock.sleep(4 * 3600 * 1000);
    Q_EMIT SystemResume::shared().resumed();
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), QSet<QUuid>{older.id});
    EXPECT_FALSE(store->parts().bringBack.hasWakeUp());
}

TEST_F(StoreBringBackTest, MovingTheWallClockDoesNotMoveTheWakeUp)
{
    seed({older});
    openStore();
    const QDateTime at = clock.now().addSecs(3600);
    store->setBringBack(older, at);

    clock.setNow(clock.now().addDays(-1)); // the user turns the clock back a day
    // The wall clock now reads one hour past a start that lies a day back, so the date is still 24
    // hours away when the wake-up runs. The check goes by the wall clock and must not bring the
    // memory back early.
    clock.advance(3600 * 1000);            // the wake-up still comes after the hour it measured
    EXPECT_TRUE(store->parts().bringBack.broughtBackIDs().isEmpty());
    EXPECT_EQ(store->parts().bringBack.date(older.id), at);
    EXPECT_TRUE(store->parts().bringBack.hasWakeUp()); // found nothing due, so it rescheduled

    // The remaining 86,400,000 ms, after which the rescheduled wake-up finds the date reached.
    clock.advance(qint64(clock.now().msecsTo(at)));
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), QSet<QUuid>{older.id});
}

TEST_F(StoreBringBackTest, SetAndCancelRules)
{
    seed({older, newer});
    openStore();

    // A date has to lie after the present moment. One equal to now or five seconds past is
    // ignored: nothing is kept or saved and no notice is shown.
    store->setBringBack(older, clock.now());
    store->setBringBack(older, clock.now().addSecs(-5));
    EXPECT_TRUE(store->parts().bringBack.dates().isEmpty());
    EXPECT_FALSE(notice());
    EXPECT_EQ(savedDates(), QJsonObject());

    // Cancelling without a date still tells the user.
    store->cancelBringBack(newer);
    ASSERT_TRUE(notice());
    EXPECT_EQ(notice()->kind, VeskBringBackNoticeKind::cancelled);
    EXPECT_EQ(notice()->title, QStringLiteral("Bring Back cancelled"));
    EXPECT_EQ(notice()->detail, QStringLiteral("Newer"));

    // A brought-back memory given a new date loses its mark.
    VeskStoreTestAccess::broughtBackIDs(*store).insert(older.id);
    store->setBringBack(older, clock.now().addSecs(60));
    EXPECT_FALSE(store->parts().bringBack.broughtBackIDs().contains(older.id));
    EXPECT_EQ(notice()->title, QStringLiteral("Bring Back set"));

    // A cancelled wake-up never runs a check.
    const QUuid cancelledNotice = notice()->id;
    store->cancelBringBack(older);
    EXPECT_NE(notice()->id, cancelledNotice);
    EXPECT_FALSE(store->parts().bringBack.hasWakeUp());
    // Runs to twice the 60 seconds of the cancelled date; a timer left armed would have brought
    // the memory back and replaced the notice.
    clock.advance(120 * 1000);
    EXPECT_TRUE(store->parts().bringBack.broughtBackIDs().isEmpty());
    EXPECT_EQ(notice()->kind, VeskBringBackNoticeKind::cancelled);
    EXPECT_EQ(savedDates(), QJsonObject());
}

TEST_F(StoreBringBackTest, WithSearchTextTheShownListStays)
{
    seed({older, newer});
    openStore();
    store->search().setSearchText(QStringLiteral("  cats "));
    // A stage still waiting here would publish its own result later and overwrite the list planted
    // below.
    clock.advance(300); // let both search stages settle first
    const QVector<VeskItem> shown{newer};
    // Planted by hand without "Older", so that any rebuilding or reordering caused by the
    // returning memory would show. With a blank field that memory would move to the front instead.
    VeskStoreTestAccess::filteredItems(*store) = shown;
    store->setBringBack(older, clock.now().addSecs(1));
    clock.advance(1000);
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), QSet<QUuid>{older.id});
    EXPECT_EQ(store->search().filteredItems(), shown);
}

TEST_F(StoreBringBackTest, WakeUpAfterTheStoreIsGoneDoesNothing)
{
    seed({older});
    openStore();
    store->setBringBack(older, clock.now().addSecs(1));
    // Taken before the store goes, to show that neither closing it nor the time passing afterwards
    // touches the saved date.
    const std::optional<QByteArray> saved = defaults->data(BringBackReminders::defaultsKey);
    store.reset();
    // Nothing the store armed can still run.
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(5000);
    EXPECT_EQ(defaults->data(BringBackReminders::defaultsKey), saved);
    // The date is due at the next launch instead.
    openStore();
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), QSet<QUuid>{older.id});
}

} // namespace
