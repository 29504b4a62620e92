#pragma once
// The program's one audio service. Screens claim named channels, start cues of the loaded bank
// on them, queue follow-ups, ramp gains and read back how far a channel has played. There is no
// audio callback: the App pumps the manager once per frame on the main thread, which converts
// the next stretch of every queued cue and pushes it into SDL audio streams bound to one
// playback device. FLAC and Opus cues are decoded in process through libavcodec, now or on a
// worker thread.
//
// Nothing here throws to the caller: failures return false or a 0 handle and are logged through
// the core log sink; the calls that take `error` also store the message there when it is not
// null. Every member function runs on the main thread.

#include <SDL3/SDL_audio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audio/audio_channel.hpp"
#include "audio/audio_device.hpp"
#include "audio/audio_cue.hpp"
#include "audio/pcm_buffer.hpp"

namespace kest {

inline constexpr std::size_t max_audio_channels = 32;

class AudioManager {
public:
    AudioManager() = default;
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // --- settings and state the App and the screens set directly ---
    bool playing = false;        // the stage clears it while paused; binds resume only when set
    bool stereo_output = true;   // off: every channel is folded to mono
    bool background_fx = true;   // off: stage tracks 6 and 7 are silent
    int instrument_routing = 0;  // stage tracks 2..5: 0 normal, 1 sides swapped, 2 mono

    // The program's folder. Set once at start-up.
    void set_root_dir(std::filesystem::path root) { root_dir_ = std::move(root); }
    const std::filesystem::path& root_dir() const { return root_dir_; }

    // --- banks and cues ---
    bool load_audio_bank(const std::filesystem::path& folder, std::string* error = nullptr);
    // Merges another bank; with `only_name` that cue replaces an existing one of the same key.
    bool add_audio_bank(const std::filesystem::path& folder, std::string_view only_name, std::string_view prefix,
                        std::string* error = nullptr);
    // Throws std::runtime_error; load_audio_bank and add_audio_bank catch.
    bool read_audio_manifest(const std::filesystem::path& folder, bool replace, std::string_view only_name,
                             std::string_view prefix);
    // Exact name first, then ignoring ASCII case.
    const AudioCue* find_cue(std::string_view name) const;
    std::int64_t cue_length_frames(std::string_view name) const;
    bool preload_cue(std::string_view name, std::string* error = nullptr);
    bool is_cue_preloaded(std::string_view name) const;
    // Throws std::runtime_error.
    PcmBuffer decode_cue(const AudioCue& cue) const;
    bool bank_loaded() const { return bank_loaded_; }
    std::size_t cue_count() const { return cues_.size(); }

    // --- background decoding ---
    bool preload_cue_async(std::string_view name, std::string* error = nullptr);
    // The cue waits for, or is in, the background decoder.
    bool is_cue_decoding(std::string_view name);
    bool start_decode_worker(std::string* error = nullptr);
    void stop_decode_worker();
    // Moves finished background decodes into the PCM store.
    void pump_async_preloads();

    // --- channels ---
    AudioChannelHandle claim_channel(std::string_view name, float buffer_seconds);
    void release_channel(AudioChannelHandle handle);
    AudioChannel* find_channel(AudioChannelHandle handle);
    bool play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop, std::int64_t end_frame = -1,
                      std::int64_t fade_in_frames = 0, std::string* error = nullptr);
    bool play_pcm(AudioChannelHandle handle, std::string name, PcmBuffer pcm, std::string* error = nullptr);
    bool queue_subsong(AudioChannelHandle handle, std::string_view cue, std::int64_t end_frame,
                       std::string* error = nullptr);
    // Stores decoded sound under `name` and queues it after what the channel plays (starting it
    // when idle): a sound track that arrives in pieces plays them back to back.
    bool queue_pcm(AudioChannelHandle handle, std::string name, PcmBuffer pcm, std::string* error = nullptr);
    // Drops stored sound no channel still has queued; false (and kept) while one does.
    bool forget_pcm(std::string_view name);
    void set_channel_gains(AudioChannelHandle handle, const float gains[audio_gain_count], std::int64_t frames);
    // Frames of the current cues the device has consumed: queued minus still waiting in the
    // stream, so a stage clock built on it follows what is heard, not what was written.
    std::int64_t channel_position_frames(AudioChannelHandle handle) const;
    void stop_channel(AudioChannel& channel);
    void reset_channel_state(AudioChannel& channel);
    std::size_t channel_count() const { return channels_.size(); }

    // --- per frame ---
    // The App's audio step: collect background decodes, re-apply stage mixes, keep every
    // stream fed and release the streams of channels that have drained.
    void pump_frame();
    void pump_channel(AudioChannel& channel);

    // --- mixing ---
    // Converts frames of a normal channel's cue to interleaved stereo with the channel's gains.
    std::int64_t render_cue_frames(AudioChannel& channel, const PcmBuffer& pcm, std::int64_t start_frame,
                                   std::int64_t frame_count, std::vector<std::int16_t>& out);
    bool put_stage_block(AudioChannel& channel, const PcmBuffer& pcm, std::int64_t start_frame,
                         std::int64_t frame_count);
    void apply_stage_mix(AudioChannel& channel);
    bool bind_stage_streams(AudioChannel& channel, std::string* error = nullptr);

    // --- device ---
    bool open_playback_device(const PcmBuffer& pcm, std::string* error = nullptr);
    SDL_AudioStream* create_stream(const PcmBuffer& pcm, std::string* error = nullptr);
    bool ensure_channel_stream(AudioChannel& channel, const PcmBuffer& pcm, std::string* error = nullptr);
    int device_rate() const { return device_rate_; }
    // How many device frames the device takes from its streams at once; 0 while no device is
    // open or SDL does not say.
    int device_buffer_frames() const;
    int device_channels() const { return device_channels_; }
    // The stage's pause stops the whole device, so nothing queued plays on; a device not yet
    // opened is left alone.
    void pause_device();
    void resume_device();

    // Stops every channel, the decode worker and the device. Must run before destruction.
    void shutdown();
    // The same, except that the open device is handed over instead of closed: its close waits
    // for the last buffers to play out (two device buffers), and a quitting program releases
    // its window meanwhile. The manager keeps no device; the caller closes the one returned (any
    // thread) before the audio subsystem quits.
    AudioDevice shutdown_keeping_device();

private:
    struct DecodeJob {
        std::string name;
        AudioCue cue;  // a copy, so the worker never reads members the main thread may write
    };
    struct DecodeResult {
        std::string name;
        PcmBuffer pcm;
        bool ok = false;
        std::string error;
    };

    // Logs the message and stores it in `error` when that is not null; returns false.
    static bool report_error(std::string text, std::string* error = nullptr);
    void decode_worker_loop();
    bool create_stage_streams(AudioChannel& channel, const PcmBuffer& pcm, std::string* error);
    void destroy_channel_streams(AudioChannel& channel);
    void flush_channel_streams(AudioChannel& channel);
    void analyse_activity(AudioChannel& channel, const PcmBuffer& pcm);
    std::int64_t stream_queued_frames(const AudioChannel& channel) const;
    void advance_past_end(AudioChannel& channel);
    bool play_stored(AudioChannel& channel, std::string_view cue, bool loop, std::int64_t end_frame,
                     std::int64_t fade_in_frames, bool use_bank_loop, std::string* error);

    // bank
    bool bank_loaded_ = false;
    std::unordered_map<std::string, AudioCue> cues_;
    std::filesystem::path root_dir_;
    std::unordered_map<std::string, PcmBuffer> pcm_store_;

    // device and channels
    AudioDevice device_;
    int device_rate_ = 0;
    int device_channels_ = 0;
    std::vector<AudioChannel> channels_;
    std::vector<std::int16_t> mix_buffer_;    // reused by every push
    std::vector<std::int16_t> track_buffer_;  // reused by every stage block

    // background decoding; the mutex guards everything down to pending_decodes_
    std::mutex worker_mutex_;
    std::condition_variable worker_wake_;
    std::thread worker_thread_;
    bool worker_started_ = false;
    bool worker_stop_ = false;
    // Set with worker_stop_, read by the decode itself: leaving a screen or the program never
    // waits for a long cue to finish decoding.
    std::atomic<bool> decode_cancel_{false};
    std::deque<DecodeJob> decode_jobs_;
    std::deque<DecodeResult> decode_results_;
    std::unordered_set<std::string> pending_decodes_;
};

// A decoded cue of a bank folder, trimmed or padded to the manifest's length: what the worker
// thread runs. A cue that decodes with damage inside (FFmpeg's errors or failed checksums, or
// far fewer frames than its manifest states) is logged once with its file and FFmpeg's reason
// and keeps what could be decoded. Throws std::runtime_error naming the cue's file (a file that
// is not a regular file is refused before it is opened; a decode failure carries FFmpeg's
// reason after the file), or media::DecodeCancelled once `cancel` (when given) is set, also
// while FFmpeg is still probing the file.
PcmBuffer decode_audio_cue(const AudioCue& cue, const std::atomic<bool>* cancel = nullptr);

}  // namespace kest
