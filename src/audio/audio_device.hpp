#pragma once
// The owner of an opened SDL playback device: move-only, closes the device when reset,
// assigned over or destroyed, so the audio manager's device goes with the manager.

#include <SDL3/SDL_audio.h>

#include <utility>

namespace kest {

class AudioDevice {
public:
    AudioDevice() = default;
    explicit AudioDevice(SDL_AudioDeviceID id) noexcept : id_(id) {}
    ~AudioDevice() { reset(); }
    AudioDevice(AudioDevice&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    AudioDevice& operator=(AudioDevice&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    SDL_AudioDeviceID get() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    void reset() noexcept {
        if (id_ != 0) SDL_CloseAudioDevice(id_);
        id_ = 0;
    }

private:
    SDL_AudioDeviceID id_ = 0;
};

}  // namespace kest
