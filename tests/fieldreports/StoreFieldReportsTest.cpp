/*
 * Checks how a store publishes and deletes field reports when the test supplies the receiver. Each
 * test hands openWith a factory, which goes into the store's services before the store is built,
 * and then works through fieldReportIntake(). One test uses a real receiver over two packages on
 * disk, the other a factory that yields none, so that deletion has to end in a fixed DomainError.
 */
#include "FieldReportFixtures.h"
#include "fieldreports/NolvarisFieldReportReceiver.h"
#include "platform/DomainError.h"
#include "store/StoreTestSupport.h"
#include "store/FieldReportIntake.h"

using FieldReportFixtures::manifest;
using FieldReportFixtures::upper;
using FieldReportFixtures::writePackage;

namespace {

class StoreFieldReports : public StoreTest
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    void TearDown() override { store.reset(); }

    // The factory must be in the services before VeskStore is constructed from them. The returned
    // reference is good only until the next openWith or TearDown, which destroy the store.
    VeskStore &openWith(std::function<std::unique_ptr<NolvarisFieldReportReceiver>(NolvarisFieldReportReceiver::Handler)>
                            makeReceiver)
    {
        VeskStoreServices s = services();
        s.makeFieldReportReceiver = std::move(makeReceiver);
        store = std::make_unique<VeskStore>(s);
        return *store;
    }
};

} // namespace

TEST_F(StoreFieldReports, DeletionGoesThroughTheReceiverAndThePublishedListFollows)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    writePackage(libraryFolder() + "/FieldReports/" + upper(a), manifest(a, "Site A", {}, 900));
    writePackage(libraryFolder() + "/FieldReports/" + upper(b), manifest(b, "Site B", {}, 800));
    VeskStore &opened = openWith([this](NolvarisFieldReportReceiver::Handler handler) {
        NolvarisFieldReportReceiver::Options options;
        options.clock = &clock;
        options.libraryFolder = libraryFolder();
        options.containerLookup = [] { return QString(); };
        return std::make_unique<NolvarisFieldReportReceiver>(std::move(handler), options);
    });
    ASSERT_EQ(opened.fieldReportIntake().reports().size(), 2);
    EXPECT_EQ(opened.fieldReportIntake().reports()[0].title, "Site A");
    EXPECT_TRUE(log.contains("NOLVARIS Field Reports: 2 reports loaded into store"));

    // Nothing waits between this call and the checks, so the shorter list and its log line must be
    // in place when deleteReport returns.
    opened.fieldReportIntake().deleteReport(opened.fieldReportIntake().reports()[0]);
    ASSERT_EQ(opened.fieldReportIntake().reports().size(), 1);
    EXPECT_EQ(opened.fieldReportIntake().reports()[0].id, b);
    EXPECT_TRUE(log.contains("NOLVARIS Field Reports: 1 reports loaded into store"));

    // The copy keeps id b and differs only in its folder URL, so a matching id alone must not be
    // enough: the call throws and the list stays at one.
    NolvarisReceivedFieldReport elsewhere = opened.fieldReportIntake().reports()[0];
    elsewhere.folderURL = QUrl::fromLocalFile(TestEnvironment::tempDir() + "/" + upper(b));
    EXPECT_THROW(opened.fieldReportIntake().deleteReport(elsewhere), DomainError);
    EXPECT_EQ(opened.fieldReportIntake().reports().size(), 1);
}

TEST_F(StoreFieldReports, WithoutAReceiverDeletionFailsWithTheFixedError)
{
    VeskStore &opened = openWith([](NolvarisFieldReportReceiver::Handler) { return nullptr; });
    try {
        opened.fieldReportIntake().deleteReport(NolvarisReceivedFieldReport{});
        ADD_FAILURE() << "no error";
    } catch (const DomainError &error) {
        EXPECT_EQ(error.domain(), "NOLVARIS");
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.description(), "Field Report receiver is unavailable.");
    }
}
