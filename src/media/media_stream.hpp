#pragma once
// One stream of a media file with its decoder, over libavformat and libavcodec: the only
// contact of the movie player and the audio cue decoder with FFmpeg's demuxing and decoding.
// Each decoding thread owns its streams, so no FFmpeg context is ever shared between threads.
//
// Failures throw std::runtime_error with a step text naming the container and FFmpeg's error
// code, as in "Decode MP4 video failed (-1094995529: Invalid data found when processing input)".
//
// FFmpeg's own messages name no file, and it writes them from whatever thread is decoding. The
// ones it writes while a stream of ours is opening or decoding on this thread belong to that
// stream: they reach the log with the stream's file, or, for a stream that keeps reading past
// damage, are gathered into its `damage()` for its owner to report once. Messages outside any
// stream reach the log as they are. Only errors are kept; FFmpeg's chatter below that is dropped.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace kest::media {

enum class StreamKind { video, audio };

// "<step> failed (<code>: <FFmpeg's text for the code>)".
std::string ffmpeg_error_message(std::string_view step, int code);

// Thrown instead of any other error once the cancel flag of a stream's options is set.
struct DecodeCancelled : std::runtime_error {
    DecodeCancelled() : std::runtime_error("decoding cancelled") {}
};

struct StreamOptions {
    // Names the file in the error texts ("MP4", "runtime audio").
    std::string_view container = "MP4";
    // With a demuxer ("ogg", "flac") the file is read as that format only and never probed, so a
    // data file cannot lead FFmpeg to a playlist or another protocol.
    const char* demuxer = nullptr;
    // Once set (from any thread), FFmpeg gives up at its next read of the file, in the middle of
    // probing as well as of decoding, and the call throws DecodeCancelled. A read that blocks
    // in the system (a FIFO with no writer) is not reached: the caller refuses such files.
    const std::atomic<bool>* cancel = nullptr;
    // Damage inside the stream (a packet the decoder rejects, a checksum that fails, a read
    // that fails after the start) is recorded in `damage()` and decoding goes on with what
    // follows, as far as the file can still be read. Frame checksums are checked too. Without
    // it the first such error throws.
    bool keep_reading_damaged = false;
};

// What FFmpeg reported about a stream read with `keep_reading_damaged`.
struct StreamDamage {
    static constexpr std::size_t max_reasons = 3;
    std::vector<std::string> reasons;  // the first distinct ones, in order
    int count = 0;                     // every report, repeats included (FFmpeg often writes
                                       // a line of its own before returning the error code)

    bool empty() const { return count == 0; }
    void note(std::string reason);
    // The reasons joined by "; ", with the count when some were left out or repeated.
    std::string text() const;
};

class MediaStream {
public:
    // Opens the file and the best stream of `kind` with its decoder. Null when the file holds
    // no stream of that kind; throws on every other failure.
    static std::unique_ptr<MediaStream> open(const std::filesystem::path& path, StreamKind kind,
                                             const StreamOptions& options = {});
    ~MediaStream();
    MediaStream(const MediaStream&) = delete;
    MediaStream& operator=(const MediaStream&) = delete;

    // Decodes the next frame into `frame()`; false once the stream has ended and the decoder
    // has been drained. Throws on a decoding failure (unless the stream keeps reading damaged).
    bool next_frame();
    AVFrame* frame() const { return frame_; }
    AVCodecContext* codec() const { return codec_; }
    // The stream's average frame rate, else its base rate; 0 when neither is reported.
    double frame_rate() const;
    const StreamDamage& damage() const { return damage_; }

    // While alive, FFmpeg's messages on this thread are this stream's (as during its own calls),
    // for work on its frames outside them, such as scaling or resampling.
    class MessageScope {
    public:
        explicit MessageScope(MediaStream& stream);
        ~MessageScope();
        MessageScope(const MessageScope&) = delete;
        MessageScope& operator=(const MessageScope&) = delete;

    private:
        MediaStream* previous_;
    };

private:
    MediaStream() = default;
    // FFmpeg's log callback, and what it does with a message written during this stream's work.
    static void route_message(void* context, int level, const char* format, va_list arguments);
    void take_message(const std::string& text);
    bool cancelled() const;
    // Throws: DecodeCancelled when cancelled, else the step's error with what FFmpeg reported.
    [[noreturn]] void fail(std::string_view step, int code) const;
    // A failure inside the stream: recorded when reading on past damage, else thrown.
    void damaged(std::string_view step, int code);

    StreamKind kind_ = StreamKind::video;
    std::string container_;
    std::string file_;
    const std::atomic<bool>* cancel_ = nullptr;
    bool keep_reading_damaged_ = false;
    StreamDamage damage_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVStream* stream_ = nullptr;
    bool input_ended_ = false;
};

}  // namespace kest::media
