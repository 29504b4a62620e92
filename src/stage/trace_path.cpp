/*
 * Turns a chart's sampled trace path into positions at a sample and into the screen-space stretch
 * the playfield draws ahead of the current sample. sample_trace_path interpolates linearly between
 * the two points around a sample and clamps at the ends; the extrapolated form runs backwards
 * along the first two points' line. build_trace_window walks the path from the current sample to
 * the look-ahead limit and hands each point to WindowBuilder. WindowBuilder fades, projects and
 * merges the points, appending them to the caller's vector through a reference.
 */
#include "stage/trace_path.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {

namespace {

// Floors the size of each path scale in the heading, so a path scale of 0 on one axis flattens the
// heading towards the other axis but keeps the sign of its component.
constexpr float min_path_scale = 1e-4f;
constexpr float same_point_distance = 1e-4f;

class WindowBuilder {
public:
    WindowBuilder(const TracePosition& origin, const TraceViewTransform& view, float far_alpha, float near_alpha,
                  std::vector<TraceScreenPoint>& out)
        : origin_(origin), view_(view), far_(far_alpha), near_(near_alpha), out_(out) {}

    // Offsets outside 0..look-ahead are dropped. Up to the fade start alpha stays near_; past it
    // alpha runs linearly to far_, e.g. offset 92400 gives t = 42000 / 84000 = 0.5, halfway
    // between.
    void add(const TracePosition& p, std::int64_t offset) {
        if (offset < 0 || offset > trace_look_ahead_samples) return;
        float alpha = near_;
        if (offset > trace_fade_start_samples) {
            const float t = std::clamp(static_cast<float>(offset - trace_fade_start_samples) /
                                           static_cast<float>(trace_look_ahead_samples - trace_fade_start_samples),
                                       0.0f, 1.0f);
            alpha = std::lerp(near_, far_, t);
        }
        // A point that fades to 0 is never added, e.g. when both alphas were clamped to 0.
        if (alpha <= 0.0f) return;

        const float sx = (p.x - origin_.x) * view_.scale * view_.path_scale_x * view_.note_speed + view_.origin_x;
        const float sy = view_.origin_y - (p.y - origin_.y) * view_.scale * view_.path_scale_y * view_.note_speed;
        // Screen y grows downward while path y grows upward, hence the negated sine.
        const float heading = std::atan2(-std::sin(p.angle) * std::max(min_path_scale, std::fabs(view_.path_scale_y)),
                                         std::cos(p.angle) * std::max(min_path_scale, std::fabs(view_.path_scale_x)));
        // A point landing within 1e-4 pixels of the previous one replaces that point's offset,
        // alpha and heading instead of adding a zero-length segment.
        if (!out_.empty()) {
            TraceScreenPoint& last = out_.back();
            if (std::hypot(sx - last.x, sy - last.y) <= same_point_distance) {
                last.offset = offset;
                last.alpha = alpha;
                last.angle = heading;
                return;
            }
        }
        out_.push_back({sx, sy, offset, alpha, heading});
    }

    // Reads back(): callers check empty() first.
    std::int64_t last_offset() const { return out_.back().offset; }
    bool empty() const { return out_.empty(); }

private:
    TracePosition origin_;
    TraceViewTransform view_;
    float far_;
    float near_;
    std::vector<TraceScreenPoint>& out_;
};

TracePosition position_of(const TracePathPoint& p) { return {p.x, p.y, p.angle}; }

}  // namespace

TracePath build_trace_path(const SectionChart& chart, float speed_factor, std::int32_t step) {
    return filetypes::chc::build_trace_samples(chart, speed_factor, step);
}

TracePosition sample_trace_path(const TracePath& path, std::int64_t sample) {
    if (path.empty()) return {};
    if (sample <= path.front().sample) return position_of(path.front());
    if (sample >= path.back().sample) return position_of(path.back());
    const auto b = std::lower_bound(path.begin(), path.end(), sample,
                                    [](const TracePathPoint& p, std::int64_t s) { return p.sample < s; });
    const auto a = std::prev(b);
    // lower_bound leaves a.sample < sample <= b.sample, so t lies in (0, 1]; e.g. a at 100, b at
    // 300 and sample 150 give t = 0.25.
    if (b->sample - a->sample <= 0) return position_of(*a);
    const float t = static_cast<float>(sample - a->sample) / static_cast<float>(b->sample - a->sample);
    return {std::lerp(a->x, b->x, t), std::lerp(a->y, b->y, t), std::lerp(a->angle, b->angle, t)};
}

TracePosition sample_trace_path_extrapolated(const TracePath& path, std::int64_t sample) {
    if (path.size() >= 2 && sample < path[0].sample) {
        const TracePathPoint& p0 = path[0];
        const TracePathPoint& p1 = path[1];
        const std::int64_t d = p1.sample - p0.sample;
        if (d > 0) {
            const float vx = (p1.x - p0.x) / static_cast<float>(d);
            const float vy = (p1.y - p0.y) / static_cast<float>(d);
            const float back = static_cast<float>(p0.sample - sample);
            // The heading is the direction of travel along the first segment.
            return {p0.x - back * vx, p0.y - back * vy, std::atan2(vy, vx)};
        }
    }
    return sample_trace_path(path, sample);
}

std::vector<TraceScreenPoint> build_trace_window(const TracePath& path, const TracePosition& origin,
                                                 std::int64_t now, const TraceViewTransform& view,
                                                 float far_alpha, float near_alpha) {
    std::vector<TraceScreenPoint> out;
    if (path.size() < 2) return out;
    const TracePathPoint& first = path.front();
    const TracePathPoint& last = path.back();
    // Nothing when the current sample is past the path's end or the path starts more than the
    // look-ahead away.
    if (now > last.sample || first.sample - now > trace_look_ahead_samples) return out;
    out.reserve(path.size() + 2);
    WindowBuilder window(origin, view, std::clamp(far_alpha, 0.0f, 1.0f), std::clamp(near_alpha, 0.0f, 1.0f), out);

    // Points up to `now` are behind the window; the ones after it run until the look-ahead ends.
    auto add_ahead = [&](std::int64_t after) {
        for (const TracePathPoint& p : path) {
            if (p.sample <= after) continue;
            const std::int64_t offset = p.sample - now;
            if (offset > trace_look_ahead_samples) break;
            window.add(position_of(p), offset);
        }
    };
    // Inside the path the caller's origin stands for the current position at offset 0; before the
    // path, the window opens at its first point.
    if (now >= first.sample) {
        window.add(origin, 0);
        add_ahead(now);
    } else {
        window.add(position_of(first), first.sample - now);
        // Here max gives first.sample, so the first point is not added a second time.
        add_ahead(std::max(now, first.sample));
    }

    // Closes the window at the look-ahead edge or the path's end with an interpolated point, added
    // only when the last added offset stops short of it.
    const std::int64_t end = std::min(now + trace_look_ahead_samples, last.sample);
    if (end >= first.sample && end - now >= 0 && (window.empty() || window.last_offset() < end - now))
        window.add(sample_trace_path(path, end), end - now);
    return out;
}

}  // namespace kest::stage
