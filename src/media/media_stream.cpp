#include "media/media_stream.hpp"

#include "core/log.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <stdexcept>

namespace kest::media {

namespace {

[[noreturn]] void fail(std::string_view step, int code) { throw std::runtime_error(ffmpeg_error_message(step, code)); }

const char* kind_word(StreamKind kind) { return kind == StreamKind::video ? "video" : "audio"; }

// FFmpeg writes its diagnostics straight to the standard error stream unless given a callback;
// its errors go to the program's log instead, and its chatter below that is dropped (each
// failure that matters already reaches the caller as an exception).
void log_ffmpeg_line(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) log_err("[Kest Runtime] FFmpeg: " + text);
}

void route_ffmpeg_log() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(log_ffmpeg_line); });
}

}  // namespace

std::string ffmpeg_error_message(std::string_view step, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(step) + " failed (" + std::to_string(code) + ": " + text + ")";
}

std::unique_ptr<MediaStream> MediaStream::open(const std::filesystem::path& path, StreamKind kind,
                                               std::string_view container, const char* demuxer) {
    route_ffmpeg_log();
    std::unique_ptr<MediaStream> stream(new MediaStream());
    stream->kind_ = kind;
    stream->container_ = container;
    const std::string name(container);
    const std::string word = kind_word(kind);

    const AVInputFormat* format = nullptr;
    if (demuxer != nullptr) {
        format = av_find_input_format(demuxer);
        if (!format) fail("Open " + name + " with FFmpeg", AVERROR_DEMUXER_NOT_FOUND);
    }
    // The demuxer takes a URL: "file:" keeps a name with a colon from choosing a protocol, and
    // the whitelist keeps a demuxer from opening anything but local files.
    const std::string url = "file:" + path.string();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&stream->format_, url.c_str(), format, &options);
    av_dict_free(&options);
    if (opened < 0) fail("Open " + name + " with FFmpeg", opened);
    if (const int code = avformat_find_stream_info(stream->format_, nullptr); code < 0)
        fail("Read " + name + " stream information", code);

    const AVMediaType type = kind == StreamKind::video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(stream->format_, type, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) return nullptr;
    if (index < 0) fail("Find " + name + " " + word + " stream", index);
    if (!decoder) fail("Find " + name + " " + word + " decoder", AVERROR_DECODER_NOT_FOUND);
    stream->stream_ = stream->format_->streams[index];
    // Only the chosen stream is demuxed; the others' packets are dropped by the demuxer.
    for (unsigned i = 0; i < stream->format_->nb_streams; ++i)
        stream->format_->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    stream->codec_ = avcodec_alloc_context3(decoder);
    if (!stream->codec_) fail("Create " + name + " " + word + " decoder", AVERROR(ENOMEM));
    if (const int code = avcodec_parameters_to_context(stream->codec_, stream->stream_->codecpar); code < 0)
        fail("Configure " + name + " " + word + " decoder", code);
    // One decoding thread per stream: frame threading would hold frames back and add start-up
    // latency, and each stream already has a thread of its own.
    stream->codec_->thread_count = 1;
    stream->codec_->pkt_timebase = stream->stream_->time_base;
    if (const int code = avcodec_open2(stream->codec_, decoder, nullptr); code < 0)
        fail("Open " + name + " " + word + " decoder", code);

    stream->packet_ = av_packet_alloc();
    stream->frame_ = av_frame_alloc();
    if (!stream->packet_ || !stream->frame_) fail("Allocate " + name + " " + word + " frame", AVERROR(ENOMEM));
    return stream;
}

MediaStream::~MediaStream() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

bool MediaStream::next_frame() {
    const std::string step = "Decode " + container_ + " " + kind_word(kind_);
    for (;;) {
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received == 0) return true;
        if (received == AVERROR_EOF) return false;
        if (received != AVERROR(EAGAIN)) fail(step, received);
        if (input_ended_) return false;

        const int read = av_read_frame(format_, packet_);
        if (read == AVERROR_EOF) {
            input_ended_ = true;
            // An empty packet asks the decoder for the frames it still holds back.
            if (const int code = avcodec_send_packet(codec_, nullptr); code < 0 && code != AVERROR_EOF)
                fail(step, code);
            continue;
        }
        if (read < 0) fail(step, read);
        if (packet_->stream_index == stream_->index) {
            const int sent = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            if (sent < 0) fail(step, sent);
        } else {
            av_packet_unref(packet_);
        }
    }
}

double MediaStream::frame_rate() const {
    for (const AVRational rate : {stream_->avg_frame_rate, stream_->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0) return av_q2d(rate);
    }
    return 0.0;
}

}  // namespace kest::media
