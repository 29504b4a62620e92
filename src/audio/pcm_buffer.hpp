#pragma once
// Decoded audio as the audio manager keeps it.

#include <cstdint>
#include <vector>

namespace kest {

struct PcmBuffer {
    std::int32_t sample_rate = 0;
    std::int32_t channels = 0;
    std::vector<std::int16_t> samples;  // interleaved frames, channel 0 first

    std::int64_t frame_count() const {
        return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0;
    }
};

}  // namespace kest
