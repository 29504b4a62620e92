/*
 * Decodes one MP4 on two worker threads and queues RGBA pictures and 16-bit PCM chunks for the
 * screen to take. `open` checks the path, opens a separate video and audio MediaStream, records
 * the probed size, frame rate and sound format, starts `decode_video_loop` and
 * `decode_audio_loop`, then blocks until the first frame is queued or the video thread ends. Each
 * loop converts decoded frames with RgbaConverter or PcmConverter and waits on `changed_` while
 * its queue is full; `take_frame` and `take_audio` free room and notify. `close` raises `stop_`,
 * wakes and joins both threads, then resets every queue and probed value, so reopening starts
 * clean.
 */
#include "movie/movie_player.hpp"

#include "media/media_stream.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace kest::movie {

using media::ffmpeg_error_message;
using media::MediaStream;
using media::StreamKind;

// Owned by `streams_` and handed to the workers as a raw pointer; it stays alive until `close`
// resets it after both joins.
struct MoviePlayer::Streams {
    std::unique_ptr<MediaStream> video;
    std::unique_ptr<MediaStream> audio;
};

namespace {

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// Scales and converts each decoded picture to RGBA of the probed size, top row first (FFmpeg's
// own row order). A stream that changes its size mid-way is scaled back to the probed size, so
// every frame fits the screen's one texture.
class RgbaConverter {
public:
    RgbaConverter(int width, int height) : width_(width), height_(height) {}

    MovieFrame convert(const AVFrame& frame) {
        if (frame.width <= 0 || frame.height <= 0 || !frame.data[0])
            throw std::runtime_error("FFmpeg returned an invalid video frame");
        // `release` passes ownership into sws_getCachedContext, which reuses the context while the
        // input size and format stay the same and replaces it otherwise, so `reset` never frees a
        // context twice.
        context_.reset(sws_getCachedContext(context_.release(), frame.width, frame.height,
                                            static_cast<AVPixelFormat>(frame.format), width_, height_,
                                            AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!context_) throw std::runtime_error(ffmpeg_error_message("Convert decoded video frame", AVERROR(EINVAL)));
        MovieFrame out;
        // For a 1280 × 720 movie this is 1280 × 720 × 4 = 3,686,400 bytes.
        out.rgba.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
        std::uint8_t* planes[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
        // A stride of exactly width × 4 packs the rows with no padding, as MovieFrame promises.
        const int strides[4] = {width_ * 4, 0, 0, 0};
        const int rows = sws_scale(context_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
        // sws_scale returns the number of output rows; a negative error code or a short count both
        // fail here.
        if (rows != height_) throw std::runtime_error(ffmpeg_error_message("Convert decoded video frame", rows));
        return out;
    }

private:
    int width_;
    int height_;
    std::unique_ptr<SwsContext, SwsDeleter> context_;
};

// Converts decoded sound of any sample format to interleaved signed 16-bit at the track's own
// rate and channel count.
class PcmConverter {
public:
    PcmConverter(const AVCodecContext& codec, std::int32_t rate, std::int32_t channels)
        : rate_(rate), channels_(channels) {
        SwrContext* raw = nullptr;
        // FFmpeg 5.1 takes the layouts through non-const pointers; copies keep the codec's own.
        AVChannelLayout layout{};
        // The copy is what gets passed as the input layout, so the codec's own layout is not
        // passed through a non-const pointer.
        if (const int copied = av_channel_layout_copy(&layout, &codec.ch_layout); copied < 0)
            throw std::runtime_error(ffmpeg_error_message("Configure MP4 audio conversion", copied));
        // The output keeps the input's channel layout, so only the sample format and possibly the
        // rate change; `channels_` then matches the converted data.
        AVChannelLayout out_layout = layout;
        const int code = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_S16, rate, &layout,
                                             codec.sample_fmt, codec.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        // Reset before the code is checked, so a context allocated before a failure is still freed
        // by the deleter.
        context_.reset(raw);
        if (code < 0) throw std::runtime_error(ffmpeg_error_message("Configure MP4 audio conversion", code));
        if (const int init = swr_init(context_.get()); init < 0)
            throw std::runtime_error(ffmpeg_error_message("Configure MP4 audio conversion", init));
    }

    // Appends the converted frame (or, with null, what the converter still holds) to `out`.
    void convert(const AVFrame* frame, std::vector<std::int16_t>& out) {
        const int in_count = frame ? frame->nb_samples : 0;
        // With a null frame `in_count` is 0, which asks only for room for the samples the
        // resampler still buffers.
        const int room = swr_get_out_samples(context_.get(), in_count);
        if (room < 0) throw std::runtime_error(ffmpeg_error_message("Convert MP4 audio", room));
        if (room == 0) return;
        const std::size_t start = out.size();
        // Room is counted in frames; for example 1024 frames of stereo take 2048 samples, and the
        // vector shrinks to what `swr_convert` actually made.
        out.resize(start + static_cast<std::size_t>(room) * static_cast<std::size_t>(channels_));
        // Interleaved S16 is a single plane, so one pointer into the appended tail is enough.
        std::uint8_t* target = reinterpret_cast<std::uint8_t*>(out.data() + start);
        const int made = swr_convert(context_.get(), &target, room,
                                     frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                     in_count);
        if (made < 0) throw std::runtime_error(ffmpeg_error_message("Convert MP4 audio", made));
        out.resize(start + static_cast<std::size_t>(made) * static_cast<std::size_t>(channels_));
    }

    std::int32_t rate() const { return rate_; }

private:
    std::int32_t rate_;
    std::int32_t channels_;
    std::unique_ptr<SwrContext, SwrDeleter> context_;
};

}  // namespace

MoviePlayer::MoviePlayer() = default;
MoviePlayer::~MoviePlayer() { close(); }

// The text is stored before the flag is raised, so anyone who sees `has_error` true finds the text
// already set.
void MoviePlayer::set_error(const std::string& text) {
    {
        const std::lock_guard lock(mutex_);
        error_text_ = text;
    }
    error_.store(true);
}

std::string MoviePlayer::error_text() const {
    const std::lock_guard lock(mutex_);
    return error_text_;
}

void MoviePlayer::mark_finished(std::atomic<bool>& flag) {
    {
        const std::lock_guard lock(mutex_);
        flag.store(true);
    }
    changed_.notify_all();
}

bool MoviePlayer::open(const std::filesystem::path& path) {
    // Also joins the threads of any earlier movie before the shared state is reset.
    close();
    error_.store(false);
    {
        const std::lock_guard lock(mutex_);
        error_text_.clear();
    }
    try {
        std::error_code status_error;
        // A missing file or a non-directory path component is reported below as "does not exist";
        // any other status error throws as a filesystem error.
        const bool is_file = !path.empty() && std::filesystem::is_regular_file(path, status_error);
        if (status_error && status_error != std::errc::no_such_file_or_directory &&
            status_error != std::errc::not_a_directory)
            throw std::filesystem::filesystem_error("Movie file cannot be checked", path, status_error);
        if (!is_file) throw std::runtime_error("Movie file does not exist: " + path.string());
        path_ = path;

        auto streams = std::make_unique<Streams>();
        // Each stream gets its own MediaStream, so the two threads never share a demuxer.
        streams->video = MediaStream::open(path, StreamKind::video);
        if (!streams->video) throw std::runtime_error("MP4 file has no video stream");
        const AVCodecContext& video = *streams->video->codec();
        if (video.width <= 0 || video.height <= 0) throw std::runtime_error("MP4 video stream has invalid dimensions");
        streams->audio = MediaStream::open(path, StreamKind::audio);
        if (streams->audio) {
            const AVCodecContext& audio = *streams->audio->codec();
            if (audio.sample_rate <= 0 || audio.ch_layout.nb_channels <= 0)
                throw std::runtime_error("FFmpeg did not provide 16-bit PCM movie audio");
        }

        width_ = video.width;
        height_ = video.height;
        const double rate = streams->video->frame_rate();
        // A stream reporting no rate plays at 30 frames per second.
        frame_rate_ = rate > 0.0 ? rate : 30.0;
        sample_rate_ = streams->audio ? streams->audio->codec()->sample_rate : 0;
        channels_ = streams->audio ? streams->audio->codec()->ch_layout.nb_channels : 0;
        streams_ = std::move(streams);

        stop_.store(false);
        video_finished_.store(false);
        // A silent movie counts as audio-finished from the start.
        audio_finished_.store(streams_->audio == nullptr);
        // Every probed value the threads read is set before they start.
        video_worker_ = std::thread(&MoviePlayer::decode_video_loop, this, streams_.get());
        if (streams_->audio) audio_worker_ = std::thread(&MoviePlayer::decode_audio_loop, this, streams_.get());

        std::unique_lock lock(mutex_);
        // An error or an empty stream also ends this wait, because the video thread marks itself
        // finished on every exit path.
        changed_.wait(lock, [&] { return !frames_.empty() || video_finished_.load(); });
        lock.unlock();
        if (error_.load()) return false;
        // The video thread ended without an error and without queuing a frame.
        if (is_finished()) {
            set_error("MP4 video stream produced no frames");
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        set_error(error.what());
        return false;
    }
}

void MoviePlayer::close() {
    {
        const std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    changed_.notify_all();
    for (std::thread* worker : {&video_worker_, &audio_worker_}) {
        if (!worker->joinable()) continue;
        // Joining itself from a worker thread would deadlock, so that case throws instead.
        if (worker->get_id() == std::this_thread::get_id())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        worker->join();
    }
    {
        const std::lock_guard lock(mutex_);
        frames_.clear();
        audio_.clear();
        queued_audio_frames_ = 0;
        // Leaves the player reporting finished while closed.
        video_finished_.store(true);
        audio_finished_.store(true);
    }
    // Freed only after both joins, since the workers hold raw pointers into it.
    streams_.reset();
    path_.clear();
    width_ = height_ = 0;
    frame_rate_ = 30.0;
    sample_rate_ = channels_ = 0;
}

bool MoviePlayer::is_finished() const {
    const std::lock_guard lock(mutex_);
    return video_finished_.load() && frames_.empty();
}

bool MoviePlayer::is_audio_finished() const {
    const std::lock_guard lock(mutex_);
    return audio_finished_.load() && audio_.empty();
}

bool MoviePlayer::take_frame(MovieFrame& out) {
    {
        const std::lock_guard lock(mutex_);
        if (frames_.empty()) return false;
        out = std::move(frames_.front());
        frames_.pop_front();
    }
    changed_.notify_all();
    return true;
}

bool MoviePlayer::take_audio(MovieAudioChunk& out) {
    {
        const std::lock_guard lock(mutex_);
        if (audio_.empty()) return false;
        out = std::move(audio_.front());
        audio_.pop_front();
        // Keeps the count in frames: for example 24000 interleaved stereo samples subtract 12000.
        if (out.channels > 0) queued_audio_frames_ -= static_cast<std::int64_t>(out.samples.size()) / out.channels;
    }
    changed_.notify_all();
    return true;
}

void MoviePlayer::decode_video_loop(Streams* streams) {
    try {
        MediaStream& video = *streams->video;
        // The scaler's messages name the movie too.
        const MediaStream::MessageScope messages(video);
        RgbaConverter converter(width_, height_);
        // `stop_` is tested before each decode, so a stop ends the loop within at most one frame.
        while (!stop_.load() && video.next_frame()) {
            MovieFrame frame = converter.convert(*video.frame());
            // Releases the decoded picture's buffers before the frame object is reused.
            av_frame_unref(video.frame());
            std::unique_lock lock(mutex_);
            // Blocks while `max_queued_frames` (8) are waiting and wakes when a frame is taken or
            // a stop is raised.
            changed_.wait(lock, [&] { return stop_.load() || frames_.size() < max_queued_frames; });
            if (stop_.load()) break;
            frames_.push_back(std::move(frame));
            lock.unlock();
            changed_.notify_all();
        }
    } catch (const std::exception& error) {
        // Errors a stop causes are not the movie's.
        if (!stop_.load()) set_error(error.what());
    }
    // Reached on normal end, stop and error alike, which ends `open`'s wait.
    mark_finished(video_finished_);
}

void MoviePlayer::decode_audio_loop(Streams* streams) {
    try {
        MediaStream& audio = *streams->audio;
        const MediaStream::MessageScope messages(audio);
        PcmConverter converter(*audio.codec(), sample_rate_, channels_);
        // At 48000 Hz a chunk is 12000 frames and the read-ahead limit is 144000 frames.
        const auto chunk_frames = static_cast<std::int64_t>(sample_rate_ * audio_chunk_seconds);
        const auto ahead_frames = static_cast<std::int64_t>(sample_rate_ * audio_ahead_seconds);
        std::vector<std::int16_t> pending;

        // Hands `pending` over once it holds a chunk (or, at the end, whatever it holds);
        // false when the player is stopping.
        const auto deliver = [&](bool last) {
            const std::int64_t frames = static_cast<std::int64_t>(pending.size()) / channels_;
            // A partial chunk waits for more sound unless this is the last delivery; a chunk can
            // exceed `chunk_frames` because whole decoded frames are appended.
            if (frames == 0 || (!last && frames < chunk_frames)) return true;
            std::unique_lock lock(mutex_);
            // Only waits while the queue already holds the ahead limit, so the queue can exceed it
            // by at most one chunk.
            changed_.wait(lock, [&] { return stop_.load() || queued_audio_frames_ < ahead_frames; });
            if (stop_.load()) return false;
            audio_.push_back(MovieAudioChunk{sample_rate_, channels_, std::move(pending)});
            queued_audio_frames_ += frames;
            lock.unlock();
            changed_.notify_all();
            // Puts the moved-from vector back into a known empty state for the next frames.
            pending.clear();
            return true;
        };

        bool running = true;
        while (running && !stop_.load() && audio.next_frame()) {
            converter.convert(audio.frame(), pending);
            av_frame_unref(audio.frame());
            // False means the player is stopping, which ends the loop without the final flush.
            running = deliver(false);
        }
        if (running && !stop_.load()) {
            // A null frame flushes the samples the resampler still buffers; the final delivery
            // then hands over any partial chunk.
            converter.convert(nullptr, pending);
            deliver(true);
        }
    } catch (const std::exception& error) {
        if (!stop_.load()) set_error(error.what());
    }
    mark_finished(audio_finished_);
}

}  // namespace kest::movie
