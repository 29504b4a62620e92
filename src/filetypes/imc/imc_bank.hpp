#pragma once
// IMC audio banks of the PS2 edition: a table of named subsongs, each a 16-byte header and
// PS-ADPCM blocks of 1 to 8 channels interleaved in chunks. All numbers are little-endian.
// Every function is pure and throws std::runtime_error on bad data.

#include "core/byte_span.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kest::filetypes::imc {

struct Subsong {
    std::uint32_t index = 0;  // position in the bank's table
    std::string name;
    std::uint32_t offset = 0;  // from the start of the bank
    std::uint32_t param_1 = 0;
    std::uint32_t param_2 = 0;
    std::uint32_t param_3 = 0;
    std::vector<std::uint8_t> bytes;  // the subsong's own copy of its data
};

struct DecodedSubsong {
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::vector<std::int16_t> samples;  // interleaved by frame, channel 0 first
};

// The subsongs in table order. A subsong runs from its offset to the next entry's offset;
// the last one to the end of the bank.
std::vector<Subsong> read_table(ByteSpan bank);

DecodedSubsong decode_subsong(ByteSpan subsong);

// The loop marked by the block flags of channel 0, in sample frames: (start, end), or
// (-1, -1) when the subsong has no usable loop. Throws only for a subsong under 16 bytes.
std::pair<std::int64_t, std::int64_t> find_loop_frames(ByteSpan subsong);

}  // namespace kest::filetypes::imc
