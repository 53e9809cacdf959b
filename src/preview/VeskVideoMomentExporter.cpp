#include "preview/VeskVideoMomentExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "platform/MediaLibrary.h"

VeskVideoMomentExportError::VeskVideoMomentExportError(Case which, QString detail)
    : DescribedError(describeCase(which, detail)), m_case(which), m_detail(std::move(detail))
{
}

QString VeskVideoMomentExportError::describeCase(Case which, const QString &detail)
{
    switch (which) {
    case Case::couldNotCreateExporter:
        return QStringLiteral("NOLVARIS could not create a video exporter.");
    case Case::noSupportedOutputType:
        return QStringLiteral("This video cannot be exported in a supported format.");
    case Case::loadFailed:
    case Case::exportFailed:
        return detail;
    }
    return detail;
}

namespace {

using ExportError = VeskVideoMomentExportError;

// Only called once the source opened, which needs the libraries.
const MediaLibrary::Functions &av()
{
    return *MediaLibrary::functions();
}

QString momentAvErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av().av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

struct MomentInput
{
    AVFormatContext *context = nullptr;
    ~MomentInput()
    {
        if (context)
            av().avformat_close_input(&context);
    }
};

struct MomentOutput
{
    AVFormatContext *context = nullptr;
    ~MomentOutput()
    {
        if (!context)
            return;
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            av().avio_closep(&context->pb);
        av().avformat_free_context(context);
    }
};

struct MomentPacket
{
    AVPacket *packet = av().av_packet_alloc();
    ~MomentPacket() { av().av_packet_free(&packet); }
};

void openMomentSource(MomentInput &input, const QString &path)
{
    if (!MediaLibrary::functions())
        throw ExportError(ExportError::Case::couldNotCreateExporter);
    const QByteArray name = QFile::encodeName(path);
    if (const int status = av().avformat_open_input(&input.context, name.constData(), nullptr, nullptr); status < 0)
        throw ExportError(ExportError::Case::loadFailed,
                          QStringLiteral("The file \"%1\" couldn't be opened (%2).")
                              .arg(QFileInfo(path).fileName(), momentAvErrorText(status)));
    if (const int status = av().avformat_find_stream_info(input.context, nullptr); status < 0)
        throw ExportError(ExportError::Case::loadFailed,
                          QStringLiteral("The file \"%1\" couldn't be read (%2).")
                              .arg(QFileInfo(path).fileName(), momentAvErrorText(status)));
}

double contextDuration(const AVFormatContext *context)
{
    if (context->duration == AV_NOPTS_VALUE)
        return std::numeric_limits<double>::quiet_NaN();
    return double(context->duration) / AV_TIME_BASE;
}

bool containerTakes(const AVOutputFormat *format, const std::vector<const AVStream *> &streams)
{
    if (!format)
        return false;
    for (const AVStream *stream : streams) {
        if (av().avformat_query_codec(format, stream->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
            return false;
    }
    return true;
}

qint64 toMicroseconds(int64_t value, AVRational base)
{
    return av().av_rescale_q(value, base, AV_TIME_BASE_Q);
}

// Places the reading at a picture key frame shown at or before `startUs`: a seek lands on the key
// frame decoded before that time, which reordered pictures can show after it, so the target moves
// back until the first key frame read is early enough. A failed seek reads from the beginning.
void seekToKeyFrameBefore(AVFormatContext *context, int videoStream, qint64 startUs)
{
    const auto seek = [context](qint64 target) {
        if (target <= 0 || av().av_seek_frame(context, -1, target, AVSEEK_FLAG_BACKWARD) < 0)
            av().av_seek_frame(context, -1, 0, AVSEEK_FLAG_BACKWARD);
    };
    qint64 target = startUs;
    if (videoStream < 0 || target <= 0) {
        seek(target);
        return;
    }
    MomentPacket probing;
    for (int attempt = 0; attempt < 8 && target > 0; ++attempt) {
        seek(target);
        std::optional<qint64> keyFrame;
        while (!keyFrame && av().av_read_frame(context, probing.packet) >= 0) {
            const AVPacket *packet = probing.packet;
            if (packet->stream_index == videoStream && (packet->flags & AV_PKT_FLAG_KEY)) {
                const int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                keyFrame = when == AV_NOPTS_VALUE ? startUs : toMicroseconds(when, context->streams[videoStream]->time_base);
            }
            av().av_packet_unref(probing.packet);
        }
        if (!keyFrame || *keyFrame <= startUs)
            break;
        target -= std::max<qint64>(AV_TIME_BASE, *keyFrame - startUs);
    }
    seek(target);
}

} // namespace

namespace VeskVideoMomentExporter {

VeskMomentWindow momentWindow(double duration, double centre, double secondsBefore, double secondsAfter)
{
    // Every comparison fails for a value that is not a number.
    const double total = duration >= 0 ? duration : 0;
    double middle = centre >= 0 ? centre : 0;
    if (total < middle)
        middle = total;
    const double start = (middle - secondsBefore) >= 0 ? middle - secondsBefore : 0;
    const double end = (middle + secondsAfter) < total ? middle + secondsAfter : total;
    const double length = (end - start) > 0.1 ? end - start : 0.1;
    return {start, length};
}

double mediaDuration(const QString &path)
{
    MomentInput input;
    try {
        openMomentSource(input, path);
    } catch (const ExportError &) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return contextDuration(input.context);
}

QString exportMomentNow(const QString &sourcePath, double centre, double secondsBefore, double secondsAfter,
                        const QString &folder)
{
    MomentInput input;
    openMomentSource(input, sourcePath);
    const VeskMomentWindow window = momentWindow(contextDuration(input.context), centre, secondsBefore, secondsAfter);

    // The streams copied as they are: pictures and sound.
    std::vector<const AVStream *> copied;
    std::vector<int> outputIndex(input.context->nb_streams, -1);
    int videoStream = -1;
    for (unsigned i = 0; i < input.context->nb_streams; ++i) {
        const AVStream *stream = input.context->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (type == AVMEDIA_TYPE_VIDEO && videoStream < 0)
            videoStream = int(i);
        outputIndex[i] = int(copied.size());
        copied.push_back(stream);
    }
    if (copied.empty())
        throw ExportError(ExportError::Case::couldNotCreateExporter);

    const AVOutputFormat *mov = av().av_guess_format("mov", nullptr, nullptr);
    const AVOutputFormat *mp4 = av().av_guess_format("mp4", nullptr, nullptr);
    const AVOutputFormat *format = nullptr;
    QString extension;
    if (containerTakes(mov, copied)) {
        format = mov;
        extension = QStringLiteral("mov");
    } else if (containerTakes(mp4, copied)) {
        format = mp4;
        extension = QStringLiteral("mp4");
    } else {
        throw ExportError(ExportError::Case::noSupportedOutputType);
    }

    const QString place = folder.isEmpty() ? QDir::tempPath() : folder;
    const QString target = place + QStringLiteral("/Vesk-Moment-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
    QFile::remove(target);

    const auto fail = [&](const QString &what, int status) {
        return ExportError(ExportError::Case::exportFailed,
                           QStringLiteral("The moment couldn't be written: %1 (%2).").arg(what, momentAvErrorText(status)));
    };

    MomentOutput output;
    const QByteArray targetName = QFile::encodeName(target);
    if (const int status = av().avformat_alloc_output_context2(&output.context, format, nullptr, targetName.constData());
        status < 0 || !output.context)
        throw ExportError(ExportError::Case::couldNotCreateExporter);
    for (const AVStream *source : copied) {
        AVStream *stream = av().avformat_new_stream(output.context, nullptr);
        if (!stream)
            throw ExportError(ExportError::Case::couldNotCreateExporter);
        if (const int status = av().avcodec_parameters_copy(stream->codecpar, source->codecpar); status < 0)
            throw fail(QStringLiteral("stream parameters"), status);
        stream->codecpar->codec_tag = 0;
        stream->time_base = source->time_base;
        stream->disposition = source->disposition;
    }

    // Both times on a 600 scale, as requested.
    const double start = std::round(window.start * 600) / 600;
    const double length = std::round(window.length * 600) / 600;
    const qint64 startUs = qint64(std::llround(start * AV_TIME_BASE));
    const qint64 endUs = qint64(std::llround((start + length) * AV_TIME_BASE));

    bool written = false;
    try {
        if (const int status = av().avio_open(&output.context->pb, targetName.constData(), AVIO_FLAG_WRITE); status < 0)
            throw fail(QStringLiteral("open"), status);
        // Not arranged for streaming over a network: no second pass over the file.
        if (const int status = av().avformat_write_header(output.context, nullptr); status < 0)
            throw fail(QStringLiteral("header"), status);

        seekToKeyFrameBefore(input.context, videoStream, startUs);

        // The clip starts at the last picture key frame shown at or before the start (or at the start
        // without pictures). Everything read is held until that key frame is known: once a picture is
        // decoded after the start, no later key frame can be shown before it.
        std::optional<qint64> offsetUs;
        if (videoStream < 0)
            offsetUs = startUs;
        std::vector<AVPacket *> held;
        const auto dropHeld = qScopeGuard([&] {
            for (AVPacket *packet : held)
                av().av_packet_free(&packet);
        });
        std::vector<bool> ended(copied.size(), false);
        std::size_t endedCount = 0;

        const auto packetTime = [&](const AVPacket *packet) {
            const AVStream *stream = input.context->streams[packet->stream_index];
            const int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            return when == AV_NOPTS_VALUE ? std::optional<qint64>()
                                          : std::optional<qint64>(toMicroseconds(when, stream->time_base));
        };
        const auto isKeyPicture = [&](const AVPacket *packet) {
            return packet->stream_index == videoStream && (packet->flags & AV_PKT_FLAG_KEY);
        };
        // Writes a packet of the clip; anything shown before the offset is left out (for pictures,
        // those that belong to the previous group and cannot be decoded).
        const auto write = [&](AVPacket *packet) {
            const std::optional<qint64> when = packetTime(packet);
            if (when && *when < *offsetUs)
                return;
            const AVStream *source = input.context->streams[packet->stream_index];
            const int index = outputIndex[std::size_t(packet->stream_index)];
            AVStream *stream = output.context->streams[index];
            const int64_t shift = av().av_rescale_q(*offsetUs, AV_TIME_BASE_Q, source->time_base);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= shift;
            av().av_packet_rescale_ts(packet, source->time_base, stream->time_base);
            packet->stream_index = index;
            packet->pos = -1;
            if (const int status = av().av_interleaved_write_frame(output.context, packet); status < 0)
                throw fail(QStringLiteral("packet"), status);
        };
        // Fixes the offset at the chosen key frame and writes what was held from it on.
        const auto release = [&] {
            std::size_t from = held.size();
            for (std::size_t i = 0; i < held.size(); ++i) {
                if (!isKeyPicture(held[i]))
                    continue;
                const std::optional<qint64> when = packetTime(held[i]);
                if (from == held.size() || (when && *when <= startUs))
                    from = i;
            }
            if (from == held.size())
                return false; // no key picture yet
            offsetUs = packetTime(held[from]).value_or(startUs);
            for (std::size_t i = 0; i < held.size(); ++i) {
                // Pictures decoded before the key frame depend on what came before it.
                if (held[i]->stream_index == videoStream && i < from)
                    continue;
                write(held[i]);
            }
            for (AVPacket *packet : held)
                av().av_packet_free(&packet);
            held.clear();
            return true;
        };

        MomentPacket reading;
        AVPacket *packet = reading.packet;
        while (endedCount < copied.size()) {
            const int status = av().av_read_frame(input.context, packet);
            if (status == AVERROR_EOF)
                break;
            if (status < 0)
                throw fail(QStringLiteral("read"), status);
            const int index = outputIndex[std::size_t(packet->stream_index)];
            if (index < 0 || ended[std::size_t(index)]) {
                av().av_packet_unref(packet);
                continue;
            }
            const AVStream *source = input.context->streams[packet->stream_index];
            // A stream ends when its decode time reaches the end, so late reordered pictures stay.
            const int64_t decodeTime = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (decodeTime != AV_NOPTS_VALUE && toMicroseconds(decodeTime, source->time_base) >= endUs) {
                ended[std::size_t(index)] = true;
                ++endedCount;
                av().av_packet_unref(packet);
                continue;
            }
            if (!offsetUs) {
                held.push_back(av().av_packet_clone(packet));
                const bool pastStart = packet->stream_index == videoStream && decodeTime != AV_NOPTS_VALUE
                    && toMicroseconds(decodeTime, source->time_base) > startUs;
                if (pastStart)
                    release();
                av().av_packet_unref(packet);
                continue;
            }
            write(packet);
            av().av_packet_unref(packet);
        }
        if (!offsetUs && !release() && !held.empty()) {
            // Pictures without a key frame: nothing can be shown.
            throw ExportError(ExportError::Case::exportFailed,
                              QStringLiteral("The moment couldn't be written: no key frame in the chosen part."));
        }
        if (const int status = av().av_write_trailer(output.context); status < 0)
            throw fail(QStringLiteral("trailer"), status);
        written = true;
    } catch (...) {
        if (!written) {
            // A half-written clip is of no use to anyone.
            if (output.context->pb)
                av().avio_closep(&output.context->pb);
            QFile::remove(target);
        }
        throw;
    }
    return target;
}

} // namespace VeskVideoMomentExporter
