/*
 * Tests convert_gim, which decodes a GIM picture, writes it as a PNG and returns a TextureEntry
 * describing it. One test checks the pixels byte for byte using external pngcheck and python3.
 * Another shows that an interface sheet given a sprite folder also writes sprite PNGs. The last
 * shows that a decoding error throws before any output folder is created.
 */
#include "convert/gim_conversion.hpp"

#include "support/gim_builder.hpp"
#include "support/png_check.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using kest::test::build_gim_picture;
using kest::test::gim_image;
using kest::test::gim_palette;

TEST(ConvertGim, WritesThePixelsUnfiltered) {
    if (!kest::test::have_png_tools()) GTEST_SKIP() << "pngcheck or python3 missing";
    // A 2 × 2 indexed image whose neighbours are similar: the IMX cleanup filter would blend
    // them, GIM conversion must not.
    const Bytes file = build_gim_picture(
        {gim_image({.format = 5, .width = 2, .height = 2, .pixels = {0, 1, 2, 3}}),
         gim_palette({.format = 3, .width = 4, .pixels = {100, 100, 100, 255, 110, 100, 100, 255, 100, 110, 100, 255, 0, 0, 0, 255}})});
    kest::test::TempRoot root;
    const fs::path png = root.path() / "psp/ui/icon.png";
    const kest::convert::TextureEntry entry = kest::convert::convert_gim(file, png, "UI/ICON.GIM", {});
    EXPECT_EQ(entry.source_name, "UI/ICON.GIM");
    // The entry keeps only the PNG's file name, not its folder.
    EXPECT_EQ(entry.file, "icon.png");
    EXPECT_EQ(entry.width, 2u);
    EXPECT_EQ(entry.height, 2u);
    EXPECT_EQ(entry.storage, "gim");
    EXPECT_EQ(entry.index, 0u);
    EXPECT_EQ(entry.usage_hint, 0u);
    EXPECT_EQ(kest::test::pngcheck_problems(png), "");
    EXPECT_EQ(kest::test::decode_png_with_python(png).rgba,
              (Bytes{100, 100, 100, 255, 110, 100, 100, 255, 100, 110, 100, 255, 0, 0, 0, 255}));
}

TEST(ConvertGim, InterfaceSheetFeedsTheSpriteExtraction) {
    kest::test::TempRoot root;
    const fs::path sprites = root.game_data() / "KEST/ui/battle/centre/default";
    // A uniform 400 × 200 sheet is enough to produce pressed.png in the sprite folder and note.png
    // in a sibling notes folder under game_data.
    const Bytes file = build_gim_picture({gim_image({.format = 3, .width = 400, .height = 200, .pixels = Bytes(400 * 200 * 4, 0x80)})});
    kest::convert::convert_gim(file, root.path() / "HUD/st01.png", "st01", sprites);
    EXPECT_TRUE(fs::is_regular_file(sprites / "pressed.png"));
    EXPECT_TRUE(fs::is_regular_file(root.game_data() / "KEST/ui/battle/notes/default/note.png"));
}

TEST(ConvertGim, NothingIsWrittenWhenDecodingFails) {
    kest::test::TempRoot root;
    const fs::path png = root.path() / "out/bad.png";
    // Format 5 is indexed, so the missing palette block makes decoding fail.
    const Bytes file = build_gim_picture({gim_image({.format = 5, .pixels = {0}})});  // no palette
    try {
        kest::convert::convert_gim(file, png, "bad", {});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Indexed GIM image has no palette block");
    }
    EXPECT_FALSE(fs::exists(root.path() / "out"));
}

}  // namespace
