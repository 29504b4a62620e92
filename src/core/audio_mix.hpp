#pragma once
// The mix of one audio-bank channel as a stage plays it. Charts carry eight of them and the
// audio manager applies them to its stage tracks, so the record sits below both.

#include <cstdint>

namespace kest {

// Volume and pan of one audio-bank channel, both 0..32767 (32767 full volume, 16383 centre).
struct AudioMixChannel {
    std::int32_t volume = 32767;
    std::int32_t pan = 16383;

    bool operator==(const AudioMixChannel&) const = default;
};

}  // namespace kest
