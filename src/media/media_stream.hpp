#pragma once
// One stream of a media file with its decoder, over libavformat and libavcodec: the only
// contact of the movie player and the audio cue decoder with FFmpeg's demuxing and decoding.
// Each decoding thread owns its streams, so no FFmpeg context is ever shared between threads.
//
// Failures throw std::runtime_error with a step text naming the container and FFmpeg's error
// code, as in "Decode MP4 video failed (-1094995529: Invalid data found when processing input)".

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

namespace kest::media {

enum class StreamKind { video, audio };

// "<step> failed (<code>: <FFmpeg's text for the code>)".
std::string ffmpeg_error_message(std::string_view step, int code);

class MediaStream {
public:
    // Opens the file and the best stream of `kind` with its decoder. Null when the file holds
    // no stream of that kind; throws on every other failure. `container` names the file in the
    // error texts ("MP4"). With a `demuxer` ("ogg", "flac") the file is read as that format only
    // and never probed, so a data file cannot lead FFmpeg to a playlist or another protocol.
    static std::unique_ptr<MediaStream> open(const std::filesystem::path& path, StreamKind kind,
                                             std::string_view container = "MP4", const char* demuxer = nullptr);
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
    std::string container_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVStream* stream_ = nullptr;
    bool input_ended_ = false;
};

}  // namespace kest::media
