/*
 * Builds PS-ADPCM test data. encode_ps_adpcm pads the samples to 28-sample blocks and runs
 * try_block over every filter and shift for each block. It keeps the trial with the least squared
 * error and carries that trial's decoded history into the next block. adpcm_block packs the chosen
 * filter, shift, flags and nibbles into 16 bytes, set_adpcm_flags rewrites one block's flags
 * afterwards, and test_waveform makes input samples.
 */
#include "support/ps_adpcm_encoder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kest::test {
namespace {

// Predictor weights in 64ths, since try_block divides by 64: filter 1 with previous_1 = 640
// predicts (60 * 640 + 32) >> 6 = 600.
constexpr int coefficients[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

struct Trial {
    std::array<std::uint8_t, 28> nibbles{};
    std::int64_t error = 0;
    std::int32_t previous_1 = 0;
    std::int32_t previous_2 = 0;
};

// Encodes one block with a fixed filter and shift, choosing each nibble against the decoded
// (not the ideal) history so the error does not build up.
Trial try_block(const std::int16_t* samples, int filter, int shift, std::int32_t previous_1, std::int32_t previous_2) {
    Trial trial;
    for (int n = 0; n < 28; ++n) {
        const std::int32_t prediction =
            (coefficients[filter][0] * previous_1 + coefficients[filter][1] * previous_2 + 32) >> 6;
        // Step per code: shift 12 gives 1 and shift 0 gives 4096, so the codes -8..7 span that
        // many steps around the prediction.
        const double step = 4096.0 / double(1 << shift);
        const double ideal = (double(samples[n]) - double(prediction)) / step;
        const int code = std::clamp(int(std::lround(ideal)), -8, 7);
        // The value a decoder would rebuild from this code; the error below is measured on its
        // clamped form.
        const std::int32_t value = ((code * 4096) >> shift) + prediction;
        const std::int32_t clamped = std::clamp<std::int32_t>(value, -32768, 32767);
        const std::int64_t difference = std::int64_t{clamped} - samples[n];
        trial.error += difference * difference;
        // Stored as four-bit two's complement: -1 becomes 0xF and -8 becomes 0x8.
        trial.nibbles[n] = static_cast<std::uint8_t>(code & 0x0F);
        previous_2 = previous_1;
        previous_1 = value;
    }
    trial.previous_1 = previous_1;
    trial.previous_2 = previous_2;
    return trial;
}

}  // namespace

Bytes adpcm_block(int filter, int shift, std::uint8_t flags, const std::array<std::uint8_t, 28>& nibbles) {
    Bytes block;
    block.push_back(static_cast<std::uint8_t>((filter << 4) | (shift & 0x0F)));
    block.push_back(flags);
    for (int i = 0; i < 28; i += 2) {
        // Even-indexed codes go in the low nibble, so codes 1 then 2 give the byte 0x21.
        block.push_back(static_cast<std::uint8_t>((nibbles[i] & 0x0F) | (nibbles[i + 1] << 4)));
    }
    return block;
}

Bytes encode_ps_adpcm(const std::vector<std::int16_t>& samples, std::uint8_t last_flags) {
    std::vector<std::int16_t> padded = samples;
    // Rounds up to whole blocks: 30 samples become 56, with 26 zeros. No samples give no blocks
    // and an empty output.
    padded.resize((samples.size() + 27) / 28 * 28, 0);
    Bytes out;
    std::int32_t previous_1 = 0;
    std::int32_t previous_2 = 0;
    const std::size_t blocks = padded.size() / 28;
    for (std::size_t b = 0; b < blocks; ++b) {
        Trial best;
        best.error = std::numeric_limits<std::int64_t>::max();
        int best_filter = 0;
        int best_shift = 0;
        for (int filter = 0; filter < 5; ++filter) {
            for (int shift = 0; shift <= 12; ++shift) {
                Trial trial = try_block(padded.data() + b * 28, filter, shift, previous_1, previous_2);
                // The strict comparison keeps the first of equal trials, so ties go to the lowest
                // filter, then the lowest shift.
                if (trial.error < best.error) {
                    best = trial;
                    best_filter = filter;
                    best_shift = shift;
                }
            }
        }
        append_block(out, adpcm_block(best_filter, best_shift, b + 1 == blocks ? last_flags : 0, best.nibbles));
        // The next block predicts from this block's decoded values, as a decoder would.
        previous_1 = best.previous_1;
        previous_2 = best.previous_2;
    }
    return out;
}

void set_adpcm_flags(Bytes& blocks, std::size_t block, std::uint8_t flags) {
    // The flags are the second byte of each 16-byte block; at() throws std::out_of_range past the
    // end of the stream.
    blocks.at(block * 16 + 1) = flags;
}

std::vector<std::int16_t> test_waveform(std::size_t count, double amplitude, double period) {
    std::vector<std::int16_t> samples(count);
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i);
        // The slow wave's period is 7.3 times longer; with weights 0.8 and 0.2 the result never
        // exceeds the amplitude in size.
        const double value = amplitude * (0.8 * std::sin(2 * pi * t / period) + 0.2 * std::sin(2 * pi * t / (period * 7.3)));
        samples[i] = static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

}  // namespace kest::test
