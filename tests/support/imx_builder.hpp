#pragma once
// Builds IMX files from the format's header tables: magic "IMX\0", 16 reserved bytes, width,
// height, the two storage mode values; then for indexed storages the palette size, palette
// and trailer; then the data size, the data and an optional two-word footer.

#include "support/byte_writer.hpp"

#include <optional>
#include <utility>

namespace kest::test {

struct ImxSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t mode_1 = 4;  // (4, 2) is RGBA8888
    std::uint32_t mode_2 = 2;
    std::vector<std::uint8_t> palette;  // raw RGBA entries; written only for modes (0,0) and (1,1)
    std::uint32_t palette_trailer = 0;
    std::vector<std::uint8_t> data;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> footer;
    std::vector<std::uint8_t> trailing;  // bytes after everything else
};

inline bool imx_is_indexed(const ImxSpec& spec) {
    return (spec.mode_1 == 0 && spec.mode_2 == 0) || (spec.mode_1 == 1 && spec.mode_2 == 1);
}

inline std::vector<std::uint8_t> build_imx(const ImxSpec& spec) {
    ByteWriter out;
    out.text(std::string_view("IMX\0", 4)).zeros(16);
    out.u32(spec.width).u32(spec.height).u32(spec.mode_1).u32(spec.mode_2);
    if (imx_is_indexed(spec)) {
        out.u32(static_cast<std::uint32_t>(spec.palette.size())).bytes(spec.palette).u32(spec.palette_trailer);
    }
    out.u32(static_cast<std::uint32_t>(spec.data.size())).bytes(spec.data);
    if (spec.footer) out.u32(spec.footer->first).u32(spec.footer->second);
    out.bytes(spec.trailing);
    return out.take();
}

// A palette of `entries` RGBA entries; entry i is (i, 255 - i, i * 3, alpha(i)).
template <typename Alpha>
std::vector<std::uint8_t> imx_palette(std::size_t entries, Alpha alpha) {
    std::vector<std::uint8_t> palette;
    for (std::size_t i = 0; i < entries; ++i) {
        palette.push_back(static_cast<std::uint8_t>(i));
        palette.push_back(static_cast<std::uint8_t>(255 - i));
        palette.push_back(static_cast<std::uint8_t>(i * 3));
        palette.push_back(static_cast<std::uint8_t>(alpha(i)));
    }
    return palette;
}

}  // namespace kest::test
