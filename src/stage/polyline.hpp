#pragma once
// The clean polylines the playfield draws traces and note tails along: close points merged,
// long steps subdivided, headings continuous, every point knowing its arc length, and pieces
// cut out between two arc lengths. Pure functions on point lists; none draws.

#include "core/math.hpp"

#include <cstdint>
#include <vector>

namespace kest::stage {

// One point of a drawn path, in screen pixels (y down).
struct PolylinePoint {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;     // heading of the path here, radians
    float distance = 0.0f;  // arc length from the first point of the list
    float fade = 1.0f;      // opacity factor multiplied into the drawn colour's alpha
};

// A trace path sample mapped to the screen.
struct ProjectedTracePoint {
    float x = 0.0f;
    float y = 0.0f;
    std::int64_t sample = 0;  // chart-relative
    float angle = 0.0f;       // screen heading, radians
};

using Polyline = std::vector<PolylinePoint>;
using Points2 = std::vector<math::Vec2>;

// Points at most this far apart (pixels) are one point.
inline constexpr float polyline_merge_radius = 0.35f;
// Arc lengths closer than this are one place: no vertex is split off that near another.
inline constexpr float arc_tolerance = 0.001f;
// The full turn as a float, the period headings are unwrapped with.
inline constexpr float full_turn = 6.2831855f;

// The IEEE remainder of an angle by the full turn: the same direction within -π..π.
float wrap_angle(float radians);

// atan2(y, x) to within a few float ulps, for the heading of every point of a drawn path.
float heading_of(float y, float x);
// atan2 of b - a, or `fallback` when the points are within 1e-4 of each other.
float segment_heading(const PolylinePoint& a, const PolylinePoint& b, float fallback);

// Point 0 at distance 0, every later point the previous distance plus the straight step.
void accumulate_distances(Polyline& points);
// Moves each heading by whole turns so consecutive headings differ by at most half a turn.
void unwrap_angles(Polyline& points);
// A point within the merge radius of the last kept one replaces it (the later survives);
// distances are accumulated.
Polyline merge_close_points(const Polyline& points);
void merge_close_points_in_place(Polyline& points);

// The point at arc length `d` on the segment a -> b: position and fade interpolated, the
// heading turned the short way, `distance` = d.
PolylinePoint point_at_distance(const PolylinePoint& a, const PolylinePoint& b, float d);
// Inserts a vertex at arc length `d` unless one lies within 0.001 of it (or d is within 0.001
// of either end). Distances are accumulated.
void split_polyline_at(Polyline& points, float d);
// The same for a list whose distances are already accumulated: the inserted vertex lies on its
// segment, so the other distances stay as they are.
void split_accumulated_polyline_at(Polyline& points, float d);
// No step longer than max(step, 1); a step of 0.5 or less copies the list unchanged.
Polyline resample_polyline(const Polyline& points, float step);
// The piece between arc lengths `from` and `to` (clamped to the list), its distances starting
// at 0; empty when the piece is not longer than 0.5.
Polyline extract_subpolyline(const Polyline& points, float from, float to);
void extract_subpolyline_in_place(Polyline& points, float from, float to);

// For lists whose distances are accumulated already (as accumulate_distances or merging makes
// them), the same results with less work: merge_close_points_in_place, which leaves such a
// list unchanged unless two neighbours lie within the merge radius, and extract_subpolyline
// from 0 to `to`.
bool has_close_neighbours(const Polyline& points);
void merge_accumulated_close_points(Polyline& points);
void cut_accumulated_polyline(Polyline& points, float to);
// Stretches positions and headings about `origin` (factors at least 0.001); factors both
// within 1e-4 of 1 change nothing.
void scale_polyline(Polyline& points, math::Vec2 origin, float scale_x, float scale_y);
// The positions and the first point's heading alone, for a caller that takes the other
// headings and the distances from the stretched geometry afterwards (falling back on the first
// heading where the geometry gives none).
void scale_polyline_positions(Polyline& points, math::Vec2 origin, float scale_x, float scale_y);
// Whether scale_polyline with these factors changes anything.
bool scales_anything(float scale_x, float scale_y);
// The headings of points [from, to) turned as scale_polyline turns them (nothing else: no
// unwrapping), for a caller that needs only some of them.
void stretch_headings(Polyline& points, float scale_x, float scale_y, std::size_t from, std::size_t to);

// Screen points as a merged polyline with one fade for all.
Polyline polyline_from_screen_points(const std::vector<ProjectedTracePoint>& points, float fade);

// 2D lists: no step longer than `step` (0.5 or less copies); points within the merge radius of
// the last kept one dropped (the earlier survives).
Points2 subdivide_points(const Points2& points, float step);
Points2 drop_close_points(const Points2& points);

}  // namespace kest::stage
