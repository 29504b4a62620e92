#pragma once
// Writes RIFF WAVE files: the input FFmpeg reads when it encodes converted audio.

#include <cstdint>
#include <filesystem>

#include "core/byte_span.hpp"

namespace kest::convert {

struct WavFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t format_tag = 1;  // 1: integer PCM
    std::uint32_t channel_mask = 0;
    // Use WAVE_FORMAT_EXTENSIBLE for three or more channels: readers need it to trust a
    // multichannel layout.
    bool allow_extensible = false;
};

// Writes `data` (the sample bytes, unchanged) under a "fmt " and a "data" chunk. Checks the
// format before touching the disk; creates the parent folder. Throws std::runtime_error.
void write_wav_file(const std::filesystem::path& path, const WavFormat& format, ByteSpan data);

}  // namespace kest::convert
