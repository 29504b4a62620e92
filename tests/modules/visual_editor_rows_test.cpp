// The visual-profile editor's rows as data over the settings record, and the colour codes of
// its picker: stepping and clamping, the nub grid, value texts, skin choices, section resets,
// and which colour codes are accepted.
#include "modules/editor_text.hpp"
#include "modules/hex_colour.hpp"
#include "modules/visual_editor_rows.hpp"
#include "support/recording_renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kest::Color;
using kest::Settings;
using kest::modules::EditorRow;
using kest::modules::EditorSection;

// One stepping case: the row, the value written into its field before the step, the direction (+1
// or -1), the value expected after the step, and the text that number_row_text must then give.
struct StepCase {
    EditorRow row;
    float start;
    int direction;
    float expected;
    const char* text;
};

// Maps each number row in the cases to the float it edits, so the test can seed it and read it
// back. Any row not listed falls through to trace_scale, which is how the trace_scale case reaches
// its field. A new row added to the cases needs its own case here, or the test seeds and reads
// trace_scale instead.
float& field_of(Settings& s, EditorRow row) {
    switch (row) {
    case EditorRow::cone_length: return s.gameplay_visual.cone_length;
    case EditorRow::cone_angle: return s.gameplay_visual.cone_angle;
    case EditorRow::centre_nub_size: return s.gameplay_visual.center_nub_scale;
    case EditorRow::pressed_nub_size: return s.gameplay_visual.pressed_nub_scale;
    case EditorRow::arrow_offset_x: return s.gameplay_visual.arrow_offset_x;
    case EditorRow::guard_rail_width: return s.gameplay_visual.guard_rail_scale;
    default: return s.gameplay_visual.trace_scale;
    }
}

// The cases show the rules a step keeps. It stops at each end: 240 up stays 240, 10 down stays 10,
// 2.00 up stays 2.00, and -60 down stays -60. A value between steps lands on the grid rather than
// moving by a whole step: 95 up gives 100, and 0.33 gives 0.35 up and 0.25 down. The cone rows
// format with one decimal and the other rows with two.
TEST(VisualEditorRows, NumberStepsClampQuantiseAndFormat) {
    const std::vector<StepCase> cases = {
        {EditorRow::cone_length, 240.0f, +1, 240.0f, "240.0"},
        {EditorRow::cone_length, 95.0f, +1, 100.0f, "100.0"},
        {EditorRow::cone_angle, 10.0f, -1, 10.0f, "10.0"},
        {EditorRow::centre_nub_size, 0.33f, +1, 0.35f, "0.35"},
        {EditorRow::centre_nub_size, 0.33f, -1, 0.25f, "0.25"},
        {EditorRow::pressed_nub_size, 2.0f, +1, 2.0f, "2.00"},
        {EditorRow::arrow_offset_x, -60.0f, -1, -60.0f, "-60.00"},
        {EditorRow::guard_rail_width, 0.5f, +1, 0.55f, "0.55"},
        {EditorRow::trace_scale, 0.42f, -1, 0.4f, "0.40"},
    };
    // Each case starts from a default Settings, so the seeded field is the only change. The row's
    // label key names the failing row in the message.
    for (const StepCase& c : cases) {
        Settings settings;
        field_of(settings, c.row) = c.start;
        ASSERT_TRUE(kest::modules::step_number_row(settings, c.row, c.direction));
        EXPECT_NEAR(field_of(settings, c.row), c.expected, 1e-5f) << kest::modules::row_label_key(c.row);
        EXPECT_EQ(kest::modules::number_row_text(settings, c.row), c.text) << kest::modules::row_label_key(c.row);
    }
    // A row that is not a number row, such as trace_normal, refuses a step and returns false, and
    // a row with no value, such as back, gives empty text.
    Settings settings;
    EXPECT_FALSE(kest::modules::step_number_row(settings, EditorRow::trace_normal, 1));
    EXPECT_EQ(kest::modules::number_row_text(settings, EditorRow::back), "");
}

// Without the empty choice, the list wraps both ways, and a name not in the list moves as if it
// were the first. So "missing" gives the second name going up and the last going down, which with
// two names is "neon" both times. An empty list keeps the current name. With the empty choice, ""
// is a position before the first name, giving the cycle "" → a → b → "". Going down from "" gives
// the last name, and an unmatched name counts as "".
TEST(VisualEditorRows, SkinChoicesWrapAndTheEmptyChoiceIsAPosition) {
    struct Case {
        std::vector<std::string> skins;
        std::string current;
        int direction;
        bool empty_choice;
        std::string expected;
    };
    const std::vector<std::string> two = {"default", "neon"};
    const std::vector<std::string> ab = {"a", "b"};
    const std::vector<Case> cases = {
        {two, "default", +1, false, "neon"},
        {two, "neon", +1, false, "default"},
        {two, "default", -1, false, "neon"},
        {two, "missing", +1, false, "neon"},  // an unknown name moves as if it were the first
        {two, "missing", -1, false, "neon"},
        {{}, "kept", +1, false, "kept"},
        {ab, "", +1, true, "a"},
        {ab, "a", +1, true, "b"},
        {ab, "b", +1, true, ""},
        {ab, "", -1, true, "b"},
        {ab, "gone", +1, true, "a"},  // unmatched counts as the empty choice
        {{}, "gone", +1, true, ""},
    };
    // The message shows the current name and the direction, since several cases share a list.
    for (const Case& c : cases) {
        EXPECT_EQ(kest::modules::step_skin_choice(c.skins, c.current, c.direction, c.empty_choice), c.expected)
            << c.current << " by " << c.direction;
    }
}

// "Neon" takes the installed spelling "neon", while a name that matches no installed skin is left
// as written.
TEST(VisualEditorRows, SkinNamesTakeTheInstalledSpelling) {
    std::string name = "Neon";
    kest::modules::canonicalise_skin_name(name, {"default", "neon"});
    EXPECT_EQ(name, "neon");
    name = "Other";
    kest::modules::canonicalise_skin_name(name, {"default", "neon"});
    EXPECT_EQ(name, "Other");
}

// Resetting the guards section restores only guard settings: the d-pad flag, the icon set (back to
// empty), the note scale and the rail colour. It leaves the cone length, the note style and the
// cone fill colour as set. The later vision-cone reset restores the cone values and still leaves
// the note style.
TEST(VisualEditorRows, ResetTouchesOnlyItsSection) {
    Settings settings;
    settings.guard_notes_accept_dpad = true;
    settings.gameplay_visual.guard_icon_set = "pads";
    settings.gameplay_visual.guard_note_scale = 1.4f;
    settings.gameplay_visual.guard_rail_color = {1.0f, 0.0f, 0.0f, 1.0f};
    settings.gameplay_visual.cone_length = 200.0f;
    settings.gameplay_visual.note_style = "neon";
    settings.view_cone_on_target_fill_color = {0.1f, 0.2f, 0.3f, 0.4f};

    kest::modules::reset_section_defaults(settings, EditorSection::guards);
    // The guard defaults are compared with a default-built Settings, so the test does not fix
    // their numbers. The cone values further down are fixed at 100 and 0.52.
    const Settings defaults;
    EXPECT_FALSE(settings.guard_notes_accept_dpad);
    EXPECT_EQ(settings.gameplay_visual.guard_icon_set, "");
    EXPECT_EQ(settings.gameplay_visual.guard_note_scale, defaults.gameplay_visual.guard_note_scale);
    EXPECT_EQ(settings.gameplay_visual.guard_rail_color.r, defaults.gameplay_visual.guard_rail_color.r);
    EXPECT_EQ(settings.gameplay_visual.cone_length, 200.0f);
    EXPECT_EQ(settings.gameplay_visual.note_style, "neon");
    EXPECT_EQ(settings.view_cone_on_target_fill_color.b, 0.3f);

    kest::modules::reset_section_defaults(settings, EditorSection::vision_cone);
    EXPECT_EQ(settings.gameplay_visual.cone_length, 100.0f);
    EXPECT_EQ(settings.view_cone_on_target_fill_color.a, 0.52f);
    EXPECT_EQ(settings.gameplay_visual.note_style, "neon");
}

// Colour targets are numbered from 1 to colour_target_count, and each must point at a distinct
// field, checked by comparing pointers. Target 0 and target 12 return null. Rows map to targets,
// from trace_normal at 1 to guard_rail_colour at 11, and a non-colour row maps to 0.
TEST(VisualEditorRows, EveryColourRowNamesItsOwnField) {
    Settings settings;
    std::vector<const Color*> seen;
    for (int target = 1; target <= kest::modules::colour_target_count; ++target) {
        const Color* field = kest::modules::colour_field(settings, target);
        ASSERT_NE(field, nullptr) << target;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), field), 0) << target;
        seen.push_back(field);
    }
    EXPECT_EQ(kest::modules::colour_field(settings, 0), nullptr);
    EXPECT_EQ(kest::modules::colour_field(settings, 12), nullptr);
    EXPECT_EQ(kest::modules::colour_target_of(EditorRow::trace_normal), 1);
    EXPECT_EQ(kest::modules::colour_target_of(EditorRow::guard_rail_colour), 11);
    EXPECT_EQ(kest::modules::colour_target_of(EditorRow::note_size), 0);
}

// Exactly six or eight hex digits are accepted, in either case, with one optional leading '#' and
// surrounding whitespace ignored. The second argument is the alpha used when only six digits are
// given: "FF8800" gets 0.5, while "cc" gives 204/255 = 0.8. A doubled '#', five, seven or nine
// digits, non-hex letters, an inner space, a '+' or an "0x" prefix, and empty or blank text are
// all refused.
TEST(HexColour, AcceptsExactlySixOrEightDigitsWithAnOptionalSign) {
    struct Case {
        const char* text;
        bool valid;
        Color expected;
    };
    const std::vector<Case> cases = {
        {"FF8800", true, {1.0f, 136.0f / 255.0f, 0.0f, 0.5f}},
        {"#ff8800", true, {1.0f, 136.0f / 255.0f, 0.0f, 0.5f}},
        {"  #00ff00cc\n", true, {0.0f, 1.0f, 0.0f, 0.8f}},
        {"\t00000000\r\n", true, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"#12", false, {}},
        {"", false, {}},
        {"   ", false, {}},
        {"#", false, {}},
        {"##FF8800", false, {}},
        {"FF880", false, {}},
        {"FF88000", false, {}},
        {"FF8800001", false, {}},
        {"green", false, {}},
        {"GGGGGG", false, {}},
        {"FF 8800", false, {}},
        {"+FF8800", false, {}},
        {"0xFF8800", false, {}},
    };
    // An ASSERT here ends the whole test at the first case whose validity is wrong. Channels are
    // compared only for accepted texts.
    for (const Case& c : cases) {
        const auto parsed = kest::modules::parse_hex_colour(c.text, 0.5f);
        ASSERT_EQ(parsed.has_value(), c.valid) << '"' << c.text << '"';
        if (!parsed) continue;
        EXPECT_NEAR(parsed->r, c.expected.r, 1e-6f) << c.text;
        EXPECT_NEAR(parsed->g, c.expected.g, 1e-6f) << c.text;
        EXPECT_NEAR(parsed->b, c.expected.b, 1e-6f) << c.text;
        EXPECT_NEAR(parsed->a, c.expected.a, 1e-6f) << c.text;
    }
}

// Output is always '#' and eight uppercase digits, alpha included. Each channel is clamped to
// 0..1, scaled by 255 and rounded. So 0.5 → 127.5 → 0x80, 0.92 → 234.6 → 0xEB, 2 → FF, -1 → 00,
// and 0.002 → 0.51 → 01. Parsing the text back comes within half a step of the original.
TEST(HexColour, FormatRoundsAndClampsEachChannel) {
    EXPECT_EQ(kest::modules::format_hex_colour({1.0f, 0.5f, 0.0f, 0.92f}), "#FF8000EB");
    EXPECT_EQ(kest::modules::format_hex_colour({2.0f, -1.0f, 0.002f, 1.0f}), "#FF0001FF");
    const Color back = *kest::modules::parse_hex_colour(kest::modules::format_hex_colour({0.2f, 0.4f, 0.6f, 0.8f}), 1);
    EXPECT_NEAR(back.g, 0.4f, 0.5f / 255.0f);
}

// Converting to HSV and back restores each channel within 1e-5, and alpha passes through
// unchanged. Grey has zero hue and zero saturation, and black has zero saturation. Hue is in whole
// turns and wraps, so 1.25 gives the same red and green as 0.25.
TEST(HexColour, HsvRoundTripsAndGreysHaveNoHue) {
    const Color colours[] = {{1.0f, 0.533f, 0.0f, 1.0f}, {0.1f, 0.7f, 0.4f, 0.3f}, {0.3f, 0.2f, 0.9f, 1.0f}};
    for (const Color& c : colours) {
        const auto hsv = kest::modules::rgb_to_hsv(c);
        const Color back = kest::modules::hsv_to_rgb(hsv.hue, hsv.saturation, hsv.value, c.a);
        EXPECT_NEAR(back.r, c.r, 1e-5f);
        EXPECT_NEAR(back.g, c.g, 1e-5f);
        EXPECT_NEAR(back.b, c.b, 1e-5f);
        EXPECT_EQ(back.a, c.a);
    }
    const auto grey = kest::modules::rgb_to_hsv({0.5f, 0.5f, 0.5f, 1.0f});
    EXPECT_EQ(grey.hue, 0.0f);
    EXPECT_EQ(grey.saturation, 0.0f);
    EXPECT_EQ(kest::modules::rgb_to_hsv({0.0f, 0.0f, 0.0f, 1.0f}).saturation, 0.0f);
    const Color wrapped = kest::modules::hsv_to_rgb(1.25f, 1.0f, 1.0f, 1.0f);
    const Color quarter = kest::modules::hsv_to_rgb(0.25f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(wrapped.r, quarter.r);
    EXPECT_EQ(wrapped.g, quarter.g);
}

}  // namespace

namespace {

// The rectangles of a fill, as (x, y, w, h).
std::vector<kest::Rect> filled(const kest::test::RecordingRenderer& target) {
    // Reads the first four arguments of every recorded call as a rectangle. This assumes that the
    // fill under test recorded nothing but rectangles.
    std::vector<kest::Rect> out;
    for (const auto& call : target.calls()) out.push_back({call.args[0], call.args[1], call.args[2], call.args[3]});
    return out;
}

// The inequalities are strict, so rectangles that only share an edge do not count as overlapping.
bool overlap(const kest::Rect& a, const kest::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// If no two rectangles overlap, a half-transparent colour is blended once at most anywhere. The
// summed area should be the full 6000 less the corners: 6000 - (4 - π) × 144 ≈ 5876. The 12-pixel
// tolerance allows for corners built from stepped rectangles.
TEST(EditorFills, RoundedRectanglesNeverBlendTwiceAndRoundTheCorners) {
    kest::test::RecordingRenderer target;
    kest::modules::fill_rounded_rect(target, {10, 20, 100, 60}, 12.0f, {1, 1, 1, 0.5f});
    const auto rects = filled(target);
    float area = 0.0f;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        area += rects[i].w * rects[i].h;
        for (std::size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(overlap(rects[i], rects[j])) << i << ", " << j;
    }
    // The four cut corners of a radius-12 rounding remove about (4 - pi) * 144 pixels.
    EXPECT_NEAR(area, 100.0f * 60.0f - (4.0f - 3.14159265f) * 144.0f, 12.0f);
    // The second rectangle starts right of the left edge at 10, so the rounded top is narrower
    // than the body.
    EXPECT_GT(rects[1].x, 10.0f) << "the top row is inset";
}

// A 24 × 19 area with 6-pixel cells has 24 / 6 = 4 columns and rows of 6, 6, 6 and 1 pixels, which
// makes 16 cells.
TEST(EditorFills, CheckerboardCellsAlternateAndClipToTheRectangle) {
    kest::test::RecordingRenderer target;
    kest::modules::fill_checkerboard(target, {0, 0, 24, 19}, 6.0f);
    const auto rects = filled(target);
    ASSERT_EQ(rects.size(), 16u);  // 4 columns by 4 rows, the last row 1 pixel tall
    EXPECT_EQ(rects.back().h, 1.0f);
    // The fifth argument is compared as the cell colour. Cells are checked in rows of four, so
    // call 1 is the right-hand neighbour of call 0, and call 5 is its diagonal neighbour one row
    // down.
    EXPECT_NE(target.calls()[0].args[4], target.calls()[1].args[4]) << "neighbours differ";
    EXPECT_EQ(target.calls()[0].args[4], target.calls()[5].args[4]) << "diagonal neighbours match";
    target.clear();
    // An area smaller than one cell still gets a single cell, cut to its size.
    kest::modules::fill_checkerboard(target, {0, 0, 3, 2}, 6.0f);
    EXPECT_EQ(filled(target).size(), 1u) << "at least one cell, clipped";
}

}  // namespace
