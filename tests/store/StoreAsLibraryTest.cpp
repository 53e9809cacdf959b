#include "StoreTestSupport.h"

#include "library/Library.h"

#include <sqlite3.h>

namespace {

class StoreAsLibraryTest : public StoreTest
{
};

} // namespace

// Through the narrow interface the store answers a memory by its id, and none for an id it does not hold.
TEST_F(StoreAsLibraryTest, FindAnswersTheMemoryOfTheIdOrNone)
{
    const VeskItem older = makeItem(QStringLiteral("older"), utc(2024, 1, 1));
    const VeskItem newer = makeItem(QStringLiteral("newer"), utc(2025, 1, 1));
    seed({older, newer});
    Library &library = openStore();

    ASSERT_TRUE(library.find(older.id).has_value());
    EXPECT_EQ(library.find(older.id)->title, QStringLiteral("older"));
    EXPECT_EQ(library.find(newer.id)->title, QStringLiteral("newer"));
    EXPECT_FALSE(library.find(QUuid::createUuid()).has_value());
}

// The one write: done when it reached the database, busy (unlogged) on another connection's lock,
// failed (logged with its phrase) otherwise, and noDatabase while the library is closed.
TEST_F(StoreAsLibraryTest, WriteAnswersWhatBecameOfTheCall)
{
    using Result = DatabaseCall::Attempt::Result;
    const struct
    {
        const char *name;
        std::function<void(SQLiteDatabase &)> call;
        Result result;
        int logged;
    } cases[] = {
        {"a write that works", [](SQLiteDatabase &db) { rawExecute(db.handle(), QStringLiteral("SELECT 1;")); },
         Result::done, 0},
        {"a lock", [](SQLiteDatabase &) { throw DatabaseError::stepFailed(QStringLiteral("database is locked"), SQLITE_BUSY); },
         Result::busy, 0},
        {"a failure", [](SQLiteDatabase &) { throw DatabaseError::stepFailed(QStringLiteral("no such table"), SQLITE_ERROR); },
         Result::failed, 1},
    };
    Library &library = openStore();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(library.write(QStringLiteral("Vesk test write error: "), c.call).result, c.result);
        EXPECT_EQ(logCount(QStringLiteral("Vesk test write error: ")), c.logged);
    }

    store.reset();
    withoutDatabase = true;
    Library &closed = openStore();
    bool called = false;
    EXPECT_EQ(closed.write(QStringLiteral("Vesk test write error: "), [&](SQLiteDatabase &) { called = true; }).result,
              Result::noDatabase);
    EXPECT_FALSE(called);
}
