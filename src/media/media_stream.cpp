#include "media/media_stream.hpp"

#include "core/log.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace kest::media {

namespace {

const char* kind_word(StreamKind kind) { return kind == StreamKind::video ? "video" : "audio"; }

// The stream whose call is running on this thread. FFmpeg's log callback is one for the whole
// process and is called on whichever thread decodes; a thread-local keeps each decoding
// thread's messages with its own file.
thread_local MediaStream* current_stream = nullptr;

// Polled by FFmpeg between its reads of the file.
int cancel_requested(void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

// Decoding errors in a row with no input read in between, for a stream that reads on past
// damage: beyond this the decoder is stuck on what it holds and the stream ends.
constexpr int max_failed_receives = 64;

}  // namespace

std::string ffmpeg_error_message(std::string_view step, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(step) + " failed (" + std::to_string(code) + ": " + text + ")";
}

void StreamDamage::note(std::string reason) {
    ++count;
    if (reasons.size() < max_reasons && std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
        reasons.push_back(std::move(reason));
}

std::string StreamDamage::text() const {
    std::string out;
    for (const std::string& reason : reasons) out += (out.empty() ? "" : "; ") + reason;
    if (static_cast<std::size_t>(count) > reasons.size()) out += " (" + std::to_string(count) + " error reports)";
    return out;
}

MediaStream::MessageScope::MessageScope(MediaStream& stream) : previous_(current_stream) { current_stream = &stream; }

MediaStream::MessageScope::~MessageScope() { current_stream = previous_; }

void MediaStream::route_message(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int print_prefix = 0;  // the prefix would be "[name @ address]"; the name alone is kept below
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return;
    std::string source = "FFmpeg";
    // Every context FFmpeg logs with starts with its class.
    if (const AVClass* type = context ? *static_cast<AVClass* const*>(context) : nullptr; type && type->item_name)
        source += std::string(" (") + type->item_name(context) + ")";
    text = source + ": " + text;
    if (current_stream) {
        current_stream->take_message(text);
    } else {
        log_err("[Kest Runtime] " + text);
    }
}

void MediaStream::take_message(const std::string& text) {
    if (keep_reading_damaged_) {
        damage_.note(text);
    } else {
        log_err("[Kest Runtime] " + file_ + ": " + text);
    }
}

std::unique_ptr<MediaStream> MediaStream::open(const std::filesystem::path& path, StreamKind kind,
                                               const StreamOptions& options) {
    static std::once_flag routed;
    std::call_once(routed, [] { av_log_set_callback(route_message); });

    std::unique_ptr<MediaStream> stream(new MediaStream());
    stream->kind_ = kind;
    stream->container_ = options.container;
    stream->file_ = path.string();
    stream->cancel_ = options.cancel;
    stream->keep_reading_damaged_ = options.keep_reading_damaged;
    const MessageScope messages(*stream);
    const std::string name(options.container);
    const std::string word = kind_word(kind);

    const AVInputFormat* format = nullptr;
    if (options.demuxer != nullptr) {
        format = av_find_input_format(options.demuxer);
        if (!format) stream->fail("Open " + name + " with FFmpeg", AVERROR_DEMUXER_NOT_FOUND);
    }
    stream->format_ = avformat_alloc_context();
    if (!stream->format_) stream->fail("Open " + name + " with FFmpeg", AVERROR(ENOMEM));
    if (options.cancel) {
        stream->format_->interrupt_callback.callback = cancel_requested;
        stream->format_->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(options.cancel);
    }
    // The demuxer takes a URL: "file:" keeps a name with a colon from choosing a protocol, and
    // the whitelist keeps a demuxer from opening anything but local files.
    const std::string url = "file:" + path.string();
    AVDictionary* dictionary = nullptr;
    av_dict_set(&dictionary, "protocol_whitelist", "file", 0);
    // On failure FFmpeg frees the context and clears the pointer.
    const int opened = avformat_open_input(&stream->format_, url.c_str(), format, &dictionary);
    av_dict_free(&dictionary);
    if (opened < 0) stream->fail("Open " + name + " with FFmpeg", opened);
    if (const int code = avformat_find_stream_info(stream->format_, nullptr); code < 0)
        stream->fail("Read " + name + " stream information", code);
    // An interrupted read ends probing like the end of the file, which is no error to FFmpeg
    // when the headers alone told it enough.
    if (stream->cancelled()) throw DecodeCancelled();

    const AVMediaType type = kind == StreamKind::video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(stream->format_, type, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) return nullptr;
    if (index < 0) stream->fail("Find " + name + " " + word + " stream", index);
    if (!decoder) stream->fail("Find " + name + " " + word + " decoder", AVERROR_DECODER_NOT_FOUND);
    stream->stream_ = stream->format_->streams[index];
    // Only the chosen stream is demuxed; the others' packets are dropped by the demuxer.
    for (unsigned i = 0; i < stream->format_->nb_streams; ++i)
        stream->format_->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    stream->codec_ = avcodec_alloc_context3(decoder);
    if (!stream->codec_) stream->fail("Create " + name + " " + word + " decoder", AVERROR(ENOMEM));
    if (const int code = avcodec_parameters_to_context(stream->codec_, stream->stream_->codecpar); code < 0)
        stream->fail("Configure " + name + " " + word + " decoder", code);
    // One decoding thread per stream: frame threading would hold frames back and add start-up
    // latency, and each stream already has a thread of its own.
    stream->codec_->thread_count = 1;
    stream->codec_->pkt_timebase = stream->stream_->time_base;
    // A frame whose checksum fails still decodes, to samples that are not the file's: the
    // decoder says so only when asked to check.
    if (options.keep_reading_damaged) stream->codec_->err_recognition |= AV_EF_CRCCHECK;
    if (const int code = avcodec_open2(stream->codec_, decoder, nullptr); code < 0)
        stream->fail("Open " + name + " " + word + " decoder", code);

    stream->packet_ = av_packet_alloc();
    stream->frame_ = av_frame_alloc();
    if (!stream->packet_ || !stream->frame_) stream->fail("Allocate " + name + " " + word + " frame", AVERROR(ENOMEM));
    return stream;
}

MediaStream::~MediaStream() {
    const MessageScope messages(*this);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

bool MediaStream::cancelled() const { return cancel_ != nullptr && cancel_->load(); }

void MediaStream::fail(std::string_view step, int code) const {
    if (cancelled()) throw DecodeCancelled();
    std::string text = ffmpeg_error_message(step, code);
    // FFmpeg's own account usually says more than the code ("invalid subframe padding").
    if (!damage_.empty()) text += "; " + damage_.text();
    throw std::runtime_error(text);
}

void MediaStream::damaged(std::string_view step, int code) {
    if (cancelled() || !keep_reading_damaged_) fail(step, code);
    damage_.note(ffmpeg_error_message(step, code));
}

bool MediaStream::next_frame() {
    const MessageScope messages(*this);
    const std::string step = "Decode " + container_ + " " + kind_word(kind_);
    int failed_receives = 0;
    for (;;) {
        if (cancelled()) throw DecodeCancelled();
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received == 0) return true;
        if (received == AVERROR_EOF) return false;
        if (received != AVERROR(EAGAIN)) {
            damaged(step, received);
            // A decoder that fails again and again without taking input would never end.
            if (++failed_receives >= max_failed_receives) return false;
            continue;
        }
        if (input_ended_) return false;

        failed_receives = 0;
        const int read = av_read_frame(format_, packet_);
        if (read < 0) {
            // A read error past the start is the end of what can be read; the decoder still
            // gives the frames it holds back.
            if (read != AVERROR_EOF) damaged(step, read);
            input_ended_ = true;
            // An empty packet asks the decoder for the frames it still holds back.
            if (const int code = avcodec_send_packet(codec_, nullptr); code < 0 && code != AVERROR_EOF)
                damaged(step, code);
            continue;
        }
        if (packet_->stream_index == stream_->index) {
            const int sent = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            // The packet is dropped; decoding goes on with the next one.
            if (sent < 0) damaged(step, sent);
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
