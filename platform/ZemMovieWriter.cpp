/*
 * Turns a run of BGRA frames into an H.264 QuickTime file through FFmpeg. Opening builds the whole
 * chain (container, encoder, reusable frame and packet, pixel converter) before it creates the
 * file and writes the header. Each append then flips, pads if needed, converts and encodes one
 * picture, and the packets that come back go straight to the container. Finishing drains the
 * encoder, writes the trailer and frees everything. One writer struct carries all this state
 * between calls, so the calls must follow the order open, append, finish.
 */
#include "platform/ZemMovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Owns everything below except `stream`, which belongs to `format` and goes with it. Members start
// null so that a half-built writer can be handed to `freeWriter`.
struct ZemMovieWriterImpl {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    SwsContext *scaler = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int width = 0, height = 0;            // the frames' size
    int movieWidth = 0, movieHeight = 0;  // padded to even
    std::vector<uint8_t> padded;          // a padded copy of an odd-sized frame, top row first
    // Ticks of the last forced keyframe; INT64_MIN means that no frame has been appended yet.
    int64_t lastKeyTicks = INT64_MIN;
    bool headerWritten = false;
};

namespace {

// Keyframes at least this often, in ticks (10 s).
constexpr int64_t keyframeTicks = 10 * ZemMovieWriter_timescale;

// Stores a malloc'd copy without freeing an earlier text, so a call must set the error at most
// once.
void setError(char **error, const std::string &message)
{
    if (error)
        *error = strdup(message.c_str());
}

std::string describe(const char *what, int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Works at any stage of opening, since FFmpeg's free functions accept null. The file is closed
// first because `pb` is reached through `format`, which is freed next.
void freeWriter(ZemMovieWriter *writer)
{
    if (writer->format) {
        if (writer->format->pb)
            avio_closep(&writer->format->pb);
        avformat_free_context(writer->format);
    }
    avcodec_free_context(&writer->codec);
    sws_freeContext(writer->scaler);
    av_frame_free(&writer->frame);
    av_packet_free(&writer->packet);
    delete writer;
}

// Sends `frame` (null: the end) to the encoder and writes every packet it gives back.
int encode(ZemMovieWriter *writer, AVFrame *frame)
{
    // The loop below empties the encoder after every send, so it has room for the next frame here.
    int status = avcodec_send_frame(writer->codec, frame);
    if (status < 0)
        return status;
    for (;;) {
        status = avcodec_receive_packet(writer->codec, writer->packet);
        // EAGAIN means the encoder wants another frame first, EOF that it is fully drained; both
        // are the normal end of this loop.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return 0;
        if (status < 0)
            return status;
        // The encoder stamps packets in its own time base, while the muxer may have chosen another
        // one for the stream when the header was written.
        av_packet_rescale_ts(writer->packet, writer->codec->time_base, writer->stream->time_base);
        writer->packet->stream_index = writer->stream->index;
        // This call takes over the packet's data and leaves the packet blank, which is why one
        // packet can serve the whole movie.
        status = av_interleaved_write_frame(writer->format, writer->packet);
        if (status < 0)
            return status;
    }
}

}  // namespace

extern "C" {

ZemMovieWriter *ZemMovieWriter_open(const char *path, int width, int height, char **error)
{
    // The libraries' own chatter (encoder statistics) stays out of the log; failures are
    // reported through `error`.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    if (!path || width <= 0 || height <= 0) {
        setError(error, "invalid movie path or size " + std::to_string(width) + "x" + std::to_string(height));
        return nullptr;
    }
    auto *writer = new ZemMovieWriterImpl();
    writer->width = width;
    writer->height = height;
    // Adding the lowest bit rounds up to even: 641 becomes 642, 640 stays 640.
    writer->movieWidth = width + (width & 1);
    writer->movieHeight = height + (height & 1);

    // The container is chosen by the name "mov", so the extension of `path` doesn't matter.
    int status = avformat_alloc_output_context2(&writer->format, nullptr, "mov", path);
    if (status < 0 || !writer->format) {
        setError(error, describe("cannot make a QuickTime movie", status));
        freeWriter(writer);
        return nullptr;
    }
    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) {
        setError(error, "no H.264 encoder (libx264)");
        freeWriter(writer);
        return nullptr;
    }
    writer->stream = avformat_new_stream(writer->format, nullptr);
    writer->codec = avcodec_alloc_context3(h264);
    writer->frame = av_frame_alloc();
    writer->packet = av_packet_alloc();
    if (!writer->stream || !writer->codec || !writer->frame || !writer->packet) {
        setError(error, "out of memory");
        freeWriter(writer);
        return nullptr;
    }
    AVCodecContext *codec = writer->codec;
    codec->width = writer->movieWidth;
    codec->height = writer->movieHeight;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, ZemMovieWriter_timescale};
    codec->framerate = AVRational{ZemMovieWriter_timescale, 1};
    // This limit of 600 counts frames, not time. At 60 frames a second it equals 10 s, but at 10 a
    // second it would take 60 s, so `ZemMovieWriter_append` also forces keyframes by ticks.
    codec->gop_size = keyframeTicks;
    codec->max_b_frames = 0;  // packets in presentation order, times as given
    // Puts the H.264 parameter sets in the codec's extradata for the container's header; it has to
    // be set before the encoder is opened.
    if (writer->format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(codec->priv_data, "preset", "veryfast", 0);
    av_opt_set(codec->priv_data, "tune", "zerolatency", 0);
    // Makes the keyframes forced in `ZemMovieWriter_append` IDR frames, at which a player can
    // start decoding.
    av_opt_set(codec->priv_data, "forced-idr", "1", 0);
    status = avcodec_open2(codec, h264, nullptr);
    if (status < 0) {
        setError(error, describe("cannot start the H.264 encoder", status));
        freeWriter(writer);
        return nullptr;
    }
    // Must follow `avcodec_open2`, which fills in the extradata copied here.
    status = avcodec_parameters_from_context(writer->stream->codecpar, codec);
    if (status < 0) {
        setError(error, describe("cannot describe the video track", status));
        freeWriter(writer);
        return nullptr;
    }
    writer->stream->time_base = codec->time_base;

    writer->frame->format = codec->pix_fmt;
    writer->frame->width = codec->width;
    writer->frame->height = codec->height;
    // Format and size must be set before this call, which derives the plane sizes from them; 0
    // lets FFmpeg choose the alignment.
    status = av_frame_get_buffer(writer->frame, 0);
    if (status < 0) {
        setError(error, describe("cannot allocate a frame", status));
        freeWriter(writer);
        return nullptr;
    }
    // Source and target have the same, already padded size, so only the pixel format changes.
    writer->scaler = sws_getContext(writer->movieWidth, writer->movieHeight, AV_PIX_FMT_BGRA, writer->movieWidth,
                                    writer->movieHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!writer->scaler) {
        setError(error, "cannot convert BGRA to 4:2:0");
        freeWriter(writer);
        return nullptr;
    }

    // The file is opened only after the encoder and converter work, so an earlier failure leaves
    // an existing file at `path` untouched.
    status = avio_open(&writer->format->pb, path, AVIO_FLAG_WRITE);
    if (status < 0) {
        setError(error, describe(("cannot open " + std::string(path)).c_str(), status));
        freeWriter(writer);
        return nullptr;
    }
    AVDictionary *options = nullptr;
    av_dict_set(&options, "video_track_timescale", std::to_string(ZemMovieWriter_timescale).c_str(), 0);
    av_dict_set(&options, "frag_duration", std::to_string(10 * 1000 * 1000).c_str(), 0);  // microseconds
    // The index at the start holds no samples and each fragment describes its own, so fragments
    // already written don't depend on the trailer.
    av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
    status = avformat_write_header(writer->format, &options);
    // Writing the header replaces the dictionary with the options it didn't use, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (status < 0) {
        setError(error, describe("cannot start writing the movie", status));
        freeWriter(writer);
        return nullptr;
    }
    writer->headerWritten = true;
    return writer;
}

void ZemMovieWriter_getSize(ZemMovieWriter *writer, int *width, int *height)
{
    if (width)
        *width = writer ? writer->movieWidth : 0;
    if (height)
        *height = writer ? writer->movieHeight : 0;
}

bool ZemMovieWriter_append(ZemMovieWriter *writer, const uint8_t *bgra, int bytesPerRow, int64_t ticks, char **error)
{
    if (!writer || !bgra || bytesPerRow < writer->width * 4) {
        setError(error, "invalid frame");
        return false;
    }
    // Rows top first for the converter: from the last row up, with a negative stride.
    const uint8_t *source = bgra + static_cast<ptrdiff_t>(writer->height - 1) * bytesPerRow;
    // With 3 rows of 100 bytes, `source` starts at byte 200 and the converter steps to 100 and
    // then 0.
    int sourceStride = -bytesPerRow;
    if (writer->movieWidth != writer->width || writer->movieHeight != writer->height) {
        const size_t rowBytes = static_cast<size_t>(writer->movieWidth) * 4;
        writer->padded.resize(rowBytes * writer->movieHeight);
        // A 3x3 frame becomes 4x4: rows 0 to 2 are copied, row 3 repeats row 2, and each row's
        // fourth pixel repeats its third.
        for (int y = 0; y < writer->movieHeight; ++y) {
            const int from = y < writer->height ? y : writer->height - 1;  // top-first row index
            const uint8_t *row = source + static_cast<ptrdiff_t>(from) * sourceStride;
            uint8_t *to = writer->padded.data() + rowBytes * y;
            memcpy(to, row, static_cast<size_t>(writer->width) * 4);
            if (writer->movieWidth != writer->width)
                memcpy(to + static_cast<size_t>(writer->width) * 4, row + static_cast<size_t>(writer->width - 1) * 4,
                       4);
        }
        source = writer->padded.data();
        sourceStride = static_cast<int>(rowBytes);
    }
    // The encoder may still hold a reference to the last picture's buffers; this gives the frame
    // fresh ones in that case.
    int status = av_frame_make_writable(writer->frame);
    if (status < 0) {
        setError(error, describe("cannot write the frame", status));
        return false;
    }
    const uint8_t *sources[1] = {source};
    const int strides[1] = {sourceStride};
    sws_scale(writer->scaler, sources, strides, 0, writer->movieHeight, writer->frame->data, writer->frame->linesize);
    writer->frame->pts = ticks;
    // INT64_MIN is tested first, which also keeps the subtraction from overflowing. After a
    // keyframe at tick 0, a frame at 599 is not forced and one at 600 is.
    const bool key = writer->lastKeyTicks == INT64_MIN || ticks - writer->lastKeyTicks >= keyframeTicks;
    // The frame object is reused, so the type must be reset to NONE, or every later frame would be
    // a keyframe too.
    writer->frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (key)
        writer->lastKeyTicks = ticks;
    status = encode(writer, writer->frame);
    if (status < 0) {
        setError(error, describe("cannot encode the frame", status));
        return false;
    }
    return true;
}

bool ZemMovieWriter_finish(ZemMovieWriter *writer, char **error)
{
    if (!writer)
        return true;
    bool completed = true;
    // A failure here doesn't stop the steps below, which still end and close the file; `completed`
    // keeps the first error as the one reported.
    int status = encode(writer, nullptr);
    if (status < 0) {
        setError(error, describe("cannot finish encoding", status));
        completed = false;
    }
    if (writer->headerWritten) {
        status = av_write_trailer(writer->format);
        if (status < 0 && completed) {
            setError(error, describe("cannot finish the movie", status));
            completed = false;
        }
    }
    if (writer->format && writer->format->pb) {
        // Closing flushes buffered bytes, so a write error can first show up here. It also nulls
        // `pb`, which keeps `freeWriter` from closing it again.
        status = avio_closep(&writer->format->pb);
        if (status < 0 && completed) {
            setError(error, describe("cannot close the movie file", status));
            completed = false;
        }
    }
    freeWriter(writer);
    return completed;
}

}  // extern "C"
