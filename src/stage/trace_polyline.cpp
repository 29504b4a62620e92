/*
 * Turns chart trace-path data into screen points and polylines. One function fades a look-ahead
 * window of screen points, merges the close ones and unwraps their angles. The other samples the
 * path, maps the sample through the view, and skips a point that repeats the previous sample
 * within a quarter pixel.
 */
#include "stage/trace_polyline.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {

Polyline polyline_from_window_points(const std::vector<TraceScreenPoint>& points, float alpha) {
    // The window fade is clamped before it multiplies each point's own alpha, so an oversized
    // argument cannot brighten a point: alpha 1.5 with a point alpha of 0.4 gives 0.4, not 0.6.
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    Polyline raw;
    raw.reserve(points.size());
    for (const TraceScreenPoint& p : points) {
        raw.push_back({p.x, p.y, p.angle, 0.0f, std::clamp(a * p.alpha, 0.0f, 1.0f)});
    }
    Polyline out = merge_close_points(raw);
    unwrap_angles(out);
    return out;
}

void emit_screen_trace_point(const TracePath& path, const TracePosition& anchor, const TraceViewTransform& view,
                             std::vector<ProjectedTracePoint>& out, std::int64_t sample) {
    const TracePosition p = sample_trace_path_extrapolated(path, sample);
    const float x = view.origin_x + (p.x - anchor.x) * view.scale * view.path_scale_x * view.note_speed;
    const float y = view.origin_y - (p.y - anchor.y) * view.scale * view.path_scale_y * view.note_speed;
    // Screen y grows downward, so the sine is negated to match the flipped y above, and the
    // per-axis path scales bend the direction as they stretch the path; the 1e-4 floor keeps a
    // zero scale from zeroing both atan2 inputs.
    const float angle = std::atan2(-std::sin(p.angle) * std::max(1e-4f, std::fabs(view.path_scale_y)),
                                   std::cos(p.angle) * std::max(1e-4f, std::fabs(view.path_scale_x)));
    if (!out.empty()) {
        const ProjectedTracePoint& last = out.back();
        const float dx = x - last.x;
        const float dy = y - last.y;
        if (last.sample == sample && std::sqrt(dx * dx + dy * dy) <= 0.25f) return;
    }
    out.push_back({x, y, sample, angle});
}

}  // namespace kest::stage
