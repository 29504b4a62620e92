#include "stage/trace_path.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace kest::stage;

constexpr float pi = std::numbers::pi_v<float>;

// A straight path along +x: point i at sample 1000 i, x = i, angle 0.
TracePath straight_path(int points, std::int64_t first_sample = 0) {
    TracePath path;
    for (int i = 0; i < points; ++i) path.push_back({first_sample + 1000 * i, static_cast<float>(i), 0.0f, 0.0f});
    return path;
}

TEST(TracePath, BuildsFromTheSamplerAndPassesItsErrorsThrough) {
    kest::SectionChart chart;
    chart.traces = {{0, 4800, 0.0f, 0}, {4800, 4800, 0.0f, 0}};
    const TracePath path = build_trace_path(chart, 240.0f, 720);
    const TracePath sampled = kest::filetypes::chc::build_trace_samples(chart, 240.0f, 720);
    ASSERT_EQ(path.size(), sampled.size());
    ASSERT_GE(path.size(), 2u);
    for (std::size_t i = 0; i < path.size(); ++i) {
        EXPECT_EQ(path[i].sample, sampled[i].sample);
        EXPECT_EQ(path[i].x, sampled[i].x);
        EXPECT_EQ(path[i].angle, sampled[i].angle);
    }

    EXPECT_EQ(kest::test::error_of([&] { build_trace_path(kest::SectionChart{}, 240.0f, 720); }),
              "Cannot build trace samples: chart has no trace fragments");
    EXPECT_EQ(kest::test::error_of([&] { build_trace_path(chart, 0.0f, 720); }),
              "Cannot build trace samples: invalid speed factor");
}

TEST(TracePath, SamplingClampsInterpolatesAndTakesTheFirstOfSharedSamples) {
    EXPECT_EQ(sample_trace_path({}, 5).x, 0.0f);
    const TracePath one{{100, 3.0f, 4.0f, 0.5f}};
    for (std::int64_t s : {-1000, 100, 5000}) {
        EXPECT_EQ(sample_trace_path(one, s).x, 3.0f);
        EXPECT_EQ(sample_trace_path_extrapolated(one, s).y, 4.0f);
    }

    // Two points share sample 2000: sampling exactly there gives the first of them.
    const TracePath path{{0, 0.0f, 0.0f, 0.0f}, {1000, 1.0f, 2.0f, 0.4f}, {2000, 2.0f, 2.0f, 0.8f},
                         {2000, 9.0f, 9.0f, 1.2f}, {3000, 3.0f, 0.0f, 1.6f}};
    const TracePosition mid = sample_trace_path(path, 500);
    EXPECT_FLOAT_EQ(mid.x, 0.5f);
    EXPECT_FLOAT_EQ(mid.y, 1.0f);
    EXPECT_FLOAT_EQ(mid.angle, 0.2f);
    EXPECT_EQ(sample_trace_path(path, 1000).angle, 0.4f);
    EXPECT_EQ(sample_trace_path(path, 2000).x, 2.0f);
    EXPECT_EQ(sample_trace_path(path, -5).x, 0.0f);
    EXPECT_EQ(sample_trace_path(path, 99999).angle, 1.6f);
}

TEST(TracePath, ExtrapolatesBackwardsAlongTheFirstSegment) {
    const TracePath path{{1000, 1.0f, 1.0f, 0.0f}, {2000, 2.0f, 3.0f, 0.0f}};
    const TracePosition before = sample_trace_path_extrapolated(path, 500);
    EXPECT_FLOAT_EQ(before.x, 0.5f);
    EXPECT_FLOAT_EQ(before.y, 0.0f);
    EXPECT_FLOAT_EQ(before.angle, std::atan2(2.0f, 1.0f));
    // Inside the path it is plain sampling.
    EXPECT_FLOAT_EQ(sample_trace_path_extrapolated(path, 1500).y, 2.0f);

    const TracePath shared{{1000, 1.0f, 1.0f, 0.3f}, {1000, 5.0f, 5.0f, 0.0f}, {2000, 2.0f, 3.0f, 0.0f}};
    EXPECT_EQ(sample_trace_path_extrapolated(shared, 0).x, 1.0f);
    EXPECT_EQ(sample_trace_path_extrapolated(shared, 0).angle, 0.3f);
}

TEST(TraceWindow, StartsAtTheOriginAndClosesAtTheLookAhead) {
    const TracePath path = straight_path(300);  // 0 .. 299000
    const TraceViewTransform view{100.0f, 50.0f, 10.0f, 1.0f, 1.0f, 1.0f};
    const TracePosition origin = sample_trace_path_extrapolated(path, 10500);
    const auto window = build_trace_window(path, origin, 10500, view, trace_far_alpha, trace_near_alpha);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(window.front().offset, 0);
    EXPECT_FLOAT_EQ(window.front().x, 100.0f);
    EXPECT_FLOAT_EQ(window.front().y, 50.0f);
    EXPECT_EQ(window[1].offset, 500);
    EXPECT_FLOAT_EQ(window[1].x, 105.0f);  // half a unit at 10 pixels per unit
    EXPECT_EQ(window.back().offset, trace_look_ahead_samples);
    EXPECT_FLOAT_EQ(window.back().alpha, trace_far_alpha);
    for (const TraceScreenPoint& p : window) {
        EXPECT_LE(p.offset, trace_look_ahead_samples);
        if (p.offset <= trace_fade_start_samples) {
            EXPECT_EQ(p.alpha, trace_near_alpha);
        }
    }
}

TEST(TraceWindow, EmptyOrShiftedByWherePathAndNowLie) {
    const TracePath path = straight_path(5, 200000);  // 200000 .. 204000
    const TraceViewTransform view;
    // Past the last point, or the path starting beyond the look-ahead: nothing to show.
    EXPECT_TRUE(build_trace_window(path, {}, 204001, view, 0.1f, 0.9f).empty());
    EXPECT_TRUE(build_trace_window(path, {}, 200000 - trace_look_ahead_samples - 1, view, 0.1f, 0.9f).empty());
    EXPECT_TRUE(build_trace_window(straight_path(1), {}, 0, view, 0.1f, 0.9f).empty());

    // Before the path but within reach: the first point with its positive offset, the path's
    // end closes the window exactly once.
    const std::int64_t now = 200000 - 1000;
    const TracePosition origin = sample_trace_path_extrapolated(path, now);
    const auto window = build_trace_window(path, origin, now, view, 0.1f, 0.9f);
    ASSERT_EQ(window.size(), 5u);
    EXPECT_EQ(window.front().offset, 1000);
    EXPECT_FLOAT_EQ(window.front().x, 1.0f);
    EXPECT_EQ(window.back().offset, 5000);
}

TEST(TraceWindow, CollapsesStandingPointsAndDropsInvisibleOnes) {
    // A path that stands still after x = 1: the later points share one screen position.
    const TracePath still{{0, 0.0f, 0.0f, 0.0f}, {1000, 1.0f, 0.0f, 0.0f}, {2000, 1.0f, 0.0f, 0.5f},
                          {3000, 1.0f, 0.0f, pi / 2}};
    const auto collapsed = build_trace_window(still, {}, 0, {}, 0.0f, 1.0f);
    ASSERT_EQ(collapsed.size(), 2u);
    EXPECT_EQ(collapsed[1].offset, 3000);
    EXPECT_NEAR(collapsed[1].angle, -pi / 2, 1e-6f);  // upward on the path is upward on screen

    // With a far alpha of 0 the point exactly at the look-ahead has alpha 0 and is dropped.
    const TracePath long_path = straight_path(200);
    const auto window = build_trace_window(long_path, {}, 0, {}, 0.0f, 1.0f);
    EXPECT_LT(window.back().offset, trace_look_ahead_samples);
    // Alphas outside 0..1 are clamped.
    EXPECT_EQ(build_trace_window(long_path, {}, 0, {}, -1.0f, 7.0f).front().alpha, 1.0f);
}

}  // namespace
