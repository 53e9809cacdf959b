#include "PhoneStoreTest.h"
#include "phone/PhoneSyncTasks.h"
#include "support/QtPrinters.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class PhoneTasksTest : public PhoneStoreTest
{
protected:
    PhoneSyncTasks &startTasks(const QVector<VeskItem> &items)
    {
        openPhoneStore(items);
        tasks = std::make_unique<PhoneSyncTasks>(*store);
        QObject::connect(tasks.get(), &PhoneSyncTasks::published, [this] { ++publishes; });
        tasks->start();
        return *tasks;
    }

    void TearDown() override { tasks.reset(); }

    std::unique_ptr<PhoneSyncTasks> tasks;
    int publishes = 0;
};

const QString phoneTasksPublishedLine = QStringLiteral("NOLVARIS: automatically published 1 memories to iCloud");

} // namespace

TEST_F(PhoneTasksTest, PublishesThreeSecondsAfterStartAndAfterTheLastChange)
{
    VeskItem item = makeItem(QStringLiteral("Lake"), utc(2026, 3, 1));
    startTasks({item});
    clock.advance(2999);
    EXPECT_EQ(publishes, 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([this] { return publishes == 1; }));
    EXPECT_TRUE(log.contains(phoneTasksPublishedLine));
    EXPECT_TRUE(QFileInfo::exists(phoneMemoriesPath() + QStringLiteral("/memories-index-v1.enc")));

    // Changes every 2 s: one publish 3 s after the last.
    for (int i = 0; i < 3; ++i) {
        item.title = QStringLiteral("Lake %1").arg(i);
        store->updateItem(item);
        clock.advance(2000);
    }
    settleEvents();
    EXPECT_EQ(publishes, 1);
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([this] { return publishes == 2; }));
    EXPECT_EQ(log.count(phoneTasksPublishedLine), 2);
}

TEST_F(PhoneTasksTest, UnpairedWritesNothingAndLogsNothing)
{
    keychain.secret.reset();
    startTasks({makeItem(QStringLiteral("Lake"), utc(2026, 3, 1))});
    clock.advance(30000);
    settleEvents();
    EXPECT_EQ(publishes, 0);
    // Other watchers may make the shared Documents folder; the phone's own folder stays absent.
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud/Documents/NolvarisSecureSyncV1")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("NOLVARIS: "))) << qPrintable(line);
}

TEST_F(PhoneTasksTest, ReceiverRetriesEveryTwelveSecondsWithoutAContainer)
{
    QDir(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud")).removeRecursively();
    startTasks({});
    clock.advance(12000);
    const QString retry = QStringLiteral("NOLVARIS: mobile edit receiver will retry: NOLVARIS iCloud Drive is unavailable. "
                                         "Confirm iCloud Drive is enabled for both apps.");
    EXPECT_EQ(log.count(retry), 1);
    clock.advance(12000);
    EXPECT_EQ(log.count(retry), 2);
    settleEvents();
    EXPECT_TRUE(log.contains(QStringLiteral("NOLVARIS: automatic iPhone memory sync deferred: NOLVARIS iCloud Drive is "
                                            "unavailable. Confirm iCloud Drive is enabled for both apps.")));
}

TEST_F(PhoneTasksTest, AnAppliedEditIsTakenInAndPublished)
{
    const VeskItem item = makeItem(QStringLiteral("Old"), utc(2026, 3, 1));
    startTasks({item});
    clock.advance(3000);
    ASSERT_TRUE(waitUntil([this] { return publishes == 1; }));

    NolvarisPhoneMemoryEdit edit;
    edit.id = QUuid::createUuid();
    edit.memoryID = item.id;
    edit.createdAt = utc(2026, 3, 2);
    edit.baseTitle = QStringLiteral("Old");
    edit.title = QStringLiteral("New");
    dropPhoneRequest(edit);
    clock.advance(9000);
    EXPECT_EQ(store->items().first().title, QStringLiteral("New"));
    EXPECT_TRUE(QFileInfo::exists(phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(edit.id)));
    clock.advance(3000);
    ASSERT_TRUE(waitUntil([this] { return publishes == 2; }));
    const std::optional<QByteArray> index =
        openPhoneFile(phoneMemoriesPath() + QStringLiteral("/memories-index-v1.enc"), phoneTestKey());
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->contains("\"title\":\"New\""));
}
