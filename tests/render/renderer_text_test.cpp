// Renderer::draw_text: the built-in 5 x 7 font for ASCII and the cached TrueType path.
#include "core/language.hpp"
#include "render/truetype_text.hpp"
#include "support/render_fixture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace kest::test {
namespace {

namespace fs = std::filesystem;

// Bounding box of the lit pixels; every field stays -1 when nothing is lit.
struct Box {
    int left = -1, right = -1, top = -1, bottom = -1;
};

// Scans row by row from the top, counting a pixel as lit when its red channel is nonzero. The
// tests draw white on black, so red alone separates ink from background. Top is set at the first
// lit row and bottom moves to each later lit row. Left keeps the smallest lit x and right the
// largest, across all rows.
Box lit_box(const RgbaImage& image) {
    Box box;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (pixel_at(image, x, y).r == 0) continue;
            if (box.left < 0 || x < box.left) box.left = x;
            box.right = std::max(box.right, x);
            if (box.top < 0) box.top = y;
            box.bottom = y;
        }
    }
    return box;
}

// True when any row of column x has nonzero red. Used to show the empty gap between two glyph
// cells.
bool column_lit(const RgbaImage& image, int x) {
    for (int y = 0; y < image.height; ++y) {
        if (pixel_at(image, x, y).r != 0) return true;
    }
    return false;
}

class RendererTextTest : public RenderTest {
protected:
    // Copies the three font files into the temporary game data tree and loads an English language
    // whose "@label" string holds a non-ASCII word. This gives the TrueType tests fonts and a
    // localized key to draw. A failed load stops the test inside SetUp.
    void SetUp() override {
        RenderTest::SetUp();
        fs::create_directories(root_.game_data() / "KEST/fonts");
        for (const char* name : {"noto-sans.regular.ttf", "noto-sans.bold.ttf", "display.ttf"}) {
            fs::copy_file(source_dir() / "assets/GAME_DATA/KEST/fonts" / name, root_.game_data() / "KEST/fonts" / name);
        }
        root_.write("GAME_DATA/EN/language.json",
                    R"({"name": "English", "strings": {"@label": "Caf\u00e9"}, "styles": {}})");
        std::string error;
        ASSERT_TRUE(ui::load_language(root_.path(), "EN", &error)) << error;
    }

    // Owns the temporary folder tree; path() and game_data() name places inside it.
    TempRoot root_;
};

// At scale 2, "AB" spans x .. x + 22 (B starts at x + 12) and 14 rows; a line feed moves 16.
TEST_F(RendererTextTest, BuiltInFontCellsAndLines) {
    // At scale 2 each 5 x 7 glyph covers 10 x 14 pixels and advances 12. A fills x 10..19 and B
    // fills 22..31, so right is 10 + 22 - 1 = 31 and bottom is 5 + 14 - 1 = 18.
    begin_black_frame();
    renderer_->draw_text(10, 5, "AB", white, 2.0f);
    const RgbaImage frame = read_frame(*renderer_);
    const Box box = lit_box(frame);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.right, 10 + 22 - 1);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.bottom, 5 + 14 - 1);
    // Columns 20 and 21 are the two-pixel gap after A's ink, and column 22 is B's first lit
    // column.
    EXPECT_FALSE(column_lit(frame, 20));
    EXPECT_FALSE(column_lit(frame, 21));
    EXPECT_TRUE(column_lit(frame, 22));

    begin_black_frame();
    // The line feed moves down 16 at scale 2, so B's rows are 21..34 and bottom is 5 + 16 + 14 - 1
    // = 34. Each line is one glyph wide, so right stays at 19.
    renderer_->draw_text(10, 5, "A\nB", white, 2.0f);
    const Box two_lines = lit_box(read_frame(*renderer_));
    EXPECT_EQ(two_lines.bottom, 5 + 16 + 14 - 1);
    EXPECT_EQ(two_lines.right, 10 + 10 - 1);
}

TEST_F(RendererTextTest, LowerCaseDrawsAsUpperCaseInOneDrawCall) {
    begin_black_frame();
    // Counting from a snapshot isolates this draw_text call from anything drawn before it.
    auto before = renderer_->draw_call_count();
    // "a" and "z", the ends of the lower-case range, with letters from between.
    renderer_->draw_text(2, 2, "Jazz Score: 100%", white, 1.0f);
    // The whole mixed string, with letters, digits, space and symbols, goes out as a single draw
    // call.
    EXPECT_EQ(renderer_->draw_call_count() - before, 1u);
    const RgbaImage lower = read_frame(*renderer_);
    begin_black_frame();
    renderer_->draw_text(2, 2, "JAZZ SCORE: 100%", white, 1.0f);
    // Identical pixels show that lower-case letters use the upper-case glyphs.
    EXPECT_EQ(read_frame(*renderer_).pixels, lower.pixels);

    before = renderer_->draw_call_count();
    // Blank text with only spaces and a line feed, a zero scale and a null string each return
    // without issuing any draw call.
    renderer_->draw_text(2, 2, "  \n  ", white, 1.0f);
    renderer_->draw_text(2, 2, "AB", white, 0.0f);
    renderer_->draw_text(2, 2, nullptr, white, 1.0f);
    EXPECT_EQ(renderer_->draw_call_count(), before);
}

// The characters of the folder paths that error panels show have glyphs of their own: none of
// them draws as the question mark, and the underscore sits on the bottom row only.
TEST_F(RendererTextTest, PathCharactersAreNotQuestionMarks) {
    // The question mark frame is the reference image of a character the font cannot draw.
    begin_black_frame();
    renderer_->draw_text(2, 2, "?", white, 1.0f);
    const RgbaImage question = read_frame(*renderer_);
    for (const char* text : {"_", "<", ">", "/", "."}) {
        begin_black_frame();
        renderer_->draw_text(2, 2, text, white, 1.0f);
        EXPECT_NE(read_frame(*renderer_).pixels, question.pixels) << text;
    }
    begin_black_frame();
    renderer_->draw_text(2, 2, "_", white, 1.0f);
    const Box underscore = lit_box(read_frame(*renderer_));
    // The underscore lights only the seventh row of its cell, y = 2 + 6. Its span of right - left
    // = 4 covers five pixels, the full glyph width.
    EXPECT_EQ(underscore.top, 2 + 6);
    EXPECT_EQ(underscore.bottom, 2 + 6);
    EXPECT_EQ(underscore.right - underscore.left, 4);
}

TEST_F(RendererTextTest, NonAsciiTextGoesThroughTheCachedTrueTypePath) {
    begin_black_frame();
    // The key is localized before drawing. The result contains non-ASCII bytes, so it takes the
    // TrueType path and is cached under the localized UTF-8 text, not under the key.
    renderer_->draw_text(4, 4, "@label", white, 2.0f);  // localized to "Café"
    EXPECT_EQ(renderer_->text_cache.size(), 1u);
    EXPECT_EQ(renderer_->text_cache.count("Caf\xC3\xA9"), 1u);
    const Box box = lit_box(read_frame(*renderer_));
    EXPECT_GE(box.left, 4);
    // At scale 2 a 32-pixel raster shows 32 / 4 * 2 = 16 pixels high, well under the 24 bound.
    EXPECT_LT(box.bottom - box.top, 24);  // 32-pixel raster shown at a quarter per scale unit

    // Each line is cached on its own, and cache keys ignore scale. The first line, already cached
    // at scale 2, is reused, so only the second line adds an entry.
    renderer_->draw_text(4, 30, "Caf\xC3\xA9\nna\xC3\xAFve", white, 1.0f);
    EXPECT_EQ(renderer_->text_cache.size(), 2u);  // one cached line per distinct line
}

// A non-ASCII text without ink cannot be rasterised: the built-in font draws its two bytes
// as question marks.
TEST_F(RendererTextTest, TextTheFontsCannotDrawFallsBackToTheBuiltInFont) {
    begin_black_frame();
    // This two-byte sequence has no ink, so rasterising fails, nothing is cached and the built-in
    // font draws each byte.
    renderer_->draw_text(0, 0, "\xC2\xA0", white, 1.0f);
    const Box box = lit_box(read_frame(*renderer_));
    EXPECT_EQ(box.left, 0);
    // Two question marks at scale 1: the first covers x 0..4 and the second starts at 6, so right
    // is 6 + 5 - 1 = 10.
    EXPECT_EQ(box.right, 6 + 5 - 1);  // two glyph cells
    EXPECT_TRUE(renderer_->text_cache.empty());
}

TEST_F(RendererTextTest, TheCacheHoldsAtMost256LinesAndDropsThemOnANewGeneration) {
    begin_black_frame();
    // 256 distinct lines fill the cache exactly to its limit without any eviction.
    for (int i = 0; i < 256; ++i) renderer_->draw_truetype_text(0, 0, "\xC3\xA9" + std::to_string(i), white, 0.25f);
    EXPECT_EQ(renderer_->text_cache.size(), 256u);
    // The 257th distinct line empties the whole cache before storing itself, so the size drops to
    // 1 instead of staying at 256.
    renderer_->draw_truetype_text(0, 0, "\xC3\xA9 one more", white, 0.25f);
    EXPECT_EQ(renderer_->text_cache.size(), 1u);

    // A loaded font set is required here, so the cache behaviour below is measured with real
    // fonts.
    const FontSet* fonts = renderer_->font_set.get();
    ASSERT_NE(fonts, nullptr);
    ASSERT_FALSE(fonts->fonts.empty());
    std::string error;
    // Reloading the language advances its text generation. The next draw sees font_generation
    // differ, drops every cached line and adopts the new generation.
    ASSERT_TRUE(ui::load_language(root_.path(), "EN", &error)) << error;
    renderer_->draw_truetype_text(0, 0, "\xC3\xA9 again", white, 0.25f);
    EXPECT_EQ(renderer_->text_cache.size(), 1u);
    EXPECT_EQ(renderer_->text_cache.count("\xC3\xA9 one more"), 0u);
    EXPECT_EQ(renderer_->font_generation, ui::language_state().text_generation);
}

TEST_F(RendererTextTest, TextGolden) {
    begin_black_frame();
    // Both text paths and several colours are drawn into one frame, which is compared with the
    // stored "render/text" golden image.
    renderer_->draw_text(2, 2, "KEST 1.0: OK!", Color{1, 0.9f, 0.3f, 1}, 1.0f);
    renderer_->draw_text(2, 12, "(50%) = A/B", Color{0.4f, 0.8f, 1, 1}, 1.0f);
    renderer_->draw_text(2, 24, "Caf\xC3\xA9 \xC3\xBC", white, 2.0f);
    EXPECT_TRUE(matches_golden("render", "text", read_frame(*renderer_), 24, 40));
}

}  // namespace
}  // namespace kest::test
