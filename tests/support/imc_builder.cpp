#include "support/imc_builder.hpp"

#include <algorithm>
#include <stdexcept>

namespace kest::test {

Bytes build_imc_bank(const std::vector<ImcSubsongEntry>& entries) {
    Bytes bank;
    append_u32(bank, static_cast<std::uint32_t>(entries.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(4 + 32 * entries.size());
    for (const auto& entry : entries) {
        Bytes name(16, 0);
        std::copy_n(entry.name.begin(), std::min<std::size_t>(entry.name.size(), 16), name.begin());
        append_bytes(bank, name);
        append_u32(bank, offset);
        append_u32(bank, entry.param_1);
        append_u32(bank, entry.param_2);
        append_u32(bank, entry.param_3);
        offset += static_cast<std::uint32_t>(entry.bytes.size());
    }
    for (const auto& entry : entries) append_bytes(bank, entry.bytes);
    return bank;
}

Bytes imc_subsong_raw(std::uint32_t channels, std::uint32_t sample_rate, std::uint32_t blocks_per_chunk,
                      std::uint32_t chunk_count, const Bytes& data) {
    Bytes out;
    append_u32(out, channels);
    append_u32(out, sample_rate);
    append_u32(out, blocks_per_chunk);
    append_u32(out, chunk_count);
    append_bytes(out, data);
    return out;
}

Bytes imc_subsong(std::uint32_t sample_rate, std::uint32_t blocks_per_chunk, const std::vector<Bytes>& channels) {
    const std::size_t chunk_bytes = std::size_t{blocks_per_chunk} * 16;
    const std::size_t stream_bytes = channels.at(0).size();
    if (stream_bytes % chunk_bytes != 0) throw std::logic_error("channel stream is not whole chunks");
    const std::size_t rows = stream_bytes / chunk_bytes;
    Bytes data;
    for (std::size_t r = 0; r < rows; ++r) {
        for (const auto& channel : channels) {
            if (channel.size() != stream_bytes) throw std::logic_error("channel streams differ in length");
            data.insert(data.end(), channel.begin() + r * chunk_bytes, channel.begin() + (r + 1) * chunk_bytes);
        }
    }
    return imc_subsong_raw(static_cast<std::uint32_t>(channels.size()), sample_rate, blocks_per_chunk,
                           static_cast<std::uint32_t>(rows * channels.size()), data);
}

}  // namespace kest::test
