/*
 * Encodes short synthetic movies with libav and reads lengths and key frame times back from files.
 * To write a movie, the container is chosen, the encoders are opened and their streams added
 * before the header goes out; then pictures and sound are fed in step with each other, and both
 * encoders are flushed before the trailer. Errors while writing become exceptions, while the
 * readers report a file they cannot open through default or empty results. The WAV tone is
 * assembled byte by byte in memory, without libav or the disk.
 */
#pragma once
// Small movies and sounds made with libavcodec for tests and benchmarks: a moving gradient in
// MPEG-4 part 2 with a key frame every `gop` frames, optional B-frames, and a PCM tone.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cmath>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

// The defaults give 10 s × 10 fps = 100 pictures. Width and height should be even, because the
// colour planes are filled as width / 2 by height / 2 samples.
struct TestMovieOptions
{
    double seconds = 10;
    int fps = 10;
    int gop = 10;
    int bFrames = 0;
    bool withAudio = true;
    int width = 64;
    int height = 48;
};

namespace TestMovie {

// Zero and positive statuses both pass, since some libav calls, such as writing the header, report
// success with a positive value.
inline void check(int status, const char *what)
{
    if (status < 0)
        throw std::runtime_error(std::string("test movie: ") + what);
}

// Owns the codec context only; the stream belongs to the container and is freed with it. Without
// sound the codec stays null, which is how the writer knows to skip audio.
struct Stream
{
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    ~Stream() { avcodec_free_context(&codec); }
};

// One frame may yield no packet, or several held back earlier, so packets are taken until the
// encoder has none ready. A null frame starts the flush, and the encoder accepts no frames after
// it.
inline void drain(AVFormatContext *out, Stream &s, AVFrame *frame)
{
    check(avcodec_send_frame(s.codec, frame), "send");
    AVPacket *packet = av_packet_alloc();
    while (avcodec_receive_packet(s.codec, packet) == 0) {
        // The muxer may pick its own time base when the header is written. With 1/10 in the codec
        // and 1/10240 in the stream, a time of 3 becomes 3072.
        av_packet_rescale_ts(packet, s.codec->time_base, s.stream->time_base);
        packet->stream_index = s.stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the loop can
        // reuse it without an unref.
        check(av_interleaved_write_frame(out, packet), "write");
    }
    av_packet_free(&packet);
}

// Writes a movie of `options` to `path` (".mov" or ".mp4" picks the container).
inline void write(const QString &path, const TestMovieOptions &options = {})
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext *out = nullptr;
    check(avformat_alloc_output_context2(&out, nullptr, nullptr, name.constData()), "container");
    Stream video;
    const AVCodec *mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    video.codec = avcodec_alloc_context3(mpeg4);
    video.codec->width = options.width;
    video.codec->height = options.height;
    video.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so the loop index serves directly as the time stamp.
    video.codec->time_base = AVRational{1, options.fps};
    video.codec->framerate = AVRational{options.fps, 1};
    video.codec->gop_size = options.gop;
    video.codec->max_b_frames = options.bFrames;
    video.codec->bit_rate = 100000;
    // Such containers keep the codec setup in the file header instead of in the stream, and the
    // encoder must know this before it is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        video.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(video.codec, mpeg4, nullptr), "open video");
    video.stream = avformat_new_stream(out, nullptr);
    video.stream->time_base = video.codec->time_base;
    // Copied only after opening, because opening is what fills in the codec's setup data.
    check(avcodec_parameters_from_context(video.stream->codecpar, video.codec), "video parameters");

    Stream audio;
    const int rate = 8000;
    const int chunk = rate / 10;
    if (options.withAudio) {
        // PCM fits a QuickTime movie only; AAC fits both.
        const bool mov = path.endsWith(QLatin1String(".mov"));
        const AVCodec *pcm = avcodec_find_encoder(mov ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
        audio.codec = avcodec_alloc_context3(pcm);
        audio.codec->sample_fmt = mov ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        audio.codec->sample_rate = mov ? rate : 16000;
        av_channel_layout_default(&audio.codec->ch_layout, 1);
        // One tick is one sample, so sound time stamps are plain sample counts.
        audio.codec->time_base = AVRational{1, audio.codec->sample_rate};
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            audio.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(audio.codec, pcm, nullptr), "open audio");
        audio.stream = avformat_new_stream(out, nullptr);
        audio.stream->time_base = audio.codec->time_base;
        check(avcodec_parameters_from_context(audio.stream->codecpar, audio.codec), "audio parameters");
    }
    check(avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE), "open file");
    // Needs both streams in place, and may change their time bases.
    check(avformat_write_header(out, nullptr), "header");

    AVFrame *picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = options.width;
    picture->height = options.height;
    check(av_frame_get_buffer(picture, 0), "picture");
    AVFrame *sound = nullptr;
    int soundSamples = 0;
    if (audio.codec) {
        sound = av_frame_alloc();
        sound->format = audio.codec->sample_fmt;
        sound->sample_rate = audio.codec->sample_rate;
        av_channel_layout_copy(&sound->ch_layout, &audio.codec->ch_layout);
        // AAC demands blocks of its own frame size. PCM reports 0 and takes any size, so it gets a
        // tenth of a second: 800 samples at 8000 Hz.
        soundSamples = audio.codec->frame_size > 0 ? audio.codec->frame_size : chunk;
        sound->nb_samples = soundSamples;
        check(av_frame_get_buffer(sound, 0), "sound");
    }
    // Rounds because the product can fall just short: 0.29 × 100 is slightly under 29 and would be
    // cut to 28.
    const int frames = int(std::lround(options.seconds * options.fps));
    int64_t soundWritten = 0;
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold the previous picture's buffer, above all with B-frames; this
        // makes a private copy if so.
        check(av_frame_make_writable(picture), "writable");
        // Rows are stepped by linesize, which may exceed the width. Values wrap at 256: x 63, y
        // 47, picture 10 gives 286, stored as 30.
        for (int y = 0; y < options.height; ++y)
            for (int x = 0; x < options.width; ++x)
                picture->data[0][y * picture->linesize[0] + x] = uint8_t(x * 3 + y + i * 5);
        for (int y = 0; y < options.height / 2; ++y)
            for (int x = 0; x < options.width / 2; ++x) {
                picture->data[1][y * picture->linesize[1] + x] = uint8_t(128 + y + i * 2);
                picture->data[2][y * picture->linesize[2] + x] = uint8_t(64 + x + i * 3);
            }
        picture->pts = i;
        drain(out, video, picture);
        if (sound) {
            // The samples that should exist when this picture ends. At 10 fps with 1024-sample
            // blocks at 16000 Hz, the first picture is due 1600 and gets one block; the second is
            // due 3200 and brings the total to three. A last part shorter than a block is not
            // written.
            const int64_t due = int64_t(double(i + 1) / options.fps * audio.codec->sample_rate);
            while (soundWritten + soundSamples <= due) {
                check(av_frame_make_writable(sound), "writable sound");
                for (int n = 0; n < soundSamples; ++n) {
                    // The phase counts from the start of the movie, so the tone runs on without a
                    // click between blocks.
                    const double value = 0.3 * std::sin(2 * M_PI * 440 * double(soundWritten + n) / audio.codec->sample_rate);
                    if (sound->format == AV_SAMPLE_FMT_S16)
                        reinterpret_cast<int16_t *>(sound->data[0])[n] = int16_t(value * 32767);
                    else
                        reinterpret_cast<float *>(sound->data[0])[n] = float(value);
                }
                sound->pts = soundWritten;
                soundWritten += soundSamples;
                drain(out, audio, sound);
            }
        }
    }
    // Pictures still held inside the encoder must come out before the trailer closes the file.
    drain(out, video, nullptr);
    if (sound)
        drain(out, audio, nullptr);
    check(av_write_trailer(out), "trailer");
    av_frame_free(&picture);
    av_frame_free(&sound);
    avio_closep(&out->pb);
    avformat_free_context(out);
}

// The length of each stream of the file at `path` in seconds, and of the whole; -1 when unknown.
struct Lengths
{
    double whole = -1;
    double video = -1;
    double audio = -1;
    // The demuxer's own name, which may list several formats at once, so .mov and .mp4 files read
    // the same here.
    QString container;
};

// If two streams are of one kind, the later one's length wins.
inline Lengths measure(const QString &path)
{
    Lengths lengths;
    AVFormatContext *in = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&in, name.constData(), nullptr, nullptr) < 0)
        return lengths;
    avformat_find_stream_info(in, nullptr);
    lengths.container = QString::fromUtf8(in->iformat->name);
    if (in->duration != AV_NOPTS_VALUE)
        lengths.whole = double(in->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *stream = in->streams[i];
        if (stream->duration == AV_NOPTS_VALUE)
            continue;
        // Stream lengths count ticks of the stream's time base: 102400 ticks of 1/10240 s are 10
        // s.
        const double seconds = double(stream->duration) * av_q2d(stream->time_base);
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            lengths.video = seconds;
        else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            lengths.audio = seconds;
    }
    avformat_close_input(&in);
    return lengths;
}

// The times at which the picture key frames of the file at `path` are shown, in seconds.
inline std::vector<double> keyFrameTimes(const QString &path)
{
    std::vector<double> times;
    AVFormatContext *in = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&in, name.constData(), nullptr, nullptr) < 0)
        return times;
    avformat_find_stream_info(in, nullptr);
    const int video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket *packet = av_packet_alloc();
    // Packets are only read, not decoded. Without a video stream the index is negative and the
    // list stays empty.
    while (video >= 0 && av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE)
            times.push_back(double(packet->pts) * av_q2d(in->streams[video]->time_base));
        // Needed for skipped packets too, since the same packet is filled again by the next read.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&in);
    return times;
}

// A mono 16-bit WAV tone of `seconds`.
inline QByteArray wav(double seconds, int rate = 8000)
{
    const int samples = int(seconds * rate);
    QByteArray data;
    const auto le32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) data.append(char((v >> (8 * i)) & 0xff)); };
    const auto le16 = [&](quint16 v) { data.append(char(v & 0xff)); data.append(char(v >> 8)); };
    data.append("RIFF");
    // The size of what follows this field: 4 for the form name, 24 for the format chunk, 8 for the
    // data chunk's head, then 2 bytes a sample. Half a second at 8000 Hz gives 4000 samples and
    // 8036.
    le32(36 + samples * 2);
    data.append("WAVEfmt ");
    le32(16);
    le16(1);
    le16(1);
    le32(quint32(rate));
    le32(quint32(rate * 2));
    le16(2);
    le16(16);
    data.append("data");
    le32(quint32(samples * 2));
    for (int n = 0; n < samples; ++n)
        le16(quint16(qint16(8000 * std::sin(2 * M_PI * 440 * n / rate))));
    return data;
}

} // namespace TestMovie
