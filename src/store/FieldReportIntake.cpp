/*
 * Makes the receiver on start() and keeps the last list of field reports it handed over, announced
 * by reportsChanged(). A pause set before start() is remembered and applied then. Deletions go
 * straight to the receiver.
 */
#include "store/FieldReportIntake.h"

#include "platform/DomainError.h"
#include "platform/VeskLog.h"

FieldReportIntake::FieldReportIntake(MakeReceiver makeReceiver, QObject *parent)
    : QObject(parent), m_makeReceiver(std::move(makeReceiver))
{
}

FieldReportIntake::~FieldReportIntake() = default;

void FieldReportIntake::start()
{
    // Should the receiver call back after the intake is gone, the QPointer reads null and the
    // count is still logged.
    QPointer<FieldReportIntake> weak(this);
    m_fieldReportReceiver = m_makeReceiver(
        [weak](const QVector<NolvarisReceivedFieldReport> &reports) { reportsDidLoad(weak, reports); });
    if (m_fieldReportReceiver) {
        // Set before start(), so that a library already closed counts for the first reports too.
        m_fieldReportReceiver->setPaused(m_paused);
        m_fieldReportReceiver->start();
    }
    VeskLog(QStringLiteral("NOLVARIS Field Reports: receiver start called from VeskStore"));
}

void FieldReportIntake::reportsDidLoad(FieldReportIntake *intake, const QVector<NolvarisReceivedFieldReport> &reports)
{
    if (intake) {
        intake->m_fieldReports = reports;
        Q_EMIT intake->reportsChanged();
    }
    VeskLog(QStringLiteral("NOLVARIS Field Reports: %1 reports loaded into store").arg(reports.size()));
}

void FieldReportIntake::setPaused(bool paused)
{
    // Worked out before m_paused is overwritten: only a change from true to false reads the
    // reports again.
    const bool reopened = m_paused && !paused;
    m_paused = paused;
    if (!m_fieldReportReceiver)
        return;
    m_fieldReportReceiver->setPaused(paused);
    // The library back in its place: its reports are read again.
    if (reopened)
        m_fieldReportReceiver->loadLocalReports();
}

void FieldReportIntake::deleteReport(const NolvarisReceivedFieldReport &report)
{
    if (!m_fieldReportReceiver)
        throw DomainError(QStringLiteral("NOLVARIS"), 1, QStringLiteral("Field Report receiver is unavailable."));
    m_fieldReportReceiver->deleteReport(report);
}
