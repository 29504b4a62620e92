#pragma once
// A chart's trace path as the stage uses it: where the aim has to point at a given sample,
// and which stretch of the path the playfield shows ahead of the current sample. The path
// itself comes from the chart sampler; everything here is a pure function of its arguments,
// so the judge, the playfield and the visual-profile preview all see the same path.

#include "filetypes/chc/chart_data.hpp"
#include "filetypes/chc/trace_samples.hpp"

#include <cstdint>
#include <vector>

namespace kest::stage {

// One point of a path: `sample` counts from the chart's start_sample, `y` grows upward, the
// angle is continuous along the path (so it can be interpolated linearly). The sampler's
// record is the path point: the two must never drift apart.
using TracePathPoint = filetypes::chc::TracePathPoint;
using TracePath = std::vector<TracePathPoint>;

struct TracePosition {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
};

// Maps path units to screen pixels. The playfield's per-frame view starts with these six
// fields, in this order, and is passed wherever a transform is expected.
struct TraceViewTransform {
    float origin_x = 0.0f;  // screen point where the window's origin lands
    float origin_y = 0.0f;
    float scale = 1.0f;  // pixels per layout unit
    float note_speed = 1.0f;
    float path_scale_x = 1.0f;
    float path_scale_y = 1.0f;
};

struct TraceScreenPoint {
    float x = 0.0f;  // screen pixels, y downward
    float y = 0.0f;
    std::int64_t offset = 0;  // samples ahead of the window's current sample
    float alpha = 0.0f;
    float angle = 0.0f;  // heading on screen
};

// How far ahead the playfield shows a path (2.8 s), and where points start to fade (1.05 s).
inline constexpr std::int64_t trace_look_ahead_samples = 134400;
inline constexpr std::int64_t trace_fade_start_samples = 50400;
// The alphas the playfield draws the window with.
inline constexpr float trace_far_alpha = 28.0f / 255.0f;
inline constexpr float trace_near_alpha = 235.0f / 255.0f;

// The chart's path from the sampler, step 720 in the runtime. The sampler's errors pass
// through unchanged.
TracePath build_trace_path(const SectionChart& chart, float speed_factor, std::int32_t step);

// Position and heading at a chart-local sample, clamped to the path's ends; (0, 0, 0) for an
// empty path. Where points share a sample, the first of them.
TracePosition sample_trace_path(const TracePath& path, std::int64_t sample);

// As sample_trace_path, but before the first point the path continues backwards along the
// line through its first two points, so a phrase's approach can be drawn before it starts.
TracePosition sample_trace_path_extrapolated(const TracePath& path, std::int64_t sample);

// The visible stretch of the path ahead of `now` (chart-local), in screen coordinates around
// `origin`, faded from `near_alpha` to `far_alpha`. Points that land on one screen position
// collapse into one.
std::vector<TraceScreenPoint> build_trace_window(const TracePath& path, const TracePosition& origin,
                                                 std::int64_t now, const TraceViewTransform& view,
                                                 float far_alpha, float near_alpha);

}  // namespace kest::stage
