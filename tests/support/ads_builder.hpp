#pragma once
// Sony ADS audio as FFmpeg's "ads" demuxer and PS2 movies carry it: "SShd", u32 header size
// (24), u32 sample format, u32 rate, u32 channels, u32 interleave, two further u32 fields,
// then "SSbd", u32 data size and the data.

#include "support/ps_adpcm_encoder.hpp"

#include <cstdint>

namespace kest::test {

// Sample format 0x10 is PS-ADPCM to FFmpeg (anything but 1, which is 16-bit PCM).
Bytes build_ads(std::uint32_t sample_rate, std::uint32_t channels, std::uint32_t interleave, const Bytes& data,
                std::uint32_t sample_format = 0x10);

}  // namespace kest::test
