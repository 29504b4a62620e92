/*
 * Tests build_trace_samples, which turns a chart's trace fragments into path points every step
 * samples, and arc_displacement, which gives the offset along one straight or circular piece.
 * chart_of lays fragments end to end from sample 0, and point_at looks points up by sample. The
 * expected numbers follow from a speed of 240, where 4800 samples make 20 units, and from a stored
 * angle of 0 giving a heading of pi, so straight paths run toward negative x.
 */
#include "filetypes/chc/trace_samples.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

using kest::ChartTrace;
using kest::SectionChart;
using kest::filetypes::chc::arc_displacement;
using kest::filetypes::chc::build_trace_samples;
using kest::filetypes::chc::TracePathPoint;

// Angles in the expected values are written in multiples of pi.
constexpr float pi = std::numbers::pi_v<float>;
// Absolute tolerance for positions and angles built from many float steps.
constexpr float tolerance = 1e-3f;

// Fragments laid end to end from sample 0: {duration, stored angle, curve}.
struct Piece {
    // Length in samples; the next fragment starts where this one ends.
    std::uint32_t duration;
    float angle;
    // Left 0, a long fragment turns only over its last 40 units; 1 makes it turn from its first
    // step.
    std::uint32_t curve = 0;
};

// Running start offsets: pieces {7200}, {4800} start at samples 0 and 7200.
SectionChart chart_of(std::initializer_list<Piece> pieces) {
    SectionChart chart;
    std::int32_t at = 0;
    for (const Piece& piece : pieces) {
        chart.traces.push_back(ChartTrace{at, piece.duration, piece.angle, piece.curve});
        at += static_cast<std::int32_t>(piece.duration);
    }
    return chart;
}

// All error cases use the default step of 720 samples.
std::string error_of(const SectionChart& chart, float speed) {
    return kest::test::error_of([&] { build_trace_samples(chart, speed, 720); });
}

// Linear search by sample; throwing makes a missing point fail the test instead of reading past
// the vector.
const TracePathPoint& point_at(const std::vector<TracePathPoint>& points, std::int64_t sample) {
    for (const TracePathPoint& point : points)
        if (point.sample == sample) return point;
    throw std::runtime_error("no point at sample " + std::to_string(sample));
}

// An empty chart and a speed of zero, below zero or NaN are all refused.
TEST(TraceSamples, RefusesChartsWithoutFragmentsOrSpeed) {
    EXPECT_EQ(error_of(SectionChart{}, 240.0f), "Cannot build trace samples: chart has no trace fragments");
    EXPECT_EQ(error_of(chart_of({{4800, 0.0f}}), 0.0f), "Cannot build trace samples: invalid speed factor");
    EXPECT_EQ(error_of(chart_of({{4800, 0.0f}}), -1.0f), "Cannot build trace samples: invalid speed factor");
    EXPECT_EQ(error_of(chart_of({{4800, 0.0f}}), std::nanf("")), "Cannot build trace samples: invalid speed factor");
}

TEST(TraceSamples, LastFragmentOnlyEndsThePath) {
    // A lone fragment only ends the path, so no points come back.
    EXPECT_TRUE(build_trace_samples(chart_of({{4800, 0.0f}}), 240.0f, 720).empty());
    // Two fragments: only the first is sampled, and straight, though the angles differ.
    const auto points = build_trace_samples(chart_of({{1440, 0.0f}, {4800, 1.0f}}), 240.0f, 720);
    // 1440 samples are 6 units; steps of 720 give points at 0, 720 and 1440, the last at x -6.
    ASSERT_EQ(points.size(), 3u);
    for (const TracePathPoint& point : points) EXPECT_FLOAT_EQ(point.angle, pi);
    EXPECT_NEAR(points.back().x, -6.0f, tolerance);
}

TEST(TraceSamples, StraightFragmentStepsEvenly) {
    // 7200 samples are 30 units, or 10 steps of 3; 4800 samples make 6 full steps and a short one,
    // so 11 + 7 = 18, and the final fragment adds none.
    const auto points = build_trace_samples(chart_of({{7200, 0.0f}, {4800, 0.0f}, {4800, 0.0f}}), 240.0f, 720);
    // Fragment 0 (30 units) gives its start and 10 steps; fragment 1 another 7 points.
    ASSERT_EQ(points.size(), 18u);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(points[i].sample, 720 * i);
        EXPECT_NEAR(points[i].x, -3.0f * static_cast<float>(i), tolerance);
        EXPECT_NEAR(points[i].y, 0.0f, tolerance);
        EXPECT_FLOAT_EQ(points[i].angle, pi);
    }
}

// Turning pi/2 over 20 units gives a radius of 20 / (pi/2) = 40 / pi; starting toward -x, it ends
// at (-r, -r) facing 3pi/2.
TEST(TraceSamples, ShortFragmentTurnsOverItsWholeLength) {
    // 4800 samples = 20 units turning by +pi/2: a quarter circle of radius 40 / pi.
    const auto points = build_trace_samples(chart_of({{4800, 0.0f}, {4800, pi / 2}, {4800, pi / 2}}), 240.0f, 720);
    const TracePathPoint& end = point_at(points, 4800);
    EXPECT_NEAR(end.angle, pi + pi / 2, tolerance);
    EXPECT_NEAR(end.x, -40.0f / pi, tolerance);
    EXPECT_NEAR(end.y, -40.0f / pi, tolerance);
    EXPECT_GT(point_at(points, 720).angle, pi);  // turning from the first step
}

// The corner lies at 60 units, sample 14400; the last 40 units turn pi/2 at radius 80 / pi, ending
// at (-60 - 80/pi, -80/pi).
TEST(TraceSamples, LongFragmentTurnsOnlyOverItsLastFortyUnits) {
    // 24000 samples = 100 units: 60 straight, then a quarter circle of 40 units.
    const auto end_turn = build_trace_samples(chart_of({{24000, 0.0f}, {4800, pi / 2}, {4800, 0.0f}}), 240.0f, 720);
    const TracePathPoint& corner = point_at(end_turn, 14400);
    EXPECT_FLOAT_EQ(corner.angle, pi);
    EXPECT_NEAR(corner.x, -60.0f, tolerance);
    EXPECT_NEAR(corner.y, 0.0f, tolerance);
    const TracePathPoint& end = point_at(end_turn, 24000);
    EXPECT_NEAR(end.angle, pi + pi / 2, tolerance);
    // The wider tolerance covers the longer sampled path.
    EXPECT_NEAR(end.x, -60.0f - 80.0f / pi, 0.01f);
    EXPECT_NEAR(end.y, -80.0f / pi, 0.01f);

    // With the curve flag it turns from its first step.
    const auto curved = build_trace_samples(chart_of({{24000, 0.0f, 1}, {4800, pi / 2}, {4800, 0.0f}}), 240.0f, 720);
    EXPECT_GT(point_at(curved, 720).angle, pi);
    EXPECT_NEAR(point_at(curved, 24000).angle, pi + pi / 2, tolerance);
}

// From 3 to -3 the direct difference is -6, but the shorter way round turns by 2pi - 6, about
// 0.283.
TEST(TraceSamples, TurnsTheShorterWayRound) {
    const auto points = build_trace_samples(chart_of({{4800, 3.0f}, {4800, -3.0f}, {4800, 0.0f}}), 240.0f, 720);
    EXPECT_NEAR(point_at(points, 4800).angle - point_at(points, 0).angle, 2 * pi - 6.0f, tolerance);
}

// A zero-length fragment between two turns adds no points, and the samples never go back nor does
// any step jump the heading by pi or more.
TEST(TraceSamples, EmptyFragmentKeepsTheHeadingsContinuous) {
    const auto points =
        build_trace_samples(chart_of({{4800, 3.0f}, {0, 1.0f}, {4800, -3.0f}, {4800, 0.0f}, {4800, 0.0f}}), 240.0f, 720);
    // 4800 / 720 leaves a shorter last step: 1 + 7 points for fragment 0, 7 for fragment 2, 7 for 3.
    ASSERT_EQ(points.size(), 22u);
    EXPECT_EQ(points[7].sample, 4800);
    EXPECT_EQ(points[6].sample, 4320);
    for (std::size_t i = 1; i < points.size(); ++i) {
        EXPECT_GE(points[i].sample, points[i - 1].sample);
        EXPECT_LT(std::fabs(points[i].angle - points[i - 1].angle), pi) << "point " << i;
    }
}

// A step of 0 is below 1, so the default of 720 is used and 7200 samples give 11 points.
TEST(TraceSamples, StepBelowOneFallsBackToTheDefault) {
    const auto points = build_trace_samples(chart_of({{7200, 0.0f}, {4800, 0.0f}}), 240.0f, 0);
    ASSERT_EQ(points.size(), 11u);
    EXPECT_EQ(points[1].sample, 720);
}

// A from past to yields no movement; with no turn, the move is to minus the clamped from, 4 along
// heading pi/2; a turn of pi over a length of pi has radius 1, so the half circle ends 2 across.
TEST(ArcDisplacement, StraightAndCurvedPieces) {
    const auto none = arc_displacement(0.0f, 1.0f, 10.0f, 5.0f, 2.0f);
    EXPECT_EQ(none.dx, 0.0f);
    EXPECT_EQ(none.dy, 0.0f);
    const auto straight = arc_displacement(pi / 2, 0.0f, 10.0f, -3.0f, 4.0f);  // from clamps to 0
    EXPECT_NEAR(straight.dx, 0.0f, tolerance);
    EXPECT_NEAR(straight.dy, 4.0f, tolerance);
    const auto half_circle = arc_displacement(0.0f, pi, pi, 0.0f, pi);  // radius 1
    EXPECT_NEAR(half_circle.dx, 0.0f, tolerance);
    EXPECT_NEAR(half_circle.dy, 2.0f, tolerance);
}

}  // namespace
