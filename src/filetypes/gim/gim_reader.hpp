#pragma once
// GIM, the PSP edition's image format: a tree of blocks (root, pictures, images, palettes).
// Every fault is a DecodeError with the message the import reports.

#include "core/binary_cursor.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kest::filetypes::gim {

enum BlockType : std::uint16_t {
    root_block = 2,
    picture_block = 3,
    image_block = 4,
    palette_block = 5,
};

class DecodeError : public kest::DecodeError {
public:
    using kest::DecodeError::DecodeError;
};

// The file's bytes and the byte order its signature chose: "MIG." little-endian, ".GIM"
// big-endian. Blocks point at each other by offset, so the reader reads at absolute offsets.
// Throws "GIM read exceeds file size" for a number that does not fit.
class Reader {
public:
    // Throws "Unsupported GIM signature".
    explicit Reader(ByteSpan bytes);

    ByteSpan bytes() const { return cursor_.span(); }
    std::uint64_t size() const { return cursor_.size(); }
    bool big_endian() const { return cursor_.byte_order() == ByteOrder::big; }
    // A cursor at `offset` in the file's byte order.
    BinaryCursor at(std::uint64_t offset) const;
    std::uint16_t read_uint16(std::uint64_t offset) const;
    std::uint32_t read_uint32(std::uint64_t offset) const;

private:
    BinaryCursor cursor_;
};

struct GimBlock {
    std::uint64_t offset = 0;
    std::uint16_t type = 0;
    std::uint32_t size = 0;  // header included
    std::uint32_t next = 0;  // read but not used: siblings follow each other by size
    std::uint32_t data_offset = 0;  // from the block's start to its contents
};

struct GimImageHeader {
    std::uint64_t block_offset = 0;
    std::uint64_t header_start = 0;  // H: block offset + data offset
    std::uint16_t format = 0;
    std::uint16_t order = 0;  // 1 swizzled
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t bits_field = 0;
    std::uint32_t pixel_start = 0;  // from H
    std::uint32_t pixel_end = 0;  // from H
};

// The first image of a file, decoded to RGBA rows from the top.
struct GimPicture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> rgba;
};

using Rgba = std::array<std::uint8_t, 4>;

GimBlock read_block_header(const Reader& reader, std::uint64_t offset);
// Appends the descendants of a root or picture block, depth first. Throws
// "GIM blocks are nested too deeply" beyond 32 levels.
void collect_blocks(const Reader& reader, const GimBlock& block, std::vector<GimBlock>& list);
GimImageHeader read_image_header(const Reader& reader, const GimBlock& block);
unsigned bits_per_pixel(std::uint16_t format, std::uint16_t bits_field);
// Reorders 16-byte × 8-row tiles into plain rows; data that cannot be tiled is returned as is.
std::vector<std::uint8_t> unswizzle(ByteSpan bytes, std::uint64_t row_bytes, std::uint64_t rows);
Rgba decode_direct_color(std::uint16_t format, std::uint32_t value);
std::vector<Rgba> decode_palette(const Reader& reader, const GimBlock& palette);
// `palette` may be null for direct-colour images.
std::vector<std::uint8_t> decode_image(const Reader& reader, const GimBlock& image, const GimBlock* palette);

// Every block below the root, in file order: the walk of a whole file.
std::vector<GimBlock> list_blocks(const Reader& reader);
// Checks the file, finds its first image block (and the first palette block anywhere in the
// file) and decodes the image.
GimPicture decode_first_image(ByteSpan bytes);

}  // namespace kest::filetypes::gim
