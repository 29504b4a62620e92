#include "support/ads_builder.hpp"

namespace kest::test {

Bytes build_ads(std::uint32_t sample_rate, std::uint32_t channels, std::uint32_t interleave, const Bytes& data,
                std::uint32_t sample_format) {
    Bytes out;
    append_text(out, "SShd");
    append_u32(out, 24);
    append_u32(out, sample_format);
    append_u32(out, sample_rate);
    append_u32(out, channels);
    append_u32(out, interleave);
    append_u32(out, 0xFFFFFFFF);
    append_u32(out, 0xFFFFFFFF);
    append_text(out, "SSbd");
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    append_bytes(out, data);
    return out;
}

}  // namespace kest::test
