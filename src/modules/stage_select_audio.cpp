/*
 * Forwards each StageSelectAudio call to the program's AudioManager, held by reference, so stage
 * select's requests reach the real mixer. Most methods pass their arguments straight through. A
 * few adapt the call. The channel queries look the handle up first: an unknown handle reads as
 * invalid and not playing, and stopping it does nothing. The gain setter spreads its single value
 * over every gain slot.
 */
#include "modules/stage_select_audio.hpp"

#include "audio/audio_manager.hpp"

namespace kest::modules {

bool AudioManagerSelectAudio::load_audio_bank(const std::filesystem::path& folder) {
    return audio_.load_audio_bank(folder);
}

bool AudioManagerSelectAudio::add_audio_bank(const std::filesystem::path& folder, std::string_view prefix) {
    // The manager's middle argument is passed default-constructed; only the folder and the name
    // prefix come from the caller.
    return audio_.add_audio_bank(folder, {}, prefix);
}

bool AudioManagerSelectAudio::bank_loaded() const { return audio_.bank_loaded(); }

bool AudioManagerSelectAudio::has_cue(std::string_view name) const { return audio_.find_cue(name) != nullptr; }

bool AudioManagerSelectAudio::preload_cue_async(std::string_view name) { return audio_.preload_cue_async(name); }

bool AudioManagerSelectAudio::is_cue_preloaded(std::string_view name) const { return audio_.is_cue_preloaded(name); }

AudioChannelHandle AudioManagerSelectAudio::claim_channel(std::string_view name, float buffer_seconds) {
    return audio_.claim_channel(name, buffer_seconds);
}

void AudioManagerSelectAudio::release_channel(AudioChannelHandle handle) { audio_.release_channel(handle); }

bool AudioManagerSelectAudio::channel_valid(AudioChannelHandle handle) { return audio_.find_channel(handle) != nullptr; }

bool AudioManagerSelectAudio::channel_playing(AudioChannelHandle handle) {
    const AudioChannel* channel = audio_.find_channel(handle);
    // Playing means something is queued or a current cue is named. A handle the manager no longer
    // finds reads as not playing instead of failing.
    return channel != nullptr && (!channel->queue.empty() || !channel->current_cue.empty());
}

void AudioManagerSelectAudio::stop_channel(AudioChannelHandle handle) {
    if (AudioChannel* channel = audio_.find_channel(handle)) audio_.stop_channel(*channel);
}

bool AudioManagerSelectAudio::play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop,
                                           std::int64_t end_frame, std::int64_t fade_in_frames) {
    return audio_.play_subsong(handle, cue, loop, end_frame, fade_in_frames);
}

void AudioManagerSelectAudio::set_channel_gains(AudioChannelHandle handle, float gain, std::int64_t frames) {
    // The one gain fills all four listed slots, so every gain of the channel moves together over
    // the same `frames`.
    const float gains[audio_gain_count] = {gain, gain, gain, gain};
    audio_.set_channel_gains(handle, gains, frames);
}

}  // namespace kest::modules
