/*
 * Runs DatabaseCall::run without a database, with a write that works and with two kinds of
 * exception, and compares its answer and its exact log lines. It answers true only where the call
 * ran and threw nothing.
 */
#include "DatabaseTestSupport.h"

#include "library/DatabaseCall.h"
#include "support/TestEnvironment.h"

#include <stdexcept>

namespace {

using namespace DatabaseTesting;

class DatabaseCallTest : public LibraryDatabaseTest
{
};

TEST_F(DatabaseCallTest, AnswersWhetherTheCallReachedTheDatabaseAndLogsFailures)
{
    // Failures are logged as this phrase followed directly by the error's own text, hence the
    // space at its end.
    const QString phrase = QStringLiteral("Vesk test write error: ");
    const struct
    {
        const char *name;
        bool withDatabase;
        std::function<void(SQLiteDatabase &)> call;
        bool reached;
        QStringList log;
    } cases[] = {
        {"no database", false, [](SQLiteDatabase &) { ADD_FAILURE() << "ran without a database"; }, false, {}},
        {"a write that succeeds", true, [](SQLiteDatabase &db) { db.execute(QStringLiteral("CREATE TABLE t (x);")); },
         true, {}},
        {"a database error", true, [](SQLiteDatabase &db) { db.execute(QStringLiteral("INSERT INTO missing VALUES (1);")); },
         false, {QStringLiteral("Vesk test write error: Could not execute NOLVARIS database command: no such table: missing")}},
        {"another error", true, [](SQLiteDatabase &) { throw std::runtime_error("disk gone"); }, false,
         {QStringLiteral("Vesk test write error: disk gone")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps an earlier case's failure out of the lines compared.
        LogCapture log;
        EXPECT_EQ(DatabaseCall::run(c.withDatabase ? db.get() : nullptr, phrase, c.call), c.reached);
        EXPECT_EQ(log.lines(), c.log);
    }
}

} // namespace
