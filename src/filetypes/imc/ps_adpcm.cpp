#include "filetypes/imc/ps_adpcm.hpp"

namespace kest::filetypes::imc {

std::vector<std::int16_t> decode_adpcm(ByteSpan blocks) {
    std::vector<std::int16_t> samples;
    samples.reserve(blocks.size / adpcm_block_size * adpcm_samples_per_block);
    std::int32_t previous_1 = 0;
    std::int32_t previous_2 = 0;
    for (std::size_t offset = 0; blocks.size - offset >= adpcm_block_size; offset += adpcm_block_size) {
        const std::uint8_t header = blocks[offset];
        const std::uint8_t flags = blocks[offset + 1];
        if (flags == adpcm_flag_end_before) {
            break;
        }
        const AdpcmFilter filter = adpcm_filter(header >> 4);
        const int shift = adpcm_shift(header & 0x0F);
        for (std::size_t i = 2; i < adpcm_block_size; ++i) {
            const std::uint8_t byte = blocks[offset + i];
            adpcm_step(byte & 0x0F, shift, filter.coefficient_1, filter.coefficient_2, previous_1, previous_2,
                       samples);
            adpcm_step(byte >> 4, shift, filter.coefficient_1, filter.coefficient_2, previous_1, previous_2,
                       samples);
        }
        if (flags == adpcm_flag_last) {
            break;
        }
    }
    return samples;
}

}  // namespace kest::filetypes::imc
