#pragma once
// Decoding PNG files into tightly packed RGBA8 rows. SDL 3.2 cannot read PNG itself, so
// this is the one place the program decodes them.

#include "core/byte_span.hpp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kest {

struct RgbaImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, top row first
};

// No GL texture can be larger than 16384 texels a side.
inline constexpr std::int32_t png_max_side = 16384;

// Throws std::runtime_error "Could not load runtime PNG: <reason>" when the file cannot be
// read or is not a PNG the decoder accepts. Palette, grey and 16-bit images come out as RGBA8.
// Images wider or taller than `max_side` pixels (at most png_max_side) are refused from
// their header, before the decoder allocates for them.
RgbaImage load_png_rgba(const std::filesystem::path& path, std::int32_t max_side = png_max_side);

// The same for PNG bytes already in memory; `origin` names them in the error text.
RgbaImage decode_png_rgba(ByteSpan bytes, const std::string& origin, std::int32_t max_side = png_max_side);

}  // namespace kest
