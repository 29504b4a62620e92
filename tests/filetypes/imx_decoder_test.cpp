/*
 * Tests imx::decode on byte streams that build_imx makes from an ImxSpec, checking the decoded
 * size, storage modes, palette, footer and RGBA pixels. Valid inputs go through the parameterised
 * ImxValid suite, whose expected RGBA bytes follow from the palette helpers. Faulty inputs go
 * through ImxErrors, which expects a DecodeError with an exact message. A stored palette alpha
 * expands as stored >= 128 ? 255 : stored * 255 / 128, the formula the palette test works out
 * again. The truncation cases cut a valid file at chosen lengths, so each length names the field
 * that is cut.
 */
#include "filetypes/imx/imx_decoder.hpp"

#include "support/imx_builder.hpp"

#include <gtest/gtest.h>

namespace imx_decoder_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kest::test::build_imx;
using kest::test::ImxSpec;
namespace imx = kest::filetypes::imx;

// Palette entry i is (i, 255 - i, 3i mod 256, 16i mod 256) as stored on disc.
Bytes palette16(std::size_t entries) {
    // Alpha is 16 times the index, so entries 1, 2 and 15 store 16, 32 and 240, which the indexed4
    // cases rely on.
    return kest::test::imx_palette(entries, [](std::size_t i) { return i * 16; });
}
Bytes palette256(std::size_t entries) {
    // Alpha equals the index here, so entry 64 stores 64 and decodes to 64 * 255 / 128 = 127,
    // while every entry from 128 up decodes to 255.
    return kest::test::imx_palette(entries, [](std::size_t i) { return i; });
}

// One successful decode: spec goes to build_imx, storage is the enum value decode should report
// for the spec's mode pair, and expected_rgba holds four bytes per pixel in the order of the data
// bytes.
struct ValidCase {
    const char* name;
    ImxSpec spec;
    std::uint32_t storage;
    Bytes expected_rgba;  // worked out by hand from the format description
};

// Lets GoogleTest print a case by its name instead of dumping the whole spec when an expectation
// fails.
void PrintTo(const ValidCase& c, std::ostream* out) { *out << c.name; }

class ImxValid : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ImxValid, DecodesToExpectedPixels) {
    const ValidCase& c = GetParam();
    // The header fields are compared back to the spec, so a misread header can be told apart from
    // wrong pixels.
    const imx::Image image = imx::decode(build_imx(c.spec));
    EXPECT_EQ(image.width, c.spec.width);
    EXPECT_EQ(image.height, c.spec.height);
    EXPECT_EQ(image.storage_mode_1, c.spec.mode_1);
    EXPECT_EQ(image.storage_mode_2, c.spec.mode_2);
    EXPECT_EQ(image.storage, c.storage);
    EXPECT_EQ(image.rgba, c.expected_rgba);
}

// The mode pairs (0,0), (1,1), (3,2) and (4,2) give indexed4, indexed8, rgb888 and rgba8888. In
// indexed8, index 255 gives (255, 0, 765 mod 256 = 253, 255) and index 128 gives (128, 127, 384
// mod 256 = 128, 255). rgba8888 expands its alpha by the same formula as the palette, and rgb888
// fills alpha with 255.
INSTANTIATE_TEST_SUITE_P(
    Storages, ImxValid,
    ::testing::Values(
        // Alphas 16, 32 and 240 expand to 31, 63 and 255; pixel 2 is the low nibble of byte 1.
        ValidCase{"indexed4_odd_width",
                  {.width = 3, .height = 1, .mode_1 = 0, .mode_2 = 0, .palette = palette16(16), .data = {0x21, 0x0F}},
                  imx::indexed4,
                  {1, 254, 3, 31, 2, 253, 6, 63, 15, 240, 45, 255}},
        // Only the low nibble of the one byte is used; alpha 48 expands to 95.
        ValidCase{"indexed4_one_pixel",
                  {.width = 1, .height = 1, .mode_1 = 0, .mode_2 = 0, .palette = palette16(16), .data = {0xF3}},
                  imx::indexed4,
                  {3, 252, 9, 95}},
        ValidCase{"indexed8",
                  {.width = 2, .height = 2, .mode_1 = 1, .mode_2 = 1, .palette = palette256(256),
                   .data = {0, 255, 128, 64}},
                  imx::indexed8,
                  {0, 255, 0, 0, 255, 0, 253, 255, 128, 127, 128, 255, 64, 191, 192, 127}},
        ValidCase{"rgb888",
                  {.width = 2, .height = 1, .mode_1 = 3, .mode_2 = 2, .data = {1, 2, 3, 4, 5, 6}},
                  imx::rgb888,
                  {1, 2, 3, 255, 4, 5, 6, 255}},
        // Alpha 0x00, 0x40, 0x80, 0xFF: 0, 127, 255, 255. Two extra data bytes are ignored.
        ValidCase{"rgba8888",
                  {.width = 2, .height = 2, .mode_1 = 4, .mode_2 = 2,
                   .data = {9, 8, 7, 0x00, 6, 5, 4, 0x40, 3, 2, 1, 0x80, 0, 1, 2, 0xFF, 0xEE, 0xEE}},
                  imx::rgba8888,
                  {9, 8, 7, 0, 6, 5, 4, 127, 3, 2, 1, 255, 0, 1, 2, 255}}));

// The kept palette is 16 entries of 4 bytes, 64 in all, with alpha expanded in place and the other
// channels as stored. The distinctive trailer value must come back unchanged.
TEST(ImxDecoder, PaletteIsKeptWithAlphaExpanded) {
    const imx::Image image = imx::decode(build_imx(
        {.width = 1, .height = 1, .mode_1 = 0, .mode_2 = 0, .palette = palette16(16), .palette_trailer = 0xCAFE,
         .data = {0}}));
    ASSERT_EQ(image.palette.size(), 64u);
    EXPECT_EQ(image.palette_trailer, 0xCAFEu);
    for (std::size_t i = 0; i < 16; ++i) {
        const unsigned stored = static_cast<unsigned>(i * 16);
        // Entry 3 stores 48 and expects 48 * 255 / 128 = 95. Entries 8 to 15 store 128 or more and
        // expect 255.
        const unsigned expected = stored >= 128 ? 255 : stored * 255 / 128;
        EXPECT_EQ(image.palette[i * 4 + 3], expected) << "entry " << i;
        // The first byte of each entry is its index, unchanged.
        EXPECT_EQ(image.palette[i * 4], i);
    }
}

// The two 32-bit footer values are read only when at least eight bytes follow the image data.
// Seven stray bytes leave both at zero, and three extra bytes after a real footer leave it intact.
TEST(ImxDecoder, FooterNeedsEightTrailingBytes) {
    struct FooterCase {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> footer;
        Bytes trailing;
        std::uint32_t value_0;
        std::uint32_t value_1;
    };
    for (const auto& c : {FooterCase{std::nullopt, {}, 0, 0},
                          FooterCase{std::nullopt, Bytes(7, 0xAA), 0, 0},
                          FooterCase{std::pair{5u, 0x01020304u}, {}, 5, 0x01020304},
                          FooterCase{std::pair{7u, 8u}, Bytes(3, 0xAA), 7, 8}}) {
        // A 1x1 RGB888 image uses exactly three data bytes, so anything build_imx appends after
        // them is footer or trailing data.
        ImxSpec spec{.width = 1, .height = 1, .mode_1 = 3, .mode_2 = 2, .data = {1, 2, 3}};
        spec.footer = c.footer;
        spec.trailing = c.trailing;
        const imx::Image image = imx::decode(build_imx(spec));
        EXPECT_EQ(image.footer_value_0, c.value_0);
        EXPECT_EQ(image.footer_value_1, c.value_1);
    }
}

struct ErrorCase {
    const char* name;
    Bytes bytes;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// Builds a valid file and cuts it to size bytes, so that decode runs out of input inside whichever
// field spans that length.
Bytes truncated(const ImxSpec& spec, std::size_t size) {
    Bytes bytes = build_imx(spec);
    bytes.resize(size);
    return bytes;
}

// These are the two layouts the truncation cases cut. The direct layout's data size field ends at
// byte 40 and its data follows. The indexed layout has a 64-byte palette from byte 40, then a
// 4-byte trailer, then its data size.
const ImxSpec direct{.width = 2, .height = 1, .mode_1 = 3, .mode_2 = 2, .data = {1, 2, 3, 4, 5, 6}};
const ImxSpec indexed{.width = 2, .height = 1, .mode_1 = 0, .mode_2 = 0, .palette = palette16(16), .data = {0x10}};

// Every end-of-input message shares this prefix and differs only in the field label.
std::string end(const char* label) { return std::string("Unexpected end of IMX while reading ") + label; }

class ImxErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ImxErrors, ThrowDecodeErrorWithMessage) {
    const ErrorCase& c = GetParam();
    try {
        // Any exception other than DecodeError escapes the catch and fails the test too.
        imx::decode(c.bytes);
        // Reached only if decode returned normally, which is a failure for every input here.
        FAIL() << "no error";
    } catch (const imx::DecodeError& error) {
        EXPECT_EQ(error.what(), c.message);
    }
}

// Cuts at 19, 23, 24, 31 and 32 end inside the reserved bytes, width, height and the two mode
// values. pair_tested_before_size shows that a bad mode pair is reported even with width zero, so
// that check comes before the size checks. too_large asks for 2^31 by 2^31 = 2^62 pixels.
// huge_claim passes that limit and is refused only because its 16 data bytes fall short. Five and
// seven bytes are each one short of two RGB888 or RGBA8888 pixels.
INSTANTIATE_TEST_SUITE_P(
    Faults, ImxErrors,
    ::testing::Values(
        ErrorCase{"empty", {}, end("magic")},
        ErrorCase{"short_magic", {'I', 'M', 'X'}, end("magic")},
        ErrorCase{"wrong_magic", {'I', 'M', 'X', '1', 0, 0, 0, 0}, "Invalid IMX magic"},
        ErrorCase{"reserved", truncated(direct, 19), end("reserved header bytes")},
        ErrorCase{"width", truncated(direct, 23), end("width")},
        ErrorCase{"height", truncated(direct, 24), end("height")},
        ErrorCase{"mode_1", truncated(direct, 31), end("pixel storage mode value 1")},
        ErrorCase{"mode_2", truncated(direct, 32), end("pixel storage mode value 2")},
        ErrorCase{"pair_2_2", build_imx({.mode_1 = 2, .mode_2 = 2}), "Unsupported IMX pixel storage mode pair: 2, 2"},
        ErrorCase{"pair_3_3", build_imx({.mode_1 = 3, .mode_2 = 3}), "Unsupported IMX pixel storage mode pair: 3, 3"},
        ErrorCase{"pair_tested_before_size", build_imx({.width = 0, .mode_1 = 9, .mode_2 = 1}),
                  "Unsupported IMX pixel storage mode pair: 9, 1"},
        ErrorCase{"zero_width", build_imx({.width = 0, .data = {1, 2, 3, 4}}), "IMX width/height must be non-zero"},
        ErrorCase{"zero_height", build_imx({.height = 0}), "IMX width/height must be non-zero"},
        ErrorCase{"too_large", build_imx({.width = 0x80000000u, .height = 0x80000000u}),
                  "IMX image is too large to decode safely"},
        ErrorCase{"palette_size", truncated(indexed, 39), end("palette size")},
        ErrorCase{"palette_data", truncated(indexed, 40 + 63), end("palette data")},
        ErrorCase{"palette_not_whole_entries",
                  build_imx({.mode_1 = 1, .mode_2 = 1, .palette = Bytes(6, 0), .data = {0}}),
                  "IMX palette size is not divisible by 4"},
        ErrorCase{"palette_trailer", truncated(indexed, 40 + 64 + 3), end("indexed palette trailer")},
        ErrorCase{"indexed_data_size", truncated(indexed, 40 + 64 + 4 + 3), end("image data size")},
        ErrorCase{"direct_data_size", truncated(direct, 39), end("image data size")},
        ErrorCase{"direct_data", truncated(direct, 40 + 5), end("image data")},
        ErrorCase{"indexed4_small", build_imx({.width = 3, .mode_1 = 0, .mode_2 = 0, .palette = palette16(16), .data = {0}}),
                  "IMX 4-bit indexed image data is too small"},
        ErrorCase{"indexed4_palette", build_imx({.mode_1 = 0, .mode_2 = 0, .palette = palette16(15), .data = {0}}),
                  "IMX 4-bit indexed image does not have at least 16 palette entries"},
        ErrorCase{"indexed8_small", build_imx({.width = 2, .mode_1 = 1, .mode_2 = 1, .palette = palette256(256), .data = {0}}),
                  "IMX 8-bit indexed image data is too small"},
        // 255 entries fail even though no pixel uses index 255.
        ErrorCase{"indexed8_palette", build_imx({.mode_1 = 1, .mode_2 = 1, .palette = palette256(255), .data = {0}}),
                  "IMX 8-bit indexed image does not have at least 256 palette entries"},
        ErrorCase{"rgb888_small", build_imx({.width = 2, .mode_1 = 3, .mode_2 = 2, .data = Bytes(5, 0)}),
                  "IMX RGB888 image data is too small"},
        ErrorCase{"rgba8888_small", build_imx({.width = 2, .mode_1 = 4, .mode_2 = 2, .data = Bytes(7, 0)}),
                  "IMX RGBA8888 image data is too small"},
        // A hostile header claiming 2^62 - 2^32 pixels is refused before any buffer is made.
        ErrorCase{"huge_claim", build_imx({.width = 0x7FFFFFFFu, .height = 0x80000001u, .data = Bytes(16, 0)}),
                  "IMX RGBA8888 image data is too small"}));

}  // namespace
}  // namespace imx_decoder_test
