#include "platform/MediaDuration.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

namespace MediaDuration {

std::optional<double> seconds(const QString &path)
{
    // Only regular files: a FIFO or a device would block.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<double> result;
    if (context->duration == AV_NOPTS_VALUE || context->duration <= 0)
        avformat_find_stream_info(context, nullptr);
    if (context->duration != AV_NOPTS_VALUE && context->duration >= 0)
        result = double(context->duration) / AV_TIME_BASE;
    avformat_close_input(&context);
    return result;
}

} // namespace MediaDuration
