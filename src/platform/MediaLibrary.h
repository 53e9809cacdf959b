#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

// The container and codec libraries are read on first use rather than at start-up: together with what
// they pull in they are a third of the process's shared libraries, and most sessions never need them.
namespace MediaLibrary {

#define NOLVARIS_MEDIA_FUNCTIONS(X)                                                                          \
    X(avformat, avformat_open_input)                                                                         \
    X(avformat, avformat_find_stream_info)                                                                   \
    X(avformat, avformat_close_input)                                                                        \
    X(avformat, avformat_alloc_output_context2)                                                              \
    X(avformat, avformat_free_context)                                                                       \
    X(avformat, avformat_query_codec)                                                                        \
    X(avformat, avformat_new_stream)                                                                         \
    X(avformat, avformat_write_header)                                                                       \
    X(avformat, av_guess_format)                                                                             \
    X(avformat, av_seek_frame)                                                                               \
    X(avformat, av_read_frame)                                                                               \
    X(avformat, av_interleaved_write_frame)                                                                  \
    X(avformat, av_write_trailer)                                                                            \
    X(avformat, avio_open)                                                                                   \
    X(avformat, avio_closep)                                                                                 \
    X(avcodec, avcodec_parameters_copy)                                                                      \
    X(avcodec, av_packet_alloc)                                                                              \
    X(avcodec, av_packet_free)                                                                               \
    X(avcodec, av_packet_unref)                                                                              \
    X(avcodec, av_packet_clone)                                                                              \
    X(avcodec, av_packet_rescale_ts)                                                                         \
    X(avutil, av_strerror)                                                                                   \
    X(avutil, av_rescale_q)

struct Functions
{
#define NOLVARIS_MEDIA_FUNCTION_POINTER(library, name) decltype(&::name) name = nullptr;
    NOLVARIS_MEDIA_FUNCTIONS(NOLVARIS_MEDIA_FUNCTION_POINTER)
#undef NOLVARIS_MEDIA_FUNCTION_POINTER
};

// The libraries' functions, loaded by the first call on any thread; null (and logged once) when a library
// or one of its functions cannot be found.
const Functions *functions();

} // namespace MediaLibrary
