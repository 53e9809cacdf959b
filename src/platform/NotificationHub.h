#pragma once
#include <QObject>
#include <QString>

// In-process notifications by name, for the few places that announce an event without knowing who
// listens. Nothing outside the process can post one. GUI thread only.
class NotificationHub : public QObject
{
    Q_OBJECT
public:
    static NotificationHub &shared();

    // Tells every observer at once, on the caller's turn.
    void post(const QString &name);

Q_SIGNALS:
    void posted(const QString &name);

private:
    NotificationHub() = default;
};
