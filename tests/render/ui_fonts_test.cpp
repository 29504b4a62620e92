// Interface fonts and styles from the loaded language: font roles and their fallbacks, the
// player's font choice, the font list, style records and text textures.
#include "core/language.hpp"
#include "render/texture_manager.hpp"
#include "render/truetype_text.hpp"
#include "render/ui_fonts.hpp"
#include "support/render_fixture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace kest::test {
namespace {

namespace fs = std::filesystem;

// A language member with one "title" style, enough for load_language to succeed in tests that only
// care about fonts.
const char* const minimal_styles = R"("styles": {"title": {"fill": [1, 0.8, 0.2, 1], "height": 20}})";

// A program folder with the shipped fonts and an English language file built from `members`.
class UiFontsTest : public testing::Test {
protected:
    // The members are spliced into a language file that also defines the "@ui.interface.shared"
    // string; the ASSERT only returns from this helper, so the calling test continues after a
    // failed load.
    void load(const std::string& members) {
        const std::string document = R"({"name": "English", "strings": {"@ui.interface.shared": "Shared"}, )" +
                                     members + "}";
        root_.write("GAME_DATA/EN/language.json", document);
        std::string error;
        ASSERT_TRUE(ui::load_language(root_.path(), "EN", &error)) << error;
    }

    // copy_file reports an error when the target already exists, so this runs at most once per
    // fixture.
    void install_fonts() const {
        fs::create_directories(kest_fonts());
        for (const char* name : {"noto-sans.regular.ttf", "noto-sans.bold.ttf", "display.ttf"}) {
            fs::copy_file(source_dir() / "assets/GAME_DATA/KEST/fonts" / name, kest_fonts() / name);
        }
    }

    fs::path kest_fonts() const { return root_.game_data() / "KEST" / "fonts"; }

    TempRoot root_;
};

TEST_F(UiFontsTest, CustomFontPathsStayInsideGameData) {
    load(minimal_styles);
    root_.write("GAME_DATA/KEST/fonts/x.ttf", "x");
    root_.write("GAME_DATA/JP/fonts/y.otf", "y");
    root_.write("x.ttf", "outside");
    struct Case {
        const char* custom;
        fs::path expected;
    };
    // Only paths that stay inside GAME_DATA and name an existing file resolve. A bare "fonts/..."
    // path means the KEST folder; "..", absolute paths, drive letters and missing files all give
    // an empty path.
    const Case cases[] = {
        {"", {}},
        {"fonts/x.ttf", root_.game_data() / "KEST/fonts/x.ttf"},
        {"KEST/fonts/x.ttf", root_.game_data() / "KEST/fonts/x.ttf"},
        {"JP/fonts/y.otf", root_.game_data() / "JP/fonts/y.otf"},
        {"../x.ttf", {}},
        {"fonts/../../x.ttf", {}},
        {"/x.ttf", {}},
        {"C:/x.ttf", {}},
        {"fonts/missing.ttf", {}},
    };
    for (const Case& c : cases) {
        // Writes the state directly rather than through set_custom_font, so the text generation is
        // left alone.
        ui::language_state().custom_font = c.custom;
        EXPECT_EQ(ui::resolve_custom_font(), c.expected) << c.custom;
    }
}

TEST_F(UiFontsTest, SetCustomFontAdvancesTheGenerationOnlyOnAChange) {
    load(minimal_styles);
    const auto generation = ui::language_state().text_generation;
    ui::set_custom_font("fonts/x.ttf");
    // Setting the same name twice counts as one change; clearing it below counts as another.
    ui::set_custom_font("fonts/x.ttf");
    EXPECT_EQ(ui::language_state().text_generation, generation + 1);
    ui::set_custom_font("");
    EXPECT_EQ(ui::language_state().text_generation, generation + 2);
}

// With no request, the display font is tried first, then bold, then regular; with all three gone
// the result is empty.
TEST_F(UiFontsTest, TheDefaultDisplayFontFallsBackToBoldThenRegular) {
    install_fonts();
    load(minimal_styles);
    EXPECT_EQ(ui::resolve_font_path({}), kest_fonts() / "display.ttf");
    fs::remove(kest_fonts() / "display.ttf");
    EXPECT_EQ(ui::resolve_font_path({}), kest_fonts() / "noto-sans.bold.ttf");
    fs::remove(kest_fonts() / "noto-sans.bold.ttf");
    EXPECT_EQ(ui::resolve_font_path({}), kest_fonts() / "noto-sans.regular.ttf");
    // A request for the removed bold face also ends at the regular face.
    EXPECT_EQ(ui::resolve_font_path("noto-sans.bold.ttf"), kest_fonts() / "noto-sans.regular.ttf");
    fs::remove(kest_fonts() / "noto-sans.regular.ttf");
    EXPECT_EQ(ui::resolve_font_path({}), fs::path());
}

TEST_F(UiFontsTest, RegistryEntriesAreLookedForInTheLanguageFoldersThenKest) {
    install_fonts();
    load(std::string(R"("fonts": {"body": "myfont.ttf", "display": "../evil.ttf", "windows_fallbacks": ["fonts/x.ttf", 3]}, )") +
         minimal_styles);
    // A bare file name means fonts/<name>; the KEST copy is found when no language has one.
    root_.write("GAME_DATA/KEST/fonts/myfont.ttf", "k");
    // Both a bare request and a full path to a shipped face resolve to the registry's "body"
    // entry, found here only in KEST.
    EXPECT_EQ(ui::resolve_font_path("noto-sans.regular.ttf"), root_.game_data() / "KEST/fonts/myfont.ttf");
    EXPECT_EQ(ui::resolve_font_path(kest_fonts() / "noto-sans.bold.ttf"), root_.game_data() / "KEST/fonts/myfont.ttf");
    // Once the language folder has its own copy, that copy wins over KEST.
    root_.write("GAME_DATA/EN/fonts/myfont.ttf", "e");
    EXPECT_EQ(ui::resolve_font_path("noto-sans.regular.ttf"), root_.game_data() / "EN/fonts/myfont.ttf");
    // "../evil.ttf" is refused and a fallback with a folder part is ignored.
    root_.write("GAME_DATA/evil.ttf", "e");
    // The "display" entry escapes GAME_DATA and is refused even though the file exists, and the
    // folder-qualified and non-string fallbacks are skipped, leaving the shipped display face.
    EXPECT_EQ(ui::resolve_font_path({}), kest_fonts() / "display.ttf");
    // A requested file that exists is used when the registry gives nothing.
    const fs::path own = root_.write("own/custom-display.ttf", "c");
    EXPECT_EQ(ui::resolve_font_path(own), own);
}

TEST_F(UiFontsTest, WindowsFallbackNamesAreLookedForInTheLinuxFontFolders) {
    const fs::path system_font = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
    // Depends on a distribution font package; the test skips rather than fails without it.
    if (!fs::is_regular_file(system_font)) GTEST_SKIP() << "fonts-noto-core is not installed";
    install_fonts();
    load(std::string(R"("fonts": {"windows_fallbacks": ["no-such-font.ttf", "NotoSans-Regular.ttf"]}, )") +
         minimal_styles);
    // The first fallback name is missing and is passed over; the second is found in the system
    // font folder.
    EXPECT_EQ(ui::resolve_font_path({}), system_font);
}

TEST_F(UiFontsTest, LoadUiFontsAddsEachFileOnce) {
    install_fonts();
    load(minimal_styles);
    std::unique_ptr<FontSet> set;
    ui::load_ui_fonts(set);
    ASSERT_TRUE(set);
    ASSERT_GE(set->fonts.size(), 3u);
    // The first three faces are display, bold and regular, in that order, each stored with its
    // path lexically normalised.
    EXPECT_EQ(set->fonts[0]->path, (kest_fonts() / "display.ttf").lexically_normal());
    EXPECT_EQ(set->fonts[1]->path, (kest_fonts() / "noto-sans.bold.ttf").lexically_normal());
    EXPECT_EQ(set->fonts[2]->path, (kest_fonts() / "noto-sans.regular.ttf").lexically_normal());
    const std::size_t count = set->fonts.size();
    // A second load must not add the same files again.
    ui::load_ui_fonts(set);
    EXPECT_EQ(set->fonts.size(), count);

    // Japanese text needs a CJK face; an installed one is kept for the texts that need it.
    const fs::path cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (fs::is_regular_file(cjk)) {
        // The CJK face is kept only as an on-demand path, so exactly the three shipped faces are
        // loaded.
        ASSERT_EQ(count, 3u);
        EXPECT_EQ(set->on_demand, std::vector<fs::path>{cjk});
        std::string error;
        // The kana can only be drawn if the on-demand face is read when this text needs it.
        const TextBitmap kana = rasterize_text(set.get(), "\xE3\x81\x82\xE3\x81\x84", 32, ui::TextStyle{}, &error);
        EXPECT_GT(kana.width, 0) << error;
    }
}

TEST_F(UiFontsTest, FontFilesAreListedWithTheirGroup) {
    load(minimal_styles);
    root_.write("GAME_DATA/KEST/fonts/b.ttf", "b");
    root_.write("GAME_DATA/KEST/fonts/sub/c.OTF", "c");
    root_.write("GAME_DATA/KEST/fonts/readme.txt", "not a font");
    root_.write("GAME_DATA/JP/fonts/a.ttc", "a");
    // EN has no fonts folder, so only JP and KEST contribute files.
    ui::language_state().language_dirs = {root_.game_data() / "JP", root_.game_data() / "EN"};
    const auto files = ui::list_font_files();
    // The .txt file is left out; .ttc, .ttf and upper-case .OTF count, and files in subfolders are
    // listed too.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].label, "a.ttc (JP)");
    EXPECT_EQ(files[0].key, "JP/fonts/a.ttc");
    // KEST files are labelled with the language's "@ui.interface.shared" string.
    EXPECT_EQ(files[1].label, "b.ttf (Shared)");
    EXPECT_EQ(files[1].key, "KEST/fonts/b.ttf");
    EXPECT_EQ(files[2].label, "c.OTF (Shared)");
    EXPECT_EQ(files[2].key, "KEST/fonts/sub/c.OTF");
}

TEST_F(UiFontsTest, StylesAreReadFieldByFieldWithClampsAndDefaults) {
    load(R"("styles": {
        "wide": {"stroke_width": 20, "outline_width": -3, "height": 4},
        "odd": {"height": "tall", "stroke_width": "thick", "outline_width": 2.9, "stroke": [2, -1, 0.5]},
        "painted": {"fill": [0, 0, 1, 1], "palette": [[1, 0, 0], [1, "x", 0, 1], [0, 1, 0, 1], 5]},
        "huge": {"stroke_width": 1e300, "height": 1000},
        "notastyle": 3
    })");
    const ui::TextStyle defaults;
    const ui::TextStyle wide = ui::get_text_style("wide");
    // Stroke 20 is clamped to 12, outline -3 to 0 and height 4 to 8.
    EXPECT_EQ(wide.stroke_width, 12);
    EXPECT_EQ(wide.outline_width, 0);
    EXPECT_EQ(wide.height, 8.0f);

    const ui::TextStyle odd = ui::get_text_style("odd");
    // Non-number fields fall back (height 24, stroke 3), and outline 2.9 is truncated to 2.
    EXPECT_EQ(odd.height, 24.0f);
    EXPECT_EQ(odd.stroke_width, 3);
    EXPECT_EQ(odd.outline_width, 2);
    EXPECT_EQ(odd.stroke.r, defaults.stroke.r);  // three numbers: not a colour

    const ui::TextStyle painted = ui::get_text_style("painted");
    // The three-number entry and the bare 5 are dropped; the bad "x" component takes the fill's
    // value instead of dropping its colour.
    ASSERT_EQ(painted.palette.size(), 2u);
    EXPECT_EQ(painted.palette[0].r, 1.0f);
    EXPECT_EQ(painted.palette[0].g, 0.0f);  // the fill's green, for the "x"
    EXPECT_EQ(painted.palette[1].g, 1.0f);
    EXPECT_EQ(painted.outline.a, defaults.outline.a);

    const ui::TextStyle huge = ui::get_text_style("huge");
    // A stroke width far beyond int range falls back to 3 rather than clamping to 12, while height
    // 1000 is clamped to 100.
    EXPECT_EQ(huge.stroke_width, 3);
    EXPECT_EQ(huge.height, 100.0f);

    // A style that is not an object and a style that does not exist both give the same defaults.
    for (const char* missing : {"notastyle", "nosuchstyle"}) {
        const ui::TextStyle style = ui::get_text_style(missing);
        EXPECT_EQ(style.height, defaults.height);
        EXPECT_EQ(style.stroke_width, 3);
        EXPECT_EQ(style.outline_width, 7);
    }
}

TEST_F(UiFontsTest, PaletteHoldsAtMostThirtyTwoColours) {
    std::string palette;
    for (int i = 0; i < 40; ++i) palette += std::string(i ? "," : "") + "[0.5, 0.5, 0.5, 1]";
    load(R"("styles": {"many": {"palette": [)" + palette + "]}}");
    // Forty entries are given and the first 32 are kept.
    EXPECT_EQ(ui::get_text_style("many").palette.size(), 32u);
}

class TextTextureTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // create_directories does nothing when the folder exists, so repeating it on each pass is
        // harmless.
        for (const char* name : {"noto-sans.regular.ttf", "noto-sans.bold.ttf", "display.ttf"}) {
            fs::create_directories(root_.game_data() / "KEST/fonts");
            fs::copy_file(source_dir() / "assets/GAME_DATA/KEST/fonts" / name, root_.game_data() / "KEST/fonts" / name);
        }
        root_.write("GAME_DATA/EN/language.json",
                    R"({"name": "English", "strings": {"@menu.start": "Start"},
                        "styles": {"title": {"height": 20, "stroke_width": 2, "outline_width": 4}}})");
        std::string error;
        ASSERT_TRUE(ui::load_language(root_.path(), "EN", &error)) << error;
        // Textures are created through the fixture's renderer, so the manager is bound to it
        // before any test runs.
        textures_.bind(*renderer_);
    }

    TempRoot root_;
    TextureManager textures_;
};

// Keys are exact: letter case and slashes make different texts; a generation makes new ones.
TEST_F(TextTextureTest, CacheKeysAndGenerations) {
    const std::uint32_t ok = textures_.create_text_texture("OK", "title");
    ASSERT_NE(ok, 0u);
    // The same text and style return the cached handle instead of drawing again.
    EXPECT_EQ(textures_.create_text_texture("OK", "title"), ok);
    const std::uint32_t lower = textures_.create_text_texture("ok", "title");
    EXPECT_NE(lower, ok);
    const std::uint32_t slash = textures_.create_text_texture("a/b", "title");
    const std::uint32_t backslash = textures_.create_text_texture("a\\b", "title");
    EXPECT_NE(slash, backslash);
    EXPECT_NE(textures_.create_text_texture("OK", "other"), ok);
    // The entry is not stored under a plain slash-joined name of text, style and generation.
    EXPECT_EQ(textures_.find("localized/OK/title/ui-" + std::to_string(ui::language_state().text_generation)), nullptr);

    // Changing the font advances the text generation, so the same text and style draw a new
    // texture.
    ui::set_custom_font("fonts/noto-sans.bold.ttf");
    const std::uint32_t bold = textures_.create_text_texture("OK", "title");
    EXPECT_NE(bold, ok);
    EXPECT_NE(textures_.get(ok), nullptr);  // older renderings stay until released
    // Releasing the old handle is what frees it.
    textures_.release(ok);
    EXPECT_EQ(textures_.get(ok), nullptr);
}

TEST_F(TextTextureTest, RendersAtThreeTimesTheStyleHeightWithItsRings) {
    const std::uint32_t handle = textures_.create_text_texture("@menu.start", "title");
    const GlTexture* texture = textures_.get(handle);
    ASSERT_NE(texture, nullptr);
    // 60-pixel text ("Start": cap height 0.714 em) plus 2 x (4 + 2) pixels of rings and margin.
    EXPECT_GT(texture->height, 60 * 0.55 + 12);
    EXPECT_LT(texture->height, 60 + 12);
    EXPECT_GT(texture->width, texture->height);
    // Text that draws no glyphs yields handle 0 instead of a texture.
    EXPECT_EQ(textures_.create_text_texture("   ", "title"), 0u);
}

// The fonts are read once and kept: a later miss works with the files gone.
TEST_F(TextTextureTest, MissesDoNotReadTheFontFilesAgain) {
    ASSERT_NE(textures_.create_text_texture("first", "title"), 0u);
    // Removing the font folder after the first text shows the second text reuses the fonts already
    // read.
    fs::remove_all(root_.game_data() / "KEST/fonts");
    EXPECT_NE(textures_.create_text_texture("second", "title"), 0u);
}

}  // namespace
}  // namespace kest::test
