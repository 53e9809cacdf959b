#include "platform/NotificationHub.h"

NotificationHub &NotificationHub::shared()
{
    // Lives until the process ends, like the observers that hold connections to it.
    static auto *hub = new NotificationHub();
    return *hub;
}

void NotificationHub::post(const QString &name)
{
    Q_EMIT posted(name);
}
