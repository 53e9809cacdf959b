/*
 * Hands the deletion of a received field report to the receiver, and throws a DomainError when
 * there is none.
 */
#include "platform/DomainError.h"
#include "store/VeskStore.h"

void VeskStore::deleteFieldReport(const NolvarisReceivedFieldReport &report)
{
    if (!m_fieldReportReceiver)
        throw DomainError(QStringLiteral("NOLVARIS"), 1, QStringLiteral("Field Report receiver is unavailable."));
    m_fieldReportReceiver->deleteReport(report);
}
