#pragma once
// Builds GIM files from the format's tables: a 16-byte file header ("MIG." little-endian or
// ".GIM" big-endian), then a root block (type 2) at offset 16. Every block has a 16-byte header
// (type, unused, size including the header, next, data offset); picture blocks (3) hold child
// blocks; image (4) and palette (5) blocks hold a 48-byte image header (format at 4, order at
// 6, width at 8, height at 10, bits at 12, pixel start at 28 and pixel end at 32, both from the
// image header's start) followed by the pixel bytes.

#include "support/byte_writer.hpp"

#include <optional>

namespace kest::test {

struct GimImageSpec {
    std::uint16_t format = 3;
    std::uint16_t order = 0;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint16_t bits_field = 0;
    std::vector<std::uint8_t> pixels;
    std::optional<std::uint32_t> pixel_end;  // default: just after the pixels
};

struct GimBlockSpec {
    std::uint16_t type = 3;
    std::vector<GimBlockSpec> children;  // for root and picture blocks
    std::optional<GimImageSpec> image;  // for image and palette blocks
    std::vector<std::uint8_t> raw;  // content of any other block, or appended after the image
    std::optional<std::uint32_t> size;  // override of the stored size
    std::uint32_t data_offset = 16;
};

inline GimBlockSpec gim_image(GimImageSpec image) { return {.type = 4, .image = std::move(image)}; }
inline GimBlockSpec gim_palette(GimImageSpec palette) { return {.type = 5, .image = std::move(palette)}; }
inline GimBlockSpec gim_picture(std::vector<GimBlockSpec> children) {
    return {.type = 3, .children = std::move(children)};
}

inline void write_gim_block(ByteWriter& out, const GimBlockSpec& block) {
    const std::size_t start = out.size();
    out.u16(block.type).u16(0).u32(0).u32(0).u32(block.data_offset);
    if (block.data_offset > 16) out.zeros(block.data_offset - 16);
    for (const GimBlockSpec& child : block.children) write_gim_block(out, child);
    if (block.image) {
        const GimImageSpec& image = *block.image;
        constexpr std::uint32_t header_size = 48;
        const std::uint32_t end = image.pixel_end.value_or(header_size + static_cast<std::uint32_t>(image.pixels.size()));
        out.u16(header_size).u16(0).u16(image.format).u16(image.order).u16(image.width).u16(image.height);
        out.u16(image.bits_field).zeros(14).u32(header_size).u32(end).zeros(12).bytes(image.pixels);
    }
    out.bytes(block.raw);
    out.patch_u32(start + 4, block.size.value_or(static_cast<std::uint32_t>(out.size() - start)));
}

inline std::vector<std::uint8_t> build_gim(const GimBlockSpec& root, bool big_endian = false) {
    ByteWriter out(big_endian);
    out.text(big_endian ? ".GIM1.00" : "MIG.00.1").zeros(8);
    write_gim_block(out, root);
    return out.take();
}

// A root holding one picture with the given blocks.
inline std::vector<std::uint8_t> build_gim_picture(std::vector<GimBlockSpec> blocks, bool big_endian = false) {
    return build_gim({.type = 2, .children = {gim_picture(std::move(blocks))}}, big_endian);
}

}  // namespace kest::test
