#pragma once
// What the stage audio needs of the audio manager, as an interface: the stage screen hands
// it the real manager (AudioManagerBackend), the tests a fake that records every call.

#include "audio/audio_channel.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kest {
class AudioManager;
}

namespace kest::stage {

class StageAudioBackend {
public:
    virtual ~StageAudioBackend() = default;

    // The calls that can fail store the reason in `error` (when not null).
    virtual bool load_audio_bank(const std::filesystem::path& folder, std::string* error) = 0;
    virtual bool add_audio_bank(const std::filesystem::path& folder) = 0;
    virtual bool bank_loaded() const = 0;
    virtual bool has_cue(std::string_view name) const = 0;
    virtual std::int64_t cue_length_frames(std::string_view name) const = 0;
    virtual bool preload_cue(std::string_view name, std::string* error) = 0;
    virtual bool preload_cue_async(std::string_view name) = 0;
    virtual bool is_cue_preloaded(std::string_view name) const = 0;
    // The cue is waiting for, or being decoded by, the background decoder.
    virtual bool is_cue_decoding(std::string_view name) = 0;

    virtual AudioChannelHandle claim_channel(std::string_view name, float buffer_seconds) = 0;
    virtual void release_channel(AudioChannelHandle handle) = 0;
    virtual bool channel_valid(AudioChannelHandle handle) = 0;
    // False once the channel's cue played out and its stream was released.
    virtual bool channel_has_stream(AudioChannelHandle handle) = 0;
    virtual std::string channel_name(AudioChannelHandle handle) = 0;
    virtual void stop_channel(AudioChannelHandle handle) = 0;
    // Makes the channel a stage channel with the chart's mix, the mixer's mode (1: every track
    // hard left or right, a 4-channel cue's tracks 3 and 4 swapped) and the track levels of
    // the mix.
    virtual void configure_stage_channel(AudioChannelHandle handle, const StageAudioMix& mix,
                                         std::int32_t mix_mode) = 0;
    virtual bool play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop, std::int64_t end_frame,
                              std::int64_t fade_in_frames, std::string* error) = 0;
    virtual bool queue_subsong(AudioChannelHandle handle, std::string_view cue, std::int64_t end_frame) = 0;
    virtual std::int64_t channel_position_frames(AudioChannelHandle handle) = 0;
    // How far a channel's position moves at once, in 48 kHz frames: the device's buffer.
    virtual std::int64_t position_step_frames() = 0;
    // A monotonic clock in nanoseconds, read with each position.
    virtual std::int64_t monotonic_ns() = 0;
    // The eight track levels (0..32767) and the player and other-team gains (0..1), applied
    // to the channel's streams at once.
    virtual void set_stage_levels(AudioChannelHandle handle, const std::array<std::int32_t, stage_track_count>& levels,
                                  float player_gain, float other_gain) = 0;
};

// The stage audio over the program's audio manager.
class AudioManagerBackend final : public StageAudioBackend {
public:
    explicit AudioManagerBackend(AudioManager& audio) : audio_(audio) {}

    bool load_audio_bank(const std::filesystem::path& folder, std::string* error) override;
    bool add_audio_bank(const std::filesystem::path& folder) override;
    bool bank_loaded() const override;
    bool has_cue(std::string_view name) const override;
    std::int64_t cue_length_frames(std::string_view name) const override;
    bool preload_cue(std::string_view name, std::string* error) override;
    bool preload_cue_async(std::string_view name) override;
    bool is_cue_preloaded(std::string_view name) const override;
    bool is_cue_decoding(std::string_view name) override;
    AudioChannelHandle claim_channel(std::string_view name, float buffer_seconds) override;
    void release_channel(AudioChannelHandle handle) override;
    bool channel_valid(AudioChannelHandle handle) override;
    bool channel_has_stream(AudioChannelHandle handle) override;
    std::string channel_name(AudioChannelHandle handle) override;
    void stop_channel(AudioChannelHandle handle) override;
    void configure_stage_channel(AudioChannelHandle handle, const StageAudioMix& mix, std::int32_t mix_mode) override;
    bool play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop, std::int64_t end_frame,
                      std::int64_t fade_in_frames, std::string* error) override;
    bool queue_subsong(AudioChannelHandle handle, std::string_view cue, std::int64_t end_frame) override;
    std::int64_t channel_position_frames(AudioChannelHandle handle) override;
    std::int64_t position_step_frames() override;
    std::int64_t monotonic_ns() override;
    void set_stage_levels(AudioChannelHandle handle, const std::array<std::int32_t, stage_track_count>& levels,
                          float player_gain, float other_gain) override;

private:
    AudioManager& audio_;
};

}  // namespace kest::stage
