/*
 * Sends log lines to an installed sink or, without one, to standard error, and escapes outside
 * text for such lines. The mutex guards the sink variable alone: logging copies it under the lock
 * and calls the copy after unlocking, so a sink may call back into these functions without
 * deadlock. A sink just replaced can still receive a line already on its way.
 */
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

QString escapedForLog(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            escaped += QLatin1String("\\n");
        else if (u == u'\r')
            escaped += QLatin1String("\\r");
        else if (u == u'\t')
            escaped += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029)
            escaped += QStringLiteral("\\u{%1}").arg(QString::number(uint(u), 16).toUpper().rightJustified(4, u'0'));
        else
            escaped += c;
    }
    return escaped;
}
