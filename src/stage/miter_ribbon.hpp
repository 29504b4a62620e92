#pragma once
// Flat coloured bands along a 2D polyline with mitred joins, the shape of the untextured note
// tubes, and the frame (tangent, normal, arc length per point) they are built on.

#include "core/color.hpp"
#include "core/math.hpp"
#include "render/draw_target.hpp"

#include <utility>
#include <vector>

namespace kest::stage {

struct MiterPoint {
    float x = 0.0f;
    float y = 0.0f;
    float tangent_x = 1.0f;
    float tangent_y = 0.0f;
    float normal_x = 0.0f;
    float normal_y = 1.0f;
    float distance = 0.0f;  // straight-line arc length from the first point
};

using MiterFrame = std::vector<MiterPoint>;

// The joins of the playfield's bands are mitred up to this many half widths.
inline constexpr float band_miter_limit = 1.65f;

// One frame point per input point. Inner points take the bisector of their two segments as
// tangent; a degenerate segment (shorter than 1e-4) carries the previous tangent on.
MiterFrame build_miter_frame(const std::vector<math::Vec2>& points);

// The band's left and right edge points at `index`. At an inner point the offset follows the
// miter (at most `limit` half widths, at least 0.65); at a hairpin, where the miter would be
// nearly parallel to the segment, and at both ends, the point's own normal and `half_width`.
std::pair<math::Vec2, math::Vec2> miter_offsets(const MiterFrame& frame, std::size_t index, float half_width,
                                                float limit);

// Appends the band's triangles, six vertices a segment (left, right, next left; right, next
// right, next left), joins mitred up to band_miter_limit; nothing for fewer than two points, a
// half width of 0 or less or a colour alpha of 0 or less.
void append_miter_ribbon(std::vector<ColorVertex>& out, const MiterFrame& frame, float half_width, Color color);
// The band in one draw call.
void draw_miter_ribbon(DrawTarget& target, const MiterFrame& frame, float half_width, Color color);

}  // namespace kest::stage
