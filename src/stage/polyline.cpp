#include "stage/polyline.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {
namespace {

using math::lerp;

constexpr float heading_epsilon = 1e-4f;
// More steps than any screen is pixels wide: a segment flung far off screen by a broken chart
// (a tiny speed factor makes huge path coordinates) must not allocate without limit.
constexpr int max_segment_steps = 16384;

float distance_between(float ax, float ay, float bx, float by) {
    const float dx = bx - ax;
    const float dy = by - ay;
    return std::sqrt(dx * dx + dy * dy);
}

float distance_between(const PolylinePoint& a, const PolylinePoint& b) { return distance_between(a.x, a.y, b.x, b.y); }

float turn_towards(float from, float to, float t) { return from + wrap_angle(to - from) * t; }

// atan on [0, 1] to within a few float ulps (the single-precision Cephes reduction and
// polynomial): every point of a drawn path gets a heading, and the library's general atan2f
// costs several times as much.
float atan_unit(float t) {
    constexpr float tan_eighth_turn = 0.41421356f;
    float base = 0.0f;
    if (t > tan_eighth_turn) {
        base = math::pi / 4.0f;
        t = (t - 1.0f) / (t + 1.0f);
    }
    const float z = t * t;
    return base + ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) *
                       z * t +
                   t);
}

// Room for every point a resampling makes (the arc length over the stride, and one more per
// input point for the rounding up of each segment's steps), so the list never regrows. The
// distances are only a hint: without a usable one the list may still grow.
std::size_t resampled_capacity(const Polyline& points, float stride) {
    const float length = points.empty() ? 0.0f : points.back().distance;
    const float estimate = length / stride;
    if (!(estimate > 0.0f) || estimate > static_cast<float>(max_segment_steps)) return points.size() * 2;
    return points.size() + static_cast<std::size_t>(estimate) + 1;
}

// ceil(length / step), at least 1 (also for a length that is not a number), at most
// max_segment_steps.
int step_count(float length, float step) {
    const float steps = std::ceil(length / step);
    if (!(steps > 1.0f)) return 1;
    return steps >= static_cast<float>(max_segment_steps) ? max_segment_steps : static_cast<int>(steps);
}

}  // namespace

float wrap_angle(float radians) {
    // Headings along a path differ by little: skip the slow general remainder when it would
    // return its argument unchanged anyway (|x| up to half the divisor).
    if (std::fabs(radians) <= full_turn / 2.0f) return radians;
    return std::remainder(radians, full_turn);
}

float heading_of(float y, float x) {
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    // Zeros, infinities and NaNs keep the library's exact answers.
    if (!(ax > 0.0f || ay > 0.0f) || !std::isfinite(ax) || !std::isfinite(ay)) return std::atan2(y, x);
    float r = ay > ax ? math::pi / 2.0f - atan_unit(ax / ay) : atan_unit(ay / ax);
    if (x < 0.0f) r = math::pi - r;
    return std::signbit(y) ? -r : r;
}

namespace {

// The heading of direction `angle` once x is stretched by sx and y by sy.
float stretched_heading(float angle, float sx, float sy) {
    return heading_of(std::sin(angle) * sy, std::cos(angle) * sx);
}

}  // namespace

float segment_heading(const PolylinePoint& a, const PolylinePoint& b, float fallback) {
    if (distance_between(a, b) <= heading_epsilon) return fallback;
    return heading_of(b.y - a.y, b.x - a.x);
}

void accumulate_distances(Polyline& points) {
    // The running sum stays in a register rather than being read back from the point just
    // written.
    float walked = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) walked += distance_between(points[i - 1], points[i]);
        points[i].distance = walked;
    }
}

void unwrap_angles(Polyline& points) {
    if (points.size() < 2) return;
    float acc = points[0].angle;
    for (std::size_t i = 1; i < points.size(); ++i) {
        acc += wrap_angle(points[i].angle - acc);
        points[i].angle = acc;
    }
}

void merge_close_points_in_place(Polyline& points) {
    // Distances are accumulated on the way, as accumulate_distances would afterwards. The
    // callers unwrap headings after merging without accumulating again: unwrapping moves no
    // point. The kept list never runs ahead of the one read, so one list serves as both.
    // A point kept after the last one is that step further along; only a replaced point needs
    // the step from the point before it.
    if (points.empty()) return;
    // Until the first merge every point is kept where it is: only its distance is written.
    points[0].distance = 0.0f;
    std::size_t kept = 1;
    float walked = 0.0f;
    for (; kept < points.size(); ++kept) {
        const float step = distance_between(points[kept - 1], points[kept]);
        if (step <= polyline_merge_radius) break;
        walked += step;
        points[kept].distance = walked;
    }
    for (std::size_t i = kept; i < points.size(); ++i) {
        if (kept == 0) {
            points[kept++] = points[i];
            points[0].distance = 0.0f;
            continue;
        }
        const float step = distance_between(points[kept - 1], points[i]);
        if (!(step <= polyline_merge_radius)) {  // a step that is not a number keeps its point
            const float before = points[kept - 1].distance;
            points[kept] = points[i];
            points[kept++].distance = before + step;
            continue;
        }
        const std::size_t last = kept - 1;
        points[last] = points[i];
        points[last].distance =
            last == 0 ? 0.0f : points[last - 1].distance + distance_between(points[last - 1], points[last]);
    }
    points.resize(kept);
}

Polyline merge_close_points(const Polyline& points) {
    Polyline out = points;
    merge_close_points_in_place(out);
    return out;
}

PolylinePoint point_at_distance(const PolylinePoint& a, const PolylinePoint& b, float d) {
    const float t = std::clamp((d - a.distance) / std::max(heading_epsilon, b.distance - a.distance), 0.0f, 1.0f);
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), turn_towards(a.angle, b.angle, t), d, lerp(a.fade, b.fade, t)};
}

void split_accumulated_polyline_at(Polyline& points, float d) {
    if (points.size() < 2) return;
    const float total = points.back().distance;
    const float c = std::clamp(d, 0.0f, total);
    if (c <= arc_tolerance || c >= total - arc_tolerance) return;
    // The first point at or beyond c ends the only segment that can hold it.
    const auto after = std::partition_point(points.begin() + 1, points.end(),
                                            [c](const PolylinePoint& p) { return p.distance < c; });
    if (after == points.end()) return;
    const float start = (after - 1)->distance;
    const float end = after->distance;
    if (c > start + arc_tolerance && c < end - arc_tolerance && end - start > arc_tolerance)
        points.insert(after, point_at_distance(*(after - 1), *after, c));
}

namespace {

// split_polyline_at for a list whose distances are accumulated already.
void split_and_accumulate(Polyline& points, float d) {
    const float total = points.back().distance;
    const float c = std::clamp(d, 0.0f, total);
    if (c <= arc_tolerance || c >= total - arc_tolerance) return;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const float start = points[i - 1].distance;
        const float end = points[i].distance;
        if (c > start + arc_tolerance && c < end - arc_tolerance && end - start > arc_tolerance) {
            const PolylinePoint inserted = point_at_distance(points[i - 1], points[i], c);
            points.insert(points.begin() + static_cast<std::ptrdiff_t>(i), inserted);
            // accumulate_distances, from the inserted point on: the distances before it stay.
            for (std::size_t j = i; j < points.size(); ++j)
                points[j].distance = points[j - 1].distance + distance_between(points[j - 1], points[j]);
            return;
        }
    }
}

}  // namespace

void split_polyline_at(Polyline& points, float d) {
    if (points.size() < 2) return;
    accumulate_distances(points);
    split_and_accumulate(points, d);
}

Polyline resample_polyline(const Polyline& points, float step) {
    if (points.size() < 2 || step <= 0.5f) return points;
    const float stride = std::max(step, 1.0f);
    Polyline out;
    out.reserve(resampled_capacity(points, stride));
    out.push_back(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const PolylinePoint& a = points[i - 1];
        const PolylinePoint& b = points[i];
        const int n = step_count(distance_between(a, b), stride);
        const float turn = wrap_angle(b.angle - a.angle);  // turn_towards, once per segment
        for (int j = 1; j <= n; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(n);
            out.push_back({lerp(a.x, b.x, t), lerp(a.y, b.y, t), a.angle + turn * std::clamp(t, 0.0f, 1.0f), 0.0f,
                           lerp(a.fade, b.fade, t)});
        }
    }
    merge_close_points_in_place(out);
    unwrap_angles(out);
    return out;
}

void extract_subpolyline_in_place(Polyline& m, float from, float to) {
    // Merging, and each split, leave the distances accumulated.
    merge_close_points_in_place(m);
    if (m.size() <= 1) return;
    const float total = m.back().distance;
    const float f = std::clamp(from, 0.0f, total);
    const float g = std::clamp(to, f, total);
    if (g <= f + 0.5f) {
        m.clear();
        return;
    }
    split_and_accumulate(m, f);
    split_and_accumulate(m, g);
    std::erase_if(m, [&](const PolylinePoint& p) {
        return !(p.distance >= f - arc_tolerance && p.distance <= g + arc_tolerance);
    });
    merge_close_points_in_place(m);
    unwrap_angles(m);
}

bool has_close_neighbours(const Polyline& points) {
    // Squared steps, with room for the rounding of a square root: a step whose square is above
    // this is longer than the merge radius however it rounds. A step that is not a number
    // counts as close, so that the merge itself decides.
    constexpr float apart = 0.1226f;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const float dx = points[i].x - points[i - 1].x;
        const float dy = points[i].y - points[i - 1].y;
        if (!(dx * dx + dy * dy > apart)) return true;
    }
    return false;
}

void merge_accumulated_close_points(Polyline& points) {
    if (has_close_neighbours(points)) merge_close_points_in_place(points);
}

void cut_accumulated_polyline(Polyline& m, float to) {
    merge_accumulated_close_points(m);
    if (m.size() <= 1) return;
    const float total = m.back().distance;
    const float g = std::clamp(to, 0.0f, total);
    if (g <= 0.5f) {
        m.clear();
        return;
    }
    split_and_accumulate(m, g);
    // With the distances accumulated (a distance that is not a number makes every later one
    // so), what is left out is the end, and the rest stays accumulated.
    std::erase_if(m, [&](const PolylinePoint& p) {
        return !(p.distance >= -arc_tolerance && p.distance <= g + arc_tolerance);
    });
    merge_accumulated_close_points(m);
    unwrap_angles(m);
}

Polyline extract_subpolyline(const Polyline& points, float from, float to) {
    Polyline piece = points;
    extract_subpolyline_in_place(piece, from, to);
    return piece;
}

void scale_polyline_positions(Polyline& points, math::Vec2 origin, float scale_x, float scale_y) {
    const float sx = std::max(scale_x, 0.001f);
    const float sy = std::max(scale_y, 0.001f);
    if (points.empty() || (std::fabs(sx - 1.0f) <= heading_epsilon && std::fabs(sy - 1.0f) <= heading_epsilon)) return;
    for (PolylinePoint& p : points) {
        p.x = (p.x - origin.x) * sx + origin.x;
        p.y = (p.y - origin.y) * sy + origin.y;
    }
    points.front().angle = stretched_heading(points.front().angle, sx, sy);
}

bool scales_anything(float scale_x, float scale_y) {
    const float sx = std::max(scale_x, 0.001f);
    const float sy = std::max(scale_y, 0.001f);
    return !(std::fabs(sx - 1.0f) <= heading_epsilon && std::fabs(sy - 1.0f) <= heading_epsilon);
}

void stretch_headings(Polyline& points, float scale_x, float scale_y, std::size_t from, std::size_t to) {
    const float sx = std::max(scale_x, 0.001f);
    const float sy = std::max(scale_y, 0.001f);
    to = std::min(to, points.size());
    for (std::size_t i = from; i < to; ++i) points[i].angle = stretched_heading(points[i].angle, sx, sy);
}

void scale_polyline(Polyline& points, math::Vec2 origin, float scale_x, float scale_y) {
    if (points.empty() || !scales_anything(scale_x, scale_y)) return;
    scale_polyline_positions(points, origin, scale_x, scale_y);
    stretch_headings(points, scale_x, scale_y, 1, points.size());
    unwrap_angles(points);
    accumulate_distances(points);
}

Polyline polyline_from_screen_points(const std::vector<ProjectedTracePoint>& points, float fade) {
    Polyline raw;
    raw.reserve(points.size());
    for (const ProjectedTracePoint& p : points) raw.push_back({p.x, p.y, p.angle, 0.0f, fade});
    Polyline out = merge_close_points(raw);
    unwrap_angles(out);
    return out;
}

Points2 subdivide_points(const Points2& points, float step) {
    if (points.size() < 2 || step <= 0.5f) return points;
    Points2 out;
    out.reserve(points.size());
    out.push_back(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const math::Vec2 a = points[i - 1];
        const math::Vec2 b = points[i];
        const int n = step_count(distance_between(a.x, a.y, b.x, b.y), step);
        for (int j = 1; j <= n; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(n);
            out.push_back({lerp(a.x, b.x, t), lerp(a.y, b.y, t)});
        }
    }
    return out;
}

Points2 drop_close_points(const Points2& points) {
    Points2 out;
    out.reserve(points.size());
    for (const math::Vec2 p : points) {
        if (out.empty() || distance_between(out.back().x, out.back().y, p.x, p.y) > polyline_merge_radius) {
            out.push_back(p);
        }
    }
    return out;
}

}  // namespace kest::stage
