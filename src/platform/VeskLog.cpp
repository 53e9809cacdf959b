#include "platform/VeskLog.h"

#include <QMutex>
#include <cstdio>

namespace {
QMutex &sinkMutex()
{
    static QMutex mutex;
    return mutex;
}
VeskLogSink &currentSink()
{
    static VeskLogSink sink;
    return sink;
}
} // namespace

void VeskLog(const QString &line)
{
    VeskLogSink sink;
    {
        QMutexLocker lock(&sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

VeskLogSink setVeskLogSink(VeskLogSink sink)
{
    QMutexLocker lock(&sinkMutex());
    VeskLogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}
