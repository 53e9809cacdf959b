#include "preview/VeskVideoMomentExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

ExportError writeFailure(const QString &what, int status)
{
    return ExportError(ExportError::Case::exportFailed,
                       QStringLiteral("The moment couldn't be written: %1 (%2).").arg(what, momentAvErrorText(status)));
}

// The streams copied as they are: pictures and sound, with where each lands in the clip.
struct CopiedStreams
{
    std::vector<const AVStream *> streams;
    std::vector<int> outputIndex; // by input stream; -1 for one left out
    int videoStream = -1;         // the first picture stream of the input
};

CopiedStreams copiedStreams(const AVFormatContext *input)
{
    CopiedStreams copied;
    copied.outputIndex.assign(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *stream = input->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (type == AVMEDIA_TYPE_VIDEO && copied.videoStream < 0)
            copied.videoStream = int(i);
        copied.outputIndex[i] = int(copied.streams.size());
        copied.streams.push_back(stream);
    }
    if (copied.streams.empty())
        throw ExportError(ExportError::Case::couldNotCreateExporter);
    return copied;
}

struct Container
{
    const AVOutputFormat *format = nullptr;
    QString extension;
};

// QuickTime when it takes the streams as they are, else MPEG-4.
Container containerFor(const std::vector<const AVStream *> &streams)
{
    const AVOutputFormat *mov = av().av_guess_format("mov", nullptr, nullptr);
    const AVOutputFormat *mp4 = av().av_guess_format("mp4", nullptr, nullptr);
    if (containerTakes(mov, streams))
        return {mov, QStringLiteral("mov")};
    if (containerTakes(mp4, streams))
        return {mp4, QStringLiteral("mp4")};
    throw ExportError(ExportError::Case::noSupportedOutputType);
}

// The clip's output with one stream a copied one, not yet opened for writing.
void prepareOutput(MomentOutput &output, const AVOutputFormat *format, const QByteArray &targetName,
                   const std::vector<const AVStream *> &streams)
{
    if (const int status = av().avformat_alloc_output_context2(&output.context, format, nullptr,
                                                               targetName.constData());
        status < 0 || !output.context)
        throw ExportError(ExportError::Case::couldNotCreateExporter);
    for (const AVStream *source : streams) {
        AVStream *stream = av().avformat_new_stream(output.context, nullptr);
        if (!stream)
            throw ExportError(ExportError::Case::couldNotCreateExporter);
        if (const int status = av().avcodec_parameters_copy(stream->codecpar, source->codecpar); status < 0)
            throw writeFailure(QStringLiteral("stream parameters"), status);
        stream->codecpar->codec_tag = 0;
        stream->time_base = source->time_base;
        stream->disposition = source->disposition;
    }
}

// Copies the packets from startUs to endUs out of the input, read from a key frame before the start. The clip
// starts at the last picture key frame shown at or before the start (or at the start without pictures).
// Everything read is held until that key frame is known: once a picture is decoded after the start, no later key
// frame can be shown before it.
class MomentCopy
{
public:
    MomentCopy(AVFormatContext *input, AVFormatContext *output, const CopiedStreams &copied, qint64 startUs,
               qint64 endUs)
        : m_input(input), m_output(output), m_copied(copied), m_startUs(startUs), m_endUs(endUs),
          m_ended(copied.streams.size(), false)
    {
        if (copied.videoStream < 0)
            m_offsetUs = startUs;
    }
    ~MomentCopy()
    {
        for (AVPacket *packet : m_held)
            av().av_packet_free(&packet);
    }
    MomentCopy(const MomentCopy &) = delete;
    MomentCopy &operator=(const MomentCopy &) = delete;

    void run()
    {
        MomentPacket reading;
        AVPacket *packet = reading.packet;
        while (m_endedCount < m_copied.streams.size()) {
            const int status = av().av_read_frame(m_input, packet);
            if (status == AVERROR_EOF)
                break;
            if (status < 0)
                throw writeFailure(QStringLiteral("read"), status);
            take(packet);
            av().av_packet_unref(packet);
        }
        if (!m_offsetUs && !release() && !m_held.empty()) {
            // Pictures without a key frame: nothing can be shown.
            throw ExportError(ExportError::Case::exportFailed,
                              QStringLiteral("The moment couldn't be written: no key frame in the chosen part."));
        }
    }

private:
    void take(AVPacket *packet)
    {
        const int index = m_copied.outputIndex[std::size_t(packet->stream_index)];
        if (index < 0 || m_ended[std::size_t(index)])
            return;
        const AVStream *source = m_input->streams[packet->stream_index];
        // A stream ends when its decode time reaches the end, so late reordered pictures stay.
        const int64_t decodeTime = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (decodeTime != AV_NOPTS_VALUE && toMicroseconds(decodeTime, source->time_base) >= m_endUs) {
            m_ended[std::size_t(index)] = true;
            ++m_endedCount;
            return;
        }
        if (!m_offsetUs) {
            m_held.push_back(av().av_packet_clone(packet));
            const bool pastStart = packet->stream_index == m_copied.videoStream && decodeTime != AV_NOPTS_VALUE
                && toMicroseconds(decodeTime, source->time_base) > m_startUs;
            if (pastStart)
                release();
            return;
        }
        write(packet);
    }

    std::optional<qint64> packetTime(const AVPacket *packet) const
    {
        const AVStream *stream = m_input->streams[packet->stream_index];
        const int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        return when == AV_NOPTS_VALUE ? std::optional<qint64>()
                                      : std::optional<qint64>(toMicroseconds(when, stream->time_base));
    }

    bool isKeyPicture(const AVPacket *packet) const
    {
        return packet->stream_index == m_copied.videoStream && (packet->flags & AV_PKT_FLAG_KEY);
    }

    // Writes a packet of the clip; anything shown before the offset is left out (for pictures,
    // those that belong to the previous group and cannot be decoded).
    void write(AVPacket *packet)
    {
        const std::optional<qint64> when = packetTime(packet);
        if (when && *when < *m_offsetUs)
            return;
        const AVStream *source = m_input->streams[packet->stream_index];
        const int index = m_copied.outputIndex[std::size_t(packet->stream_index)];
        AVStream *stream = m_output->streams[index];
        const int64_t shift = av().av_rescale_q(*m_offsetUs, AV_TIME_BASE_Q, source->time_base);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shift;
        av().av_packet_rescale_ts(packet, source->time_base, stream->time_base);
        packet->stream_index = index;
        packet->pos = -1;
        if (const int status = av().av_interleaved_write_frame(m_output, packet); status < 0)
            throw writeFailure(QStringLiteral("packet"), status);
    }

    // Fixes the offset at the chosen key frame and writes what was held from it on; false without a key picture yet.
    bool release()
    {
        std::size_t from = m_held.size();
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            if (!isKeyPicture(m_held[i]))
                continue;
            const std::optional<qint64> when = packetTime(m_held[i]);
            if (from == m_held.size() || (when && *when <= m_startUs))
                from = i;
        }
        if (from == m_held.size())
            return false;
        m_offsetUs = packetTime(m_held[from]).value_or(m_startUs);
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            // Pictures decoded before the key frame depend on what came before it.
            if (m_held[i]->stream_index == m_copied.videoStream && i < from)
                continue;
            write(m_held[i]);
        }
        for (AVPacket *packet : m_held)
            av().av_packet_free(&packet);
        m_held.clear();
        return true;
    }

    AVFormatContext *m_input;
    AVFormatContext *m_output;
    const CopiedStreams &m_copied;
    const qint64 m_startUs;
    const qint64 m_endUs;
    std::optional<qint64> m_offsetUs;
    std::vector<AVPacket *> m_held;
    std::vector<bool> m_ended;
    std::size_t m_endedCount = 0;
};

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
    const CopiedStreams copied = copiedStreams(input.context);
    const Container container = containerFor(copied.streams);

    const QString place = folder.isEmpty() ? QDir::tempPath() : folder;
    const QString target = place + QStringLiteral("/Vesk-Moment-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + container.extension;
    QFile::remove(target);

    MomentOutput output;
    const QByteArray targetName = QFile::encodeName(target);
    prepareOutput(output, container.format, targetName, copied.streams);

    // Both times on a 600 scale, as requested.
    const double start = std::round(window.start * 600) / 600;
    const double length = std::round(window.length * 600) / 600;
    const qint64 startUs = qint64(std::llround(start * AV_TIME_BASE));
    const qint64 endUs = qint64(std::llround((start + length) * AV_TIME_BASE));

    bool written = false;
    try {
        if (const int status = av().avio_open(&output.context->pb, targetName.constData(), AVIO_FLAG_WRITE); status < 0)
            throw writeFailure(QStringLiteral("open"), status);
        // Not arranged for streaming over a network: no second pass over the file.
        if (const int status = av().avformat_write_header(output.context, nullptr); status < 0)
            throw writeFailure(QStringLiteral("header"), status);
        seekToKeyFrameBefore(input.context, copied.videoStream, startUs);
        MomentCopy(input.context, output.context, copied, startUs, endUs).run();
        if (const int status = av().av_write_trailer(output.context); status < 0)
            throw writeFailure(QStringLiteral("trailer"), status);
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
