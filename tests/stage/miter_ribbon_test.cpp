/*
 * Checks the miter frame built from a polyline, which gives each point a unit tangent, a left
 * normal and a running distance along the line. It also checks the frame's two users.
 * miter_offsets places a point's two edges for a half width under a miter limit. draw_miter_ribbon
 * emits the whole strip as one coloured triangle list.
 */
#include "stage/miter_ribbon.hpp"

#include "support/recording_renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace miter_ribbon_test {
namespace {

using kest::math::Vec2;
using kest::stage::MiterFrame;

constexpr float tolerance = 1e-4f;

void expect_point(Vec2 actual, Vec2 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

TEST(MiterFrame, TangentsNormalsAndDistances) {
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        std::vector<Vec2> tangents;
        std::vector<float> distances;
    };
    // The component of a unit vector at 45 degrees.
    const float s = std::sqrt(0.5f);
    // An inner tangent is the normalized sum of the incoming and outgoing directions: (1, 0) + (0,
    // 1) gives (s, s) at the right angle. A lone point gets (1, 0). Distances add up the segment
    // lengths.
    const std::vector<Case> cases = {
        {"lone point", {{3, 4}}, {{1, 0}}, {0}},
        {"straight", {{0, 0}, {0, 2}, {0, 5}}, {{0, 1}, {0, 1}, {0, 1}}, {0, 2, 5}},
        {"right angle", {{0, 0}, {4, 0}, {4, 4}}, {{1, 0}, {s, s}, {0, 1}}, {0, 4, 8}},
        // A repeated point carries the incoming tangent on.
        {"repeated inner point", {{0, 0}, {2, 0}, {2, 0}, {2, 3}}, {{1, 0}, {1, 0}, {s, s}, {0, 1}}, {0, 2, 2, 5}},
        {"repeated end", {{0, 0}, {0, 3}, {0, 3}}, {{0, 1}, {0, 1}, {0, 1}}, {0, 3, 3}},
        {"repeated start", {{1, 1}, {1, 1}, {3, 1}}, {{1, 0}, {1, 0}, {1, 0}}, {0, 0, 2}},
        // Straight back: the two directions cancel and the outgoing one wins.
        {"reversal", {{0, 0}, {5, 0}, {0, 0}}, {{1, 0}, {-1, 0}, {-1, 0}}, {0, 5, 10}},
    };
    for (const Case& c : cases) {
        const MiterFrame frame = kest::stage::build_miter_frame(c.points);
        ASSERT_EQ(frame.size(), c.points.size()) << c.name;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            expect_point({frame[i].tangent_x, frame[i].tangent_y}, c.tangents[i], c.name);
            // The normal is the tangent turned a quarter turn: (tx, ty) becomes (-ty, tx).
            expect_point({frame[i].normal_x, frame[i].normal_y}, {-c.tangents[i].y, c.tangents[i].x}, c.name);
            EXPECT_NEAR(frame[i].distance, c.distances[i], tolerance) << c.name;
        }
    }
}

TEST(MiterOffsets, EndsUseTheNormalAndJoinsTheMiterWithinItsLimit) {
    const MiterFrame corner = kest::stage::build_miter_frame({{0, 0}, {10, 0}, {10, 10}});
    // An end point is offset by the normal alone. With normal (0, 1) and half width 2, left is (0,
    // -2) and right is (0, 2).
    const auto [first_left, first_right] = kest::stage::miter_offsets(corner, 0, 2.0f, 1.65f);
    expect_point(first_left, {0, -2}, "first left");
    expect_point(first_right, {0, 2}, "first right");
    // A right angle: k = cos 45° and the offset half_width / k = 1.414 half widths.
    const auto [left, right] = kest::stage::miter_offsets(corner, 1, 2.0f, 1.65f);
    // At the corner the normal is (-s, s) and the length is 2 / s = 2.83, giving an offset of (-2,
    // 2). Left is (10, 0) - (-2, 2) = (12, -2).
    expect_point(left, {12, -2}, "corner left");
    expect_point(right, {8, 2}, "corner right");
    // The same corner with a limit of 1.2 half widths.
    const auto [limited, unused] = kest::stage::miter_offsets(corner, 1, 2.0f, 1.2f);
    // The distance from the corner is capped at 1.2 x 2 = 2.4.
    EXPECT_NEAR(std::hypot(limited.x - 10, limited.y), 2.4f, tolerance);
    // A limit below 1 counts as 1.
    const auto [floor_limited, unused2] = kest::stage::miter_offsets(corner, 1, 2.0f, 0.2f);
    EXPECT_NEAR(std::hypot(floor_limited.x - 10, floor_limited.y), 2.0f, tolerance);
}

TEST(MiterOffsets, AHairpinFallsBackToThePointsOwnNormal) {
    // Nearly straight back: k = cos(89°) ≤ 0.18, the miter would shoot far out.
    const MiterFrame hairpin = kest::stage::build_miter_frame({{0, 0}, {10, 0}, {0, 0.3f}});
    const auto [left, right] = kest::stage::miter_offsets(hairpin, 1, 2.0f, 1.65f);
    const Vec2 normal{hairpin[1].normal_x, hairpin[1].normal_y};
    // With no miter, left is the point minus normal x 2 and right is the point plus it.
    expect_point(left, {10 - normal.x * 2, -normal.y * 2}, "hairpin left");
    expect_point(right, {10 + normal.x * 2, normal.y * 2}, "hairpin right");
}

TEST(MiterRibbon, SixVerticesASegmentInOneCall) {
    const MiterFrame frame = kest::stage::build_miter_frame({{0, 0}, {10, 0}, {10, 10}});
    kest::test::RecordingRenderer target;
    kest::stage::draw_miter_ribbon(target, frame, 2.0f, {1, 0.5f, 0, 1});
    ASSERT_EQ(target.calls().size(), 1u);
    const std::vector<kest::ColorVertex>& v = target.calls()[0].colored;
    // Three points give two segments, each of two triangles.
    ASSERT_EQ(v.size(), 12u);
    // left_i, right_i, left_i+1 / right_i, right_i+1, left_i+1
    expect_point({v[0].x, v[0].y}, {0, -2}, "L0");
    expect_point({v[1].x, v[1].y}, {0, 2}, "R0");
    expect_point({v[2].x, v[2].y}, {12, -2}, "L1");
    expect_point({v[3].x, v[3].y}, {0, 2}, "R0 again");
    expect_point({v[4].x, v[4].y}, {8, 2}, "R1");
    expect_point({v[5].x, v[5].y}, {12, -2}, "L1 again");
    expect_point({v[10].x, v[10].y}, {8, 10}, "R2");
    // Every vertex carries the requested colour, here green 0.5.
    EXPECT_FLOAT_EQ(v[7].g, 0.5f);
}

TEST(MiterRibbon, NothingForTooFewPointsNoWidthOrNoAlpha) {
    kest::test::RecordingRenderer target;
    const MiterFrame two = kest::stage::build_miter_frame({{0, 0}, {4, 0}});
    kest::stage::draw_miter_ribbon(target, kest::stage::build_miter_frame({{0, 0}}), 2.0f, {1, 1, 1, 1});
    kest::stage::draw_miter_ribbon(target, two, 0.0f, {1, 1, 1, 1});
    kest::stage::draw_miter_ribbon(target, two, 2.0f, {1, 1, 1, 0});
    // A single point, a zero width and a zero alpha each produce no draw call at all.
    EXPECT_TRUE(target.calls().empty());
}

}  // namespace
}  // namespace miter_ribbon_test
