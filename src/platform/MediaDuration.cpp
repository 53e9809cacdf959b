/*
 * Opens a file through the libavformat functions loaded at run time, takes the container's
 * duration and closes it again.
 */
#include "platform/MediaDuration.h"

#include <QFile>
#include <QFileInfo>

#include "platform/MediaLibrary.h"

namespace MediaDuration {

std::optional<double> seconds(const QString &path)
{
    // Only regular files: a FIFO or a device would block.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const MediaLibrary::Functions *media = MediaLibrary::functions();
    if (!media)
        return std::nullopt;
    const MediaLibrary::Functions &av = *media;
    AVFormatContext *context = nullptr;
    if (av.avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<double> result;
    // Probing the streams reads packets, so it is done only when opening gave no usable duration.
    if (context->duration == AV_NOPTS_VALUE || context->duration <= 0)
        av.avformat_find_stream_info(context, nullptr);
    // The duration counts in units of AV_TIME_BASE, 1000000 to the second: 2500000 gives 2.5.
    if (context->duration != AV_NOPTS_VALUE && context->duration >= 0)
        result = double(context->duration) / AV_TIME_BASE;
    av.avformat_close_input(&context);
    return result;
}

} // namespace MediaDuration
