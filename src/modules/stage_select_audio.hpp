#pragma once
// What stage select asks of the audio manager, as an interface: the screen uses the program's
// manager (AudioManagerSelectAudio), tests a fake that records every call, so the preview
// music's timing (starts, fades, the 20-second end, leaving) is checked without a device.

#include "audio/audio_channel.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kest {
class AudioManager;
}

namespace kest::modules {

class StageSelectAudio {
public:
    virtual ~StageSelectAudio() = default;

    // Replaces the bank with the one in `folder`.
    virtual bool load_audio_bank(const std::filesystem::path& folder) = 0;
    // Adds every cue of `folder` to the bank, named `prefix` + its own name.
    virtual bool add_audio_bank(const std::filesystem::path& folder, std::string_view prefix) = 0;
    virtual bool bank_loaded() const = 0;
    virtual bool has_cue(std::string_view name) const = 0;
    virtual bool preload_cue_async(std::string_view name) = 0;
    virtual bool is_cue_preloaded(std::string_view name) const = 0;

    virtual AudioChannelHandle claim_channel(std::string_view name, float buffer_seconds) = 0;
    virtual void release_channel(AudioChannelHandle handle) = 0;
    virtual bool channel_valid(AudioChannelHandle handle) = 0;
    // The channel has a cue queued or sounding.
    virtual bool channel_playing(AudioChannelHandle handle) = 0;
    virtual void stop_channel(AudioChannelHandle handle) = 0;
    virtual bool play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop, std::int64_t end_frame,
                              std::int64_t fade_in_frames) = 0;
    // All four gains to `gain` over `frames` frames of the playing cue.
    virtual void set_channel_gains(AudioChannelHandle handle, float gain, std::int64_t frames) = 0;
};

class AudioManagerSelectAudio final : public StageSelectAudio {
public:
    explicit AudioManagerSelectAudio(AudioManager& audio) : audio_(audio) {}

    bool load_audio_bank(const std::filesystem::path& folder) override;
    bool add_audio_bank(const std::filesystem::path& folder, std::string_view prefix) override;
    bool bank_loaded() const override;
    bool has_cue(std::string_view name) const override;
    bool preload_cue_async(std::string_view name) override;
    bool is_cue_preloaded(std::string_view name) const override;
    AudioChannelHandle claim_channel(std::string_view name, float buffer_seconds) override;
    void release_channel(AudioChannelHandle handle) override;
    bool channel_valid(AudioChannelHandle handle) override;
    bool channel_playing(AudioChannelHandle handle) override;
    void stop_channel(AudioChannelHandle handle) override;
    bool play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop, std::int64_t end_frame,
                      std::int64_t fade_in_frames) override;
    void set_channel_gains(AudioChannelHandle handle, float gain, std::int64_t frames) override;

private:
    AudioManager& audio_;
};

}  // namespace kest::modules
