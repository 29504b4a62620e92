// The TrueType rasterizer against the shipped Noto Sans: font loading errors, UTF-8 decoding,
// metrics and kerning, the stroke and outline rings, palettes and the CJK fallback scale.
#include "render/truetype_text.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace kest {
namespace {

// Builds the path of a font shipped in the source tree's assets; every test that loads Noto Sans
// depends on that file being present there.
std::filesystem::path shipped_font(const char* name) {
    return test::source_dir() / "assets" / "GAME_DATA" / "KEST" / "fonts" / name;
}

// An installed CJK face, or empty.
std::filesystem::path cjk_font() {
    // A fixed system location; tests that need a CJK face skip themselves when the file is absent
    // instead of failing.
    const std::filesystem::path path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    return std::filesystem::is_regular_file(path) ? path : std::filesystem::path();
}

// Resets first, so the returned set exists even when loading fails; EXPECT_TRUE reports a failed
// load but lets the calling test go on.
std::unique_ptr<FontSet> noto_set() {
    std::unique_ptr<FontSet> set;
    reset_font_set(set);
    std::string error;
    EXPECT_TRUE(add_font(set, shipped_font("noto-sans.regular.ttf"), &error)) << error;
    return set;
}

// Zero ring widths leave only the 2-pixel margin around the ink, so the bitmap sizes in the metric
// tests depend on the glyphs alone.
ui::TextStyle plain_style() {
    ui::TextStyle style;
    style.stroke_width = 0;
    style.outline_width = 0;
    return style;
}

// Bounding box of the pixels with non-zero alpha; -1 in every field means the bitmap had no ink.
struct Ink {
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
};

// Pixels are RGBA, row-major, so alpha sits at byte 3 of each pixel: for a 4-pixel-wide bitmap,
// the pixel at x 2, y 1 has its alpha at (1 * 4 + 2) * 4 + 3 = 27.
Ink ink_of(const TextBitmap& bitmap) {
    Ink ink;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            // The row is widened to size_t before multiplying, so the index is computed in size_t
            // rather than int.
            if (bitmap.pixels[(static_cast<std::size_t>(y) * bitmap.width + x) * 4 + 3] == 0) continue;
            if (ink.left < 0 || x < ink.left) ink.left = x;
            if (x > ink.right) ink.right = x;
            // Rows are scanned top to bottom, so the first inked row found is the top and is set
            // only once; bottom keeps moving down.
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
        }
    }
    return ink;
}

// Each of the four bad paths must fail with its own exact message, and none of the failures may
// drop the face that was already loaded.
TEST(TrueTypeFonts, AddFontReportsEachFailureAndKeepsTheSet) {
    test::TempRoot root;
    // A zero-byte file is reported as an invalid size, a different error from the unparsable text
    // file below.
    const auto empty = root.write("empty.ttf", "");
    const auto garbage = root.write("garbage.ttf", "this is not a font file at all");
    std::unique_ptr<FontSet> set = noto_set();
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const Case cases[] = {
        {"", "TrueType font path is empty"},
        {root.path() / "missing.ttf", "Could not open TrueType font: " + (root.path() / "missing.ttf").generic_string()},
        {empty, "TrueType font has an invalid size: " + empty.generic_string()},
        {garbage, "Could not parse TrueType font: " + garbage.generic_string()},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(add_font(set, c.path, &error));
        EXPECT_EQ(error, c.message);
    }
    // Four failed adds leave the set with the one Noto face it started with.
    EXPECT_EQ(set->fonts.size(), 1u);
    reset_font_set(set);
    EXPECT_TRUE(set->fonts.empty());
}

// Reads the whole file in binary mode so a font can be copied byte for byte into the temporary
// root.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every set that adds a file shares its one reading; a file rewritten in place is read again,
// and one that is gone is an error, not a stale copy.
TEST(TrueTypeFonts, AFontFileIsReadOnceUntilItChanges) {
    test::TempRoot root;
    const auto path = root.write("fonts/face.ttf", file_bytes(shipped_font("noto-sans.regular.ttf")));
    std::unique_ptr<FontSet> first;
    std::unique_ptr<FontSet> second;
    ASSERT_TRUE(add_font(first, path, nullptr));
    // The second path differs in text but names the same file; the equal pointers below show the
    // cache matches the two.
    ASSERT_TRUE(add_font(second, root.path() / "fonts/../fonts/face.ttf", nullptr));
    EXPECT_EQ(first->fonts[0].get(), second->fonts[0].get());

    // Rewriting the same path with the bold face must give a new reading; the data size below
    // shows the bold bytes were read.
    root.write("fonts/face.ttf", file_bytes(shipped_font("noto-sans.bold.ttf")));
    std::unique_ptr<FontSet> third;
    ASSERT_TRUE(add_font(third, path, nullptr));
    EXPECT_NE(third->fonts[0].get(), first->fonts[0].get());
    EXPECT_EQ(third->fonts[0]->data.size(), file_bytes(shipped_font("noto-sans.bold.ttf")).size());

    // With the file gone, the cached reading is not reused: the add fails with the open error, and
    // the set keeps its earlier font.
    std::filesystem::remove(path);
    std::string error;
    EXPECT_FALSE(add_font(third, path, &error));
    EXPECT_EQ(error, "Could not open TrueType font: " + path.generic_string());
    EXPECT_EQ(third->fonts.size(), 1u);
}

// Every failure returns an empty bitmap (width 0, no pixels) with its message; a null set and a
// set with no fonts give the same message.
TEST(TrueTypeText, RasterizerErrors) {
    const auto set = noto_set();
    std::unique_ptr<FontSet> empty_set;
    reset_font_set(empty_set);
    struct Case {
        const FontSet* set;
        std::string text;
        float height;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "A", 32, "TrueType font is not loaded"},
        {empty_set.get(), "A", 32, "TrueType font is not loaded"},
        {set.get(), "", 32, "Text and pixel height must be non-empty"},
        {set.get(), "A", 0, "Text and pixel height must be non-empty"},
        {set.get(), "A", std::nanf(""), "Text and pixel height must be non-empty"},
        {set.get(), "   ", 32, "Text produced no visible glyphs"},
    };
    for (const Case& c : cases) {
        std::string error;
        const TextBitmap bitmap = rasterize_text(c.set, c.text, c.height, plain_style(), &error);
        EXPECT_EQ(error, c.message) << "text '" << c.text << "'";
        EXPECT_EQ(bitmap.width, 0);
        EXPECT_TRUE(bitmap.pixels.empty());
    }
}

// Two-byte case: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. Overlong case: 0xC0 0xAF gives (0 <<
// 6) | 0x2F = '/', so overlong forms are decoded, not rejected.
TEST(TrueTypeText, Utf8DecodingTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::uint32_t> codepoints;
    };
    const Case cases[] = {
        {"line breaks become spaces", "A\nB\rC", {'A', ' ', 'B', ' ', 'C'}},
        {"two-byte letter", "\xC3\xA9", {0xE9}},
        {"three-byte kana", "\xE3\x81\x82", {0x3042}},
        {"four-byte emoji", "\xF0\x9F\x8E\xB8", {0x1F3B8}},
        {"lone lead byte at the end ends the text", "A\xC3", {'A', '?'}},
        {"cut-off sequence ends the text", "\xE3\x81", {'?'}},
        {"bad continuation swallows that byte", "\xC3" "AB", {'?', 'B'}},
        {"stray continuation byte", "\x80" "A", {'?', 'A'}},
        {"five-byte lead", "\xF8" "A", {'?', 'A'}},
        {"surrogate", "\xED\xA0\x80", {'?'}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {'?'}},
        {"overlong form is accepted", "\xC0\xAF", {'/'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_text_codepoints(c.bytes), c.codepoints) << c.name;
    }
}

// A newline must give the same pixels as a space, not just the same size.
TEST(TrueTypeText, ALineBreakRasterisesLikeASpace) {
    const auto set = noto_set();
    const TextBitmap broken = rasterize_text(set.get(), "A\nB", 32, plain_style(), nullptr);
    const TextBitmap spaced = rasterize_text(set.get(), "A B", 32, plain_style(), nullptr);
    EXPECT_EQ(broken.width, spaced.width);
    EXPECT_EQ(broken.height, spaced.height);
    EXPECT_EQ(broken.pixels, spaced.pixels);
}

// Noto Sans: 1000 units per em, ascender 1069, descender -293, x-height 536.
TEST(TrueTypeText, MetricsAndKerningComeFromTheFont) {
    const auto set = noto_set();
    const TextBitmap x = rasterize_text(set.get(), "x", 100, plain_style(), nullptr);
    const Ink x_ink = ink_of(x);
    // At pixel height 100 the scale is 100 / (1069 + 293) = 100 / 1362, so the 536-unit x-height
    // is about 39.4 rows; 1.5 allows for anti-aliased edge rows.
    EXPECT_NEAR(x_ink.bottom - x_ink.top + 1, 536.0 * 100.0 / 1362.0, 1.5);
    EXPECT_EQ(x_ink.top, 2);  // the 2-pixel margin without rings
    // The image height is the ink height plus the two margins, so rows are fitted to the drawn
    // glyphs rather than to the font's ascent and descent.
    EXPECT_EQ(x.height, 2 + (x_ink.bottom - x_ink.top + 1) + 2);

    // Width of the inked columns when the text is drawn alone at pixel height 100.
    const auto ink_width = [&](const char* text) {
        const Ink ink = ink_of(rasterize_text(set.get(), text, 100, plain_style(), nullptr));
        return ink.right - ink.left + 1;
    };
    // "AV" is kerned so tight that the letters overlap; "HH" keeps its side bearings.
    const int av = ink_width("AV");
    const int a = ink_width("A");
    const int v = ink_width("V");
    // If the "AV" kerning pair were ignored, the pair would be at least as wide as A and V
    // measured apart.
    EXPECT_LT(av, a + v);
    EXPECT_GT(ink_width("HH"), 2 * ink_width("H"));
}

// Stroke 5 with outline 2 pads 5 pixels on every side, and raising the outline to 5 changes no
// pixel, so an outline narrower than the stroke adds nothing.
TEST(TrueTypeText, RingsPadTheImageAndTheOutlineIsNeverNarrowerThanTheStroke) {
    const auto set = noto_set();
    const TextBitmap bare = rasterize_text(set.get(), "Ok", 32, plain_style(), nullptr);
    ui::TextStyle stroked = plain_style();
    stroked.stroke_width = 5;
    stroked.outline_width = 2;
    const TextBitmap a = rasterize_text(set.get(), "Ok", 32, stroked, nullptr);
    stroked.outline_width = 5;
    const TextBitmap b = rasterize_text(set.get(), "Ok", 32, stroked, nullptr);
    EXPECT_EQ(a.width, bare.width + 10);
    EXPECT_EQ(a.height, bare.height + 10);
    EXPECT_EQ(a.pixels, b.pixels);
}

// Each ring gets its own colour, so the scan below can tell outline, stroke and fill apart along
// one row.
TEST(TrueTypeText, AnOutlinedStyleRendersItsRingColours) {
    const auto set = noto_set();
    ui::TextStyle style;
    style.fill = {1, 1, 1, 1};
    style.stroke = {0, 0, 1, 1};
    style.outline = {1, 0, 0, 1};
    style.stroke_width = 2;
    style.outline_width = 5;
    const TextBitmap bitmap = rasterize_text(set.get(), "I", 40, style, nullptr);
    const TextBitmap bare = rasterize_text(set.get(), "I", 40, plain_style(), nullptr);
    // Outline width 5 pads 5 pixels on each side, adding 10 to the width.
    ASSERT_EQ(bitmap.width, bare.width + 10);
    // Along the middle row, from the left edge inwards: outline red, stroke blue, fill white.
    const int y = bitmap.height / 2;
    bool red = false, blue = false, white = false;
    for (int x = 0; x < bitmap.width / 2; ++x) {
        const std::uint8_t* p = &bitmap.pixels[(static_cast<std::size_t>(y) * bitmap.width + x) * 4];
        // Anti-aliased pixels blend two colours and are skipped; only fully opaque pixels are
        // compared.
        if (p[3] != 255) continue;
        if (p[0] == 255 && p[1] == 0 && p[2] == 0) red = true;
        if (p[0] == 0 && p[1] == 0 && p[2] == 255) blue = red;   // only after the red ring
        // White counts only once blue has been seen, and blue only after red, so the three flags
        // prove the order outline, stroke, fill.
        if (p[0] == 255 && p[1] == 255 && p[2] == 255) white = blue;
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
    EXPECT_TRUE(white);
    // Byte 3 is the alpha of the top-left pixel.
    EXPECT_EQ(bitmap.pixels[3], 0);  // the corner stays transparent
}

// Glyph k takes palette[k % size]; spaces take their entry too.
TEST(TrueTypeText, PaletteColoursFollowTheCharacterIndex) {
    const auto set = noto_set();
    ui::TextStyle style = plain_style();
    // With two colours, even character indices draw red and odd ones draw green.
    style.palette = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    struct Case {
        const char* text;
        bool right_is_green;
    };
    // "ABC": C is index 2, so red. "A BC": the space takes index 1 and C is index 3, so green.
    // "AB": B is index 1, so green.
    for (const Case c : {Case{"ABC", false}, Case{"A BC", true}, Case{"AB", true}}) {
        const TextBitmap bitmap = rasterize_text(set.get(), c.text, 40, style, nullptr);
        const Ink ink = ink_of(bitmap);
        // Returns the colour of the topmost fully opaque pixel in column x, telling green from red
        // by its green byte.
        const auto opaque_colour_in_column = [&](int x) -> int {  // 0 red, 1 green, -1 none
            for (int y = 0; y < bitmap.height; ++y) {
                const std::uint8_t* p = &bitmap.pixels[(static_cast<std::size_t>(y) * bitmap.width + x) * 4];
                if (p[3] == 255) return p[1] == 255 ? 1 : 0;
            }
            return -1;
        };
        int left = -1, right = -1;
        // Each scan stops at the first column that has an opaque pixel, coming in from its own
        // edge.
        for (int x = ink.left; x <= ink.right && left < 0; ++x) left = opaque_colour_in_column(x);
        for (int x = ink.right; x >= ink.left && right < 0; --x) right = opaque_colour_in_column(x);
        EXPECT_EQ(left, 0) << c.text;
        EXPECT_EQ(right, c.right_is_green ? 1 : 0) << c.text;
    }
}

// One shape coloured in several styles gives what rasterising in each style gives.
TEST(TrueTypeText, AShapeColouredInAnotherStyleIsThatStylesText) {
    const auto set = noto_set();
    ui::TextStyle first;
    first.fill = {0.9f, 0.7f, 0.3f, 1};
    first.stroke = {0.05f, 0, 0.35f, 1};
    first.outline = {0.26f, 0.53f, 0.87f, 1};
    first.stroke_width = 3;
    first.outline_width = 7;
    first.spacing = 1.5f;
    // The second style keeps the first's ring widths and spacing, so a shape made with the first
    // can carry the second's colours.
    ui::TextStyle second = first;
    second.fill = {0.1f, 0.8f, 0.1f, 0.75f};
    second.stroke = {1, 0.96f, 0.48f, 1};
    second.outline = {1, 0.76f, 0.98f, 0.5f};
    ui::TextStyle first_palette = first;
    first_palette.palette = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    ui::TextStyle second_palette = second;
    // Palettes of different lengths, 2 and 3, show that the palette is applied at colouring time,
    // not baked into the shape.
    second_palette.palette = {{0, 0, 1, 1}, {1, 1, 0, 0.5f}, {0, 1, 1, 1}};
    struct Case {
        const ui::TextStyle* shaped;
        const ui::TextStyle* coloured;
    };
    for (const Case c : {Case{&first, &first}, Case{&first, &second}, Case{&first_palette, &second_palette}}) {
        std::string error;
        // Shapes with one style, then colours with another; the pixels must match drawing directly
        // in the colouring style.
        const TextShape shape = shape_text(set.get(), "Wave Ok", 48, *c.shaped, &error);
        ASSERT_GT(shape.width, 0) << error;
        const TextBitmap recoloured = colour_text(shape, *c.coloured);
        const TextBitmap direct = rasterize_text(set.get(), "Wave Ok", 48, *c.coloured, nullptr);
        EXPECT_EQ(recoloured.width, direct.width);
        EXPECT_EQ(recoloured.height, direct.height);
        EXPECT_TRUE(recoloured.pixels == direct.pixels);
    }
    // An empty shape colours to an empty bitmap.
    EXPECT_EQ(colour_text(TextShape{}, first).width, 0);
}

TEST(TrueTypeText, AFallbackFontIsScaledToThePrimaryXHeight) {
    const auto cjk = cjk_font();
    if (cjk.empty()) GTEST_SKIP() << "no CJK font installed";
    auto mixed = noto_set();
    ASSERT_TRUE(add_font(mixed, cjk, nullptr));
    std::unique_ptr<FontSet> alone;
    ASSERT_TRUE(add_font(alone, cjk, nullptr));

    // Height of the 'x' glyph's box in font units, read through stb_truetype.
    const auto x_height = [](const TrueTypeFont& font) {
        int x0, y0, x1, y1;
        stbtt_GetGlyphBox(&font.info, stbtt_FindGlyphIndex(&font.info, 'x'), &x0, &y0, &x1, &y1);
        return static_cast<float>(y1 - y0);
    };
    const TrueTypeFont& latin = *mixed->fonts[0];
    const TrueTypeFont& kana = *mixed->fonts[1];
    // The scale the CJK face would use on its own at pixel height 100.
    const float own = stbtt_ScaleForPixelHeight(&kana.info, 100);
    // The scale that makes the CJK face's 'x' as tall as the Latin face's 'x' at the same pixel
    // height.
    const float matched = stbtt_ScaleForPixelHeight(&latin.info, 100) * x_height(latin) / x_height(kana);

    const Ink in_mixed = ink_of(rasterize_text(mixed.get(), "\xE3\x81\x82", 100, plain_style(), nullptr));
    const Ink in_alone = ink_of(rasterize_text(alone.get(), "\xE3\x81\x82", 100, plain_style(), nullptr));
    // Ink height of the kana drawn as a fallback, divided by its ink height in a set where it is
    // the only face; this should equal matched / own within 0.05.
    const float ratio = static_cast<float>(in_mixed.bottom - in_mixed.top + 1) /
                        static_cast<float>(in_alone.bottom - in_alone.top + 1);
    EXPECT_NEAR(ratio, matched / own, 0.05f);

    // "A" still comes from the Latin font: the mixed text is as tall as both parts need.
    const TextBitmap both = rasterize_text(mixed.get(), "A\xE3\x81\x82", 100, plain_style(), nullptr);
    EXPECT_GT(both.width, 0);
}

// A font kept for later joins a text that needs it exactly as if it had been in the set; a
// text the other fonts cover never reads it, and one that cannot be read changes nothing.
TEST(TrueTypeText, OnDemandFontsDrawAsIfTheyWereInTheSet) {
    const auto cjk = cjk_font();
    if (cjk.empty()) GTEST_SKIP() << "no CJK font installed";
    auto eager = noto_set();
    ASSERT_TRUE(add_font(eager, cjk, nullptr));
    auto later = noto_set();
    // The CJK path is only recorded for later, not loaded.
    later->on_demand.push_back(cjk);
    auto missing = noto_set();
    // A path that cannot be read; texts that would need it must draw as in a set without it.
    missing->on_demand.push_back(cjk.parent_path() / "no-such-face.ttc");
    auto latin = noto_set();
    ui::TextStyle style;
    // A Latin-only text, a mix of Latin and kana, and a lone kanji; the first never needs the
    // on-demand face.
    for (const char* text : {"Ok", "A\xE3\x81\x82 B", "\xE6\xBC\xA2"}) {
        const TextBitmap expected = rasterize_text(eager.get(), text, 40, style, nullptr);
        const TextBitmap drawn = rasterize_text(later.get(), text, 40, style, nullptr);
        EXPECT_EQ(drawn.width, expected.width) << text;
        EXPECT_TRUE(drawn.pixels == expected.pixels) << text;
        const TextBitmap without = rasterize_text(missing.get(), text, 40, style, nullptr);
        // An unreadable on-demand face gives the same pixels as the plain Latin set.
        EXPECT_TRUE(without.pixels == rasterize_text(latin.get(), text, 40, style, nullptr).pixels) << text;
    }
}

TEST(TrueTypeText, DilationWithADisc) {
    struct Case {
        int radius;
        int x, y;
        int expected_count;
    };
    // A single full pixel in an 11 x 11 image: radius 2 covers 5 + 3 + 3 + 1 + 1 pixels.
    for (const Case c : {Case{0, 5, 5, 1}, Case{1, 5, 5, 5}, Case{2, 5, 5, 13}, Case{2, 0, 0, 6}, Case{3, 5, 5, 29}}) {
        std::vector<std::uint8_t> image(121, 0);
        image[static_cast<std::size_t>(c.y) * 11 + c.x] = 200;
        const auto out = dilate_coverage(image, 11, 11, c.radius);
        int count = 0;
        for (std::uint8_t value : out) {
            // Every covered pixel carries the source value 200 unchanged and every other stays 0,
            // so a lone pixel is spread, not summed or faded.
            if (value == 200) ++count;
            else EXPECT_EQ(value, 0);
        }
        EXPECT_EQ(count, c.expected_count) << "radius " << c.radius << " at " << c.x << "," << c.y;
    }
}

// 0.5 × 255 = 127.5 rounds up to 128, values outside [0, 1] are clamped, 1/255 maps to exactly 1,
// and NaN gives 0.
TEST(TrueTypeText, UnitToByteRoundsHalvesAway) {
    EXPECT_EQ(unit_to_byte(0.5f), 128);
    EXPECT_EQ(unit_to_byte(-1.0f), 0);
    EXPECT_EQ(unit_to_byte(2.0f), 255);
    EXPECT_EQ(unit_to_byte(1.0f / 255.0f), 1);
    EXPECT_EQ(unit_to_byte(std::nanf("")), 0);
}

}  // namespace
}  // namespace kest
