/*
 * Implements AudioManagerBackend by handing each StageAudioBackend call to the held AudioManager.
 * Calls that take a handle look the channel up anew each time. Those that change a channel return
 * quietly when the handle is not found, so a stale handle is harmless. Beyond forwarding, the
 * class converts the device buffer into 48 kHz frames for the position step and reads a steady
 * clock for timestamps. It also writes stage mix and level settings straight into the channel
 * before the manager applies them.
 */
#include "stage/stage_audio_backend.hpp"

#include "audio/audio_manager.hpp"

#include <chrono>

namespace kest::stage {

bool AudioManagerBackend::load_audio_bank(const std::filesystem::path& folder, std::string* error) {
    return audio_.load_audio_bank(folder, error);
}
bool AudioManagerBackend::add_audio_bank(const std::filesystem::path& folder) { return audio_.add_audio_bank(folder, {}, {}); }
bool AudioManagerBackend::bank_loaded() const { return audio_.bank_loaded(); }
bool AudioManagerBackend::has_cue(std::string_view name) const { return audio_.find_cue(name) != nullptr; }
std::int64_t AudioManagerBackend::cue_length_frames(std::string_view name) const { return audio_.cue_length_frames(name); }
bool AudioManagerBackend::preload_cue(std::string_view name, std::string* error) {
    return audio_.preload_cue(name, error);
}
bool AudioManagerBackend::preload_cue_async(std::string_view name) { return audio_.preload_cue_async(name); }
bool AudioManagerBackend::is_cue_preloaded(std::string_view name) const { return audio_.is_cue_preloaded(name); }
bool AudioManagerBackend::is_cue_decoding(std::string_view name) { return audio_.is_cue_decoding(name); }

AudioChannelHandle AudioManagerBackend::claim_channel(std::string_view name, float buffer_seconds) {
    return audio_.claim_channel(name, buffer_seconds);
}
void AudioManagerBackend::release_channel(AudioChannelHandle handle) { audio_.release_channel(handle); }
// A handle counts as valid only while the manager still finds its channel; nothing here is cached.
bool AudioManagerBackend::channel_valid(AudioChannelHandle handle) { return audio_.find_channel(handle) != nullptr; }

bool AudioManagerBackend::channel_has_stream(AudioChannelHandle handle) {
    const AudioChannel* channel = audio_.find_channel(handle);
    // A missing channel and a channel whose stream is gone both give false.
    return channel != nullptr && channel->stream != nullptr;
}

std::string AudioManagerBackend::channel_name(AudioChannelHandle handle) {
    const AudioChannel* channel = audio_.find_channel(handle);
    return channel != nullptr ? channel->name : std::string();
}

void AudioManagerBackend::stop_channel(AudioChannelHandle handle) {
    if (AudioChannel* channel = audio_.find_channel(handle)) audio_.stop_channel(*channel);
}

void AudioManagerBackend::configure_stage_channel(AudioChannelHandle handle, const StageAudioMix& mix,
                                                  std::int32_t mix_mode) {
    AudioChannel* channel = audio_.find_channel(handle);
    if (channel == nullptr) return;
    channel->stage = true;
    channel->mix_mode = mix_mode;
    channel->mix = mix;
    // Track levels start at each mix channel's volume, so the channel plays the chart's mix until
    // set_stage_levels replaces them.
    for (std::size_t t = 0; t < stage_track_count; ++t) channel->track_levels[t] = mix.channels[t].volume;
}

bool AudioManagerBackend::play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop, std::int64_t end_frame,
                                       std::int64_t fade_in_frames, std::string* error) {
    return audio_.play_subsong(handle, cue, loop, end_frame, fade_in_frames, error);
}

bool AudioManagerBackend::queue_subsong(AudioChannelHandle handle, std::string_view cue, std::int64_t end_frame) {
    return audio_.queue_subsong(handle, cue, end_frame);
}

std::int64_t AudioManagerBackend::channel_position_frames(AudioChannelHandle handle) {
    return audio_.channel_position_frames(handle);
}

std::int64_t AudioManagerBackend::position_step_frames() {
    // SDL's usual buffer when the device does not say; the stage's cues run at 48 kHz.
    const std::int64_t buffer = audio_.device_buffer_frames();
    const std::int64_t rate = audio_.device_rate();
    if (buffer <= 0 || rate <= 0) return 1024;
    // Converts the device buffer to 48 kHz frames, rounding up, so the step is never
    // underestimated: 1024 frames at 44100 Hz gives (49152000 + 44099) / 44100 = 1115, while at
    // 48000 Hz it stays 1024.
    return (buffer * 48000 + rate - 1) / rate;
}

std::int64_t AudioManagerBackend::monotonic_ns() {
    // steady_clock never goes backwards with wall-clock changes; its epoch is unspecified, so only
    // differences between readings mean anything.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void AudioManagerBackend::set_stage_levels(AudioChannelHandle handle,
                                           const std::array<std::int32_t, stage_track_count>& levels,
                                           float player_gain, float other_gain) {
    AudioChannel* channel = audio_.find_channel(handle);
    if (channel == nullptr) return;
    channel->track_levels = levels;
    // Setting the target together with the gain keeps them equal, so the new gain holds at once as
    // the interface promises.
    channel->gains[1] = channel->gain_targets[1] = player_gain;
    channel->gains[2] = channel->gain_targets[2] = other_gain;
    // Called last, after the levels and both gains are stored, so the mix is applied from the new
    // values.
    audio_.apply_stage_mix(*channel);
}

}  // namespace kest::stage
