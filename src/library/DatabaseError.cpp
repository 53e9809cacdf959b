/*
 * Builds the library's database errors: a fixed phrase joined to the engine's message, and a
 * result code the three queries sort into busy, full or damaged.
 */
#include "library/DatabaseError.h"

#include <sqlite3.h>

// The low byte is the primary code, so an extended one such as 517 (SQLITE_BUSY_SNAPSHOT) is kept
// as 5, SQLITE_BUSY. The base is built first, while `message` has not yet been moved from.
DatabaseError::DatabaseError(Case errorCase, QString message, int resultCode)
    : DescribedError(describeCase(errorCase, message)), m_case(errorCase), m_message(std::move(message)),
      m_resultCode(resultCode & 0xff)
{
}

bool DatabaseError::isBusy() const
{
    return m_resultCode == SQLITE_BUSY || m_resultCode == SQLITE_LOCKED;
}

bool DatabaseError::isFull() const
{
    return m_resultCode == SQLITE_FULL;
}

bool DatabaseError::isDamaged() const
{
    const int primary = m_resultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString DatabaseError::describeCase(Case errorCase, const QString &message)
{
    switch (errorCase) {
    case Case::openFailed: return QStringLiteral("Could not open NOLVARIS database: ") + message;
    case Case::prepareFailed: return QStringLiteral("Could not prepare NOLVARIS database command: ") + message;
    case Case::stepFailed: return QStringLiteral("Could not complete NOLVARIS database command: ") + message;
    case Case::executeFailed: return QStringLiteral("Could not execute NOLVARIS database command: ") + message;
    }
    return message;
}
