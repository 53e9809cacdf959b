/*
 * Listens on the shared hub from construction on; posts made earlier are not counted, and a name
 * must match exactly.
 */
#pragma once
#include "platform/NotificationHub.h"

#include <QObject>
#include <QString>

// Counts the in-process notifications of one name while alive.
class NotificationCounter
{
public:
    explicit NotificationCounter(const QString &name)
    {
        QObject::connect(&NotificationHub::shared(), &NotificationHub::posted, &m_context,
                         [this, name](const QString &posted) {
                             if (posted == name)
                                 ++m_count;
                         });
    }
    int count() const { return m_count; }

private:
    // Its destruction ends the connection, whose lambda uses `this`.
    QObject m_context;
    int m_count = 0;
};
