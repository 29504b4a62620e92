/*
 * Tests the battle skin loaders against a throwaway game-data tree. Skin names are checked before
 * they become folder paths, and folder listings decide which skins qualify. PNG loads fall back to
 * a caller's image and log only files that are broken or too large. Note atlases are built from a
 * skin's images, with gaps filled from the default skin, or generated for the name Kest. SkinTree
 * only writes files under KEST/ui/battle. SkinTextures adds a renderer and a texture manager, so
 * uploads and releases can be checked through the returned handles.
 */
#include "stage/battle_skins.hpp"

#include "render/texture_manager.hpp"
#include "support/log_capture.hpp"
#include "support/render_fixture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace kest::test {
namespace {

namespace fs = std::filesystem;
using stage::build_note_skin_atlas;
using stage::load_battle_png;

// A w x h image whose every pixel is (r, g, b, a).
RgbaImage solid(int width, int height, std::uint8_t r, std::uint8_t g = 0, std::uint8_t b = 0, std::uint8_t a = 255) {
    // The pixel vector starts empty and grows by four bytes per pixel in row-major order, so a 3 x
    // 2 image ends with 24 bytes.
    RgbaImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
    return image;
}

// Each test gets a fresh TempRoot, so files written by one test are never seen by another.
class SkinTree : public testing::Test {
protected:
    fs::path asset_dir() const { return root_.game_data() / "KEST"; }
    fs::path battle(const std::string& relative) const { return asset_dir() / "ui" / "battle" / relative; }
    void png(const std::string& relative, const RgbaImage& image) const { write_png(battle(relative), image); }
    // root_.write takes a path relative to the temporary root, so the absolute battle path is made
    // relative first; the bytes are written as given, which lets tests plant files that are not
    // valid PNGs.
    void file(const std::string& relative, std::string_view bytes) const {
        root_.write(fs::relative(battle(relative), root_.path()), bytes);
    }

    TempRoot root_;
};

TEST(SkinName, OnlyASingleFolderNameIsUsable) {
    using namespace std::string_view_literals;
    // Rejected: empty names, the two dot entries, anything holding either slash style, a
    // drive-letter prefix such as C: even with nothing after it, and an embedded NUL, which the sv
    // literal keeps because it carries its length.
    for (const std::string_view bad : {""sv, "."sv, ".."sv, "../x"sv, "a/b"sv, "..\\x"sv, "a\\b"sv, "C:x"sv, "X:"sv,
                                       "c:.."sv, "a\0b"sv}) {
        EXPECT_FALSE(stage::is_valid_skin_name(bad)) << bad;
    }
    // Accepted: spaces, non-ASCII UTF-8 bytes, a lone letter, a colon that does not follow a
    // single leading letter, and names that only begin with dots.
    for (const std::string_view good : {"Kest", "default", "my skin", "n\xc3\xa9on", "C", "1:x", ":x", "..x"}) {
        EXPECT_TRUE(stage::is_valid_skin_name(good)) << good;
    }
    // note_skin_directory never builds a path from a rejected name; it maps such a name to the
    // default folder.
    const fs::path game_data = "/data/GAME_DATA";
    EXPECT_EQ(stage::note_skin_directory(game_data, "../../x"), game_data / "KEST/ui/battle/notes/default");
    EXPECT_EQ(stage::note_skin_directory(game_data, "C:x"), game_data / "KEST/ui/battle/notes/default");
    EXPECT_EQ(stage::note_skin_directory(game_data, "Kest"), game_data / "KEST/ui/battle/notes/Kest");
}

TEST_F(SkinTree, NoteSkinsListDefaultFirstThenQualifyingFoldersByByteValue) {
    // With no notes folder at all, default is still listed.
    EXPECT_EQ(stage::list_note_skins(asset_dir()), std::vector<std::string>{"default"});
    // Each of these folders gets a cap.png; the folder holding only a text file, the loose file
    // and the symlinked folder below are all left out.
    for (const char* skin : {"zeta", "default", "alpha", "Beta"}) file(std::string("notes/") + skin + "/cap.png", "x");
    file("notes/text-only/readme.txt", "not a skin");
    file("notes/loose.png", "a file, not a folder");
    fs::create_directory_symlink(battle("notes/alpha"), battle("notes/linked"));
    // default comes first and only once, even though it exists on disk; the rest sort by byte, so
    // uppercase Beta precedes alpha.
    EXPECT_EQ(stage::list_note_skins(asset_dir()), (std::vector<std::string>{"default", "Beta", "alpha", "zeta"}));
}

TEST_F(SkinTree, ArrowCentreAndGuardListings) {
    // The arrow folders qualify by holding wing.png or aim.png; empty holds neither and is left
    // out.
    file("aim/default/wing.png", "x");
    file("aim/sharp/aim.png", "x");
    file("aim/empty/other.png", "x");
    EXPECT_EQ(stage::list_arrow_skins(asset_dir()), (std::vector<std::string>{"default", "sharp"}));

    file("centre/default/normal.png", "x");
    file("centre/ring/pressed.png", "x");
    // Only ring is listed, even though the default folder exists with normal.png.
    EXPECT_EQ(stage::list_centre_skins(asset_dir()), std::vector<std::string>{"ring"});

    for (const char* icon : {"btn_square.png", "btn_cross.png", "btn_circle.png", "btn_triangle.png"}) {
        file(std::string("guard/pad/") + icon, "x");
        // partial lacks btn_circle.png, so only a folder with all four icons counts as a guard
        // set.
        if (std::string_view(icon) != "btn_circle.png") file(std::string("guard/partial/") + icon, "x");
    }
    EXPECT_EQ(stage::list_guard_icon_sets(asset_dir()), std::vector<std::string>{"pad"});
    // An empty path or a missing asset folder gives an empty list rather than an error.
    EXPECT_TRUE(stage::list_guard_icon_sets({}).empty());
    EXPECT_TRUE(stage::list_guard_icon_sets(root_.path() / "missing").empty());
    EXPECT_TRUE(stage::list_arrow_skins(root_.path() / "missing").empty());
}

TEST_F(SkinTree, BattlePngsFallBackSilentlyWhenMissingAndLoudlyWhenBroken) {
    const BattleImage fallback(1, 1, {1, 2, 3, 4});
    png("notes/x/good.png", solid(3, 2, 200, 100, 50, 255));
    file("notes/x/broken.png", "\x89PNG\r\n\x1a\n not really");
    // These sizes put the limit at 4096 on each side: 5000 wide and 4097 tall are refused, while
    // limit.png at exactly 4096 loads.
    png("notes/x/wide.png", solid(5000, 10, 9));
    png("notes/x/tall.png", solid(1, 4097, 9));
    // The name holds a quote and a backslash, to check how the path is escaped in the log.
    png("notes/x/bad\"name\\.png", solid(5000, 1, 9));
    png("notes/x/limit.png", solid(4096, 1, 7));

    // LogCapture collects what the loader writes to the error stream while it is alive.
    LogCapture errors;
    const BattleImage good = load_battle_png(battle("notes/x/good.png"), fallback);
    EXPECT_EQ(good.width, 3);
    EXPECT_EQ(good.height, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(good.pixels.begin(), good.pixels.begin() + 4),
              (std::vector<std::uint8_t>{200, 100, 50, 255}));
    EXPECT_EQ(load_battle_png(battle("notes/x/limit.png"), fallback).width, 4096);
    // A missing file, an empty path and a folder all return the fallback without logging.
    EXPECT_EQ(load_battle_png(battle("notes/x/missing.png"), fallback).pixels, fallback.pixels);
    EXPECT_EQ(load_battle_png({}, fallback).pixels, fallback.pixels);
    EXPECT_EQ(load_battle_png(battle("notes/x"), fallback).pixels, fallback.pixels);  // a folder
    EXPECT_EQ(errors.err(), "");

    for (const char* name : {"broken.png", "wide.png", "tall.png"}) {
        EXPECT_EQ(load_battle_png(battle(std::string("notes/x/") + name), fallback).pixels, fallback.pixels) << name;
    }
    load_battle_png(battle("notes/x/bad\"name\\.png"), fallback);
    // generic_string gives forward slashes, which is the form the log uses.
    const std::string folder = battle("notes/x").generic_string();
    // One line per failure, with the path in quotes and its quote and backslash escaped with
    // backslashes.
    EXPECT_EQ(errors.err(), "[Kest UI] Could not load note image: \"" + folder + "/broken.png\"\n" +
                                 "[Kest UI] Could not load note image: \"" + folder + "/wide.png\"\n" +
                                 "[Kest UI] Could not load note image: \"" + folder + "/tall.png\"\n" +
                                 "[Kest UI] Could not load note image: \"" + folder + "/bad\\\"name\\\\.png\"\n");
}

TEST_F(SkinTree, TheGeneratedSkinWorksWithoutAnyFiles) {
    // Kest needs no files: its images are generated and fill a 654 x 260 atlas.
    const auto kest = build_note_skin_atlas(root_.game_data(), "Kest");
    ASSERT_TRUE(kest.has_value());
    EXPECT_EQ(kest->image.width, 654);
    EXPECT_EQ(kest->image.height, 260);
    EXPECT_FLOAT_EQ(kest->layout.ribbon_size, 28.0f);
    EXPECT_FLOAT_EQ(kest->layout.note_size, 28.0f);
    const BattleImage trace = stage::load_trace_skin_image(root_.game_data(), "Kest");
    EXPECT_EQ(trace.width, 64);
    EXPECT_EQ(trace.height, 24);

    // "../Kest" is not a valid name, so it resolves to the empty default folder, like the other
    // two.
    for (const char* skin : {"default", "other", "../Kest"}) {
        EXPECT_FALSE(build_note_skin_atlas(root_.game_data(), skin).has_value()) << skin;
        EXPECT_TRUE(stage::load_trace_skin_image(root_.game_data(), skin).empty()) << skin;
    }
}

TEST_F(SkinTree, MissingNoteImagesComeFromTheDefaultSkin) {
    png("notes/glow/note.png", solid(8, 8, 30));
    // The default skin lacks ribbon and cap: nothing to fall back on.
    EXPECT_FALSE(build_note_skin_atlas(root_.game_data(), "glow").has_value());

    // Once the default skin holds a ribbon and a cap, glow borrows them and keeps its own note.
    png("notes/default/ribbon.png", solid(4, 2, 10));
    png("notes/default/cap.png", solid(2, 2, 20));
    const auto glow = build_note_skin_atlas(root_.game_data(), "glow");
    ASSERT_TRUE(glow.has_value());
    // Ribbon 4 + 4, cap 2 + 4, note 8 + 4, plus 2: the default's ribbon and cap, the skin's note.
    EXPECT_EQ(glow->image.width, 28);
    EXPECT_EQ(glow->image.height, 12);
    // Each index reads the red byte of a pixel on row 2. The ribbon starts at x 2; the cap starts
    // at 2 + 4 + 4 = 10; the note starts at 10 + 2 + 4 = 16.
    EXPECT_EQ(glow->image.pixels[(2 * 28 + 2) * 4], 10);   // ribbon
    EXPECT_EQ(glow->image.pixels[(2 * 28 + 10) * 4], 20);  // cap
    EXPECT_EQ(glow->image.pixels[(2 * 28 + 16) * 4], 30);  // note

    // A skin name that leaves its folder loads the default skin, which has no note image.
    EXPECT_FALSE(build_note_skin_atlas(root_.game_data(), "../notes/glow").has_value());
}

TEST_F(SkinTree, TheGeneratedSkinMeasuresAgainstTheDefaultSkinWhereItHasImages) {
    // A default note image 16 tall whose visible band is 8 rows: the generated note (visible
    // across most of its 256 rows) is then drawn smaller than 28 to look as tall.
    RgbaImage band = solid(16, 16, 255, 255, 255, 0);
    // Rows 4 to 11 are made opaque; the rest stays fully transparent.
    for (int y = 4; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) band.pixels[(y * 16 + x) * 4 + 3] = 255;
    }
    png("notes/default/note.png", band);
    const auto kest = build_note_skin_atlas(root_.game_data(), "Kest");
    ASSERT_TRUE(kest.has_value());
    EXPECT_EQ(kest->image.width, 654);  // still the generated images
    // Only the note size is scaled to the default note's visible band; the ribbon size is
    // unchanged.
    EXPECT_LT(kest->layout.note_size, 28.0f);
    EXPECT_FLOAT_EQ(kest->layout.ribbon_size, 28.0f);
}

TEST_F(SkinTree, TooLargeANoteAtlasIsReported) {
    // Each 4096-wide image loads on its own, at the size limit, but together they exceed what one
    // atlas may hold.
    for (const char* image : {"ribbon.png", "cap.png", "note.png"}) png(std::string("notes/huge/") + image, solid(4096, 1, 5));
    LogCapture errors;
    EXPECT_FALSE(build_note_skin_atlas(root_.game_data(), "huge").has_value());
    // The failure is reported once, for the atlas as a whole, and no atlas is returned.
    EXPECT_EQ(errors.err(), "[Kest UI] Note images failed: Note image atlas is too large\n");
}

TEST_F(SkinTree, TraceLinesFallBackToTheDefaultSkin) {
    png("notes/default/trace.png", solid(5, 3, 77));
    png("notes/bright/trace.png", solid(6, 2, 88));
    EXPECT_EQ(stage::load_trace_skin_image(root_.game_data(), "bright").width, 6);
    // dim has no folder and a/b is not a valid name, so both fall back to the default trace, which
    // is 5 wide.
    EXPECT_EQ(stage::load_trace_skin_image(root_.game_data(), "dim").width, 5);
    EXPECT_EQ(stage::load_trace_skin_image(root_.game_data(), "a/b").width, 5);
    EXPECT_EQ(stage::load_trace_skin_image(root_.game_data(), "Kest").width, 64);  // its own fallback
}

// The loaders that upload through the texture manager.
class SkinTextures : public RenderTest {
protected:
    // The base SetUp creates the renderer, so the manager can only be bound after it.
    void SetUp() override {
        RenderTest::SetUp();
        textures_.bind(*renderer_);
    }
    void TearDown() override {
        // Textures are released while the renderer still exists, before the base TearDown removes
        // it.
        textures_.clear();
        RenderTest::TearDown();
    }
    fs::path asset_dir() const { return root_.game_data() / "KEST"; }
    void png(const std::string& relative, const RgbaImage& image) const {
        write_png(asset_dir() / "ui" / "battle" / relative, image);
    }
    // Returns null for a handle the manager does not hold, which later tests use to see that a
    // texture was released.
    const GlTexture* texture(std::uint32_t handle) const { return textures_.get(handle); }

    TempRoot root_;
    TextureManager textures_;
};

TEST_F(SkinTextures, NoteAtlasAndTraceUploads) {
    NoteAtlasLayout layout;
    layout.note_size = -1.0f;
    // The default skin has no files here, so nothing is uploaded, the handle is 0 and the layout
    // is left as it was.
    EXPECT_EQ(stage::load_note_skin(textures_, root_.game_data(), layout, "stage/note-tube", "default"), 0u);
    EXPECT_FLOAT_EQ(layout.note_size, -1.0f);  // untouched
    const std::uint32_t atlas = stage::load_note_skin(textures_, root_.game_data(), layout, "stage/note-tube", "Kest");
    ASSERT_NE(texture(atlas), nullptr);
    EXPECT_EQ(texture(atlas)->width, 654);
    EXPECT_FLOAT_EQ(layout.note_size, 28.0f);
    // The ribbon's x of 2 matches the two-pixel margin seen in the atlas built from files.
    EXPECT_FLOAT_EQ(layout.ribbon_rect.x, 2.0f);

    EXPECT_EQ(stage::load_trace_image(textures_, root_.game_data(), "stage/trace-line", "default"), 0u);
    const std::uint32_t trace = stage::load_trace_image(textures_, root_.game_data(), "stage/trace-line", "Kest");
    ASSERT_NE(texture(trace), nullptr);
    EXPECT_EQ(texture(trace)->height, 24);
}

TEST_F(SkinTextures, ArrowAndCentreSpritesFallBackToTheDefaultFolder) {
    png("aim/default/wing.png", solid(6, 4, 1));
    png("aim/sharp/aim.png", solid(3, 3, 2));
    // sharp lacks the wing image, so the default folder's 6-wide wing is used; its own 3-wide aim
    // image is used below.
    EXPECT_EQ(texture(stage::load_arrow_images(textures_, asset_dir(), "stage/hud/wing-arrow", "WingArrow.png",
                                               "sharp"))->width,
              6);
    EXPECT_EQ(texture(stage::load_arrow_images(textures_, asset_dir(), "stage/hud/aim-arrow", "AimArrow.png", "sharp"))
                  ->width,
              3);
    // Neither none nor default holds an aim image, so the handle is 0.
    EXPECT_EQ(stage::load_arrow_images(textures_, asset_dir(), "stage/other", "AimArrow.png", "none"), 0u);

    png("centre/default/normal.png", solid(5, 5, 3));
    png("centre/ring/pressed.png", solid(7, 7, 4));
    GameplayVisualSettings visual;
    visual.centre_icon_set = "ring";
    // ring has a pressed icon (7 wide); asking for the normal icon falls back to the default
    // folder's 5-wide one.
    EXPECT_EQ(texture(stage::load_centre_icons(textures_, root_.game_data(), "stage/hud/centre-pressed", visual, true))
                  ->width,
              7);
    EXPECT_EQ(texture(stage::load_centre_icons(textures_, root_.game_data(), "stage/hud/centre", visual, false))->width,
              5);
    visual.centre_icon_set = "../ring";
    // The invalid name resolves to default, which has no pressed icon, so nothing loads.
    EXPECT_EQ(stage::load_centre_icons(textures_, root_.game_data(), "stage/hud/centre-x", visual, true), 0u);
}

TEST_F(SkinTextures, ABrokenSpriteIsReportedAndGivesNoTexture) {
    // The path starts at GAME_DATA because root_.write works relative to the temporary root.
    root_.write("GAME_DATA/KEST/ui/battle/aim/default/aim.png", "not a png");
    root_.write("GAME_DATA/KEST/ui/battle/centre/default/normal.png", "not a png");
    LogCapture errors;
    EXPECT_EQ(stage::load_arrow_images(textures_, asset_dir(), "a", "AimArrow.png", "default"), 0u);
    EXPECT_EQ(stage::load_centre_icons(textures_, root_.game_data(), "c", GameplayVisualSettings{}, false), 0u);
    // The aim message must open the log; the centre message must come later on its own line. The
    // detail after "runtime PNG:" is not checked.
    EXPECT_EQ(errors.err().rfind("[Kest UI] Could not load aim sprite: Could not load runtime PNG: ", 0), 0u)
        << errors.err();
    EXPECT_NE(errors.err().find("\n[Kest UI] Could not load centre icon: Could not load runtime PNG: "),
              std::string::npos)
        << errors.err();
}

TEST_F(SkinTextures, GuardIconSetsLoadWholeOrNotAtAll) {
    const char* icons[] = {"btn_square.png", "btn_cross.png", "btn_circle.png", "btn_triangle.png"};
    // The pad icons are 2, 3, 4 and 5 wide in icon order, so each loaded record can be matched to
    // its slot.
    for (int i = 0; i < 4; ++i) png(std::string("guard/pad/") + icons[i], solid(2 + i, 2, 9));
    for (int i = 0; i < 4; ++i) {
        if (i != 2) png(std::string("guard/partial/") + icons[i], solid(2, 2, 9));
    }
    // In broken, only the square icon is not a valid PNG.
    root_.write("GAME_DATA/KEST/ui/battle/guard/broken/btn_square.png", "no");
    for (int i = 1; i < 4; ++i) png(std::string("guard/broken/") + icons[i], solid(2, 2, 9));

    stage::GuardIconHandles handles{};
    ASSERT_TRUE(stage::load_guard_icon_set(textures_, asset_dir(), "pad", "stage/custom-guard-icon-", handles));
    const stage::GuardIconTextures records = stage::guard_icon_textures(textures_, handles);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records[i].width, 2 + i);
    // Textures are named by the prefix plus the icon's index, so index 3 is the triangle.
    EXPECT_NE(textures_.find("stage/custom-guard-icon-3"), nullptr);

    const stage::GuardIconHandles loaded = handles;
    // An empty name and "../guard/pad" are rejected by name; missing has no folder at all.
    for (const char* set : {"partial", "broken", "", "../guard/pad", "missing"}) {
        EXPECT_FALSE(stage::load_guard_icon_set(textures_, asset_dir(), set, "stage/custom-guard-icon-", handles)) << set;
        // Every failure leaves all four handles at 0.
        EXPECT_EQ(handles, (stage::GuardIconHandles{0, 0, 0, 0})) << set;
    }
    // The failed loads released the set loaded before.
    for (const std::uint32_t old : loaded) EXPECT_EQ(texture(old), nullptr);
    // An unknown handle such as 99 gives a record with id 0, not a failure.
    EXPECT_EQ(stage::guard_icon_textures(textures_, {0, 99, 0, 0})[1].id, 0u);
    stage::release_guard_icons(textures_, handles);  // twice is harmless
}

}  // namespace
}  // namespace kest::test
