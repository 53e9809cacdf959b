/*
 * Turns a failed database call into an exception whose text is built once, and tells a lock or a
 * lack of room from the result code.
 */
#include "store/DatabaseError.h"

#include <sqlite3.h>

// The low byte of an extended SQLite code is its primary code: 517 & 0xff is 5, so
// SQLITE_BUSY_SNAPSHOT counts as SQLITE_BUSY. m_what must stay the last member, as description()
// reads m_case and m_message.
DatabaseError::DatabaseError(Case errorCase, QString message, int resultCode)
    : m_case(errorCase), m_message(std::move(message)), m_resultCode(resultCode & 0xff),
      m_what(description().toStdString())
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

QString DatabaseError::description() const
{
    switch (m_case) {
    case Case::openFailed: return QStringLiteral("Could not open NOLVARIS database: ") + m_message;
    case Case::prepareFailed: return QStringLiteral("Could not prepare NOLVARIS database command: ") + m_message;
    case Case::stepFailed: return QStringLiteral("Could not complete NOLVARIS database command: ") + m_message;
    case Case::executeFailed: return QStringLiteral("Could not execute NOLVARIS database command: ") + m_message;
    }
    return m_message;
}
