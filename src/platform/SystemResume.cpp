/*
 * Passes logind's PrepareForSleep signal on as resumed() when its argument is false, through one
 * shared object that subscribes in its constructor.
 */
#include "platform/SystemResume.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>

SystemResume &SystemResume::shared()
{
    // The application owns the object as its parent; QPointer turns null when it is deleted, so no
    // dangling reference is returned.
    static QPointer<SystemResume> instance;
    if (!instance)
        instance = new SystemResume(QCoreApplication::instance());
    return *instance;
}

SystemResume::SystemResume(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

void SystemResume::prepareForSleep(bool starting)
{
    if (!starting)
        Q_EMIT resumed();
}
