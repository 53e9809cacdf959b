#include "fieldreports/NolvarisFieldReportReceiver.h"
#include "platform/DomainError.h"
#include "store/FieldReportIntake.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Hands its reports to the handler when started, and keeps the handler for a later call.
class HandingReceiver final : public NolvarisFieldReportReceiver
{
public:
    HandingReceiver(Handler handler, QVector<NolvarisReceivedFieldReport> reports, Handler &keep)
        : NolvarisFieldReportReceiver(std::move(handler)), m_reports(std::move(reports))
    {
        keep = m_handler;
    }
    void start() override { m_handler(m_reports); }

private:
    QVector<NolvarisReceivedFieldReport> m_reports;
};

NolvarisReceivedFieldReport report(const QString &title)
{
    NolvarisReceivedFieldReport made;
    made.id = QUuid::createUuid();
    made.title = title;
    return made;
}

} // namespace

// The receiver hands over its stored reports while it starts: they are kept and announced, and the count is
// logged before the start's own line.
TEST(FieldReportIntakeTest, TheReportsHandedOverAtStartAreKeptAndAnnouncedBeforeTheStartIsLogged)
{
    LogCapture log;
    NolvarisFieldReportReceiver::Handler kept;
    FieldReportIntake intake([&](NolvarisFieldReportReceiver::Handler handler) {
        return std::make_unique<HandingReceiver>(std::move(handler),
                                                 QVector{report(QStringLiteral("Site A")), report(QStringLiteral("Site B"))},
                                                 kept);
    });
    int changed = 0;
    QObject::connect(&intake, &FieldReportIntake::reportsChanged, [&] { ++changed; });

    intake.start();

    ASSERT_EQ(intake.reports().size(), 2);
    EXPECT_EQ(intake.reports()[1].title, QStringLiteral("Site B"));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("NOLVARIS Field Reports: 2 reports loaded into store"),
                                        QStringLiteral("NOLVARIS Field Reports: receiver start called from VeskStore")}));
}

// A later hand-over after the intake is gone changes nothing but is still logged.
TEST(FieldReportIntakeTest, AHandOverAfterTheIntakeIsGoneIsOnlyLogged)
{
    LogCapture log;
    NolvarisFieldReportReceiver::Handler kept;
    auto intake = std::make_unique<FieldReportIntake>([&](NolvarisFieldReportReceiver::Handler handler) {
        return std::make_unique<HandingReceiver>(std::move(handler), QVector<NolvarisReceivedFieldReport>{}, kept);
    });
    intake->start();
    intake.reset();
    log.clear();

    kept({report(QStringLiteral("late"))});

    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("NOLVARIS Field Reports: 1 reports loaded into store")});
}

// Without a receiver the start is still logged, and a deletion fails with the fixed error.
TEST(FieldReportIntakeTest, WithoutAReceiverADeletionFailsWithTheFixedError)
{
    LogCapture log;
    FieldReportIntake intake([](NolvarisFieldReportReceiver::Handler) { return nullptr; });
    intake.start();
    EXPECT_TRUE(intake.reports().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("NOLVARIS Field Reports: receiver start called from VeskStore")));
    try {
        intake.deleteReport(report(QStringLiteral("any")));
        ADD_FAILURE() << "no error";
    } catch (const DomainError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("NOLVARIS"));
        EXPECT_EQ(error.code(), 1);
    }
}
