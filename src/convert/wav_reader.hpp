#pragma once
// Checks a WAV file that FFmpeg decoded for us and reports its format and length.

#include <cstdint>
#include <filesystem>

namespace kest::convert {

struct AudioStreamInfo {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
};

// Accepts only 16-bit integer PCM (plain or extensible); the samples are not returned.
// Throws std::runtime_error.
AudioStreamInfo read_decoded_wav(const std::filesystem::path& path);

}  // namespace kest::convert
