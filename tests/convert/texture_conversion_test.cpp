/*
 * Tests texture conversion: the JSON manifest text and its writer, storage names, converting one
 * IMX image to PNG, and extracting every texture of an XGM package into a folder with a manifest.
 * Palette images pass through the cleanup filter, and an interface sheet also feeds sprite
 * extraction. Inputs come from the IMX and XGM builders. PNG output is checked with pngcheck and a
 * Python decoder, and those tests are skipped when the tools are missing.
 */
#include "convert/texture_conversion.hpp"

#include "filetypes/imx/imx_decoder.hpp"
#include "filetypes/xgm/xgm_reader.hpp"
#include "support/imx_builder.hpp"
#include "support/png_check.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"
#include "support/xgm_builder.hpp"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kest::convert::TextureEntry;
namespace fs = std::filesystem;

// The mode pair (4, 2) gives a direct-colour image that converts with storage "rgba8888"; the data
// holds 4 bytes per pixel.
Bytes rgba_imx(std::uint32_t width, std::uint32_t height, Bytes data) {
    return kest::test::build_imx({.width = width, .height = height, .mode_1 = 4, .mode_2 = 2, .data = std::move(data)});
}

TEST(TextureManifest, FixedLayout) {
    // The field order is source_name, file, width, height, storage, index, usage_hint.
    const std::vector<TextureEntry> entries = {
        {"a\"b\\c\td\ne\rf\x01g\xC3\xA9", "a.png", 4, 2, "indexed4", 0, 3},
        {"two.imx", "two.png", 1, 1, "rgba8888", 1, 0},
    };
    // Quote, backslash, tab, newline and carriage return become JSON escapes. The 0x01 byte and
    // the UTF-8 bytes pass through unchanged. Indentation is two spaces per level.
    const std::string expected =
        "{\n"
        "  \"format\": \"kest-textures\",\n"
        "  \"version\": 1,\n"
        "  \"textures\": [\n"
        "    {\n"
        "      \"index\": 0,\n"
        "      \"source_name\": \"a\\\"b\\\\c\\td\\ne\\rf\x01g\xC3\xA9\",\n"
        "      \"file\": \"a.png\",\n"
        "      \"width\": 4,\n"
        "      \"height\": 2,\n"
        "      \"storage\": \"indexed4\",\n"
        "      \"usage_hint\": 3\n"
        "    },\n"
        "    {\n"
        "      \"index\": 1,\n"
        "      \"source_name\": \"two.imx\",\n"
        "      \"file\": \"two.png\",\n"
        "      \"width\": 1,\n"
        "      \"height\": 1,\n"
        "      \"storage\": \"rgba8888\",\n"
        "      \"usage_hint\": 0\n"
        "    }\n"
        "  ]\n"
        "}\n";
    EXPECT_EQ(kest::convert::texture_manifest_text(entries), expected);
    // An empty list still gives the full wrapper, with the closing bracket of the textures array
    // on its own line.
    EXPECT_EQ(kest::convert::texture_manifest_text({}),
              "{\n  \"format\": \"kest-textures\",\n  \"version\": 1,\n  \"textures\": [\n  ]\n}\n");
}

// Missing parent folders are not created for the manifest, and the message uses the path's generic
// form.
TEST(TextureManifest, WriteFailures) {
    kest::test::TempRoot root;
    const fs::path missing = root.path() / "no/such/folder/textures.json";
    try {
        kest::convert::write_texture_manifest(missing, {});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Could not create texture manifest: " + missing.generic_string());
    }
}

// Storages 0 to 3 have names; any other value maps to "unknown".
TEST(StorageName, MapsImxStorages) {
    EXPECT_EQ(kest::convert::storage_name(0), "indexed4");
    EXPECT_EQ(kest::convert::storage_name(1), "indexed8");
    EXPECT_EQ(kest::convert::storage_name(2), "rgb888");
    EXPECT_EQ(kest::convert::storage_name(3), "rgba8888");
    EXPECT_EQ(kest::convert::storage_name(4), "unknown");
}

// A single image gets index 0, usage hint 0 and only the file name as `file`. Alpha 0x80 becomes
// fully opaque 255 and 0x40 becomes 127.
TEST(ConvertImx, WritesTheDecodedPixels) {
    if (!kest::test::have_png_tools()) GTEST_SKIP() << "pngcheck or python3 missing";
    kest::test::TempRoot root;
    const fs::path png = root.path() / "out/tex.png";
    const TextureEntry entry =
        kest::convert::convert_imx_to_png(rgba_imx(2, 1, {1, 2, 3, 0x40, 4, 5, 6, 0x80}), png, "DISC/TEX.IMX", {});
    EXPECT_EQ(entry.source_name, "DISC/TEX.IMX");
    EXPECT_EQ(entry.file, "tex.png");
    EXPECT_EQ(entry.width, 2u);
    EXPECT_EQ(entry.height, 1u);
    EXPECT_EQ(entry.storage, "rgba8888");
    EXPECT_EQ(entry.index, 0u);
    EXPECT_EQ(entry.usage_hint, 0u);
    EXPECT_EQ(kest::test::pngcheck_problems(png), "");
    EXPECT_EQ(kest::test::decode_png_with_python(png).rgba, (Bytes{1, 2, 3, 127, 4, 5, 6, 255}));
}

// A 2 × 2 indexed8 image through the cleanup filter; the smoothed values are worked out by
// hand in the cleanup tests.
TEST(ConvertImx, PaletteImagesAreCleanedUp) {
    if (!kest::test::have_png_tools()) GTEST_SKIP() << "pngcheck or python3 missing";
    Bytes palette(256 * 4, 0);
    const Bytes colours = {100, 100, 100, 0x80, 110, 100, 100, 0x80, 100, 110, 100, 0x80, 0, 0, 0, 0x80};
    std::copy(colours.begin(), colours.end(), palette.begin());
    const Bytes imx = kest::test::build_imx(
        {.width = 2, .height = 2, .mode_1 = 1, .mode_2 = 1, .palette = palette, .data = {0, 1, 2, 3}});
    kest::test::TempRoot root;
    const fs::path png = root.path() / "p.png";
    EXPECT_EQ(kest::convert::convert_imx_to_png(imx, png, "p", {}).storage, "indexed8");
    EXPECT_EQ(kest::test::decode_png_with_python(png).rgba,
              (Bytes{101, 101, 100, 255, 108, 101, 100, 255, 101, 108, 100, 255, 0, 0, 0, 255}));
}

// Only file existence is checked, so PNG tools are not needed. A 400×200 sheet named "ITFC" with a
// sprite folder writes normal.png there, plus aim and notes sprites under game_data.
TEST(ConvertImx, InterfaceSheetFeedsTheSpriteExtraction) {
    kest::test::TempRoot root;
    const fs::path sprites = root.game_data() / "KEST/ui/battle/centre/default";
    kest::convert::convert_imx_to_png(rgba_imx(400, 200, Bytes(400 * 200 * 4, 0x80)), root.path() / "ITFC.png", "ITFC",
                                      sprites);
    EXPECT_TRUE(fs::is_regular_file(sprites / "normal.png"));
    EXPECT_TRUE(fs::is_regular_file(root.game_data() / "KEST/ui/battle/aim/default/aim.png"));
    EXPECT_TRUE(fs::is_regular_file(root.game_data() / "KEST/ui/battle/notes/default/trace.png"));
}

// A truncated IMX throws before any PNG file is created.
TEST(ConvertImx, DecodeErrorWritesNothing) {
    kest::test::TempRoot root;
    const fs::path png = root.path() / "bad.png";
    EXPECT_THROW(kest::convert::convert_imx_to_png(Bytes{'I', 'M', 'X', 0}, png, "bad", {}),
                 kest::filetypes::imx::DecodeError);
    EXPECT_FALSE(fs::exists(png));
}

// Each name takes a ".png" extension. A clash, including one that differs only in case, gets
// "_<position>" appended: a.tm2 becomes a_1 and A.imx becomes A_2. An empty stem becomes
// TEXTURE_<position>. The folder part before '\' is dropped and the space becomes '_'. The
// manifest must also load as JSON in Python.
TEST(ExtractXgm, NamesAreUniqueAndTheManifestListsThem) {
    if (!kest::test::have_png_tools()) GTEST_SKIP() << "pngcheck or python3 missing";
    const Bytes pixel = rgba_imx(1, 1, {9, 8, 7, 0x80});
    const Bytes wide = rgba_imx(3, 1, Bytes(12, 0x80));
    const Bytes package = kest::test::build_xgm({
        {.filename = "a.imx", .usage_hint = 5, .imx = pixel},
        {.filename = "a.tm2", .imx = wide},
        {.filename = "A.imx", .imx = pixel},  // differs from "a" in case only
        {.filename = ".imx", .imx = pixel},   // nothing left after sanitising
        {.filename = "dir\\b c.imx", .index = 42, .imx = pixel},
    });
    kest::test::TempRoot root;
    const fs::path folder = root.path() / "models/st01";
    const std::vector<TextureEntry> entries = kest::convert::extract_xgm_textures(package, folder, {});

    const std::vector<std::string> files = {"a.png", "a_1.png", "A_2.png", "TEXTURE_3.png", "b_c.png"};
    ASSERT_EQ(entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(entries[i].file, files[i]);
        EXPECT_EQ(entries[i].index, i);  // the position, not the stored index
        EXPECT_EQ(kest::test::pngcheck_problems(folder / files[i]), "") << files[i];
    }
    EXPECT_EQ(entries[0].source_name, "a.imx");
    EXPECT_EQ(entries[0].usage_hint, 5u);
    EXPECT_EQ(entries[1].width, 3u);
    EXPECT_EQ(entries[4].source_name, "dir\\b c.imx");
    EXPECT_EQ(kest::test::decode_png_with_python(folder / "a.png").rgba, (Bytes{9, 8, 7, 255}));

    EXPECT_EQ(kest::test::read_bytes(folder / "textures.json"), kest::convert::texture_manifest_text(entries));
    const auto check = kest::test::run_program(
        {"python3", "-c",
         "import json,sys; d=json.load(open(sys.argv[1])); "
         "assert d['format']=='kest-textures' and d['version']==1; print(','.join(t['file'] for t in d['textures']))",
         (folder / "textures.json").string()});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_EQ(check.output, "a.png,a_1.png,A_2.png,TEXTURE_3.png,b_c.png\n");
}

// Even with no textures, the folder is created and a manifest is written.
TEST(ExtractXgm, EmptyPackageStillGetsAManifest) {
    kest::test::TempRoot root;
    const fs::path folder = root.path() / "empty";
    EXPECT_TRUE(kest::convert::extract_xgm_textures(kest::test::build_xgm({}), folder, {}).empty());
    EXPECT_EQ(kest::test::read_bytes(folder / "textures.json"), kest::convert::texture_manifest_text({}));
}

TEST(ExtractXgm, StopsAtTheFirstFailingTexture) {
    kest::test::TempRoot root;
    const fs::path folder = root.path() / "broken";
    Bytes bad = rgba_imx(1, 1, {1, 2, 3, 4});
    // Byte 28 changes the mode pair to (2, 2), which the decoder rejects.
    bad[28] = 2;  // mode pair (2, 2)
    const Bytes package = kest::test::build_xgm({{.filename = "ok.imx", .imx = rgba_imx(1, 1, {1, 2, 3, 4})},
                                                 {.filename = "bad.imx", .imx = bad},
                                                 {.filename = "never.imx", .imx = rgba_imx(1, 1, {1, 2, 3, 4})}});
    // Textures before the bad one stay written and later ones are never reached. The manifest is
    // written only after every texture succeeds.
    EXPECT_THROW(kest::convert::extract_xgm_textures(package, folder, {}), kest::filetypes::imx::DecodeError);
    EXPECT_TRUE(fs::is_regular_file(folder / "ok.png"));
    EXPECT_FALSE(fs::exists(folder / "never.png"));
    EXPECT_FALSE(fs::exists(folder / "textures.json"));
}

// A package decode error propagates before the output folder is created.
TEST(ExtractXgm, PackageErrorsPassThrough) {
    kest::test::TempRoot root;
    EXPECT_THROW(kest::convert::extract_xgm_textures(Bytes{1, 0, 0, 0}, root.path() / "x", {}),
                 kest::filetypes::xgm::DecodeError);
    EXPECT_FALSE(fs::exists(root.path() / "x"));
}

}  // namespace
