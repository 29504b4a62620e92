#pragma once
// The "fmt " chunk's format tags that both the WAV reader and the WAV writer name.

#include <cstdint>

namespace kest::convert {

// WAVE_FORMAT_EXTENSIBLE: the real format tag follows in the sub-format GUID.
inline constexpr std::uint16_t wav_extensible_tag = 0xFFFE;

}  // namespace kest::convert
