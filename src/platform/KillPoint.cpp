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
    const QByteArray spec(armed);
    if (spec != seen) {
        seen = spec;
        counts.clear();
    }
    const qsizetype colon = spec.lastIndexOf(':');
    if (colon <= 0 || spec.left(colon) != name)
        return;
    bool numeric = false;
    const int at = spec.mid(colon + 1).toInt(&numeric);
    if (numeric && ++counts[spec.left(colon)] == at)
        std::raise(SIGKILL);
}

} // namespace KillPoint
