#pragma once
// One stream of an MP4 file with its decoder, over libavformat and libavcodec: the movie
// player's only contact with FFmpeg's demuxing and decoding. Each decoder thread owns one, so
// no FFmpeg context is ever shared between threads.
//
// Failures throw std::runtime_error with a step text and FFmpeg's error code, as in
// "Decode MP4 video failed (-1094995529: Invalid data found when processing input)".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace kest::movie {

enum class StreamKind { video, audio };

// "<step> failed (<code>: <FFmpeg's text for the code>)".
std::string ffmpeg_error_message(std::string_view step, int code);

class MediaStream {
public:
    // Opens the file and the best stream of `kind` with its decoder. Null when the file holds
    // no stream of that kind; throws on every other failure.
    static std::unique_ptr<MediaStream> open(const std::filesystem::path& path, StreamKind kind);
    ~MediaStream();
    MediaStream(const MediaStream&) = delete;
    MediaStream& operator=(const MediaStream&) = delete;

    // Decodes the next frame into `frame()`; false once the stream has ended and the decoder
    // has been drained. Throws on a decoding failure.
    bool next_frame();
    AVFrame* frame() const { return frame_; }
    AVCodecContext* codec() const { return codec_; }
    // The stream's average frame rate, else its base rate; 0 when neither is reported.
    double frame_rate() const;

private:
    MediaStream() = default;

    StreamKind kind_ = StreamKind::video;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVStream* stream_ = nullptr;
    bool input_ended_ = false;
};

}  // namespace kest::movie
