/*
 * Counts passes through named steps under one mutex and raises SIGKILL at the pass the environment
 * variable asks for.
 */
#include "platform/KillPoint.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <csignal>
#include <cstdlib>

namespace KillPoint {

void reached(const char *name)
{
    const char *armed = std::getenv("NOLVARIS_KILL_AT");
    if (!armed || !*armed)
        return;
    static QMutex mutex;
    static QByteArray seen;
    static QHash<QByteArray, int> counts;
    const QMutexLocker lock(&mutex);
    const QByteArray setting(armed);
    if (setting != seen) {
        seen = setting;
        counts.clear();
    }
    // The last colon splits the setting, so a name may hold colons itself: "a:b:3" arms the step
    // "a:b" at its third pass.
    const qsizetype colon = setting.lastIndexOf(':');
    if (colon <= 0 || setting.left(colon) != name)
        return;
    bool numeric = false;
    const int at = setting.mid(colon + 1).toInt(&numeric);
    if (numeric && ++counts[setting.left(colon)] == at)
        std::raise(SIGKILL);
}

} // namespace KillPoint
