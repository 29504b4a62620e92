/*
 * Tests the GIM decoder on files built in memory by gim_builder. decode_first_image must turn the
 * first image block into a width, a height and RGBA bytes for every direct and indexed colour
 * format, swizzled or not, in either byte order. A second table feeds malformed files and expects
 * a std::runtime_error with an exact message for each. Standalone tests reach below
 * decode_first_image to Reader's byte-order-aware reads, list_blocks, read_image_header,
 * bits_per_pixel, decode_direct_color and unswizzle. Palette entries are built from their index,
 * so each output pixel shows which entry produced it.
 */
#include "filetypes/gim/gim_reader.hpp"

#include "support/gim_builder.hpp"

#include <gtest/gtest.h>

namespace gim_reader_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kest::test::build_gim;
using kest::test::build_gim_picture;
using kest::test::gim_image;
using kest::test::gim_palette;
using kest::test::gim_picture;
using kest::test::GimBlockSpec;
using kest::test::GimImageSpec;
namespace gim = kest::filetypes::gim;

// Palette entry i of an 8-8-8-8 palette is (i, 16i, 255 - i, 200): stored as the bytes R G B A,
// since pixel bits are read least significant first whatever the file's byte order.
GimImageSpec rgba_palette(std::uint16_t entries) {
    // A single row of `entries` pixels in format 3, so the block holds entries × 4 bytes. For
    // example, entry 5 is (5, 80, 250, 200); 16 × i wraps past 255 for indices of 16 and up.
    GimImageSpec palette{.format = 3, .width = entries, .height = 1};
    for (unsigned i = 0; i < entries; ++i) {
        palette.pixels.insert(palette.pixels.end(), {std::uint8_t(i), std::uint8_t(16 * i), std::uint8_t(255 - i), 200});
    }
    return palette;
}

// Gives the RGBA bytes the decoder should emit for these indices under rgba_palette. For example,
// {3} gives 3, 48, 252, 200, so expected output reads as a list of palette indices.
Bytes palette_colors(std::initializer_list<unsigned> indices) {
    Bytes out;
    for (const unsigned i : indices) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(16 * i), std::uint8_t(255 - i), 200});
    return out;
}

struct ValidCase {
    const char* name;
    Bytes file;
    std::uint16_t width;
    std::uint16_t height;
    Bytes expected_rgba;  // worked out by hand from the colour tables
};

// Lets gtest report a failing case by its name instead of printing its bytes.
void PrintTo(const ValidCase& c, std::ostream* out) { *out << c.name; }

class GimValid : public ::testing::TestWithParam<ValidCase> {};

// Only the first image is checked: width and height come from its header, and rgba holds four
// bytes per pixel, row after row.
TEST_P(GimValid, DecodesTheFirstImage) {
    const ValidCase& c = GetParam();
    const gim::GimPicture picture = gim::decode_first_image(c.file);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.rgba, c.expected_rgba);
}

// 32 × 8 indexed pixels stored as two swizzled 16-byte × 8-row tiles; stored byte i holds i.
Bytes swizzled_ramp() {
    // Because byte i holds i, each output value names the stored position it was read from; for
    // example, 161 is tile 1, row 2, byte 1.
    Bytes bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// Expected colours of swizzled_ramp() through a grey palette: output pixel (x, y) comes from
// tile x / 16, row y, byte x % 16 of that tile row.
Bytes unswizzled_grey_ramp() {
    Bytes out;
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 32; ++x) {
            // For x = 17, y = 2 this gives 1 × 128 + 2 × 16 + 1 = 161. Each tile is 16 bytes × 8
            // rows = 128 bytes, and the two tiles lie side by side across a row.
            const std::uint8_t v = static_cast<std::uint8_t>((x / 16) * 128 + y * 16 + x % 16);
            out.insert(out.end(), {v, v, v, 255});
        }
    }
    return out;
}

GimImageSpec grey_palette() {
    // Index v maps to (v, v, v, 255), so an 8-bit indexed image decodes to its own byte values as
    // grey.
    GimImageSpec palette{.format = 3, .width = 256, .height = 1};
    for (unsigned i = 0; i < 256; ++i) palette.pixels.insert(palette.pixels.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 255});
    return palette;
}

// In rgba4444, the bytes 0x21 0x43 form 0x4321, read from the low nibble up as 1, 2, 3, 4 and
// scaled by 17 to 17, 34, 51, 68. In indexed4_packed, the low nibble of each byte comes first, so
// 0x21 0x43 0x65 give indices 1 to 6; 3 pixels at 4 bits round up to 2 bytes per row, so the
// trailing 0x00 only meets the 4-byte size check. indexed16 reads {9, 0, 2, 0} as indices 9 and 2,
// and indexed32 reads 11 from four bytes.
INSTANTIATE_TEST_SUITE_P(
    Formats, GimValid,
    ::testing::Values(
        ValidCase{"rgba8888", build_gim_picture({gim_image({.format = 3, .width = 2, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}})}),
                  2, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        ValidCase{"rgba8888_big_endian",
                  build_gim_picture({gim_image({.format = 3, .width = 2, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}})}, true),
                  2, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        // 0xFFFF is white; 0x001F is full red; 0x07E0 full green.
        ValidCase{"rgb565", build_gim_picture({gim_image({.format = 0, .width = 3, .pixels = {0xFF, 0xFF, 0x1F, 0x00, 0xE0, 0x07}})}),
                  3, 1, {255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255}},
        // 0x7FFF: white with alpha 0; 0x8000: black with alpha 255; 0x0421: 1 in each channel (8).
        ValidCase{"rgba5551", build_gim_picture({gim_image({.format = 1, .width = 3, .pixels = {0xFF, 0x7F, 0x00, 0x80, 0x21, 0x04}})}),
                  3, 1, {255, 255, 255, 0, 0, 0, 0, 255, 8, 8, 8, 0}},
        ValidCase{"rgba4444", build_gim_picture({gim_image({.format = 2, .width = 1, .pixels = {0x21, 0x43}})}),
                  1, 1, {17, 34, 51, 68}},
        // 3 × 2 at 4 bits: rows are 2 bytes for the size check but pixels are packed across
        // rows, so the second row starts with the high nibble of the second byte.
        ValidCase{"indexed4_packed", build_gim_picture({gim_image({.format = 4, .width = 3, .height = 2, .pixels = {0x21, 0x43, 0x65, 0x00}}),
                                                        gim_palette(rgba_palette(16))}),
                  3, 2, palette_colors({1, 2, 3, 4, 5, 6})},
        ValidCase{"indexed8", build_gim_picture({gim_image({.format = 5, .width = 2, .height = 2, .pixels = {3, 0, 15, 7}}),
                                                 gim_palette(rgba_palette(16))}),
                  2, 2, palette_colors({3, 0, 15, 7})},
        ValidCase{"indexed16", build_gim_picture({gim_image({.format = 6, .width = 2, .pixels = {9, 0, 2, 0}}),
                                                  gim_palette(rgba_palette(16))}),
                  2, 1, palette_colors({9, 2})},
        ValidCase{"indexed32", build_gim_picture({gim_image({.format = 7, .width = 1, .pixels = {11, 0, 0, 0}}),
                                                  gim_palette(rgba_palette(16))}),
                  1, 1, palette_colors({11})},
        // A 5-6-5 palette: 0xF800 is full blue (the top five bits), 0x001F full red.
        ValidCase{"palette_rgb565", build_gim_picture({gim_image({.format = 5, .width = 2, .pixels = {1, 0}}),
                                                       gim_palette({.format = 0, .width = 2, .pixels = {0x1F, 0x00, 0x00, 0xF8}})}),
                  2, 1, {0, 0, 255, 255, 255, 0, 0, 255}},
        ValidCase{"swizzled_two_tiles", build_gim_picture({gim_image({.format = 5, .order = 1, .width = 32, .height = 8, .pixels = swizzled_ramp()}),
                                                           gim_palette(grey_palette())}),
                  32, 8, unswizzled_grey_ramp()},
        // 8 row bytes are less than a tile: the data is used as it is.
        ValidCase{"swizzle_flag_on_narrow_image",
                  build_gim_picture({gim_image({.format = 5, .order = 1, .width = 8, .height = 1, .pixels = {0, 1, 2, 3, 4, 5, 6, 7}}),
                                     gim_palette(grey_palette())}),
                  8, 1, {0, 0, 0, 255, 1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255, 5, 5, 5, 255, 6, 6, 6, 255, 7, 7, 7, 255}},
        // The first image wins; the palette is the first palette anywhere in the file.
        ValidCase{"palette_in_a_later_picture",
                  build_gim({.type = 2, .children = {gim_picture({gim_image({.format = 5, .width = 1, .pixels = {5}})}),
                                                     gim_picture({gim_image({.format = 3, .pixels = {9, 9, 9, 9}}),
                                                                  gim_palette(rgba_palette(8))})}}),
                  1, 1, palette_colors({5})},
        // Blocks of other types are listed and skipped.
        ValidCase{"unknown_block_before_image",
                  build_gim_picture({GimBlockSpec{.type = 0xFF, .raw = {1, 2, 3, 4}}, gim_image({.format = 3, .pixels = {4, 3, 2, 1}})}),
                  1, 1, {4, 3, 2, 1}}));

struct ErrorCase {
    const char* name;
    Bytes file;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// Keeps the first `size` bytes, so a file can end inside one of its headers.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Writes the word little-endian, matching `simple`, which is built in the default byte order; the
// big-endian builds pass true instead.
Bytes with_u32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// A 1 × 1 RGBA image inside a picture inside the root. The root_* cases patch its root header at
// offsets 20 and 28.
const Bytes simple = build_gim_picture({gim_image({.format = 3, .pixels = {1, 2, 3, 4}})});

// Wraps one 1 × 1 image in `depth` picture blocks under a root. Depth 20 decodes and depth 40 is
// rejected, so the nesting limit lies between them.
Bytes nested_pictures(int depth) {
    GimBlockSpec block = gim_image({.format = 3, .pixels = {1, 2, 3, 4}});
    for (int i = 0; i < depth; ++i) block = gim_picture({block});
    return build_gim({.type = 2, .children = {block}});
}

// The root header starts at 16 and ends at 32, so a 31-byte file cuts it. The root size word at 20
// fails at 15, below a header, and at size - 15, one more than the file.size() - 16 bytes after
// offset 16. The data offset word at 28 fails at the same two bounds. A 15-byte file is rejected
// before any header is read.
class GimErrors : public ::testing::TestWithParam<ErrorCase> {};

// Any std::runtime_error is caught, but its what() must equal the message exactly; a decode that
// returns normally fails the test.
TEST_P(GimErrors, ThrowRuntimeErrorWithMessage) {
    const ErrorCase& c = GetParam();
    try {
        gim::decode_first_image(c.file);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), c.message);
    }
}

// In an image built like the one BigEndianHeadersReadMostSignificantByteFirst inspects,
// pixel_start is 48 and pixel_end 52. So a pixel_end of 48 leaves an empty range, and 53 reaches
// one byte past the four stored. Two RGBA pixels need 8 bytes, but only 7 are given. Index 16
// falls outside entries 0 to 15. A 16-entry palette needs 64 bytes but has 8, and the swizzled
// palette needs 4 × 4 bytes × 8 rows = 128 but has 100. Formats 8 and 9 give the same DXT message
// whether or not the bits field is set.
INSTANTIATE_TEST_SUITE_P(
    Faults, GimErrors,
    ::testing::Values(
        ErrorCase{"too_small", cut(simple, 15), "GIM file is too small"},
        ErrorCase{"signature", Bytes(40, 'M'), "Unsupported GIM signature"},
        ErrorCase{"no_root_header", cut(simple, 31), "GIM block header exceeds file size"},
        ErrorCase{"root_size_small", with_u32(simple, 20, 15), "GIM block has an invalid size"},
        ErrorCase{"root_size_past_end", with_u32(simple, 20, static_cast<std::uint32_t>(simple.size() - 15)), "GIM block has an invalid size"},
        ErrorCase{"root_data_offset_small", with_u32(simple, 28, 15), "GIM block has an invalid data offset"},
        ErrorCase{"root_data_offset_past_size", with_u32(simple, 28, static_cast<std::uint32_t>(simple.size() - 15)),
                  "GIM block has an invalid data offset"},
        ErrorCase{"root_type", build_gim({.type = 3, .children = {gim_image({.pixels = {1, 2, 3, 4}})}}), "GIM root block is missing"},
        ErrorCase{"no_image", build_gim_picture({gim_palette(rgba_palette(2))}), "GIM contains no image block"},
        ErrorCase{"child_size", build_gim_picture({GimBlockSpec{.type = 9, .raw = Bytes(8, 0), .size = 8}}),
                  "GIM block has an invalid size"},
        ErrorCase{"child_data_offset", build_gim_picture({GimBlockSpec{.type = 9, .raw = Bytes(8, 0), .size = 32, .data_offset = 40}}),
                  "GIM block has an invalid data offset"},
        ErrorCase{"image_header_truncated", build_gim_picture({GimBlockSpec{.type = 4, .raw = Bytes(47, 0)}}),
                  "GIM image header is truncated"},
        ErrorCase{"zero_width", build_gim_picture({gim_image({.width = 0, .pixels = {1, 2, 3, 4}})}), "GIM image has zero dimensions"},
        ErrorCase{"empty_pixel_range", build_gim_picture({gim_image({.pixels = {1, 2, 3, 4}, .pixel_end = 48})}),
                  "GIM image has an invalid pixel range"},
        ErrorCase{"pixels_past_block", build_gim_picture({gim_image({.pixels = {1, 2, 3, 4}, .pixel_end = 53})}),
                  "GIM pixel data exceeds its block"},
        ErrorCase{"compressed", build_gim_picture({gim_image({.format = 8, .bits_field = 4, .pixels = {1, 2, 3, 4}})}),
                  "DXT-compressed GIM images are not supported yet"},
        ErrorCase{"compressed_without_bits", build_gim_picture({gim_image({.format = 9, .pixels = {1, 2, 3, 4}})}),
                  "DXT-compressed GIM images are not supported yet"},
        ErrorCase{"pixels_too_few", build_gim_picture({gim_image({.format = 3, .width = 2, .pixels = {1, 2, 3, 4, 5, 6, 7}})}),
                  "GIM pixel data is smaller than its dimensions require"},
        ErrorCase{"no_palette", build_gim_picture({gim_image({.format = 5, .pixels = {0}})}), "Indexed GIM image has no palette block"},
        ErrorCase{"index_out_of_range", build_gim_picture({gim_image({.format = 5, .pixels = {16}}), gim_palette(rgba_palette(16))}),
                  "GIM palette index is out of range"},
        ErrorCase{"palette_format", build_gim_picture({gim_image({.format = 5, .pixels = {0}}), gim_palette({.format = 4, .pixels = {0}})}),
                  "Unsupported GIM palette color format"},
        ErrorCase{"palette_truncated",
                  build_gim_picture({gim_image({.format = 5, .pixels = {0}}), gim_palette({.format = 3, .width = 16, .pixels = Bytes(8, 0)})}),
                  "GIM pixel data is truncated"},
        ErrorCase{"swizzled_palette_truncated",
                  build_gim_picture({gim_image({.format = 5, .pixels = {0}}),
                                     gim_palette({.format = 3, .order = 1, .width = 4, .height = 8, .pixels = Bytes(100, 0)})}),
                  "Swizzled GIM pixel data is truncated"},
        // A palette header claiming 65535 × 65535 entries over a few bytes fails before allocating.
        ErrorCase{"palette_claims_huge",
                  build_gim_picture({gim_image({.format = 5, .pixels = {0}}), gim_palette({.format = 3, .width = 65535, .height = 65535, .pixels = Bytes(8, 0)})}),
                  "GIM pixel data is truncated"},
        ErrorCase{"nested_too_deeply", nested_pictures(40), "GIM blocks are nested too deeply"}));

TEST(GimReader, ModeratelyNestedPicturesAreAccepted) {
    // Twenty nested pictures still decode to the single image's four bytes.
    EXPECT_EQ(gim::decode_first_image(nested_pictures(20)).rgba, (Bytes{1, 2, 3, 4}));
}

// In a big-endian file, read_uint16 and read_uint32 take the most significant byte first. The
// root's type 2 sits at 16, and its size at 20 counts everything after the first 16 bytes.
// list_blocks returns the nested blocks in file order without the root: the picture at 32 and the
// image at 48, 16 bytes apart. The image header follows at 64, and its pixel range of 48 to 52
// spans the four pixel bytes.
TEST(GimReader, BigEndianHeadersReadMostSignificantByteFirst) {
    const Bytes file = build_gim_picture({gim_image({.format = 3, .pixels = {1, 2, 3, 4}})}, true);
    const gim::Reader reader(file);
    EXPECT_TRUE(reader.big_endian());
    EXPECT_EQ(reader.read_uint16(16), 2u);  // the root's type
    EXPECT_EQ(reader.read_uint32(20), file.size() - 16);  // its size
    const std::vector<gim::GimBlock> blocks = gim::list_blocks(reader);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].type, 3);
    EXPECT_EQ(blocks[0].offset, 32u);
    EXPECT_EQ(blocks[1].type, 4);
    EXPECT_EQ(blocks[1].offset, 48u);
    const gim::GimImageHeader header = gim::read_image_header(reader, blocks[1]);
    EXPECT_EQ(header.header_start, 64u);
    EXPECT_EQ(header.pixel_start, 48u);
    EXPECT_EQ(header.pixel_end, 52u);
}

// A four-byte read three bytes from the end and a two-byte read one byte from the end both throw;
// a read starting at the end gives the message checked below.
TEST(GimReader, ReadsOutsideTheFileFail) {
    const gim::Reader reader(simple);
    EXPECT_THROW(reader.read_uint32(simple.size() - 3), std::runtime_error);
    EXPECT_THROW(reader.read_uint16(simple.size() - 1), std::runtime_error);
    try {
        reader.read_uint16(simple.size());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "GIM read exceeds file size");
    }
}

// bits_per_pixel gives 4, 16 and 32 for formats 4, 6 and 7, takes the given bits for format 9, and
// throws for format 8 with no bits. decode_direct_color rejects format 4 and reads format 3's
// 0x80402010 low byte first, as R 0x10, G 0x20, B 0x40, A 0x80.
TEST(GimReader, HelperRules) {
    EXPECT_EQ(gim::bits_per_pixel(4, 0), 4u);
    EXPECT_EQ(gim::bits_per_pixel(6, 0), 16u);
    EXPECT_EQ(gim::bits_per_pixel(7, 0), 32u);
    EXPECT_EQ(gim::bits_per_pixel(9, 24), 24u);
    EXPECT_THROW(gim::bits_per_pixel(8, 0), std::runtime_error);
    EXPECT_THROW(gim::decode_direct_color(4, 0), std::runtime_error);
    EXPECT_EQ(gim::decode_direct_color(0, 0xFFFF), (gim::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(gim::decode_direct_color(1, 0x7FFF), (gim::Rgba{255, 255, 255, 0}));
    EXPECT_EQ(gim::decode_direct_color(3, 0x80402010), (gim::Rgba{0x10, 0x20, 0x40, 0x80}));
    // Untileable sizes pass through unchanged.
    const Bytes data = {1, 2, 3};
    // Three bytes fall short of either size, yet unswizzle returns them as they are instead of
    // throwing.
    EXPECT_EQ(gim::unswizzle(data, 24, 8), data);
    EXPECT_EQ(gim::unswizzle(data, 16, 4), data);
}

}  // namespace
}  // namespace gim_reader_test
