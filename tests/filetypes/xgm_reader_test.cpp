/*
 * Checks parse_xgm on packages built by build_xgm: an 8-byte header holding the texture and model
 * counts, then 304-byte texture entries each followed by its IMX data, then 288-byte model entries
 * each followed by 32 bytes per animation timing and then the XG data. The reader records where
 * each entry and its data start, so the tests recompute those offsets from the fixed sizes. The
 * error table cuts a file one byte short of each field's end and expects a DecodeError that names
 * that field.
 */
#include "filetypes/xgm/xgm_reader.hpp"

#include "support/imx_builder.hpp"
#include "support/xgm_builder.hpp"

#include <gtest/gtest.h>

namespace xgm_reader_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kest::test::build_xgm;
using kest::test::XgmModelSpec;
using kest::test::XgmTextureSpec;
namespace xgm = kest::filetypes::xgm;

// A 1x1 IMX image serves as the embedded payload for every texture.
Bytes small_imx() { return kest::test::build_imx({.width = 1, .height = 1, .data = {1, 2, 3, 4}}); }

TEST(XgmReader, EmptyPackage) {
    const xgm::XgmFile file = xgm::parse_xgm(build_xgm({}));
    EXPECT_EQ(file.texture_count, 0u);
    EXPECT_EQ(file.model_count, 0u);
    EXPECT_TRUE(file.textures.empty());
    EXPECT_TRUE(file.models.empty());
}

TEST(XgmReader, ReadsTexturesAndModelsWithTheirOffsets) {
    const Bytes imx = small_imx();
    const std::vector<XgmTextureSpec> textures = {
        {.original_path = "D:\\tex\\a.imx", .filename = "a.imx", .index = 7, .cumulative_size_before = 0,
         .usage_hint = 3, .unknown_0x120 = 0x55, .imx = imx},
        // A 16-byte name with no zero byte is kept whole.
        {.filename = "sixteen_chars_ab", .index = 9, .cumulative_size_before = 44, .imx = imx},
    };
    const std::vector<XgmModelSpec> models = {
        {.filename = "stage.xg", .index = 2, .unknown_0x11c = 0x77,
         .timings = {{1.5f, 0.25f, 3.0f, 1}, {10.0f, 1.0f, 0.0f, 2}}, .xg = {'X', 'G', 1, 2, 3}},
        {.filename = "still.xg", .xg = {9}},
    };
    const Bytes bytes = build_xgm(textures, models);
    const xgm::XgmFile file = xgm::parse_xgm(bytes);

    ASSERT_EQ(file.textures.size(), 2u);
    const auto& a = file.textures[0];
    EXPECT_EQ(a.original_path, "D:\\tex\\a.imx");
    EXPECT_EQ(a.filename, "a.imx");
    EXPECT_EQ(a.index, 7u);
    EXPECT_EQ(a.size, imx.size());
    EXPECT_EQ(a.usage_hint, 3u);
    EXPECT_EQ(a.unknown_0x120, 0x55u);
    // The first entry starts right after the 8-byte header, and its data follows the 304-byte
    // entry.
    EXPECT_EQ(a.entry_offset, 8u);
    EXPECT_EQ(a.data_offset, 8u + 304);
    const auto& b = file.textures[1];
    EXPECT_EQ(b.filename, "sixteen_chars_ab");
    EXPECT_EQ(b.cumulative_size_before, 44u);
    // The next entry begins where the previous texture's data ends.
    EXPECT_EQ(b.entry_offset, 8u + 304 + imx.size());
    EXPECT_EQ(Bytes(bytes.begin() + b.data_offset, bytes.begin() + b.data_offset + b.size), imx);

    ASSERT_EQ(file.models.size(), 2u);
    const auto& stage = file.models[0];
    // Models follow the two texture entries and their data: 8 + 2 × (304 + IMX size).
    const std::uint64_t first_model = 8 + 2 * (304 + imx.size());
    EXPECT_EQ(stage.filename, "stage.xg");
    EXPECT_EQ(stage.index, 2u);
    EXPECT_EQ(stage.size, 5u);
    EXPECT_EQ(stage.animation_count, 2u);
    EXPECT_EQ(stage.unknown_0x11c, 0x77u);
    EXPECT_EQ(stage.entry_offset, first_model);
    // The data follows the 288-byte header and two timings of 32 bytes each, so 288 + 64.
    EXPECT_EQ(stage.data_offset, first_model + 288 + 64);
    EXPECT_EQ(bytes[stage.data_offset], 'X');
    ASSERT_EQ(stage.animation_timings.size(), 2u);
    EXPECT_EQ(stage.animation_timings[0].playback_length, 1.5f);
    EXPECT_EQ(stage.animation_timings[0].keyframe_interval, 0.25f);
    EXPECT_EQ(stage.animation_timings[0].start_keyframe, 3.0f);
    EXPECT_EQ(stage.animation_timings[0].speed_mode, 1u);
    EXPECT_EQ(stage.animation_timings[1].speed_mode, 2u);
    // No animations: the XG data follows the 288-byte header directly.
    const auto& still = file.models[1];
    EXPECT_EQ(still.data_offset, still.entry_offset + 288);
    // The model's single XG byte is the last byte of the file.
    EXPECT_EQ(still.data_offset + 1, bytes.size());
}

// One texture and no models; the 100 extra bytes come after the last entry and change nothing.
TEST(XgmReader, BytesAfterTheLastModelAreIgnored) {
    Bytes bytes = build_xgm({{.imx = small_imx()}});
    bytes.insert(bytes.end(), 100, 0xEE);
    EXPECT_EQ(xgm::parse_xgm(bytes).textures.size(), 1u);
}

struct ErrorCase {
    const char* name;
    Bytes bytes;
    std::string message;
};

// Prints only the case name, so failing parameters read clearly in gtest output.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// Truncates a copy to size bytes and leaves the caller's buffer unchanged.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

std::string end(const char* label) { return std::string("Unexpected end of XGM while reading ") + label; }

const Bytes one_texture = build_xgm({{.filename = "t.imx", .imx = small_imx()}});
// One model with a single default timing, so the timing fields sit at model_at + 288.
const Bytes one_model = build_xgm({}, {{.timings = {{}}, .xg = {1, 2, 3}}});
// With no textures, the first model entry follows the 8-byte header directly.
constexpr std::size_t model_at = 8;

// The first texture keeps a valid payload, so the error names texture 1 and its filename. Only the
// second payload's leading bytes are overwritten with the given magic.
Bytes texture_with_magic(Bytes magic) {
    Bytes imx = small_imx();
    std::copy(magic.begin(), magic.end(), imx.begin());
    return build_xgm({{.imx = small_imx()}, {.filename = "bad.imx", .imx = imx}});
}

Bytes texture_size_past_end() {
    Bytes bytes = one_texture;
    // The texture size field sits at entry bytes 276 to 279, as the texture_size cut at 279 shows;
    // this raises its first byte.
    bytes[8 + 276] += 1;  // the stored size now reaches one byte beyond the file
    return bytes;
}

class XgmErrors : public ::testing::TestWithParam<ErrorCase> {};

// A case passes only when parse_xgm throws DecodeError with exactly this message. A normal return
// hits FAIL, and any other exception type escapes the catch.
TEST_P(XgmErrors, ThrowDecodeErrorWithMessage) {
    const ErrorCase& c = GetParam();
    try {
        xgm::parse_xgm(c.bytes);
        FAIL() << "no error";
    } catch (const xgm::DecodeError& error) {
        EXPECT_EQ(error.what(), c.message);
    }
}

// Each cut ends one byte before a field's last byte. For example, texture_index cuts at 8 + 275
// and leaves three of the four index bytes at 272 to 275. Past the fixed fields the errors change
// from end-of-data to seek and span failures.
INSTANTIATE_TEST_SUITE_P(
    Faults, XgmErrors,
    ::testing::Values(
        ErrorCase{"texture_count", Bytes(3, 0), end("texture count")},
        ErrorCase{"model_count", Bytes(7, 0), end("model count")},
        ErrorCase{"texture_original_path", cut(one_texture, 8 + 255), end("texture original path")},
        ErrorCase{"texture_filename", cut(one_texture, 8 + 271), end("texture filename")},
        ErrorCase{"texture_index", cut(one_texture, 8 + 275), end("texture index")},
        ErrorCase{"texture_size", cut(one_texture, 8 + 279), end("texture size")},
        ErrorCase{"texture_cumulative", cut(one_texture, 8 + 283), end("texture cumulative size before")},
        ErrorCase{"texture_usage", cut(one_texture, 8 + 287), end("texture usage hint")},
        ErrorCase{"texture_unknown", cut(one_texture, 8 + 291), end("texture unknown 0x120")},
        ErrorCase{"texture_reserved", cut(one_texture, 8 + 303), "XGM seek outside file while reading texture reserved bytes"},
        ErrorCase{"texture_magic_span", cut(one_texture, 8 + 307),
                  "XGM span outside file while reading embedded texture magic"},
        ErrorCase{"texture_magic", texture_with_magic({'I', 'M', 'X', 1}),
                  "XGM texture 1 (bad.imx) does not start with IMX magic"},
        ErrorCase{"texture_next", texture_size_past_end(), "XGM seek outside file while reading next texture entry"},
        ErrorCase{"model_original_path", cut(one_model, model_at + 255), end("model original path")},
        ErrorCase{"model_filename", cut(one_model, model_at + 271), end("model filename")},
        ErrorCase{"model_index", cut(one_model, model_at + 275), end("model index")},
        ErrorCase{"model_size", cut(one_model, model_at + 279), end("model size")},
        ErrorCase{"model_animation_count", cut(one_model, model_at + 283), end("model animation count")},
        ErrorCase{"model_unknown", cut(one_model, model_at + 287), end("model unknown 0x11C")},
        ErrorCase{"animation_playback", cut(one_model, model_at + 288 + 3), end("animation playback length")},
        ErrorCase{"animation_interval", cut(one_model, model_at + 288 + 7), end("animation keyframe interval")},
        ErrorCase{"animation_reserved_60", cut(one_model, model_at + 288 + 11), end("animation reserved 60")},
        ErrorCase{"animation_start", cut(one_model, model_at + 288 + 15), end("animation start keyframe")},
        ErrorCase{"animation_speed", cut(one_model, model_at + 288 + 19), end("animation speed mode")},
        ErrorCase{"animation_reserved_14", cut(one_model, model_at + 288 + 23), end("animation reserved 0x14")},
        ErrorCase{"animation_reserved_18", cut(one_model, model_at + 288 + 27), end("animation reserved 0x18")},
        ErrorCase{"animation_reserved_1c", cut(one_model, model_at + 288 + 31), end("animation reserved 0x1C")},
        ErrorCase{"model_next", cut(one_model, model_at + 288 + 32 + 2), "XGM seek outside file while reading next model entry"},
        // Counts far beyond what the file holds fail on the first missing entry.
        ErrorCase{"hostile_counts", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, end("texture original path")}));

// Data that ends exactly at the last byte of the file is accepted, not treated as running past the
// end.
TEST(XgmReader, TextureEndingExactlyAtTheFileEndIsValid) {
    EXPECT_EQ(xgm::parse_xgm(one_texture).textures.at(0).data_offset + small_imx().size(), one_texture.size());
}

}  // namespace
}  // namespace xgm_reader_test
