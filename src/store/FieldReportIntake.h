#pragma once
#include "fieldreports/NolvarisFieldReportReceiver.h"

#include <QObject>
#include <QPointer>
#include <QVector>
#include <functional>
#include <memory>

// The field reports the receiver hands over, kept for the store to publish.
class FieldReportIntake : public QObject
{
    Q_OBJECT
public:
    using MakeReceiver =
        std::function<std::unique_ptr<NolvarisFieldReportReceiver>(NolvarisFieldReportReceiver::Handler)>;

    explicit FieldReportIntake(MakeReceiver makeReceiver, QObject *parent = nullptr);
    ~FieldReportIntake() override;

    // Makes the receiver and starts it; it hands over its stored reports before start() returns.
    void start();
    const QVector<NolvarisReceivedFieldReport> &reports() const { return m_fieldReports; }
    // The receiver's handler; logs the count even when the intake is gone.
    static void reportsDidLoad(FieldReportIntake *intake, const QVector<NolvarisReceivedFieldReport> &reports);
    // Hands a deletion to the receiver; throws its error, or DomainError "NOLVARIS" 1 without one.
    void deleteReport(const NolvarisReceivedFieldReport &report);
    // While the library is closed, no report is copied into it; once it opens again its reports are read anew.
    void setPaused(bool paused);

Q_SIGNALS:
    void reportsChanged();

private:
    MakeReceiver m_makeReceiver;
    std::unique_ptr<NolvarisFieldReportReceiver> m_fieldReportReceiver;
    QVector<NolvarisReceivedFieldReport> m_fieldReports;
    bool m_paused = false;
};
