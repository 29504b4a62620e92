/*
 * Builds an ADS file in one chained little-endian ByteWriter pass: a 24-byte "SShd" header holding
 * the given format, rate, channels and interleave, then an "SSbd" chunk sized to the data.
 */
#include "support/ads_builder.hpp"

#include "support/byte_writer.hpp"

namespace kest::test {

Bytes build_ads(std::uint32_t sample_rate, std::uint32_t channels, std::uint32_t interleave, const Bytes& data,
                std::uint32_t sample_format) {
    // The data size is cast to u32, so data larger than 4 GiB would be recorded wrongly.
    return ByteWriter()
        .text("SShd")
        .u32(24)
        .u32(sample_format)
        .u32(sample_rate)
        .u32(channels)
        .u32(interleave)
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFFF)
        .text("SSbd")
        .u32(static_cast<std::uint32_t>(data.size()))
        .bytes(data)
        .take();
}

}  // namespace kest::test
