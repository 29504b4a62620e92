/*
 * Lays out IMC bank bytes. `build_imc_bank` writes the count and the fixed-size entry table, then
 * the subsongs. `imc_subsong_raw` writes a header over given data, and `imc_subsong` interleaves
 * per-channel block streams before handing them to it.
 */
#include "support/imc_builder.hpp"

#include "support/byte_writer.hpp"

#include <stdexcept>

namespace kest::test {

Bytes build_imc_bank(const std::vector<ImcSubsongEntry>& entries) {
    ByteWriter bank;
    bank.u32(static_cast<std::uint32_t>(entries.size()));
    // The data starts after the 4-byte count and the 32-byte entries. With two entries the first
    // offset is 68, and the second is 68 plus the first subsong's size.
    std::uint32_t offset = static_cast<std::uint32_t>(4 + 32 * entries.size());
    for (const auto& entry : entries) {
        // A 16-byte name and four u32 words make up the 32 bytes per entry that the starting
        // offset assumes.
        bank.fixed_text(entry.name, 16).u32(offset).u32(entry.param_1).u32(entry.param_2).u32(entry.param_3);
        offset += static_cast<std::uint32_t>(entry.bytes.size());
    }
    for (const auto& entry : entries) bank.bytes(entry.bytes);
    return bank.take();
}

Bytes imc_subsong_raw(std::uint32_t channels, std::uint32_t sample_rate, std::uint32_t blocks_per_chunk,
                      std::uint32_t chunk_count, const Bytes& data) {
    return ByteWriter().u32(channels).u32(sample_rate).u32(blocks_per_chunk).u32(chunk_count).bytes(data).take();
}

Bytes imc_subsong(std::uint32_t sample_rate, std::uint32_t blocks_per_chunk, const std::vector<Bytes>& channels) {
    // Each block is 16 bytes, so one chunk of one channel is blocks_per_chunk × 16 bytes.
    const std::size_t chunk_bytes = std::size_t{blocks_per_chunk} * 16;
    // `at(0)` throws when no channels are given.
    const std::size_t stream_bytes = channels.at(0).size();
    if (stream_bytes % chunk_bytes != 0) throw std::logic_error("channel stream is not whole chunks");
    const std::size_t rows = stream_bytes / chunk_bytes;
    Bytes data;
    for (std::size_t r = 0; r < rows; ++r) {
        for (const auto& channel : channels) {
            if (channel.size() != stream_bytes) throw std::logic_error("channel streams differ in length");
            // Row r of each channel in turn. Two channels of two rows give c0r0 c1r0 c0r1 c1r1.
            data.insert(data.end(), channel.begin() + r * chunk_bytes, channel.begin() + (r + 1) * chunk_bytes);
        }
    }
    // The chunk count covers all channels: two channels of three rows give 6.
    return imc_subsong_raw(static_cast<std::uint32_t>(channels.size()), sample_rate, blocks_per_chunk,
                           static_cast<std::uint32_t>(rows * channels.size()), data);
}

}  // namespace kest::test
