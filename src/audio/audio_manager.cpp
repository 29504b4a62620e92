// The audio manager's device, channels and streaming.

#include "audio/audio_manager.hpp"

#include "core/log.hpp"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <limits>

namespace kest {

namespace {

constexpr std::uint32_t handle_index_mask = 0xFFFFFFFFu;

// The index is stored plus one so a zero low half means no channel. For example, index 2 with
// generation 5 gives (5 << 32) | 3.
AudioChannelHandle make_handle(std::size_t index, std::uint32_t generation) {
    return (AudioChannelHandle(generation) << 32) | AudioChannelHandle(index + 1);
}

// Called on each release and on shutdown, so handles issued earlier fail find_channel's generation
// check. For example, 7 becomes 8, and 0xFFFFFFFF wraps to 1.
void advance_generation(AudioChannel& channel) {
    // 0 never appears as a generation, so no live handle is ever all zeros in its high half.
    channel.generation = channel.generation == 0xFFFFFFFFu ? 1 : channel.generation + 1;
}

std::string sdl_error() { return SDL_GetError(); }

}  // namespace

AudioManager::~AudioManager() {
    // A joinable std::thread would terminate the process when destroyed.
    if (worker_thread_.joinable()) stop_decode_worker();
}

// Always returns false so callers can write return report_error(...). The text is logged even when
// no error string is given.
bool AudioManager::report_error(std::string text, std::string* error) {
    log_err(text);
    if (error) *error = std::move(text);
    return false;
}

// --- channels ---------------------------------------------------------------------------------

AudioChannelHandle AudioManager::claim_channel(std::string_view name, float buffer_seconds) {
    // For example, 0.05 s becomes 0.1 and 2.0 becomes 1.0. Freed slots are reused lowest index
    // first; their generation was already advanced when they were released.
    const float buffer = std::clamp(buffer_seconds, 0.1f, 1.0f);
    for (std::size_t index = 0; index < channels_.size(); ++index) {
        AudioChannel& channel = channels_[index];
        if (channel.in_use) continue;
        channel.in_use = true;
        channel.name = name;
        channel.stage = false;
        channel.buffer_seconds = buffer;
        reset_channel_state(channel);
        return make_handle(index, channel.generation);
    }
    // A new slot starts at generation 1 with default state. Past max_audio_channels the handle 0
    // is returned, which find_channel always rejects.
    if (channels_.size() < max_audio_channels) {
        AudioChannel& channel = channels_.emplace_back();
        channel.in_use = true;
        channel.name = name;
        channel.buffer_seconds = buffer;
        return make_handle(channels_.size() - 1, channel.generation);
    }
    report_error("AudioManager has no free channels");
    return 0;
}

AudioChannel* AudioManager::find_channel(AudioChannelHandle handle) {
    // Decodes the handle from make_handle. For example, 0x0000000500000003 names index 2 and needs
    // generation 5; a handle kept from an earlier owner carries an older generation and yields
    // nullptr.
    const std::uint32_t low = static_cast<std::uint32_t>(handle & handle_index_mask);
    if (low == 0 || low - 1 >= channels_.size()) return nullptr;
    AudioChannel& channel = channels_[low - 1];
    if (!channel.in_use || channel.generation != static_cast<std::uint32_t>(handle >> 32)) return nullptr;
    return &channel;
}

void AudioManager::release_channel(AudioChannelHandle handle) {
    // Invalid or stale handles are ignored. The streams are torn down before the generation moves
    // on, so the next owner starts with none.
    AudioChannel* channel = find_channel(handle);
    if (!channel) return;
    stop_channel(*channel);
    channel->stage = false;
    channel->in_use = false;
    channel->name.clear();
    reset_channel_state(*channel);
    advance_generation(*channel);
}

namespace {

// SDL 3.2 does not free a stream's input channel map when the stream is destroyed; a change
// of the input channel count does. Stage track streams carry such maps.
void release_input_channel_map(SDL_AudioStream* stream) {
    if (!stream) return;
    // Only the input side changes (the output spec is nullptr). Mono differs from the stage
    // streams' input channel count, which is what triggers the release.
    const SDL_AudioSpec mono{SDL_AUDIO_S16LE, 1, 48000};
    SDL_SetAudioStreamFormat(stream, &mono, nullptr);
}

}  // namespace

void AudioManager::destroy_channel_streams(AudioChannel& channel) {
    // On a stage channel, stream only aliases track 0's left stream, so it is cleared but not
    // destroyed a second time. Destroying the track streams also marks them unbound.
    if (channel.stage) {
        for (auto& track : channel.track_streams) {
            for (SDL_AudioStream* stream : {track.left, track.right}) {
                release_input_channel_map(stream);
                SDL_DestroyAudioStream(stream);
            }
            track = {};
        }
        channel.streams_bound = false;
    } else {
        SDL_DestroyAudioStream(channel.stream);
    }
    channel.stream = nullptr;
}

void AudioManager::flush_channel_streams(AudioChannel& channel) {
    if (!channel.stage) {
        SDL_FlushAudioStream(channel.stream);
        return;
    }
    for (const auto& track : channel.track_streams) {
        if (track.left) SDL_FlushAudioStream(track.left);
        if (track.right) SDL_FlushAudioStream(track.right);
    }
}

void AudioManager::stop_channel(AudioChannel& channel) {
    // Streams go first, then the queue, cue, loop, rate and gains. Name, in_use, stage, generation
    // and mix are left as they are.
    destroy_channel_streams(channel);
    reset_channel_state(channel);
}

// Leaves buffer_seconds, mix, mix_mode and track_levels untouched; streams_bound is cleared only
// with the stage streams.
void AudioManager::reset_channel_state(AudioChannel& channel) {
    channel.queue.clear();
    channel.current_cue.clear();
    channel.loop = false;
    channel.total_frames_queued = 0;
    channel.stream_rate = 0;
    channel.stream_channels = 2;
    channel.gains.fill(1.0f);
    channel.gain_targets.fill(1.0f);
    channel.gain_steps.fill(1.0f);
    channel.ramp_frames = 0;
    channel.analysed_pcm = nullptr;
    channel.active.fill(false);
}

// --- device and streams -------------------------------------------------------------------------

bool AudioManager::open_playback_device(const PcmBuffer& pcm, std::string* error) {
    // Empty or malformed PCM returns false without a message. The device is opened once, at the
    // first cue's rate and always in stereo; later cues at other rates are converted by their own
    // streams.
    if (pcm.sample_rate < 1 || pcm.channels < 1 || pcm.samples.empty()) return false;
    if (device_) return true;
    device_rate_ = pcm.sample_rate;
    device_channels_ = 2;
    const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, pcm.sample_rate};
    device_ = AudioDevice(SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec));
    if (!device_) {
        // Zeroing the format makes create_stream and pump_channel treat the device as absent.
        device_rate_ = 0;
        device_channels_ = 0;
        return report_error("SDL_OpenAudioDevice failed: " + sdl_error(), error);
    }
    return true;
}

SDL_AudioStream* AudioManager::create_stream(const PcmBuffer& pcm, std::string* error) {
    if (!device_ || device_rate_ < 1 || device_channels_ < 1) {
        report_error("Audio stream requested before opening playback device", error);
        return nullptr;
    }
    // The input is always stereo S16 at the cue's rate, and the output is the device format. A
    // stream that fails to bind is destroyed at once so it doesn't leak.
    const SDL_AudioSpec source{SDL_AUDIO_S16LE, 2, pcm.sample_rate};
    const SDL_AudioSpec target{SDL_AUDIO_S16LE, device_channels_, device_rate_};
    SDL_AudioStream* stream = SDL_CreateAudioStream(&source, &target);
    if (!stream) {
        report_error("SDL_CreateAudioStream failed: " + sdl_error(), error);
        return nullptr;
    }
    if (!SDL_BindAudioStream(device_.get(), stream)) {
        report_error("SDL_BindAudioStream failed: " + sdl_error(), error);
        SDL_DestroyAudioStream(stream);
        return nullptr;
    }
    return stream;
}

bool AudioManager::ensure_channel_stream(AudioChannel& channel, const PcmBuffer& pcm, std::string* error) {
    if (!open_playback_device(pcm, error)) return false;
    if (channel.stream) {
        // A stream has one input rate. For example, a 44100 Hz cue queued on a stream opened for
        // 48000 Hz is refused with an error.
        if (pcm.sample_rate == channel.stream_rate) return true;
        // SDL converts rates per stream, but one stream has one input rate.
        return report_error("AudioManager cannot queue cues with different sample rates on one stream", error);
    }
    if (!channel.stage) {
        channel.stream = create_stream(pcm, error);
        if (!channel.stream) return false;
        channel.stream_rate = pcm.sample_rate;
        return true;
    }
    if (!create_stage_streams(channel, pcm, error)) return false;
    // Stage streams are filled alike, so track 0's left stream stands in for measuring.
    // stream_channels 2 makes stream_queued_frames divide bytes by 4.
    channel.stream = channel.track_streams[0].left;
    channel.stream_channels = 2;
    channel.stream_rate = pcm.sample_rate;
    apply_stage_mix(channel);
    return true;
}

int AudioManager::device_buffer_frames() const {
    if (!device_) return 0;
    SDL_AudioSpec spec{};
    int frames = 0;
    if (!SDL_GetAudioDeviceFormat(device_.get(), &spec, &frames)) return 0;
    // Gives 0 when there is no device or the query fails, and never a negative count.
    return std::max(frames, 0);
}

void AudioManager::pause_device() {
    if (device_) SDL_PauseAudioDevice(device_.get());
}

void AudioManager::resume_device() {
    if (device_) SDL_ResumeAudioDevice(device_.get());
}

std::int64_t AudioManager::stream_queued_frames(const AudioChannel& channel) const {
    if (!channel.stream || channel.stream_channels < 1) return 0;
    const int bytes = SDL_GetAudioStreamQueued(channel.stream);
    // Each frame is stream_channels samples of 2 bytes. For example, 19200 queued bytes on a
    // stereo stream give 4800 frames.
    return bytes > 0 ? bytes / (channel.stream_channels * 2) : 0;
}

// --- playing ----------------------------------------------------------------------------------

bool AudioManager::play_stored(AudioChannel& channel, std::string_view cue, bool loop, std::int64_t end_frame,
                               std::int64_t fade_in_frames, bool use_bank_loop, std::string* error) {
    const std::string key(cue);
    // at() throws if the cue isn't stored, so each caller preloads or inserts it first. The old
    // queue and streams are dropped before a new stream is made.
    const PcmBuffer& pcm = pcm_store_.at(key);
    if (!open_playback_device(pcm, error)) return false;
    stop_channel(channel);
    if (!ensure_channel_stream(channel, pcm, error)) return false;

    AudioQueueEntry entry;
    entry.cue = key;
    entry.end_frame = end_frame;
    if (const AudioCue* bank_cue = use_bank_loop ? find_cue(cue) : nullptr) {
        entry.loop_start_frame = bank_cue->loop_start_frame;
        entry.loop_end_frame = bank_cue->loop_end_frame;
    }
    channel.current_cue = key;
    channel.loop = loop;
    channel.queue.push_back(std::move(entry));
    channel.total_frames_queued = 0;
    // The fade starts from silence and rises by 1/frames per frame. For example, 4800 frames give
    // a step of about 0.000208 and reach full gain after 4800 frames.
    if (fade_in_frames > 0) {
        channel.gains.fill(0.0f);
        channel.gain_targets.fill(1.0f);
        channel.ramp_frames = fade_in_frames;
        channel.gain_steps.fill(1.0f / static_cast<float>(fade_in_frames));
    }
    pump_channel(channel);
    // If a stage channel's streams are still unbound after the first fill, the channel is stopped
    // and false is returned with no message.
    if (channel.stage && !channel.streams_bound) {
        stop_channel(channel);
        return false;
    }
    resume_device();
    playing = true;
    return true;
}

bool AudioManager::play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop, std::int64_t end_frame,
                                std::int64_t fade_in_frames, std::string* error) {
    AudioChannel* channel = find_channel(handle);
    if (!channel) return report_error("AudioManager::play_subsong called with an invalid channel", error);
    // Loads the cue synchronously if needed; use_bank_loop true applies the manifest's loop
    // points.
    if (!preload_cue(cue, error)) return false;
    return play_stored(*channel, cue, loop, end_frame, fade_in_frames, true, error);
}

bool AudioManager::play_pcm(AudioChannelHandle handle, std::string name, PcmBuffer pcm, std::string* error) {
    AudioChannel* channel = find_channel(handle);
    if (!channel) return report_error("AudioManager::play_pcm called with an invalid channel", error);
    if (name.empty() || pcm.channels < 1 || pcm.sample_rate < 1 || pcm.frame_count() < 1) {
        return report_error("AudioManager::play_pcm called with invalid PCM data", error);
    }
    // Replaces any PCM already stored under this name. Bank loop points are not used for it.
    pcm_store_.insert_or_assign(name, std::move(pcm));
    return play_stored(*channel, name, false, -1, 0, false, error);
}

bool AudioManager::queue_subsong(AudioChannelHandle handle, std::string_view cue, std::int64_t end_frame,
                                 std::string* error) {
    AudioChannel* channel = find_channel(handle);
    if (!channel) return report_error("AudioManager::queue_subsong called with an invalid channel", error);
    const std::string key(cue);
    const auto stored = pcm_store_.find(key);
    // Unlike play_subsong, this never loads: the cue must already be stored. The entry is appended
    // without stopping what plays.
    if (stored == pcm_store_.end()) return report_error("Audio cue is not preloaded for queue: " + key, error);
    if (!open_playback_device(stored->second, error) || !ensure_channel_stream(*channel, stored->second, error))
        return false;
    // current_cue is set only when nothing was current; advance_past_end moves it along the queue.
    if (channel->current_cue.empty()) channel->current_cue = key;
    // A follow-up ends any looping: the cue before it plays out to its end.
    channel->loop = false;
    AudioQueueEntry entry;
    entry.cue = key;
    entry.end_frame = end_frame;
    if (const AudioCue* bank_cue = find_cue(cue)) {
        entry.loop_start_frame = bank_cue->loop_start_frame;
        entry.loop_end_frame = bank_cue->loop_end_frame;
    }
    channel->queue.push_back(std::move(entry));
    pump_channel(*channel);
    resume_device();
    playing = true;
    return true;
}

bool AudioManager::queue_pcm(AudioChannelHandle handle, std::string name, PcmBuffer pcm, std::string* error) {
    if (!find_channel(handle)) return report_error("AudioManager::queue_pcm called with an invalid channel", error);
    if (name.empty() || pcm.channels < 1 || pcm.sample_rate < 1 || pcm.frame_count() < 1) {
        return report_error("AudioManager::queue_pcm called with invalid PCM data", error);
    }
    // Stores or replaces the PCM and queues it to play to its own end.
    pcm_store_.insert_or_assign(name, std::move(pcm));
    return queue_subsong(handle, name, -1, error);
}

bool AudioManager::forget_pcm(std::string_view name) {
    // Every channel's queue is checked, claimed or not. While any entry still names the cue, it
    // refuses and the PCM stays. Removing a name that isn't stored still returns true.
    for (const AudioChannel& channel : channels_) {
        for (const AudioQueueEntry& entry : channel.queue) {
            if (entry.cue == name) return false;
        }
    }
    pcm_store_.erase(std::string(name));
    return true;
}

void AudioManager::set_channel_gains(AudioChannelHandle handle, const float gains[audio_gain_count],
                                     std::int64_t frames) {
    AudioChannel* channel = find_channel(handle);
    if (!channel) return;
    // Targets are clamped to 0..1. With frames > 0 each gain moves by a per-frame step; for
    // example, 1.0 to 0.25 over 300 frames gives -0.0025 per frame. Otherwise the gains jump at
    // once.
    for (std::size_t k = 0; k < audio_gain_count; ++k) channel->gain_targets[k] = std::clamp(gains[k], 0.0f, 1.0f);
    if (frames > 0) {
        channel->ramp_frames = frames;
        for (std::size_t k = 0; k < audio_gain_count; ++k) {
            channel->gain_steps[k] = (channel->gain_targets[k] - channel->gains[k]) / static_cast<float>(frames);
        }
    } else {
        channel->gains = channel->gain_targets;
        channel->gain_steps.fill(1.0f);
        channel->ramp_frames = 0;
    }
}

std::int64_t AudioManager::channel_position_frames(AudioChannelHandle handle) const {
    // Same handle check as find_channel, but const and returning 0 for a bad handle.
    const auto low = static_cast<std::uint32_t>(handle & handle_index_mask);
    if (low == 0 || low - 1 >= channels_.size()) return 0;
    const AudioChannel& channel = channels_[low - 1];
    if (!channel.in_use || channel.generation != static_cast<std::uint32_t>(handle >> 32)) return 0;
    const std::int64_t waiting = device_channels_ > 0 ? stream_queued_frames(channel) : 0;
    // The position is frames pushed minus frames still waiting in the stream. For example, 48000
    // pushed with 4800 waiting gives 43200. Frames in the device's own buffer are not subtracted.
    return std::max<std::int64_t>(channel.total_frames_queued - waiting, 0);
}

// --- pumping ----------------------------------------------------------------------------------

// The front entry has reached its end: loop it, or drop it for the next one.
void AudioManager::advance_past_end(AudioChannel& channel) {
    AudioQueueEntry& entry = channel.queue.front();
    // Only a lone entry loops, so a queued follow-up lets it finish. For example, with loop
    // 1000..5000 and end 8000 it restarts at 1000; if the end is 4000, short of the loop end, it
    // restarts at 0.
    if (channel.loop && channel.queue.size() == 1) {
        const bool loop_region = entry.loop_start_frame >= 0 && entry.loop_start_frame < entry.loop_end_frame;
        const auto stored = pcm_store_.find(entry.cue);
        const std::int64_t end = entry.end_frame >= 0 ? entry.end_frame
                                 : stored != pcm_store_.end() ? stored->second.frame_count()
                                                              : 0;
        entry.position = loop_region && end >= entry.loop_end_frame ? entry.loop_start_frame : 0;
        return;
    }
    channel.queue.pop_front();
    // When the queue empties, current_cue keeps the last cue's name.
    if (!channel.queue.empty()) channel.current_cue = channel.queue.front().cue;
}

void AudioManager::pump_channel(AudioChannel& channel) {
    if (!channel.stream || device_rate_ < 1 || device_channels_ < 1) return;
    // For example, a 48000 Hz device with 0.1 s buffering targets 4800 queued frames and pushes
    // 960-frame (20 ms) chunks; each is at least 256. stop_channel inside the loop can null the
    // stream, ending it.
    const std::int64_t target =
        std::max<std::int64_t>(256, static_cast<std::int64_t>(device_rate_ * double(channel.buffer_seconds)));
    const std::int64_t chunk = std::max<std::int64_t>(256, device_rate_ / 50);

    while (channel.stream) {
        if (stream_queued_frames(channel) >= target || channel.queue.empty()) {
            // Stage streams are bound only when a fill pass ends, so playback starts with data
            // already queued.
            if (channel.stage) bind_stage_streams(channel);
            return;
        }
        AudioQueueEntry& entry = channel.queue.front();
        const auto stored = pcm_store_.find(entry.cue);
        // Missing or empty PCM is skipped without a message.
        if (stored == pcm_store_.end() || stored->second.channels < 1 || stored->second.frame_count() < 1) {
            channel.queue.pop_front();
            continue;
        }
        const PcmBuffer& pcm = stored->second;
        // A cue whose rate differs from the stream's ends this pass with an error logged; the
        // entry stays at the front.
        if (!ensure_channel_stream(channel, pcm)) return;

        const std::int64_t end = entry.end_frame >= 0 ? entry.end_frame : pcm.frame_count();
        // The loop region counts only for a looping lone entry whose region is valid and lies
        // within the entry's end.
        const bool loop_region = channel.loop && channel.queue.size() == 1 && entry.loop_start_frame >= 0 &&
                                 entry.loop_start_frame < entry.loop_end_frame && end >= entry.loop_end_frame;
        const std::int64_t effective_end = loop_region ? entry.loop_end_frame : end;
        if (entry.position >= effective_end) {
            advance_past_end(channel);
            continue;
        }
        const std::int64_t count = std::min(effective_end - entry.position, chunk);

        if (channel.stage) {
            if (!put_stage_block(channel, pcm, entry.position, count)) {
                stop_channel(channel);
                return;
            }
            entry.position += count;
            channel.total_frames_queued += count;
            continue;
        }

        // end_frame may lie past the PCM's end. For example, with 1000 frames, end 1200, position
        // 960 and count 240: 40 frames are rendered and 200 are silence. A short render ends the
        // pass with nothing pushed.
        const std::int64_t available = std::min(std::max<std::int64_t>(pcm.frame_count() - entry.position, 0), count);
        mix_buffer_.clear();
        if (available >= 1 && render_cue_frames(channel, pcm, entry.position, available, mix_buffer_) < available) {
            return;
        }
        if (count > available) {
            if (!entry.shortfall_reported) {
                entry.shortfall_reported = true;
                log_err("Stage audio padding " + entry.cue + " from " + std::to_string(pcm.frame_count()) + " to " +
                        std::to_string(end) + " samples");
            }
            // Zero samples fill the chunk to count stereo frames.
            mix_buffer_.resize(static_cast<std::size_t>(count) * 2, 0);
        }
        const std::size_t bytes = mix_buffer_.size() * sizeof(std::int16_t);
        // SDL takes the byte count as an int.
        if (bytes > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            report_error("PCM buffer is too large for SDL_PutAudioStreamData");
            return;
        }
        if (!SDL_PutAudioStreamData(channel.stream, mix_buffer_.data(), static_cast<int>(bytes))) {
            report_error("SDL_PutAudioStreamData failed: " + sdl_error());
            return;
        }
        // The mix buffer is interleaved stereo, so frames are samples / 2.
        const std::int64_t pushed = static_cast<std::int64_t>(mix_buffer_.size() / 2);
        entry.position += pushed;
        channel.total_frames_queued += pushed;
        if (entry.position >= effective_end) advance_past_end(channel);
    }
}

void AudioManager::pump_frame() {
    // Collecting finished decodes first lets cues decoded in the background be stored before any
    // channel is filled this frame.
    pump_async_preloads();
    for (auto& channel : channels_) {
        if (!channel.in_use || !channel.stream) continue;
        if (channel.stage) apply_stage_mix(channel);
        pump_channel(channel);
        if (!channel.stream || !channel.queue.empty()) continue;
        // Nothing more will follow: a stream that resamples holds back its last few input
        // frames for interpolation until it is flushed, and would otherwise never drain.
        flush_channel_streams(channel);
        // Without a device nothing can drain, so the streams go at once. Until drained, the flush
        // repeats each frame; once drained the channel stays claimed and its next play or queue
        // creates a new stream.
        const bool drained = !device_ || device_channels_ < 1 || stream_queued_frames(channel) < 1;
        if (drained) {
            destroy_channel_streams(channel);
            channel.stream_rate = 0;
            channel.loop = false;
        }
    }
}

// --- shutdown ---------------------------------------------------------------------------------

void AudioManager::shutdown() { shutdown_keeping_device().reset(); }

AudioDevice AudioManager::shutdown_keeping_device() {
    // Every channel is stopped and freed, and claimed ones advance their generation so all handles
    // given out before shutdown become stale.
    for (auto& channel : channels_) {
        stop_channel(channel);
        if (channel.in_use) advance_generation(channel);
        channel.in_use = false;
        channel.name.clear();
        reset_channel_state(channel);
    }
    for (auto& channel : channels_) stop_channel(channel);
    stop_decode_worker();
    bank_loaded_ = false;
    cues_.clear();
    pcm_store_.clear();
    stop_decode_worker();
    // The device moves out still open; with its rate and channels zeroed, create_stream refuses
    // until a device is opened again. shutdown closes the returned device.
    AudioDevice device = std::move(device_);
    device_rate_ = 0;
    device_channels_ = 0;
    playing = false;
    return device;
}

}  // namespace kest
