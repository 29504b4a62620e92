/*
 * Makes filler RIFF WAVE streams and interleaves several of them into one striped file.
 * riff_stream writes a fixed 48-byte header and then fills the rest from a seed. stripe_streams
 * lays the streams side by side in 10240-byte stripes, zero-padding short ones, then cuts the
 * padding after the last real byte.
 */
#include "support/atrac_builder.hpp"

#include "support/byte_writer.hpp"

#include <algorithm>

namespace kest::test {

std::vector<std::uint8_t> riff_stream(std::uint32_t total_size, std::uint16_t format_tag, std::uint8_t seed) {
    ByteWriter riff;
    riff.text("RIFF").u32(total_size - 8).text("WAVE");
    // The header is 12 bytes of RIFF, 8 of chunk header, 20 of fmt body and 8 of data header: 48
    // in all, so filler starts at 48 and the data size is total_size - 48.
    riff.text("fmt ").u32(20).u16(format_tag).u16(2).u32(44100).u32(16537).u16(384).u16(0).u16(2).zeros(2);
    riff.text("data").u32(total_size - 48);
    std::vector<std::uint8_t> bytes = riff.take();
    for (std::uint32_t i = 48; i < total_size; ++i) bytes.push_back(static_cast<std::uint8_t>(seed * 31 + i * 7));
    bytes.resize(total_size);
    return bytes;
}

std::vector<std::uint8_t> stripe_streams(const std::vector<std::vector<std::uint8_t>>& streams) {
    constexpr std::size_t stripe = 10240;
    std::size_t longest = 0;
    for (const auto& stream : streams) longest = std::max(longest, stream.size());
    std::vector<std::uint8_t> file;
    for (std::size_t row = 0; row * stripe < longest; ++row) {
        for (const auto& stream : streams) {
            const std::size_t begin = std::min(stream.size(), row * stripe);
            const std::size_t end = std::min(stream.size(), begin + stripe);
            file.insert(file.end(), stream.begin() + begin, stream.begin() + end);
            // Padding each slot to a full stripe keeps stream k's stripe r at offset (r * S + k) *
            // 10240.
            file.resize(file.size() + stripe - (end - begin), 0);
        }
    }
    // Drop the zero padding after the last real byte.
    std::size_t used = 0;
    for (std::size_t k = 0; k < streams.size(); ++k) {
        const std::size_t size = streams[k].size();
        if (size == 0) continue;
        const std::size_t last_row = (size - 1) / stripe;
        // For example, streams of 15000 and 5000 bytes give 2 * 10240 + 4760 = 25240 for stream 0
        // and 10240 + 5000 = 15240 for stream 1, so used is 25240.
        used = std::max(used, (last_row * streams.size() + k) * stripe + (size - last_row * stripe));
    }
    file.resize(used);
    return file;
}

}  // namespace kest::test
