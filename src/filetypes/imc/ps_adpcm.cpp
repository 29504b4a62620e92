#include "filetypes/imc/ps_adpcm.hpp"

namespace kest::filetypes::imc {

std::vector<std::int16_t> decode_adpcm(ByteSpan blocks) {
    const std::size_t block_count = blocks.size / adpcm_block_size;
    // Sized once for every whole block and cut back to what was decoded; writing through a
    // pointer keeps the per-sample work to the prediction itself.
    std::vector<std::int16_t> samples(block_count * adpcm_samples_per_block);
    std::int16_t* out = samples.data();
    std::int32_t previous_1 = 0;
    std::int32_t previous_2 = 0;
    for (std::size_t b = 0; b < block_count; ++b) {
        const std::uint8_t* block = blocks.data + b * adpcm_block_size;
        const std::uint8_t flags = block[1];
        if (flags == adpcm_flag_end_before) {
            break;
        }
        const AdpcmFilter filter = adpcm_filter(block[0] >> 4);
        const int shift = adpcm_shift(block[0] & 0x0F);
        const auto c1 = static_cast<std::uint32_t>(filter.coefficient_1);
        const auto c2 = static_cast<std::uint32_t>(filter.coefficient_2);
        // Each nibble's scaled code, times 64 with the rounding term, for this block's shift.
        std::uint32_t codes[16];
        for (int n = 0; n < 16; ++n) {
            codes[n] = (static_cast<std::uint32_t>(((n < 8 ? n : n - 16) * 4096) >> shift) << 6) + 32u;
        }
        auto p1 = static_cast<std::uint32_t>(previous_1);
        auto p2 = static_cast<std::uint32_t>(previous_2);
        for (std::size_t i = 2; i < adpcm_block_size; ++i) {
            const std::uint8_t byte = block[i];
            // Only c1 * p1 waits for the previous sample; the rest is ready before it.
            const std::uint32_t rest_low = c2 * p2 + codes[byte & 0x0F];
            const std::int32_t low = static_cast<std::int32_t>(c1 * p1 + rest_low) >> 6;
            const std::uint32_t rest_high = c2 * p1 + codes[byte >> 4];
            const std::int32_t high = static_cast<std::int32_t>(c1 * static_cast<std::uint32_t>(low) + rest_high) >> 6;
            out[0] = adpcm_clamp(low);
            out[1] = adpcm_clamp(high);
            out += 2;
            p2 = static_cast<std::uint32_t>(low);
            p1 = static_cast<std::uint32_t>(high);
        }
        previous_1 = static_cast<std::int32_t>(p1);
        previous_2 = static_cast<std::int32_t>(p2);
        if (flags == adpcm_flag_last) {
            break;
        }
    }
    samples.resize(static_cast<std::size_t>(out - samples.data()));
    return samples;
}

}  // namespace kest::filetypes::imc
