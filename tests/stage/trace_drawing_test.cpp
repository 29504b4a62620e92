#include "stage/trace_drawing.hpp"

#include "stage/trace_polyline.hpp"
#include "stage/ribbon_cut_check.hpp"
#include "support/recording_renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace trace_drawing_test {
namespace {

using kest::stage::ProjectedTracePoint;
using kest::stage::TraceScreenPoint;
using kest::test::RecordingRenderer;

constexpr float tolerance = 1e-4f;
const kest::GlTexture trace_strip{4, 64, 24};

// Points along y = 10 from x = 0, `step` pixels apart, all at `alpha`.
std::vector<TraceScreenPoint> window_along_x(int count, float step, float alpha) {
    std::vector<TraceScreenPoint> window;
    for (int i = 0; i < count; ++i) window.push_back({step * static_cast<float>(i), 10.0f, i * 1000, alpha, 0.0f});
    return window;
}

TEST(TracePolyline, WindowPointsFadeByTheirAlphaAndMerge) {
    const std::vector<TraceScreenPoint> window = {
        {0, 0, 0, 0.5f, 0.0f}, {0.2f, 0, 100, 0.8f, 0.0f}, {0, 6, 200, 1.0f, 3.0f}, {0, 12, 300, 0.4f, -3.0f}};
    const kest::stage::Polyline line = kest::stage::polyline_from_window_points(window, 2.0f);  // clamped to 1
    ASSERT_EQ(line.size(), 3u);
    EXPECT_FLOAT_EQ(line[0].x, 0.2f);  // the later of two close points
    EXPECT_FLOAT_EQ(line[0].fade, 0.8f);
    EXPECT_FLOAT_EQ(line[2].fade, 0.4f);
    EXPECT_NEAR(line[2].angle, -3.0f + kest::stage::full_turn, tolerance);
    EXPECT_NEAR(line[2].distance, line[1].distance + 6.0f, tolerance);
    EXPECT_FLOAT_EQ(kest::stage::polyline_from_window_points(window, 0.5f)[1].fade, 0.5f);
}

TEST(TracePolyline, PathSamplesMapThroughTheView) {
    // Along +x at one unit per 1000 samples, heading 0.3 rad.
    kest::stage::TracePath path;
    for (int i = 0; i < 3; ++i) path.push_back({1000 * i, static_cast<float>(i), 0.5f * i, 0.3f});
    kest::stage::TraceViewTransform view{100.0f, 50.0f, 2.0f, 1.5f, 1.0f, 2.0f};
    const kest::stage::TracePosition anchor{1.0f, 0.5f, 0.0f};
    std::vector<ProjectedTracePoint> out;
    kest::stage::emit_screen_trace_point(path, anchor, view, out, 2000);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].x, 100.0f + (2.0f - 1.0f) * 2.0f * 1.0f * 1.5f, tolerance);
    EXPECT_NEAR(out[0].y, 50.0f - (1.0f - 0.5f) * 2.0f * 2.0f * 1.5f, tolerance);  // screen y grows down
    EXPECT_NEAR(out[0].angle, std::atan2(-std::sin(0.3f) * 2.0f, std::cos(0.3f)), tolerance);
    EXPECT_EQ(out[0].sample, 2000);
    // Before the path it is extrapolated backwards along the first two points.
    kest::stage::emit_screen_trace_point(path, anchor, view, out, -1000);
    EXPECT_NEAR(out[1].x, 100.0f + (-1.0f - 1.0f) * 3.0f, tolerance);
}

TEST(TracePolyline, ASampleMappedTwiceOntoTheSameSpotIsKeptOnce) {
    kest::stage::TracePath path = {{0, 0.0f, 0.0f, 0.0f}, {1000, 1.0f, 0.0f, 0.0f}};
    // 0.2 pixels per 1000 samples.
    const kest::stage::TraceViewTransform view{0.0f, 0.0f, 0.2f, 1.0f, 1.0f, 1.0f};
    std::vector<ProjectedTracePoint> out;
    kest::stage::emit_screen_trace_point(path, {}, view, out, 0);
    kest::stage::emit_screen_trace_point(path, {}, view, out, 1000);  // 0.2 px on, another sample
    kest::stage::emit_screen_trace_point(path, {}, view, out, 1000);  // the same sample again
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[1].x, 0.2f, tolerance);
}

TEST(TraceRibbon, TheWholeTextureRepeatsAlongTheStretchedWindow) {
    RecordingRenderer target;
    ASSERT_TRUE(kest::stage::draw_trace_ribbon(target, trace_strip, window_along_x(5, 10.0f, 1.0f), 12.0f,
                                               {0.1f, 0.8f, 1.0f, 0.9f}, 0.5f, {0.0f, 10.0f}, 2.0f, 1.0f));
    ASSERT_EQ(target.calls().size(), 1u);
    const kest::test::DrawCall& call = target.calls()[0];
    EXPECT_EQ(call.kind, kest::test::DrawCall::Kind::textured_triangles_once);
    EXPECT_EQ(call.texture.id, 4u);
    float min_u = 1.0f, max_u = 0.0f, max_x = 0.0f;
    for (const kest::TexturedVertex& v : call.textured) {
        min_u = std::min(min_u, v.u);
        max_u = std::max(max_u, v.u);
        max_x = std::max(max_x, v.x);
        EXPECT_NEAR(v.a, 0.45f, tolerance);  // colour alpha × alpha × the window's own
        EXPECT_NEAR(std::fabs(v.y - 10.0f), 6.0f, tolerance);
    }
    EXPECT_NEAR(min_u, 0.5f / 64.0f, tolerance);
    EXPECT_NEAR(max_u, 63.5f / 64.0f, tolerance);
    EXPECT_NEAR(max_x, 80.0f, tolerance);  // 40 pixels stretched twice about x = 0
}

TEST(TraceRibbon, HeadingsComeFromTheGeometryNotTheWindow) {
    // An L: right along y = 0, then down x = 20; the window's own headings are all wrong.
    std::vector<TraceScreenPoint> window;
    for (int i = 0; i <= 10; ++i) window.push_back({2.0f * i, 0.0f, i, 1.0f, 2.5f});
    for (int i = 1; i <= 10; ++i) window.push_back({20.0f, 2.0f * i, 10 + i, 1.0f, 2.5f});
    RecordingRenderer target;
    ASSERT_TRUE(kest::stage::draw_trace_ribbon(target, trace_strip, window, 4.0f, {1, 1, 1, 1}, 1.0f, {0, 0}, 1, 1));
    const auto& v = target.calls()[0].textured;
    // The first segment runs along +x: its edges lie 2 pixels above and below the line.
    EXPECT_NEAR(v[0].y, -2.0f, tolerance);
    EXPECT_NEAR(v[1].y, 2.0f, tolerance);
    // The last runs down: its edges lie 2 pixels left and right of x = 20.
    EXPECT_NEAR(std::fabs(v[v.size() - 2].x - 20.0f), 2.0f, tolerance);
}

TEST(TraceRibbon, NothingForTooFewPointsNoTextureOrAFadedWindow) {
    RecordingRenderer target;
    EXPECT_FALSE(kest::stage::draw_trace_ribbon(target, trace_strip, window_along_x(1, 10, 1), 8, {1, 1, 1, 1}, 1,
                                                {0, 0}, 1, 1));
    EXPECT_FALSE(kest::stage::draw_trace_ribbon(target, kest::GlTexture{}, window_along_x(4, 10, 1), 8, {1, 1, 1, 1},
                                                1, {0, 0}, 1, 1));
    EXPECT_FALSE(kest::stage::draw_trace_ribbon(target, trace_strip, window_along_x(4, 10, 0.001f), 8, {1, 1, 1, 1},
                                                1, {0, 0}, 1, 1));
    EXPECT_FALSE(kest::stage::draw_trace_ribbon(target, trace_strip, window_along_x(4, 10, 1), 8, {1, 1, 1, 1}, 0,
                                                {0, 0}, 1, 1));
    EXPECT_TRUE(target.calls().empty());
}

TEST(TraceSegments, OneBatchOfTheLineQuadsWithEachSegmentsAlpha) {
    std::vector<TraceScreenPoint> window = window_along_x(4, 10.0f, 1.0f);
    window[1].alpha = 0.5f;
    window[3].alpha = 0.001f;  // the last segment is too faint
    kest::stage::PlayfieldView view;
    view.anchor_x = 10.0f;
    view.anchor_y = 0.0f;
    view.stretch_x = 2.0f;
    view.stretch_y = 0.5f;
    RecordingRenderer target;
    kest::stage::draw_trace_segments(target, window, 3.0f, {1, 0.5f, 0, 0.8f}, 2.0f, &view);
    ASSERT_EQ(target.calls().size(), 1u);
    const auto& v = target.calls()[0].colored;
    ASSERT_EQ(v.size(), 12u);
    kest::ColorVertex first[4];
    ASSERT_TRUE(kest::line_quad(-10.0f, 5.0f, 10.0f, 5.0f, 3.0f, {1, 0.5f, 0, 0.4f}, first));
    for (int i : {0, 1, 2}) {
        EXPECT_NEAR(v[i].x, first[i].x, tolerance);
        EXPECT_NEAR(v[i].y, first[i].y, tolerance);
    }
    EXPECT_NEAR(v[0].a, 0.4f, tolerance);  // min(1, 0.5) × 0.8, the alpha of 2 clamped to 1
    EXPECT_NEAR(v[6].a, 0.4f, tolerance);

    target.clear();
    kest::stage::draw_trace_segments(target, window_along_x(1, 10.0f, 1.0f), 3.0f, {1, 1, 1, 1}, 1.0f, nullptr);
    kest::stage::draw_trace_segments(target, window_along_x(3, 10.0f, 1.0f), 3.0f, {1, 1, 1, 1}, 0.0f, nullptr);
    EXPECT_TRUE(target.calls().empty());
}

TEST(TraceRibbon, WithAVisibleAreaOnlySegmentsWhollyOutsideItAreLeftOut) {
    // A loop that leaves the area on the right, turns and comes back into it, with a run of
    // invisible points on the way out; stretched as the playfield stretches it.
    std::vector<TraceScreenPoint> window;
    for (int i = 0; i <= 120; ++i) {
        const float a = static_cast<float>(i) * 0.05f;
        const float alpha = i >= 20 && i < 26 ? 0.0f : 1.0f;
        window.push_back({150.0f + 260.0f * std::sin(a * 0.5f), 120.0f - 90.0f * std::cos(a * 0.5f), i * 720, alpha,
                          a * 0.5f});
    }
    const kest::Rect visible{40.0f, 20.0f, 240.0f, 200.0f};
    RecordingRenderer whole_target;
    RecordingRenderer clipped_target;
    ASSERT_TRUE(kest::stage::draw_trace_ribbon(whole_target, trace_strip, window, 9.0f, {1, 1, 1, 1}, 1.0f,
                                               {160, 120}, 1.42f, 1.22f));
    ASSERT_TRUE(kest::stage::draw_trace_ribbon(clipped_target, trace_strip, window, 9.0f, {1, 1, 1, 1}, 1.0f,
                                               {160, 120}, 1.42f, 1.22f, visible));
    const std::vector<kest::TexturedVertex>& whole = whole_target.calls().back().textured;
    const std::vector<kest::TexturedVertex>& kept = clipped_target.calls().back().textured;
    std::size_t left_out = 0;
    EXPECT_TRUE(kest::test::kept_segments_are_the_whole_ribbons(whole, kept, visible, left_out));
    EXPECT_GT(left_out, 20u);
    // The way back into the area is drawn too.
    EXPECT_TRUE(std::any_of(kept.end() - 6, kept.end(), [&](const kest::TexturedVertex& v) {
        return v.x < visible.x + visible.w && v.y > visible.y + visible.h * 0.5f;
    }));
}

}  // namespace
}  // namespace trace_drawing_test
