// The title background's configuration rules, its load from the shipped shaders and JSON, and
// the shared menu widgets (value arrows, menu text style).
#include "modules/title_background.hpp"

#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "core/settings.hpp"
#include "render/gl_functions.hpp"
#include "support/log_capture.hpp"
#include "support/render_fixture.hpp"
#include "support/screen_harness.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kest::modules::Rgb;
using kest::modules::TitleBackground;

// parse writes the JSON to a file under the temporary root and hands that path to parse_config;
// one background is reused by every parse in a test, so a later parse starts from the values the
// earlier one left.
class BackgroundConfig : public testing::Test {
protected:
    bool parse(const std::string& json) {
        return background.parse_config(root.write("GAME_DATA/KEST/ui/title/test.json", json));
    }
    kest::test::TempRoot root;
    TitleBackground background;
};

TEST_F(BackgroundConfig, NumbersAreClampedAfterReading) {
    ASSERT_TRUE(parse(R"({"speed": 5, "contour_count": 0, "grain": 1, "line_width": "wide", "glow": -1})"));
    EXPECT_FLOAT_EQ(background.speed, 2.0f);
    EXPECT_FLOAT_EQ(background.contour_count, 1.0f);
    EXPECT_FLOAT_EQ(background.grain, 0.25f);
    EXPECT_FLOAT_EQ(background.line_width, 0.05f) << "a wrong type keeps the value";
    EXPECT_FLOAT_EQ(background.glow, 0.0f);
}

// Each of the first three elements is read on its own: a non-number keeps that channel (base green
// stays 0.8), a two-element array changes nothing, a fourth element is ignored and values above 1
// are kept.
TEST_F(BackgroundConfig, ColoursTakeEachNumberOfTheFirstThree) {
    ASSERT_TRUE(parse(R"({"base_color": [1, "x", 0.5], "fill_color": [2, 2], "line_color": [2, 0, 0, 9]})"));
    EXPECT_EQ(background.base_color, (Rgb{1.0f, 0.8f, 0.5f}));
    EXPECT_EQ(background.fill_color, (Rgb{0.72f, 0.92f, 1.0f})) << "two elements change nothing";
    EXPECT_EQ(background.line_color, (Rgb{2.0f, 0.0f, 0.0f})) << "not clamped";
}

// Band colours are read differently from the plain colours: 1.7 comes out as 1.0 and the "x"
// channel ends at 0.0. The list is valid only with four entries of three numbers each; a short
// entry makes it invalid, though entries before it are stored.
TEST_F(BackgroundConfig, BandColoursNeedFourEntriesOfThree) {
    ASSERT_TRUE(parse(R"({"band_colors": [[1.7, "x", 0.5], [0, 1, 0], [0, 0, 1], [1, 1, 1]]})"));
    EXPECT_TRUE(background.band_colors_valid);
    EXPECT_EQ(background.band_colors[0], (Rgb{1.0f, 0.0f, 0.5f}));

    ASSERT_TRUE(parse(R"({"band_colors": [[0.2, 0.2, 0.2], [1, 1], [0, 0, 1], [1, 1, 1]]})"));
    EXPECT_FALSE(background.band_colors_valid);
    EXPECT_EQ(background.band_colors[0], (Rgb{0.2f, 0.2f, 0.2f})) << "entries before the bad one are stored";

    ASSERT_TRUE(parse(R"({"band_colors": [[0, 0, 0], [0, 0, 0], [0, 0, 0]]})"));
    EXPECT_FALSE(background.band_colors_valid);
}

// A root that is not an object, truncated JSON, a missing file and an empty path are each refused.
TEST_F(BackgroundConfig, UnusableFilesAreRefused) {
    EXPECT_FALSE(parse("[1, 2]"));
    EXPECT_FALSE(parse("{\"speed\": "));
    EXPECT_FALSE(background.parse_config(root.path() / "missing.json"));
    EXPECT_FALSE(background.parse_config({}));
}

// Backslashes become forward slashes and every leading slash is dropped, so a path of slashes only
// becomes empty.
TEST(NormalizeAssetPath, WindowsSeparatorsAndLeadingSlashes) {
    EXPECT_EQ(kest::normalize_asset_path("\\\\shaders\\my.vert"), "shaders/my.vert");
    EXPECT_EQ(kest::normalize_asset_path("//a/b"), "a/b");
    EXPECT_EQ(kest::normalize_asset_path("///"), "");
}

class BackgroundLoad : public testing::Test {
protected:
    // Each test starts the harness with the shipped screen factory before loading anything.
    BackgroundLoad() { EXPECT_TRUE(harness.start()) << harness.start_errors; }
    kest::test::ScreenHarness harness{kest::modules::make_screen};
    TitleBackground background;
};

TEST_F(BackgroundLoad, ShippedShadersAndConfigDraw) {
    // A null config loads the shipped one; render is called after begin_frame, as a screen would
    // call it.
    ASSERT_TRUE(background.load(harness.app, nullptr)) << background.last_error;
    EXPECT_TRUE(background.ready);
    harness.app.renderer.begin_frame();
    EXPECT_TRUE(background.render(harness.app.renderer, 1.5f));
}

// A screen's own soft drawing goes into the background's picture: drawn once, in window
// coordinates, under whatever the screen draws next; a background that cannot draw calls
// nothing, so the screen draws it itself.
TEST_F(BackgroundLoad, ScreenDrawingLandsInThePicture) {
    ASSERT_TRUE(background.load(harness.app, nullptr)) << background.last_error;
    kest::Renderer& renderer = harness.app.renderer;
    renderer.begin_frame();
    const auto w = static_cast<float>(renderer.width());
    const auto h = static_cast<float>(renderer.height());
    int calls = 0;
    // The callback paints the left half green in window coordinates; it must run exactly once, and
    // the left-quarter pixel must come out pure green while the right-quarter one must not.
    ASSERT_TRUE(background.render(renderer, 1.5f, [&] {
        ++calls;
        renderer.fill_rect({0.0f, 0.0f, w / 2.0f, h}, {0.0f, 1.0f, 0.0f, 1.0f});
    }));
    EXPECT_EQ(calls, 1);
    const kest::RgbaImage frame = kest::test::read_frame(renderer);
    const kest::test::Pixel inside = kest::test::pixel_at(frame, renderer.width() / 4, renderer.height() / 2);
    EXPECT_EQ(inside.r, 0);
    EXPECT_EQ(inside.g, 255);
    EXPECT_EQ(inside.b, 0);
    const kest::test::Pixel outside = kest::test::pixel_at(frame, renderer.width() * 3 / 4, renderer.height() / 2);
    EXPECT_FALSE(outside.r == 0 && outside.g == 255 && outside.b == 0);

    // A background that never loaded returns false from render and leaves the callback uncalled,
    // so calls stays at 1.
    TitleBackground not_loaded;
    EXPECT_FALSE(not_loaded.render(renderer, 1.5f, [&] { ++calls; }));
    EXPECT_EQ(calls, 1);
}

// The shader and the overlay draw at a fraction of the window's size; the picture scaled up
// must still cover every pixel of a window whose sizes do not divide, and leave the viewport
// whole for the drawing after it.
TEST(BackgroundPicture, CoversAnOddSizedWindowEdgeToEdge) {
    kest::test::ScreenHarness harness{kest::modules::make_screen};
    kest::Settings settings;
    // 641 by 361 is written to the settings before start, with MSAA off, so the renderer comes up
    // at that odd size.
    settings.window_width = 641;
    settings.window_height = 361;
    settings.msaa_enabled = false;
    ASSERT_TRUE(kest::save_settings(settings, kest::settings_file_path(harness.root.path())));
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    kest::Renderer& renderer = harness.app.renderer;
    ASSERT_EQ(renderer.width(), 641);
    ASSERT_EQ(renderer.height(), 361);
    TitleBackground background;
    ASSERT_TRUE(background.load(harness.app, nullptr)) << background.last_error;
    renderer.begin_frame();
    const kest::GlFunctions& gl = kest::gl_functions();
    // Magenta is cleared first: any pixel still magenta after render was not covered by the scaled
    // picture.
    gl.ClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // The circle texture is passed as the overlay; render must also restore the viewport to the
    // full 641 by 361 afterwards.
    const std::uint32_t circle = kest::modules::make_clean_circle_texture(harness.app, "test/circle");
    ASSERT_NE(harness.app.textures.get(circle), nullptr);
    ASSERT_TRUE(background.render(renderer, 1.5f, harness.app.textures.get(circle)));
    GLint viewport[4] = {};
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 641);
    EXPECT_EQ(viewport[3], 361);
    const kest::RgbaImage frame = kest::test::read_frame(renderer);
    // Every pixel is scanned, so a single uncovered row or column at an edge fails the test.
    int untouched = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const kest::test::Pixel p = kest::test::pixel_at(frame, x, y);
            if (p.r == 255 && p.g == 0 && p.b == 255) ++untouched;
        }
    }
    EXPECT_EQ(untouched, 0);
    harness.app.textures.release(circle);
    background.release();
}

TEST_F(BackgroundLoad, FailuresSayWhy) {
    // Config paths are relative to GAME_DATA/KEST; a missing one yields the fixed prefix.
    EXPECT_FALSE(background.load(harness.app, "ui/title/none.json"));
    EXPECT_EQ(background.last_error.rfind("Missing or invalid background config: ", 0), 0u) << background.last_error;

    harness.root.write("GAME_DATA/KEST/ui/title/off.json", R"({"enabled": false})");
    EXPECT_FALSE(background.load(harness.app, "ui/title/off.json"));
    EXPECT_EQ(background.last_error, "Title topology background disabled by config.");

    // The backslash shader path is normalized before it is reported, so the message names
    // GAME_DATA/KEST/shaders/no.vert.
    harness.root.write("GAME_DATA/KEST/ui/title/gone.json", R"({"enabled": true, "vertex_shader": "\\shaders\\no.vert"})");
    // The capture stays open for the rest of the test, so it also catches the shader failure
    // below.
    const kest::test::LogCapture log;
    EXPECT_FALSE(background.load(harness.app, "ui/title/gone.json"));
    EXPECT_NE(background.last_error.find("Expected: "), std::string::npos);
    EXPECT_NE(background.last_error.find("/GAME_DATA/KEST/shaders/no.vert and "), std::string::npos)
        << background.last_error;
    EXPECT_NE(log.err().find("Missing title background shader files."), std::string::npos);

    // A fragment shader that does not compile fails the load and is logged; render then returns
    // false.
    harness.root.write("GAME_DATA/KEST/shaders/broken.frag", "#version 330 core\nvoid main() { nonsense; }\n");
    harness.root.write("GAME_DATA/KEST/ui/title/broken.json", R"({"vertex_shader": "shaders/title_topology.vert", "fragment_shader": "shaders/broken.frag"})");
    EXPECT_FALSE(background.load(harness.app, "ui/title/broken.json"));
    EXPECT_NE(log.err().find("Title background shader failed: "), std::string::npos);
    EXPECT_FALSE(background.render(harness.app.renderer, 0.0f));
}

TEST(ValueArrows, HitBoxesIncludeTheirEdges) {
    // For a row at x 100 and 400 wide at scale 1, the left arrow box starts at x + w - 220 = 280;
    // -1 is the left box, 1 the right, 0 neither. Points on an edge still hit, a point just below
    // a box misses, and at scale 2 the point at x + w - 84 = 416 lands in the right box.
    const kest::Rect row{100.0f, 50.0f, 400.0f, 40.0f};
    const float s = 1.0f;
    EXPECT_EQ(kest::modules::hit_test_value_arrows(row, s, 280.0f, 60.0f), -1);  // x + w - 220: the left edge
    EXPECT_EQ(kest::modules::hit_test_value_arrows(row, s, 310.0f, 54.0f), -1);
    EXPECT_EQ(kest::modules::hit_test_value_arrows(row, s, 400.0f, 60.0f), 0);   // between the boxes
    EXPECT_EQ(kest::modules::hit_test_value_arrows(row, s, 458.0f, 86.0f), 1);
    EXPECT_EQ(kest::modules::hit_test_value_arrows(row, s, 470.0f, 87.0f), 0);  // below the box
    EXPECT_EQ(kest::modules::hit_test_value_arrows(row, 2.0f, 100.0f + 400.0f - 84.0f, 70.0f), 1);
}

TEST(MenuTextStyle, FillFollowsSelectionUnlessAColourIsGiven) {
    // A colour of 0 means none is given, so the fill follows selection; 0xFF0000 replaces the fill
    // with red but the selected outline stays. The plain style's stroke 4, outline 8 and spacing 1
    // are checked as well.
    const auto plain = kest::modules::make_menu_text_style(false, 0);
    const auto selected = kest::modules::make_menu_text_style(true, 0);
    const auto coloured = kest::modules::make_menu_text_style(true, 0xFF0000);
    EXPECT_FLOAT_EQ(plain.fill.r, 0xEF / 255.0f);
    EXPECT_FLOAT_EQ(plain.fill.b, 0x4B / 255.0f);
    EXPECT_FLOAT_EQ(selected.fill.g, 0xF6 / 255.0f);
    EXPECT_FLOAT_EQ(coloured.fill.r, 1.0f);
    EXPECT_FLOAT_EQ(coloured.fill.g, 0.0f);
    EXPECT_FLOAT_EQ(coloured.outline.r, 141 / 255.0f) << "the selection's outline stays";
    EXPECT_FLOAT_EQ(plain.outline.g, 135 / 255.0f);
    EXPECT_EQ(plain.stroke_width, 4);
    EXPECT_EQ(plain.outline_width, 8);
    EXPECT_FLOAT_EQ(plain.spacing, 1.0f);
}

}  // namespace
