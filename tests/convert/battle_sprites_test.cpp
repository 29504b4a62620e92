/*
 * Tests extract_battle_interface_sprites, which cuts battle interface sprites out of a decoded
 * RGBA texture sheet and writes them as PNG files. The centre icons go into the folder it is
 * given, and the aim and note sprites go two levels up beside it. Sheets are synthesised so each
 * pixel encodes its own coordinates, which lets expected crops be rebuilt pixel by pixel. Written
 * files are checked with pngcheck and decoded with python3 where those tools exist. The cases
 * cover which sheet paths are recognised, how sheet size and byte count decide which groups are
 * written, and that existing files are left alone.
 */
#include "convert/battle_sprites.hpp"

#include "support/png_check.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

struct Pixel {
    std::uint8_t r, g, b, a;
};

// Every sheet pixel is different enough to tell which one a sprite copied.
Pixel sheet_pixel(std::uint32_t x, std::uint32_t y) {
    // Red is x, green is y and blue is 3x + y, each truncated to 8 bits; alpha stays within
    // 100..249, so no sample pixel is fully transparent or fully opaque.
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x * 3 + y),
            static_cast<std::uint8_t>(100 + (x + 2 * y) % 150)};
}

Bytes make_sheet(std::uint32_t width, std::uint32_t height) {
    Bytes rgba;
    rgba.reserve(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Pixel p = sheet_pixel(x, y);
            rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return rgba;
}

struct Layout {
    fs::path battle;
    // These paths mirror where extraction writes, relative to the battle folder.
    fs::path aim() const { return battle / "aim/default"; }
    fs::path notes() const { return battle / "notes/default"; }
    fs::path centre() const { return battle / "centre/default"; }
};

Layout layout_in(const kest::test::TempRoot& root) { return {root.game_data() / "KEST/ui/battle"}; }

const char* const all_sprites[] = {"aim/default/aim.png",      "aim/default/wing.png",     "notes/default/ribbon.png",
                                   "notes/default/cap.png",    "notes/default/note.png",   "notes/default/trace.png",
                                   "centre/default/normal.png", "centre/default/pressed.png"};

// Files are listed in all_sprites order, so the expected lists must follow that order too.
std::vector<std::string> written_sprites(const Layout& layout) {
    std::vector<std::string> written;
    for (const char* sprite : all_sprites) {
        if (fs::exists(layout.battle / sprite)) written.push_back(sprite);
    }
    return written;
}

kest::test::DecodedPng decode(const fs::path& png) {
    // An empty string means pngcheck found nothing wrong; decoding continues regardless, so one
    // failure still reports the pixel checks.
    EXPECT_EQ(kest::test::pngcheck_problems(png), "") << png;
    return kest::test::decode_png_with_python(png);
}

Bytes expected_crop(int x0, int y0, int w, int h) {
    Bytes out;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const Pixel p = sheet_pixel(x, y);
            out.insert(out.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return out;
}

// Sets each pixel's red, green and blue to the largest of the three and keeps alpha, which is the
// grey form expected for the note sprites.
void make_grey(Bytes& rgba) {
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::uint8_t grey = std::max({rgba[i], rgba[i + 1], rgba[i + 2]});
        rgba[i] = rgba[i + 1] = rgba[i + 2] = grey;
    }
}

TEST(BattleSprites, InterfaceSheetYieldsEverySprite) {
    // Without both tools the written PNGs cannot be validated or decoded.
    if (!kest::test::have_png_tools()) GTEST_SKIP() << "pngcheck or python3 missing";
    kest::test::TempRoot root;
    const Layout layout = layout_in(root);
    Bytes sheet = make_sheet(400, 200);
    // Green extremes for the centre icon's scaling: 255 halves to 128, 1 stays 1.
    sheet[(78 * 400 + 146) * 4 + 1] = 255;
    sheet[(78 * 400 + 147) * 4 + 1] = 1;
    // The centre icons are the 19 × 19 block at (146, 78), which is where the two edited pixels
    // lie.
    kest::convert::extract_battle_interface_sprites(sheet, 400, 200, root.path() / "tex/itfc.png", layout.centre());
    ASSERT_EQ(written_sprites(layout).size(), 8u);

    struct Copied {
        const char* file;
        int x, y, w, h;
        bool grey;
    };
    for (const Copied& c : {Copied{"aim/default/aim.png", 147, 98, 28, 19, false},
                            Copied{"aim/default/wing.png", 166, 78, 14, 13, false},
                            Copied{"notes/default/ribbon.png", 181, 78, 24, 28, true},
                            Copied{"notes/default/cap.png", 207, 78, 15, 28, true},
                            Copied{"notes/default/note.png", 295, 151, 31, 31, true}}) {
        const auto png = decode(layout.battle / c.file);
        EXPECT_EQ(png.width, std::uint32_t(c.w)) << c.file;
        EXPECT_EQ(png.height, std::uint32_t(c.h)) << c.file;
        Bytes expected = expected_crop(c.x, c.y, c.w, c.h);
        if (c.grey) make_grey(expected);
        EXPECT_EQ(png.rgba, expected) << c.file;
    }

    // trace.png: the 6 × 40 strip at (374, 142) turned a quarter clockwise, in grey.
    const auto trace = decode(layout.notes() / "trace.png");
    EXPECT_EQ(trace.width, 40u);
    EXPECT_EQ(trace.height, 6u);
    Bytes expected_trace;
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 40; ++column) {
            // Output row r, column c comes from source (374 + r, 142 + 39 − c); output (0, 0)
            // takes the strip's bottom-left pixel (374, 181).
            const Pixel p = sheet_pixel(374 + row, 142 + 39 - column);
            expected_trace.insert(expected_trace.end(), {p.r, p.g, p.b, p.a});
        }
    }
    make_grey(expected_trace);
    EXPECT_EQ(trace.rgba, expected_trace);

    const auto normal = decode(layout.centre() / "normal.png");
    const auto pressed = decode(layout.centre() / "pressed.png");
    ASSERT_EQ(normal.width, 19u);
    ASSERT_EQ(normal.height, 19u);
    for (int y = 0; y < 19; ++y) {
        for (int x = 0; x < 19; ++x) {
            const std::size_t i = (std::size_t(y) * 19 + x) * 4;
            // s indexes the sheet pixel the icon's (x, y) was copied from.
            const std::size_t s = ((78 + std::size_t(y)) * 400 + 146 + x) * 4;
            const Bytes same = {sheet[s], sheet[s + 2], sheet[s + 3]};
            EXPECT_EQ((Bytes{normal.rgba[i], normal.rgba[i + 2], normal.rgba[i + 3]}), same);
            EXPECT_EQ((Bytes{pressed.rgba[i], pressed.rgba[i + 2], pressed.rgba[i + 3]}), same);
            // normal halves green, rounding up as (g + 1) / 2; pressed sets green to 0. Red, blue
            // and alpha are kept in both.
            EXPECT_EQ(normal.rgba[i + 1], (sheet[s + 1] + 1) / 2) << x << "," << y;
            EXPECT_EQ(pressed.rgba[i + 1], 0);
        }
    }
    // Bytes 1 and 5 are the green of the icon's first two pixels, the sheet pixels set above.
    EXPECT_EQ(normal.rgba[1], 128);
    EXPECT_EQ(normal.rgba[5], 1);
}

struct SheetCase {
    const char* name;
    const char* png;  // below the temporary root
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::string> expected;
};

void PrintTo(const SheetCase& c, std::ostream* out) { *out << c.name; }

// Sheets that are recognised but too narrow for the note group still give these four.
const std::vector<std::string> everything(std::begin(all_sprites), std::end(all_sprites));
const std::vector<std::string> no_notes = {"aim/default/aim.png", "aim/default/wing.png", "centre/default/normal.png",
                                           "centre/default/pressed.png"};

class SheetRecognition : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetRecognition, WritesTheExpectedSprites) {
    const SheetCase& c = GetParam();
    kest::test::TempRoot root;
    const Layout layout = layout_in(root);
    const Bytes sheet = make_sheet(c.width, c.height);
    kest::convert::extract_battle_interface_sprites(sheet, c.width, c.height, root.path() / c.png, layout.centre());
    EXPECT_EQ(written_sprites(layout), c.expected);
}

// The ITFC stem matches in any case, but itfc2 does not. A stage sheet needs a folder named
// exactly HUD and a four-character stem starting with st in any case. The trace strip ends at x
// 379, so width 379 loses the notes. The wing ends at x 180, so width 174 loses the aim group. The
// centre icons need 146 + 19 = 165 columns and 78 + 19 = 97 rows, which 164 × 96 lacks.
INSTANTIATE_TEST_SUITE_P(
    Sheets, SheetRecognition,
    ::testing::Values(SheetCase{"itfc_upper_case", "x/ITFC.png", 400, 200, everything},
                      SheetCase{"itfc_too_narrow_for_notes", "x/itfc.png", 379, 200, no_notes},
                      SheetCase{"hud_stage_sheet_lower_case_stem", "HUD/st01.png", 400, 200, everything},
                      SheetCase{"hud_folder_name_is_case_sensitive", "hud/ST01.png", 400, 200, {}},
                      SheetCase{"hud_stem_needs_four_characters", "HUD/ST1.png", 400, 200, {}},
                      SheetCase{"hud_stem_needs_st_prefix", "HUD/XT01.png", 400, 200, {}},
                      SheetCase{"other_texture", "x/itfc2.png", 400, 200, {}},
                      SheetCase{"too_small_for_aim", "x/itfc.png", 174, 200, {"centre/default/normal.png", "centre/default/pressed.png"}},
                      SheetCase{"too_small_for_anything", "x/itfc.png", 164, 96, {}}));

TEST(BattleSprites, EmptySpriteFolderDisablesExtraction) {
    kest::test::TempRoot root;
    const fs::path previous = fs::current_path();
    // The working folder moves into the temporary root, so the relative sheet path and any
    // relative write land there; it is restored before the checks.
    fs::current_path(root.path());
    kest::convert::extract_battle_interface_sprites(make_sheet(400, 200), 400, 200, "ITFC.png", {});
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(root.path() / "GAME_DATA"));
    // GAME_DATA stays empty and the root's entry count stays at three, so nothing was written
    // anywhere.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 3);
}

TEST(BattleSprites, ExistingSpritesAreNeverReplaced) {
    kest::test::TempRoot root;
    const Layout layout = layout_in(root);
    const fs::path aim = root.write("GAME_DATA/KEST/ui/battle/aim/default/aim.png", "kept");
    kest::convert::extract_battle_interface_sprites(make_sheet(400, 200), 400, 200, root.path() / "ITFC.png",
                                                    layout.centre());
    // Each file is checked on its own: the kept aim.png blocks only itself, and wing.png from the
    // same group is still written.
    EXPECT_EQ(kest::test::read_bytes(aim), "kept");
    EXPECT_TRUE(fs::is_regular_file(layout.aim() / "wing.png"));

    // A later, larger sheet does not rewrite what the first one provided.
    const auto note_before = kest::test::read_bytes(layout.notes() / "note.png");
    // A different size and constant bytes would give a different note.png if it were rewritten.
    Bytes other = make_sheet(500, 300);
    std::fill(other.begin(), other.end(), 7);
    kest::convert::extract_battle_interface_sprites(other, 500, 300, root.path() / "HUD/ST02.png", layout.centre());
    EXPECT_EQ(kest::test::read_bytes(layout.notes() / "note.png"), note_before);
}

TEST(BattleSprites, SheetWithWrongByteCountSkipsCroppedGroups) {
    kest::test::TempRoot root;
    const Layout layout = layout_in(root);
    Bytes sheet = make_sheet(400, 200);
    sheet.insert(sheet.end(), 4, 0);  // one pixel too many: the centre icons only need "at least"
    kest::convert::extract_battle_interface_sprites(sheet, 400, 200, root.path() / "ITFC.png", layout.centre());
    // The extra pixel makes the aim and note groups skip the sheet, while the centre icons are
    // still cut.
    EXPECT_EQ(written_sprites(layout), (std::vector<std::string>{"centre/default/normal.png", "centre/default/pressed.png"}));
}

TEST(BattleSprites, FileSystemFailuresPassToTheCaller) {
    kest::test::TempRoot root;
    const fs::path blocker = root.write("blocker", "a file where a folder is needed");
    // A regular file stands where the centre folder's parent must be created, and the resulting
    // filesystem_error reaches the caller unchanged.
    EXPECT_THROW(kest::convert::extract_battle_interface_sprites(make_sheet(400, 200), 400, 200,
                                                                 root.path() / "ITFC.png", blocker / "centre/default"),
                 fs::filesystem_error);
}

}  // namespace
