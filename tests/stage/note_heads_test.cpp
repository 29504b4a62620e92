/*
 * Exercises the note drawing primitives through a recording renderer. It covers the tube pulse
 * colour over position and time, and the fans that fill discs, ellipses and half discs. It covers
 * note heads drawn either as built-in geometry or as a textured quad with a shadow, and the
 * untextured plain tube. The last test draws one of each shape and compares the recorded calls, as
 * text, with a stored golden file.
 */
#include "stage/note_heads.hpp"

#include "stage/circle_shapes.hpp"
#include "stage/textured_ribbon.hpp"
#include "support/golden_file.hpp"
#include "support/recording_renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace note_heads_test {
namespace {

using kest::Color;
using kest::test::DrawCall;
using kest::test::RecordingRenderer;

constexpr float tolerance = 1e-4f;

void expect_color(Color actual, Color expected) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

TEST(TubePulse, SwingsAroundTheMiddleOfItsTwoColours) {
    // sin(0) = 0: t = 0.5.
    expect_color(kest::stage::tube_pulse_color(0, 0), {0.765f, 0.67f, 0.37f, 0.56f});
    // A quarter wavelength on, t = 0.5 + 0.5 × 0.35.
    expect_color(kest::stage::tube_pulse_color(28, 0), {0.67f + 0.19f * 0.675f, 0.58f + 0.18f * 0.675f,
                                                        0.31f + 0.12f * 0.675f, 0.54f + 0.04f * 0.675f});
    // It travels 34 pixels a second towards the start.
    expect_color(kest::stage::tube_pulse_color(0, 1), kest::stage::tube_pulse_color(34, 0));
}

TEST(Fans, DiscsNeedEightSegmentsAndARadius) {
    RecordingRenderer target;
    // Seven segments, a zero radius, a zero ellipse radius and a zero half-disc radius: all four
    // calls must draw nothing.
    kest::stage::fill_disc_fan(target, {0, 0}, 5, {1, 1, 1, 1}, {1, 1, 1, 1}, 7);
    kest::stage::fill_disc_fan(target, {0, 0}, 0, {1, 1, 1, 1}, {1, 1, 1, 1}, 40);
    kest::stage::fill_ellipse_fan(target, {0, 0}, 4, 0, {1, 1, 1, 1}, {1, 1, 1, 1});
    kest::stage::fill_half_disc(target, {0, 0}, {1, 0}, 0, {1, 1, 1, 1}, {1, 1, 1, 1}, 12);
    EXPECT_TRUE(target.calls().empty());

    kest::stage::fill_disc_fan(target, {10, 20}, 5, {1, 0, 0, 1}, {0, 0, 1, 1}, 8);
    ASSERT_EQ(target.calls().size(), 1u);
    const auto& v = target.calls()[0].colored;
    // Eight segments give eight triangles of three vertices. The centre vertex comes first in the
    // centre colour; rim vertices take the rim colour, stepping 45 degrees.
    ASSERT_EQ(v.size(), 24u);
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[0].r, 1);
    EXPECT_NEAR(v[1].x, 15, tolerance);   // rim at angle 0
    EXPECT_NEAR(v[2].y, 20 + 5 * std::sqrt(0.5f), tolerance);  // rim at 45°
    EXPECT_FLOAT_EQ(v[2].b, 1);
    EXPECT_NEAR(v[23].x, 15, tolerance);  // the last triangle closes the disc
}

TEST(Fans, AHalfDiscFacesItsDirection) {
    RecordingRenderer target;
    // Radius 2 and two segments give two triangles; the direction's length does not matter.
    kest::stage::fill_half_disc(target, {0, 0}, {0, 3}, 2, {1, 1, 1, 1}, {1, 1, 1, 1}, 2);
    ASSERT_EQ(target.calls().size(), 1u);
    const auto& v = target.calls()[0].colored;
    ASSERT_EQ(v.size(), 6u);
    // Facing +y: from -90° off that (pointing +x) over +y to -x.
    EXPECT_NEAR(v[1].x, 2, tolerance);
    EXPECT_NEAR(v[2].y, 2, tolerance);
    EXPECT_NEAR(v[5].x, -2, tolerance);
    // A direction too short to have one faces angle 0.
    target.clear();
    kest::stage::fill_half_disc(target, {0, 0}, {0, 0.00005f}, 2, {1, 1, 1, 1}, {1, 1, 1, 1}, 2);
    // With the fallback direction (1, 0), the sweep starts at -90 degrees, at (0, -2).
    EXPECT_NEAR(target.calls()[0].colored[1].y, -2, tolerance);
}

TEST(NoteHead, WhiteWithoutATextureIsTheBuiltInDiscOtherwiseAnEllipse) {
    kest::stage::NoteHeadStyle style;
    style.size = 2.0f;
    style.source = {0, 0, 256, 128};
    style.color = {1, 1, 1, 0.3f};
    RecordingRenderer white;
    kest::stage::draw_note_head(white, kest::GlTexture{}, {50, 50}, 0.0f, style);
    RecordingRenderer builtin;
    kest::stage::draw_builtin_note_disc(builtin, {50, 50}, 0.0f, 2.0f, 1.0f);
    // A white colour with alpha 0.3 still records exactly the calls of the built-in disc drawn at
    // alpha 1.
    EXPECT_EQ(white.call_list(), builtin.call_list());
    // Four discs of 40, 40, 40 and 24 segments in one call.
    ASSERT_EQ(builtin.calls().size(), 1u);
    EXPECT_EQ(builtin.calls()[0].colored.size(), 3u * (40 + 40 + 40 + 24));

    style.color = {0.5f, 1, 1, 1};
    RecordingRenderer coloured;
    kest::stage::draw_note_head(coloured, kest::GlTexture{}, {50, 50}, 0.0f, style);
    ASSERT_EQ(coloured.calls().size(), 1u);
    const auto& v = coloured.calls()[0].colored;
    // A non-white colour switches to an ellipse of 40 triangles.
    ASSERT_EQ(v.size(), 120u);
    // Height 2 × 28 = 56, width 256 × 56 / 128 = 112: radii 56 and 28.
    EXPECT_NEAR(v[1].x, 106, tolerance);
    // Red 0.5 comes out lighter, at 0.58. The centre vertex has alpha 0.48 and the rim vertex 0.9.
    EXPECT_NEAR(v[0].r, 0.58f, tolerance);
    EXPECT_NEAR(v[0].g, 1.0f, tolerance);  // clamped
    EXPECT_NEAR(v[0].a, 0.48f, tolerance);
    EXPECT_NEAR(v[1].a, 0.9f, tolerance);
}

TEST(NoteHead, ATextureIsDrawnCentredOverItsShadowAndStretchedAboutTheAnchor) {
    kest::stage::NoteHeadStyle style;
    style.size = 0.1f;  // raised to 0.25
    style.alpha = 2.0f;  // clamped to 1
    style.anchor = {100, 100};
    style.stretch = {2.0f, 0.5f};
    style.color = {0.2f, 0.4f, 0.6f, 0.5f};
    style.shadow = true;
    style.source = {8, 8, 64, 32};
    style.base_size = 40.0f;
    RecordingRenderer target;
    kest::stage::draw_note_head(target, kest::GlTexture{3, 128, 64}, {110, 80}, 0.0f, style);
    // The shadow is drawn first, then the note.
    ASSERT_EQ(target.calls().size(), 2u);
    // Placed at (100 + 10 × 2, 100 - 20 × 0.5) = (120, 90); height 10, width 20.
    EXPECT_EQ(target.call_list(),
              "draw_texture texture 3 128x64 src 8.00 8.00 64.00 32.00 dst 108.70 84.35 22.60 11.30 rgba 0.000 0.000 "
              "0.000 0.240\n"
              "draw_texture texture 3 128x64 src 8.00 8.00 64.00 32.00 dst 110.00 85.00 20.00 10.00 rgba 0.200 0.400 "
              "0.600 0.500\n");
}

TEST(PlainTube, SinglePointsAndDegenerateSizes) {
    RecordingRenderer target;
    // Points 0.2 apart collapse into one, and a lone point with both flags off draws nothing.
    kest::stage::draw_note_tube_plain(target, {{5, 5}, {5.2f, 5}}, 0.0f, false, false, 1.0f);
    EXPECT_TRUE(target.calls().empty());  // one point left, neither head nor cap
    kest::stage::draw_note_tube_plain(target, {}, 0.0f, true, true, 1.0f);
    EXPECT_TRUE(target.calls().empty());

    // With the second flag set, a lone point is drawn exactly as the built-in disc at its size,
    // with alpha 1.
    kest::stage::draw_note_tube_plain(target, {{5, 5}}, 0.0f, false, true, 1.0f);
    RecordingRenderer disc;
    kest::stage::draw_builtin_note_disc(disc, {5, 5}, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(target.call_list(), disc.call_list());

    // Size 0: every band keeps a half width of 1.
    target.clear();
    kest::stage::draw_note_tube_plain(target, {{0, 0}, {3, 0}}, 0.0f, false, false, 0.0f);
    ASSERT_EQ(target.calls().size(), 1u);
    // Every vertex stays within 1 of the line y = 0.
    for (const kest::ColorVertex& v : target.calls()[0].colored) EXPECT_LE(std::fabs(v.y), 1.0f + tolerance);
    // 3.5-pixel steps: one segment; glow, body and core 6 vertices each, the pulse band 12.
    EXPECT_EQ(target.calls()[0].colored.size(), 30u);
}

// One of each shape, as the playfield draws them, as a golden call list.
TEST(PlayfieldPieces, CallListGolden) {
    RecordingRenderer target;
    const float time = 0.25f;
    // Four points with two bends and both flags set, at a time that moves the pulse off its start.
    kest::stage::draw_note_tube_plain(target, {{40, 60}, {80, 60}, {120, 90}, {160, 90}}, time, true, true, 1.2f);
    kest::stage::draw_pulse_band(target, kest::stage::build_miter_frame({{20, 20}, {60, 30}}), 6.0f, time);
    kest::stage::NoteHeadStyle head;
    head.size = 1.2f;
    head.alpha = 0.98f;
    head.color = {1.0f, 0.59f, 0.2f, 1.0f};
    head.shadow = true;
    head.source = {424, 8, 256, 256};
    // The same head is drawn once without a texture (built-in geometry) and once from a 688 x 272
    // atlas.
    kest::stage::draw_note_head(target, kest::GlTexture{}, {200, 40}, time, head);
    kest::stage::draw_note_head(target, kest::GlTexture{9, 688, 272}, {200, 100}, time, head);

    kest::stage::RibbonStyle ribbon;
    ribbon.width = 20.0f;
    ribbon.source = {8, 72, 256, 128};
    ribbon.cap_source = kest::Rect{280, 72, 128, 128};
    ribbon.cap_start = 120.0f;
    ribbon.color = {0.8f, 0.4f, 0.4f, 0.9f};
    ribbon.pulse = true;
    ribbon.pulse_color = {1.0f, 0.6f, 0.6f, 1.0f};
    ribbon.tempo = 140.0f;
    ribbon.pulse_time = time;
    ribbon.start_radius = 14.0f;
    kest::stage::Polyline tail = {{20, 150, 0, 0, 1}, {80, 150, 0.3f, 0, 1}, {140, 170, 0.3f, 0, 1},
                                  {170, 170, 0, 0, 0.5f}};
    // Distances are accumulated first, because the split is made at a distance along the line,
    // cap_start.
    kest::stage::accumulate_distances(tail);
    kest::stage::split_polyline_at(tail, ribbon.cap_start);
    kest::stage::draw_textured_ribbon(target, kest::GlTexture{9, 688, 272}, tail, ribbon);

    kest::stage::fill_circle_spans(target, {240, 160}, 6.5f, {0.35f, 0.67f, 1.0f, 0.72f});
    kest::stage::draw_circle_outline(target, {240, 160}, 6.5f, 2.5f, {1, 1, 1, 0.9f});
    // The whole call list for the shapes above is compared, as text, with the stored
    // stage/playfield-pieces golden file.
    EXPECT_TRUE(kest::test::matches_golden_text("stage", "playfield-pieces", target.call_list()));
}

}  // namespace
}  // namespace note_heads_test
