/*
 * Decodes the first image of a GIM file into RGBA bytes. The Reader takes its byte order from the
 * four-byte signature. list_blocks checks the root block at offset 16 and walks every block below
 * it depth first, and decode_first_image picks the first image block and the first palette block
 * from that list. read_image_header checks an image or palette header against its block.
 * decode_image then fetches the pixel bytes, unswizzling them when the order field is 1, splits
 * them into packed values and maps each one through the palette or a direct colour format.
 */
#include "filetypes/gim/gim_reader.hpp"

#include <algorithm>
#include <string>

namespace kest::filetypes::gim {

namespace {

// Every block starts with a header of this size, and the root block is read at this same offset,
// right after the file's first 16 bytes.
constexpr std::uint64_t block_header_size = 16;
// Bytes an image or palette header must have inside its block; only the first 36 are read.
constexpr std::uint64_t image_header_size = 48;
// Caps the siblings walked at one level, bounding the work one file can cause.
constexpr std::size_t max_blocks_per_level = 256;
// Real files nest root > picture > image; anything much deeper is hostile, and walking it by
// recursion could exhaust the stack.
constexpr int max_nesting_depth = 32;

[[noreturn]] void fail(const char* message) { throw DecodeError(message); }

// Every read of the file, at whatever offset, fails with the one text.
class GimCursorErrors final : public CursorErrors {
private:
    [[noreturn]] void throw_out_of_bounds(CursorAccess, std::string_view, std::uint64_t) const override {
        throw DecodeError("GIM read exceeds file size");
    }
    // Other cursor failures keep the cursor's own message but drop the offset.
    [[noreturn]] void throw_failure(std::string_view message, std::uint64_t) const override {
        throw DecodeError(std::string(message));
    }
};

constexpr GimCursorErrors cursor_errors{};

// The result fixes the byte order of every later read; fail never returns, so nothing is needed
// after the last test.
ByteOrder signature_order(ByteSpan bytes) {
    const auto starts_with = [&](const char* signature) {
        return bytes.size >= 4 && std::equal(signature, signature + 4, bytes.data);
    };
    if (starts_with("MIG.")) return ByteOrder::little;
    if (starts_with(".GIM")) return ByteOrder::big;
    fail("Unsupported GIM signature");
}

// The 16-byte header shared by every block: type, (2 unused), size, next, data offset.
GimBlock read_block_fields(const Reader& reader, std::uint64_t offset) {
    // Reads without checking the block against the file; callers first make sure the 16 header
    // bytes fit and then run check_block_extent.
    BinaryCursor in = reader.at(offset);
    GimBlock block;
    block.offset = offset;
    block.type = in.u16("block type");
    in.skip(2, "block reserved");
    block.size = in.u32("block size");
    block.next = in.u32("block next");
    block.data_offset = in.u32("block data offset");
    return block;
}

// Keeps the rule later steps rely on: the block lies wholly inside the file, is at least a header
// long, and its contents start within it.
void check_block_extent(const Reader& reader, const GimBlock& block) {
    if (block.size < block_header_size || !reader.bytes().fits(block.offset, block.size)) {
        fail("GIM block has an invalid size");
    }
    if (block.data_offset < block_header_size || block.data_offset > block.size) {
        fail("GIM block has an invalid data offset");
    }
}

bool is_container(std::uint16_t type) { return type == root_block || type == picture_block; }

// Depth is 1 for the root's children. Siblings are found by adding each block's size, not by
// following `next`. The walk ends quietly when fewer than 16 bytes remain in the parent or the
// file, or after 256 blocks; a block whose header fits but whose size or data offset is bad throws
// instead.
void collect_children(const Reader& reader, const GimBlock& parent, std::vector<GimBlock>& list, int depth) {
    if (depth > max_nesting_depth) fail("GIM blocks are nested too deeply");
    const std::uint64_t parent_end = parent.offset + parent.size;
    std::uint64_t offset = parent.offset + parent.data_offset;
    for (std::size_t count = 0; count < max_blocks_per_level; ++count) {
        // Tested as differences so that an offset past the end cannot wrap around.
        if (offset > parent_end || parent_end - offset < block_header_size) return;
        if (offset > reader.size() || reader.size() - offset < block_header_size) return;
        const GimBlock block = read_block_header(reader, offset);
        list.push_back(block);
        // A container is expanded right after it is listed, so each parent comes before its
        // descendants.
        if (is_container(block.type)) collect_children(reader, block, list, depth + 1);
        offset = block.offset + block.size;  // sizes are at least 16, so the walk always advances
    }
}

// Bits [bit, bit + count) of the data, least significant bit first.
std::uint32_t read_packed(ByteSpan data, std::uint64_t bit, unsigned count) {
    // Up to 32 bits plus a shift of up to 7 spans at most five bytes, which fits the 64-bit
    // accumulator.
    if (count < 1 || count > 32) fail("Unsupported GIM packed pixel size");
    const std::uint64_t end_bit = bit + count;
    if ((end_bit + 7) / 8 > data.size) fail("GIM pixel data is truncated");
    std::uint64_t value = 0;
    const std::uint64_t first_byte = bit / 8;
    const std::uint64_t last_byte = (end_bit - 1) / 8;
    // Bytes are joined highest first. Example: bit 4, count 8 joins data[1] << 8 | data[0], shifts
    // right by 4 and masks to 8 bits, giving the high nibble of byte 0 below the low nibble of
    // byte 1.
    for (std::uint64_t b = last_byte + 1; b-- > first_byte;) value = (value << 8) | data[b];
    value >>= bit % 8;
    return static_cast<std::uint32_t>(count == 32 ? value : value & ((std::uint64_t{1} << count) - 1));
}

// Pixel offsets count from the image header start. Callers keep count within pixel_end -
// pixel_start, which read_image_header bounded by the block. Order 1 means the bytes are stored in
// tiles and are put back into rows before any pixel is read.
std::vector<std::uint8_t> pixel_bytes(const Reader& reader, const GimImageHeader& header, std::uint64_t count,
                                      std::uint64_t row_bytes) {
    const ByteSpan bytes = reader.bytes().subspan(header.header_start + header.pixel_start, count);
    if (header.order == 1) return unswizzle(bytes, row_bytes, header.height);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// Throws before any field is read when the signature is neither form.
Reader::Reader(ByteSpan bytes) : cursor_(bytes, cursor_errors, signature_order(bytes)) {}

BinaryCursor Reader::at(std::uint64_t offset) const { return cursor_.at(offset, "GIM offset"); }

std::uint16_t Reader::read_uint16(std::uint64_t offset) const { return at(offset).u16("GIM value"); }

std::uint32_t Reader::read_uint32(std::uint64_t offset) const { return at(offset).u32("GIM value"); }

// Checks that the 16 header bytes fit before reading them, then checks the block's extent.
GimBlock read_block_header(const Reader& reader, std::uint64_t offset) {
    if (!reader.bytes().fits(offset, block_header_size)) fail("GIM block header exceeds file size");
    const GimBlock block = read_block_fields(reader, offset);
    check_block_extent(reader, block);
    return block;
}

void collect_blocks(const Reader& reader, const GimBlock& block, std::vector<GimBlock>& list) {
    collect_children(reader, block, list, 1);
}

// Palette blocks are accepted as well, since palettes use the same header layout as images.
GimImageHeader read_image_header(const Reader& reader, const GimBlock& block) {
    if (block.type != image_block && block.type != palette_block) fail("GIM block is not an image or palette");
    const std::uint64_t start = block.offset + block.data_offset;
    const std::uint64_t block_end = block.offset + block.size;
    if (block_end < start || block_end - start < image_header_size) fail("GIM image header is truncated");

    GimImageHeader header;
    header.block_offset = block.offset;
    header.header_start = start;
    BinaryCursor in = reader.at(start);
    in.skip(4, "image header size");
    header.format = in.u16("image format");
    header.order = in.u16("image order");
    header.width = in.u16("image width");
    header.height = in.u16("image height");
    header.bits_field = in.u16("image bits per pixel");
    in.skip(14, "image header reserved");
    header.pixel_start = in.u32("image pixel start");
    header.pixel_end = in.u32("image pixel end");
    if (header.width == 0 || header.height == 0) fail("GIM image has zero dimensions");
    if (header.pixel_start >= header.pixel_end) fail("GIM image has an invalid pixel range");
    if (start + header.pixel_end > block_end) fail("GIM pixel data exceeds its block");
    return header;
}

// Formats 0 to 3 are direct colours and 4 to 7 are palette indices, with 6 and 7 being 16- and
// 32-bit indices; any other format takes its width from the header's bits field, and a zero there
// throws.
unsigned bits_per_pixel(std::uint16_t format, std::uint16_t bits_field) {
    switch (format) {
        case 0: case 1: case 2: case 6: return 16;
        case 3: case 7: return 32;
        case 4: return 4;
        case 5: return 8;
        default:
            if (bits_field == 0) fail("Unsupported GIM image format");
            return bits_field;
    }
}

// Tiles follow one another in the input, each as 8 rows of 16 bytes. Example: with 32-byte rows,
// the first tile fills bytes 0–15 of rows 0–7, the second fills bytes 16–31 of those rows, and the
// third starts rows 8–15.
std::vector<std::uint8_t> unswizzle(ByteSpan bytes, std::uint64_t row_bytes, std::uint64_t rows) {
    constexpr std::uint64_t tile_width = 16;
    constexpr std::uint64_t tile_rows = 8;
    if (row_bytes < tile_width || rows < tile_rows || row_bytes % tile_width != 0 || rows % tile_rows != 0) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    // Division avoids overflowing row_bytes * rows; only the first row_bytes * rows bytes are
    // used.
    if (bytes.size / row_bytes < rows) fail("Swizzled GIM pixel data is truncated");

    std::vector<std::uint8_t> out(row_bytes * rows);
    const std::uint64_t tiles_across = row_bytes / tile_width;
    const std::uint8_t* tile = bytes.data;
    for (std::uint64_t ty = 0; ty < rows / tile_rows; ++ty) {
        for (std::uint64_t tx = 0; tx < tiles_across; ++tx) {
            for (std::uint64_t k = 0; k < tile_rows; ++k, tile += tile_width) {
                std::copy_n(tile, tile_width, out.data() + (tile_rows * ty + k) * row_bytes + tile_width * tx);
            }
        }
    }
    return out;
}

// Channels are taken from the low bits up as red, green, blue and alpha, each scaled to 0–255.
// Format 0 is 5-6-5 and opaque, 1 is 5-5-5 with a one-bit alpha at bit 15, 2 is four 4-bit
// channels and 3 is four bytes. Example: a 5-bit 16 becomes 16 * 255 / 31 = 131, and a 4-bit 15
// becomes 255.
Rgba decode_direct_color(std::uint16_t format, std::uint32_t v) {
    const auto u8 = [](std::uint32_t value) { return static_cast<std::uint8_t>(value); };
    switch (format) {
        case 0:
            return {u8((v & 31) * 255 / 31), u8(((v >> 5) & 63) * 255 / 63), u8(((v >> 11) & 31) * 255 / 31), 255};
        case 1:
            return {u8((v & 31) * 255 / 31), u8(((v >> 5) & 31) * 255 / 31), u8(((v >> 10) & 31) * 255 / 31),
                    u8((v & 0x8000) ? 255 : 0)};
        case 2:
            return {u8((v & 15) * 17), u8(((v >> 4) & 15) * 17), u8(((v >> 8) & 15) * 17), u8(((v >> 12) & 15) * 17)};
        case 3:
            return {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
        default:
            fail("Unsupported direct GIM color format");
    }
}

// A palette is read as an image whose width × height pixels are its entries, each a direct colour;
// the bytes taken are capped at what the dimensions need.
std::vector<Rgba> decode_palette(const Reader& reader, const GimBlock& palette) {
    const GimImageHeader header = read_image_header(reader, palette);
    if (header.format > 3) fail("Unsupported GIM palette color format");
    const unsigned bits = bits_per_pixel(header.format, header.bits_field);
    const std::uint64_t row_bytes = (std::uint64_t{header.width} * bits + 7) / 8;
    const std::uint64_t count = std::min<std::uint64_t>(header.pixel_end - header.pixel_start, header.height * row_bytes);
    const std::vector<std::uint8_t> data = pixel_bytes(reader, header, count, row_bytes);

    const std::uint64_t entries = std::uint64_t{header.width} * header.height;
    // Checked up front so that a palette header claiming more entries than its data holds
    // fails before the entry list is allocated.
    if (entries * bits > data.size() * 8) fail("GIM pixel data is truncated");
    std::vector<Rgba> colors(entries);
    for (std::uint64_t i = 0; i < entries; ++i) {
        colors[i] = decode_direct_color(header.format, read_packed(data, i * bits, bits));
    }
    return colors;
}

// row_bytes rounds up to whole bytes, so three 4-bit pixels take 2 bytes per row, and the pixel
// range must cover all rows. The palette is decoded again on every call.
std::vector<std::uint8_t> decode_image(const Reader& reader, const GimBlock& image, const GimBlock* palette) {
    const GimImageHeader header = read_image_header(reader, image);
    if (header.format > 7) fail("DXT-compressed GIM images are not supported yet");
    const unsigned bits = bits_per_pixel(header.format, header.bits_field);
    const std::uint64_t row_bytes = (std::uint64_t{header.width} * bits + 7) / 8;
    const std::uint64_t needed = header.height * row_bytes;
    if (header.pixel_end - header.pixel_start < needed) fail("GIM pixel data is smaller than its dimensions require");
    const std::vector<std::uint8_t> data = pixel_bytes(reader, header, needed, row_bytes);

    const bool indexed = header.format >= 4;
    std::vector<Rgba> colors;
    if (indexed) {
        if (palette == nullptr) fail("Indexed GIM image has no palette block");
        colors = decode_palette(reader, *palette);
    }

    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    std::vector<std::uint8_t> rgba(pixels * 4);
    for (std::uint64_t i = 0; i < pixels; ++i) {
        const std::uint32_t value = read_packed(data, i * bits, bits);
        Rgba color;
        if (indexed) {
            // An index beyond the palette's entries throws instead of reading past them.
            if (value >= colors.size()) fail("GIM palette index is out of range");
            color = colors[value];
        } else {
            color = decode_direct_color(header.format, value);
        }
        std::copy(color.begin(), color.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i * 4));
    }
    return rgba;
}

std::vector<GimBlock> list_blocks(const Reader& reader) {
    // The file needs its 16 leading bytes plus a whole root header after them.
    if (reader.size() < 2 * block_header_size) fail("GIM block header exceeds file size");
    const GimBlock root = read_block_fields(reader, block_header_size);
    check_block_extent(reader, root);
    if (root.type != root_block) fail("GIM root block is missing");

    std::vector<GimBlock> list;
    collect_blocks(reader, root, list);
    return list;
}

// Both searches go in list order, so the image is the first in depth-first order, and the palette
// is the first anywhere in the file, not necessarily next to the image. The pointers point into
// `blocks`.
GimPicture decode_first_image(ByteSpan bytes) {
    // Checked before the Reader looks at the four-byte signature.
    if (bytes.size < block_header_size) fail("GIM file is too small");
    const Reader reader(bytes);
    const std::vector<GimBlock> blocks = list_blocks(reader);
    const auto first_of = [&](std::uint16_t type) -> const GimBlock* {
        const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const GimBlock& b) { return b.type == type; });
        return found == blocks.end() ? nullptr : &*found;
    };
    const GimBlock* image = first_of(image_block);
    if (image == nullptr) fail("GIM contains no image block");

    const GimImageHeader header = read_image_header(reader, *image);
    GimPicture picture;
    picture.width = header.width;
    picture.height = header.height;
    picture.rgba = decode_image(reader, *image, first_of(palette_block));
    return picture;
}

}  // namespace kest::filetypes::gim
