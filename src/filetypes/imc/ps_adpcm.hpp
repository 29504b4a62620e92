#pragma once
// PS-ADPCM (the PlayStation's "VAG" coding): 16-byte blocks of 28 four-bit samples, each
// block with its own prediction filter and shift.

#include "core/byte_span.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kest::filetypes::imc {

inline constexpr std::size_t adpcm_block_size = 16;
inline constexpr std::size_t adpcm_samples_per_block = 28;

// Block flag values (second byte of a block).
inline constexpr std::uint8_t adpcm_flag_end_before = 7;  // no audio from this block on
inline constexpr std::uint8_t adpcm_flag_last = 1;        // this is the last block
inline constexpr std::uint8_t adpcm_flag_loop_start = 4;  // bit: loop starts at this block
inline constexpr std::uint8_t adpcm_flag_loop_end = 3;    // both bits: loop ends after it

// Prediction coefficients in 1/64 units. A block's filter number above 4 selects filter 0;
// a shift above 12 acts as 12.
struct AdpcmFilter {
    int coefficient_1;
    int coefficient_2;
};
inline constexpr AdpcmFilter adpcm_filters[5] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

inline AdpcmFilter adpcm_filter(int filter_number) {
    return filter_number >= 0 && filter_number <= 4 ? adpcm_filters[filter_number] : adpcm_filters[0];
}

inline int adpcm_shift(int shift) {
    return std::min(shift, 12);
}

// The unclamped value of one nibble: its scaled code plus the rounded prediction from the
// two previous unclamped values, ((c1 * p1 + c2 * p2 + 32) >> 6). The code is folded into the
// shifted sum as code * 64, which floors the same way, so only c1 * p1 waits for the previous
// sample. Hostile data can drive the history past 32 bits; the sums then wrap as 32-bit
// two's-complement integers do instead of being undefined.
inline std::int32_t adpcm_value(int nibble, int shift, int coefficient_1, int coefficient_2, std::int32_t previous_1,
                                std::int32_t previous_2) {
    const std::int32_t code = ((nibble < 8 ? nibble : nibble - 16) * 4096) >> shift;
    const std::uint32_t rest = static_cast<std::uint32_t>(coefficient_2) * static_cast<std::uint32_t>(previous_2) +
                               32u + (static_cast<std::uint32_t>(code) << 6);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(coefficient_1) * static_cast<std::uint32_t>(previous_1) +
                                     rest) >>
           6;
}

inline std::int16_t adpcm_clamp(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, -32768, 32767));
}

// Decodes one nibble, appends the clamped sample and moves the predictor history on. The
// history keeps the unclamped value.
inline void adpcm_step(int nibble, int shift, int coefficient_1, int coefficient_2, std::int32_t& previous_1,
                       std::int32_t& previous_2, std::vector<std::int16_t>& output) {
    const std::int32_t value = adpcm_value(nibble, shift, coefficient_1, coefficient_2, previous_1, previous_2);
    output.push_back(adpcm_clamp(value));
    previous_2 = previous_1;
    previous_1 = value;
}

// Decodes the blocks of one channel, in order, from zero predictor history. Stops before a
// block flagged 7 and after a block flagged exactly 1; a partial block at the end is ignored.
std::vector<std::int16_t> decode_adpcm(ByteSpan blocks);

}  // namespace kest::filetypes::imc
