#pragma once
#include <QVector>
#include <functional>

// One received field report; the store keeps the list without reading its fields.
struct NolvarisReceivedFieldReport
{
};

// Receives field reports (stored locally and dropped into the cloud folder) and hands the full list to
// its handler each time it loads.
class NolvarisFieldReportReceiver
{
public:
    using Handler = std::function<void(const QVector<NolvarisReceivedFieldReport> &reports)>;
    explicit NolvarisFieldReportReceiver(Handler handler);
    virtual ~NolvarisFieldReportReceiver();

    // Hands the locally stored reports to the handler before returning, then starts polling.
    virtual void start();

protected:
    Handler m_handler;
};
