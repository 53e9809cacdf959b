/*
 * Builds the readable text of a recovery error by putting a prefix chosen by its case before the
 * message, while the case and bare message stay available separately.
 */
#include "backup/BackupErrors.h"

namespace {
QString recoveryDescription(RecoveryError::Case errorCase, const QString &message)
{
    switch (errorCase) {
    case RecoveryError::Case::sqliteOpen: return QStringLiteral("Could not open recovery database: ") + message;
    case RecoveryError::Case::sqliteBackup: return QStringLiteral("Could not snapshot NOLVARIS database: ") + message;
    }
    return message;
}
} // namespace

RecoveryError::RecoveryError(Case errorCase, const QString &message)
    : DescribedError(recoveryDescription(errorCase, message)), m_case(errorCase), m_message(message)
{
}
