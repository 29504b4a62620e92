#pragma once
// Plays one MP4 movie as the movie screen needs it: RGBA pictures of one fixed size at the
// movie's frame rate, and its sound track as interleaved 16-bit PCM in chunks.
//
// `open` probes the file on the calling thread and starts two decoder threads, one for the
// picture and one for the sound, each reading the file through its own demuxer so neither waits
// for the other's packets. The picture thread keeps at most eight frames queued; the sound
// thread keeps a few seconds decoded ahead, so a long movie starts at once and memory stays
// bounded. The screen takes frames and chunks from the main thread.
//
// Thread safety: `mutex_` guards the frame queue, the audio chunk queue and the error text;
// the flags the screen polls without the lock are atomic. Each change of `stop_` or of a
// `*_finished_` flag is made under the mutex and followed by a notify-all, so a thread that has
// just tested a flag under the mutex cannot miss the change.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kest::movie {

struct MovieFrame {
    // width × height × 4 bytes: red, green, blue, 255; rows packed, top row first.
    std::vector<std::uint8_t> rgba;
};

struct MovieAudioChunk {
    std::int32_t sample_rate = 0;
    std::int32_t channels = 0;
    std::vector<std::int16_t> samples;  // interleaved frames, channel 0 first
};

class MoviePlayer {
public:
    static constexpr std::size_t max_queued_frames = 8;
    // Sound decoded ahead of the screen, and the length of one chunk.
    static constexpr double audio_ahead_seconds = 3.0;
    static constexpr double audio_chunk_seconds = 0.25;

    MoviePlayer();
    // Closes.
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Closes what was open, probes the file and starts decoding; true once the first frame is
    // queued. On false, `error_text` says why.
    bool open(const std::filesystem::path& path);
    // Stops and joins the decoder threads and drops every frame and chunk; the player can be
    // opened again. Keeps the error of the last open.
    void close();

    // Every frame has been decoded and taken.
    bool is_finished() const;
    // Moves the oldest queued frame out; false when none is queued.
    bool take_frame(MovieFrame& out);
    // Moves the oldest decoded sound chunk out; false when none is waiting.
    bool take_audio(MovieAudioChunk& out);
    // The whole sound track has been decoded and taken (at once for a silent movie).
    bool is_audio_finished() const;

    bool has_error() const { return error_.load(); }
    std::string error_text() const;

    // The probed picture size (0 when closed) and frame rate (30 when closed or not reported).
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    double frame_rate() const { return frame_rate_; }
    // The sound track's rate and channel count; 0 for a silent movie.
    std::int32_t sample_rate() const { return sample_rate_; }
    std::int32_t channels() const { return channels_; }

private:
    struct Streams;

    void set_error(const std::string& text);
    void mark_finished(std::atomic<bool>& flag);
    void decode_video_loop(Streams* streams);
    void decode_audio_loop(Streams* streams);

    std::filesystem::path path_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    double frame_rate_ = 30.0;
    std::int32_t sample_rate_ = 0;
    std::int32_t channels_ = 0;

    mutable std::mutex mutex_;
    // Waited on by the decoder threads for room and by `open` for the first frame.
    std::condition_variable changed_;
    std::deque<MovieFrame> frames_;          // guarded by mutex_
    std::deque<MovieAudioChunk> audio_;      // guarded by mutex_
    std::int64_t queued_audio_frames_ = 0;   // guarded by mutex_
    std::string error_text_;                 // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::atomic<bool> video_finished_{true};
    std::atomic<bool> audio_finished_{true};
    std::atomic<bool> error_{false};

    // The demuxers and decoders, handed to the threads; owned here so close frees them.
    std::unique_ptr<Streams> streams_;
    std::thread video_worker_;
    std::thread audio_worker_;
};

}  // namespace kest::movie
