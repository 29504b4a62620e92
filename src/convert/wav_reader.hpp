#pragma once
// Reading RIFF WAVE files: the chunk walk every WAV reader shares, and the check of a WAV file
// that FFmpeg decoded for us.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/byte_span.hpp"

namespace kest::convert {

struct AudioStreamInfo {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
};

// What the chunks of a RIFF WAVE file hold: the last "fmt " chunk and the chosen "data" chunk.
struct WavChunkLayout {
    bool has_format = false;
    bool has_data = false;
    // For a WAVE_FORMAT_EXTENSIBLE chunk of at least 40 bytes, the sub-format's tag.
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    // Some extensible "fmt " chunk was under 40 bytes or declared an extension under 22.
    bool malformed_extensible = false;
    std::uint64_t data_offset = 0;
    std::uint64_t data_size = 0;
};

// The texts a chunk walk throws (std::runtime_error) for a chunk that runs past the end of the
// file and for a "fmt " chunk under 16 bytes.
struct WavChunkErrors {
    std::string truncated_chunk;
    std::string small_format;
};

// Which "data" chunk counts when a file holds several.
enum class WavDataChunk { first, last };

// Walks the chunks from offset 12 while a whole chunk header remains. A last chunk may lack
// its pad byte.
WavChunkLayout walk_wav_chunks(ByteSpan file, const WavChunkErrors& errors,
                               WavDataChunk data_chunk = WavDataChunk::first);

// True when the file starts "RIFF" <size> "WAVE"; needs at least 12 bytes.
bool is_riff_wave(ByteSpan file);

// Accepts only 16-bit integer PCM (plain or extensible); the samples are not returned.
// Throws std::runtime_error.
AudioStreamInfo read_decoded_wav(const std::filesystem::path& path);

}  // namespace kest::convert
