#pragma once
// A small PS-ADPCM encoder for test fixtures: for every 28-sample block it tries each filter
// (0 to 4) and shift (0 to 12) against the decoder's own prediction rule and keeps the one
// with the smallest squared error. Slow but exact enough to make known waveforms.

#include <array>
#include <cstdint>
#include <vector>

namespace kest::test {

using Bytes = std::vector<std::uint8_t>;

// Appends whole blocks (or any bytes) to a block stream.
inline void append_block(Bytes& blocks, const Bytes& more) { blocks.insert(blocks.end(), more.begin(), more.end()); }

// One 16-byte block from its parts; nibbles are the 28 four-bit codes, low nibble first.
Bytes adpcm_block(int filter, int shift, std::uint8_t flags, const std::array<std::uint8_t, 28>& nibbles);

// Encodes the samples (padded with zeros to whole blocks) from zero history. Every block gets
// flags 0 except the last, which gets `last_flags` (1 marks the end of the data).
Bytes encode_ps_adpcm(const std::vector<std::int16_t>& samples, std::uint8_t last_flags = 1);

// Sets the flags byte of block `block` in an encoded stream.
void set_adpcm_flags(Bytes& blocks, std::size_t block, std::uint8_t flags);

// A sine wave plus a slower one, so every filter gets used.
std::vector<std::int16_t> test_waveform(std::size_t count, double amplitude = 12000.0, double period = 90.0);

}  // namespace kest::test
