#pragma once
// From a chart's trace path to the screen polylines the playfield draws: a path sample mapped
// through the playfield's view, and a look-ahead window turned into a faded polyline.

#include "stage/polyline.hpp"
#include "stage/trace_path.hpp"

#include <cstdint>
#include <vector>

namespace kest::stage {

// The window's points as a merged polyline; each point's fade is its own alpha times `alpha`
// (clamped to 0..1).
Polyline polyline_from_window_points(const std::vector<TraceScreenPoint>& points, float alpha);

// Appends the path at `sample` (extrapolated before its start) mapped to the screen, with
// `anchor` (a path position) landing on the view's origin; nothing when the last point of
// `out` has the same sample and lies within 0.25 pixels.
void emit_screen_trace_point(const TracePath& path, const TracePosition& anchor, const TraceViewTransform& view,
                             std::vector<ProjectedTracePoint>& out, std::int64_t sample);

}  // namespace kest::stage
