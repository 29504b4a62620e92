/*
 * Exercises the polyline helpers that the stage builds trails and note tubes from: merging near
 * points, wrapping and unwrapping headings, resampling, splitting, cutting out pieces, scaling and
 * building a list from screen points. Each point is written as x, y, heading, running distance and
 * fade, in that order, and most cases start from `line`, so their distances already match their
 * positions. Several operations come both in a general form and as a shortcut for lists whose
 * distances are already accumulated; the later tests run both on the same input and require the
 * same result, the last one to the bit.
 */
#include "stage/polyline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace polyline_test {
namespace {

using kest::math::Vec2;
using kest::stage::Polyline;
using kest::stage::PolylinePoint;

// Absolute slack for float results; a test that pins exact bits uses EXPECT_EQ or memcmp instead.
constexpr float tolerance = 1e-4f;

// Gives every point heading 0 and fade 1, then lets accumulate_distances fill in the running
// distance, so {0,0}, {10,0}, {10,10} carries 0, 10 and 20.
Polyline line(std::initializer_list<Vec2> points) {
    Polyline out;
    for (const Vec2 p : points) out.push_back({p.x, p.y, 0.0f, 0.0f, 1.0f});
    kest::stage::accumulate_distances(out);
    return out;
}

// Pulls one column out of the points so a whole list can be checked at once with expect_near_all.
std::vector<float> xs(const Polyline& points) {
    std::vector<float> out;
    for (const PolylinePoint& p : points) out.push_back(p.x);
    return out;
}

std::vector<float> distances(const Polyline& points) {
    std::vector<float> out;
    for (const PolylinePoint& p : points) out.push_back(p.distance);
    return out;
}

// The size check is an ASSERT, so a result of the wrong length stops the helper before the loop
// reads past the end of either vector.
void expect_near_all(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "index " << i;
}

TEST(Polyline, ClosePointsMergeIntoTheLaterOne) {
    // (0.3, 0) lies close enough to the first point to merge; the later point survives and
    // distances are recomputed from it, so the point at 5 sits 4.7 along.
    const Polyline merged = kest::stage::merge_close_points(line({{0, 0}, {0.3f, 0}, {5, 0}}));
    expect_near_all(xs(merged), {0.3f, 5.0f});
    expect_near_all(distances(merged), {0.0f, 4.7f});
}

TEST(Polyline, UnwrappingMovesAHeadingByAFullTurn) {
    // The step from 3.1 to -3.1 is -6.2, more than half a turn, so the second heading gains a full
    // turn and ends near 3.18; the first heading is never moved.
    Polyline points = line({{0, 0}, {1, 0}});
    points[0].angle = 3.1f;
    points[1].angle = -3.1f;
    kest::stage::unwrap_angles(points);
    EXPECT_FLOAT_EQ(points[0].angle, 3.1f);
    EXPECT_NEAR(points[1].angle, -3.1f + kest::stage::full_turn, tolerance);
}

TEST(Polyline, WrappingAnAngleIsTheRemainderByAFullTurn) {
    // Exact equality with std::remainder, including float pi negated and 3.1416 just past pi,
    // which the remainder maps to near -3.1416.
    for (const float angle : {0.0f, 3.0f, -3.14159274f, 3.1416f, 7.0f, -4.0f, 100.0f, -31.4f}) {
        EXPECT_EQ(kest::stage::wrap_angle(angle), std::remainder(angle, kest::stage::full_turn)) << angle;
    }
}

TEST(Polyline, SegmentHeadingFallsBackForCoincidentPoints) {
    const PolylinePoint a{1, 1, 0, 0, 1};
    // The second point is only 0.00005 away, so the fallback heading 0.7 comes back unchanged; a
    // point 2 further along y gives half pi.
    EXPECT_FLOAT_EQ(kest::stage::segment_heading(a, {1.00005f, 1, 0, 0, 1}, 0.7f), 0.7f);
    EXPECT_NEAR(kest::stage::segment_heading(a, {1, 3, 0, 0, 1}, 0.7f), 1.5707964f, tolerance);
}

TEST(Polyline, ResamplingStepsAreRaisedToOnePixelAndSmallStepsCopy) {
    struct Case {
        float step;
        std::size_t points;
    };
    // A 10-pixel segment: step 1.35 becomes eight equal steps of 1.25, hence nine points; 0.8 is
    // raised to 1 for ten steps; 0.5 and 20 leave just the two ends. The last distance stays 10 in
    // every case.
    for (const Case c : {Case{1.35f, 9}, Case{0.5f, 2}, Case{0.8f, 11}, Case{20.0f, 2}}) {
        const Polyline out = kest::stage::resample_polyline(line({{0, 0}, {10, 0}}), c.step);
        ASSERT_EQ(out.size(), c.points) << "step " << c.step;
        EXPECT_NEAR(out.back().distance, 10.0f, tolerance);
    }
    const Polyline fine = kest::stage::resample_polyline(line({{0, 0}, {10, 0}}), 1.35f);
    expect_near_all(xs(fine), {0, 1.25f, 2.5f, 3.75f, 5, 6.25f, 7.5f, 8.75f, 10});
}

TEST(Polyline, ResamplingInterpolatesFadeAndTurnsHeadingsTheShortWay) {
    Polyline points = line({{0, 0}, {4, 0}});
    points[0].fade = 0.0f;
    points[0].angle = 3.0f;
    points[1].angle = -3.0f;  // 0.28 rad past the half turn the short way
    // Halfway along the 4-pixel segment the fade is midway between 0 and 1, and the heading has
    // moved half of the short gap (a full turn minus 6) on from 3.0, landing near pi rather than
    // near 0.
    const Polyline out = kest::stage::resample_polyline(points, 2.0f);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[1].fade, 0.5f, tolerance);
    EXPECT_NEAR(out[1].angle, 3.0f + (kest::stage::full_turn - 6.0f) / 2.0f, tolerance);
}

TEST(Polyline, SplittingInsertsOnlyAwayFromExistingPoints) {
    struct Case {
        float at;
        std::vector<float> xs;
    };
    // Splitting at 5 adds a point; distances 0.0005 from either end, and distances outside 0 to
    // 10, leave the list as it was.
    for (const Case& c : {Case{5.0f, {0, 5, 10}}, Case{0.0005f, {0, 10}}, Case{9.9995f, {0, 10}},
                          Case{-3.0f, {0, 10}}, Case{42.0f, {0, 10}}}) {
        Polyline points = line({{0, 0}, {10, 0}});
        kest::stage::split_polyline_at(points, c.at);
        expect_near_all(xs(points), c.xs);
    }
    // A second split at the same distance finds the point the first one inserted and adds no
    // duplicate.
    Polyline twice = line({{0, 0}, {10, 0}});
    kest::stage::split_polyline_at(twice, 5.0f);
    kest::stage::split_polyline_at(twice, 5.0f);
    expect_near_all(distances(twice), {0, 5, 10});
}

TEST(Polyline, PointAtDistanceOnAZeroLengthSegmentUsesAMinimalSpan) {
    // Both points sit at distance 3, so the span is zero; asking for 3.00005 gives a fade near
    // 0.5, as if the span were about 0.0001 long, while asking past it clamps the fade at 1 and
    // still takes the requested distance of 10.
    const PolylinePoint a{2, 0, 0, 3, 0};
    const PolylinePoint b{2, 0, 0, 3, 1};
    EXPECT_NEAR(kest::stage::point_at_distance(a, b, 3.00005f).fade, 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(kest::stage::point_at_distance(a, b, 10.0f).fade, 1.0f);
    EXPECT_FLOAT_EQ(kest::stage::point_at_distance(a, b, 10.0f).distance, 10.0f);
}

TEST(Polyline, CuttingOutAPiece) {
    struct Case {
        float from, to;
        std::vector<float> xs;
        std::vector<float> distances;
    };
    // 2 to 2.4 and a reversed range both give an empty piece; a range beyond both ends is clamped
    // to the whole line; a kept piece has its distances rebased to start at 0, so 2 to 6 reads 0
    // and 4.
    for (const Case& c : {Case{2, 2.4f, {}, {}}, Case{2, 6, {2, 6}, {0, 4}}, Case{-5, 50, {0, 10}, {0, 10}},
                          Case{6, 2, {}, {}}}) {
        const Polyline piece = kest::stage::extract_subpolyline(line({{0, 0}, {10, 0}}), c.from, c.to);
        expect_near_all(xs(piece), c.xs);
        expect_near_all(distances(piece), c.distances);
    }
}

TEST(Polyline, CuttingAcrossAnInnerVertexKeepsIt) {
    // From 5 to 15 along the L shape: the corner at (10, 0) stays between the cut ends (5, 0) and
    // (10, 5), and the rebased length is 10.
    const Polyline piece = kest::stage::extract_subpolyline(line({{0, 0}, {10, 0}, {10, 10}}), 5, 15);
    ASSERT_EQ(piece.size(), 3u);
    EXPECT_NEAR(piece[1].x, 10, tolerance);
    EXPECT_NEAR(piece[2].y, 5, tolerance);
    EXPECT_NEAR(piece.back().distance, 10, tolerance);
}

TEST(Polyline, ScalingAboutAPointStretchesPositionsAndHeadings) {
    Polyline unchanged = line({{1, 1}, {3, 2}});
    unchanged[0].angle = 0.5f;
    const Polyline before = unchanged;
    // Factors within 0.00005 of 1 leave positions and heading bit for bit as they were.
    kest::stage::scale_polyline(unchanged, {7, 7}, 1.00005f, 0.99995f);
    EXPECT_EQ(xs(unchanged), xs(before));
    EXPECT_FLOAT_EQ(unchanged[0].angle, 0.5f);

    Polyline points = line({{1, 1}, {3, 1}});
    points[0].angle = 0.78539816f;
    // Doubling x about (1, 0) keeps 1 and sends 3 to 5; the 45-degree heading, direction (1, 1),
    // stretches to (2, 1) and becomes atan2(1, 2), and the distance is recomputed as 4.
    kest::stage::scale_polyline(points, {1, 0}, 2.0f, 1.0f);
    expect_near_all(xs(points), {1, 5});
    EXPECT_NEAR(points[0].angle, std::atan2(1.0f, 2.0f), tolerance);
    EXPECT_NEAR(points[1].distance, 4.0f, tolerance);

    // A zero factor would collapse the line onto the x axis; with it raised, y = 4 becomes 0.004.
    Polyline flattened = line({{0, 2}, {0, 4}});
    kest::stage::scale_polyline(flattened, {0, 0}, 1.0f, 0.0f);  // raised to 0.001
    EXPECT_NEAR(flattened[1].y, 0.004f, 1e-6f);
}

TEST(Polyline, ScalingPositionsOnlyKeepsTheFirstHeadingAsAFullScaleWould) {
    // The positions-only scale must place every point where the full scale does and leave the
    // first heading where the full scale puts it, for a plain stretch, a near-identity pair and a
    // zero y factor.
    for (const Vec2 factors : {Vec2{2.0f, 0.5f}, Vec2{1.00005f, 0.99995f}, Vec2{1.42f, 0.0f}}) {
        Polyline full = line({{1, 1}, {3, 2}, {6, -4}});
        for (std::size_t i = 0; i < full.size(); ++i) full[i].angle = 0.4f + static_cast<float>(i);
        Polyline positions = full;
        kest::stage::scale_polyline(full, {2, 3}, factors.x, factors.y);
        kest::stage::scale_polyline_positions(positions, {2, 3}, factors.x, factors.y);
        expect_near_all(xs(positions), xs(full));
        for (std::size_t i = 0; i < full.size(); ++i) EXPECT_NEAR(positions[i].y, full[i].y, tolerance);
        EXPECT_NEAR(positions[0].angle, full[0].angle, 1e-6f);
    }
}

TEST(Polyline, ScreenPointsBecomeAMergedPolylineWithOneFade) {
    const std::vector<kest::stage::ProjectedTracePoint> points = {
        {0, 0, 10, 3.1f}, {0.2f, 0, 11, 3.1f}, {0, 5, 12, -3.1f}};
    // The first two points are 0.2 apart and merge into the later one, every kept point takes the
    // single fade 0.4, the jump from 3.1 to -3.1 is unwrapped, and the distance runs from (0.2, 0)
    // to (0, 5).
    const Polyline out = kest::stage::polyline_from_screen_points(points, 0.4f);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].x, 0.2f);
    EXPECT_FLOAT_EQ(out[0].fade, 0.4f);
    EXPECT_NEAR(out[1].angle, -3.1f + kest::stage::full_turn, tolerance);
    EXPECT_NEAR(out[1].distance, std::hypot(0.2f, 5.0f), tolerance);
}

TEST(Polyline, PointListsSubdivideAndDropCloseNeighbours) {
    // One pixel at step 0.6 splits into two halves of 0.5; at step 0.5 nothing is inserted.
    const std::vector<Vec2> subdivided = kest::stage::subdivide_points({{0, 0}, {1, 0}}, 0.6f);
    EXPECT_EQ(subdivided, (std::vector<Vec2>{{0, 0}, {0.5f, 0}, {1, 0}}));  // 0.6 is not raised to 1
    EXPECT_EQ(kest::stage::subdivide_points({{0, 0}, {1, 0}}, 0.5f).size(), 2u);
    // Unlike merging, dropping keeps the earlier point: 0.3 goes because it is near 0, 0.5 stays
    // because it is measured against the kept 0 and not the dropped 0.3, and (0.5, 0.35) goes
    // because it is near the kept (0.5, 0).
    EXPECT_EQ(kest::stage::drop_close_points({{0, 0}, {0.3f, 0}, {0.5f, 0}, {0.5f, 0.35f}}),
              (std::vector<Vec2>{{0, 0}, {0.5f, 0}}));
}

TEST(Polyline, AFarFlungSegmentIsSubdividedInBoundedSteps) {
    // A broken chart can put a point millions of pixels away; the subdivision stays bounded.
    const Polyline out = kest::stage::resample_polyline(line({{0, 0}, {1e9f, 0}}), 1.35f);
    // At most 16385 points, one more than 16384 steps, yet the end still lands within a pixel of
    // 1e9.
    EXPECT_LE(out.size(), 16385u);
    EXPECT_NEAR(out.back().x, 1e9f, 1.0f);
    // A NaN end gives no more than the two original points.
    const Polyline broken = kest::stage::resample_polyline(line({{0, 0}, {NAN, 0}}), 1.35f);
    EXPECT_LE(broken.size(), 2u);
}

TEST(Polyline, HeadingsAgreeWithAtan2ToTheLastBits) {
    // Every direction around the circle at lengths from tiny to huge, and the axes.
    for (int i = -720; i <= 720; ++i) {
        // i from -720 to 720 sweeps two full turns each way in half-degree steps, and the i % 7
        // offset pushes most angles off those exact steps.
        const float a = static_cast<float>(i) * (kest::math::pi / 360.0f) + 0.0013f * static_cast<float>(i % 7);
        for (const float length : {1e-6f, 0.37f, 1.0f, 250.0f, 3e7f}) {
            const float y = std::sin(a) * length;
            const float x = std::cos(a) * length;
            EXPECT_NEAR(kest::stage::heading_of(y, x), std::atan2(y, x), 5e-7f) << x << ", " << y;
        }
    }
    // The library's own answers where the quotient says nothing.
    for (const Vec2 p : {Vec2{0.0f, 0.0f}, Vec2{-0.0f, -1.0f}, Vec2{0.0f, -0.0f}, Vec2{INFINITY, 1.0f},
                         Vec2{-INFINITY, -INFINITY}, Vec2{1.0f, NAN}}) {
        // Zeros of either sign, infinities and NaN must match std::atan2 exactly; NaN is checked
        // with isnan because NaN never equals itself.
        const float expected = std::atan2(p.y, p.x);
        const float actual = kest::stage::heading_of(p.y, p.x);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(actual));
        } else {
            EXPECT_EQ(actual, expected) << p.x << ", " << p.y;
        }
    }
}

TEST(Polyline, MergingInPlaceMatchesTheCopyAndAccumulates) {
    // A run of near points: each one replaces the last kept one.
    const Polyline points = line({{0, 0}, {0.5f, 0}, {0.8f, 0}, {0.9f, 0}, {5, 0}, {5, 0.2f}, {9, 3}});
    Polyline in_place = points;
    kest::stage::merge_close_points_in_place(in_place);
    const Polyline copy = kest::stage::merge_close_points(points);
    expect_near_all(xs(in_place), {0.0f, 0.9f, 5.0f, 9.0f});
    expect_near_all(xs(copy), xs(in_place));
    // The third distance runs from (0.9, 0) to (5, 0.2), the point that survived its merge, not to
    // (5, 0).
    const float third = 0.9f + std::hypot(4.1f, 0.2f);
    expect_near_all(distances(in_place), {0.0f, 0.9f, third, third + std::hypot(4.0f, 2.8f)});
}

TEST(Polyline, SplittingAnAccumulatedListMatchesTheGeneralSplit) {
    const Polyline bent = line({{0, 0}, {10, 0}, {10, 10}, {25, 10}});
    // Distances before the start, 0.0005 from each end and from the corner at 10, on each leg, and
    // at and past the total of 35.
    for (const float d : {-3.0f, 0.0005f, 4.0f, 10.0f, 10.0005f, 14.5f, 27.0f, 34.9995f, 35.0f, 50.0f}) {
        Polyline general = bent;
        kest::stage::split_polyline_at(general, d);
        Polyline accumulated = bent;
        kest::stage::split_accumulated_polyline_at(accumulated, d);
        expect_near_all(xs(accumulated), xs(general));
        expect_near_all(distances(accumulated), distances(general));
    }
}

TEST(Polyline, TheShortcutsForAccumulatedListsMatchTheGeneralOperationsToTheBit) {
    // Resampled and stretched as a note tube is, so the neighbours lie about a pixel apart;
    // then with neighbours near the merge radius on either side of it, and with a point that is
    // not a number.
    Polyline winding;
    for (int i = 0; i <= 40; ++i) {
        const float a = static_cast<float>(i) * 0.13f;
        winding.push_back({100.0f + 7.0f * static_cast<float>(i) * std::cos(a), 80.0f + 30.0f * std::sin(a), a, 0.0f, 1.0f});
    }
    winding = kest::stage::resample_polyline(winding, 1.25f);
    kest::stage::scale_polyline(winding, {50.0f, 40.0f}, 1.42f, 1.22f);
    // The gaps here are 0.3501, 0.3499, 0.349 and 0.36, so some pairs merge and some stay apart.
    const Polyline near_radius =
        line({{0, 0}, {0.3501f, 0}, {0.7f, 0}, {0.7f, 0.349f}, {3, 0}, {3.36f, 0}, {9, 1}, {12, 1}});
    // The distances are accumulated again after x becomes NaN, so they are computed from the NaN
    // point as well.
    Polyline broken = line({{0, 0}, {2, 0}, {4, 0}, {6, 0}});
    broken[2].x = std::nanf("");
    kest::stage::accumulate_distances(broken);

    // memcmp over whole points makes a NaN match the same NaN and tells -0 from 0, which == on
    // floats would not.
    auto same_bits = [](const Polyline& a, const Polyline& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PolylinePoint)) == 0;
    };
    for (const Polyline* points : std::initializer_list<const Polyline*>{&winding, &near_radius, &broken}) {
        Polyline merged = *points;
        kest::stage::merge_accumulated_close_points(merged);
        EXPECT_TRUE(same_bits(merged, kest::stage::merge_close_points(*points))) << points->size() << " points";
        // The cut targets include one 0.0005 short of the total and one past it.
        const float total = points->back().distance;
        for (const float to : {0.3f, 2.5f, total * 0.5f, total - 0.0005f, total + 5.0f}) {
            Polyline cut = *points;
            kest::stage::cut_accumulated_polyline(cut, to);
            EXPECT_TRUE(same_bits(cut, kest::stage::extract_subpolyline(*points, 0.0f, to)))
                << points->size() << " points cut at " << to;
        }
    }
    // near_radius holds neighbours close enough to count; the resampled and stretched winding has
    // none.
    EXPECT_TRUE(kest::stage::has_close_neighbours(near_radius));
    EXPECT_FALSE(kest::stage::has_close_neighbours(winding));
}

}  // namespace
}  // namespace polyline_test
