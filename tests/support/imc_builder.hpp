#pragma once
// Builds IMC audio banks from their tables: a u32 subsong count, 32-byte entries (16-byte
// name, u32 offset, three u32 parameters), then the subsongs. A subsong is a 16-byte header
// (channels, sample rate, blocks per chunk, chunk count) and chunks of PS-ADPCM blocks.

#include "support/ps_adpcm_encoder.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kest::test {

struct ImcSubsongEntry {
    std::string name;  // up to 16 bytes; shorter names are zero-padded
    Bytes bytes;       // the subsong (header and data)
    std::uint32_t param_1 = 0;
    std::uint32_t param_2 = 0;
    std::uint32_t param_3 = 0;
};

// The bank with offsets laid out one subsong after another.
Bytes build_imc_bank(const std::vector<ImcSubsongEntry>& entries);

// A subsong header with these raw fields followed by `data` as it is.
Bytes imc_subsong_raw(std::uint32_t channels, std::uint32_t sample_rate, std::uint32_t blocks_per_chunk,
                      std::uint32_t chunk_count, const Bytes& data = {});

// A subsong from per-channel block streams (all the same length, a whole number of chunks of
// `blocks_per_chunk` blocks), interleaved chunk by chunk, channel 0 first.
Bytes imc_subsong(std::uint32_t sample_rate, std::uint32_t blocks_per_chunk, const std::vector<Bytes>& channels);

}  // namespace kest::test
