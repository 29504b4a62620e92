#include "stage/audio_clock.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {

namespace {

constexpr std::int64_t max_timed_gap_ns = 250'000'000;

}  // namespace

void AudioClock::start(std::int64_t position, std::int64_t now_ns) {
    started_ = true;
    held_ = false;
    device_ = position;
    last_ns_ = now_ns;
    position_ = static_cast<double>(position);
}

std::int64_t AudioClock::read(std::int64_t device, std::int64_t now_ns, std::int64_t step_frames, std::int32_t rate) {
    if (!started_ || device < device_) {
        start(device, now_ns);
        return device;
    }
    if (held_) {
        held_ = false;
        last_ns_ = now_ns;
    }
    std::int64_t elapsed_ns = std::max<std::int64_t>(now_ns - last_ns_, 0);
    // A gap longer than the longest frame the App times is a pause or a stall, not play: the
    // device alone says how far the sound got over it.
    if (elapsed_ns > max_timed_gap_ns) elapsed_ns = 0;
    double estimate = position_ + static_cast<double>(elapsed_ns) * static_cast<double>(rate) / 1e9;
    const auto lower = static_cast<double>(device);
    const auto upper = static_cast<double>(device + std::max<std::int64_t>(step_frames, 0));
    estimate = std::clamp(estimate, lower, upper);
    // The bounds only ever rise, so this only matters when the device stands still.
    position_ = std::max(estimate, position_);
    device_ = device;
    last_ns_ = now_ns;
    return static_cast<std::int64_t>(std::floor(position_));
}

}  // namespace kest::stage
