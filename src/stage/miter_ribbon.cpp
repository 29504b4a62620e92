/*
 * Turns a polyline into a frame of per-point position, tangent, normal and running distance, then
 * into a flat band. build_miter_frame runs first. miter_offsets then finds each point's two edge
 * points; at inner points it works the join direction out again from the neighbouring positions
 * rather than from the stored tangent. append_miter_ribbon joins consecutive edge pairs into two
 * triangles a segment, and draw_miter_ribbon does this in the target's scratch buffer with one
 * draw call.
 */
#include "stage/miter_ribbon.hpp"

#include <cmath>

namespace kest::stage {
namespace {

using math::Vec2;

// Vectors no longer than this count as zero length, so direction_or returns its fallback instead
// of dividing by a near-zero length.
constexpr float degenerate = 1e-4f;
// Below this cosine between the miter and a segment's normal the turn is a hairpin: the
// miter would reach far beyond the band, so the plain normal is used instead.
constexpr float hairpin_cosine = 0.18f;

float length_of(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

Vec2 scaled(Vec2 v, float s) { return {v.x * s, v.y * s}; }

Vec2 sum(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }

Vec2 difference(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

Vec2 perpendicular(Vec2 v) { return {-v.y, v.x}; }

// `v` normalised when longer than the degenerate length, else `fallback`.
Vec2 direction_or(Vec2 v, Vec2 fallback) {
    const float length = length_of(v);
    return length > degenerate ? scaled(v, 1.0f / length) : fallback;
}

Vec2 tangent_of(const MiterPoint& p) { return {p.tangent_x, p.tangent_y}; }

Vec2 normal_of(const MiterPoint& p) { return {p.normal_x, p.normal_y}; }

Vec2 position_of(const MiterPoint& p) { return {p.x, p.y}; }

}  // namespace

MiterFrame build_miter_frame(const std::vector<Vec2>& points) {
    MiterFrame frame(points.size());
    // With a single point this start tangent stays, giving tangent (1, 0) and normal (0, 1).
    Vec2 tangent{1.0f, 0.0f};
    float distance = 0.0f;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        // distance sums straight segment lengths, so each point holds the arc length up to itself.
        if (i > 0) distance += length_of(difference(points[i], points[i - 1]));
        if (n > 1 && i == 0) {
            tangent = direction_or(difference(points[1], points[0]), tangent);
        } else if (n > 1 && i + 1 == n) {
            tangent = direction_or(difference(points[i], points[i - 1]), tangent);
        } else if (n > 1) {
            const Vec2 incoming = direction_or(difference(points[i], points[i - 1]), tangent);
            const Vec2 outgoing = direction_or(difference(points[i + 1], points[i]), incoming);
            // The sum of the unit incoming and outgoing directions bisects the turn: (1, 0) and
            // (0, 1) give (0.707, 0.707). A full reversal sums to zero and falls back to outgoing.
            tangent = direction_or(sum(incoming, outgoing), outgoing);
        }
        const Vec2 normal = direction_or(perpendicular(tangent), Vec2{0.0f, -1.0f});
        frame[i] = {points[i].x, points[i].y, tangent.x, tangent.y, normal.x, normal.y, distance};
    }
    return frame;
}

std::pair<Vec2, Vec2> miter_offsets(const MiterFrame& frame, std::size_t index, float half_width, float limit) {
    const MiterPoint& p = frame[index];
    Vec2 n = normal_of(p);
    float offset = half_width;
    // Both end points keep their stored normal and the plain half width.
    if (index > 0 && index + 1 < frame.size()) {
        const Vec2 incoming = direction_or(difference(position_of(p), position_of(frame[index - 1])), tangent_of(p));
        const Vec2 outgoing = direction_or(difference(position_of(frame[index + 1]), position_of(p)), tangent_of(p));
        const Vec2 bisector = direction_or(sum(incoming, outgoing), outgoing);
        Vec2 miter = direction_or(perpendicular(bisector), normal_of(p));
        const Vec2 incoming_normal = perpendicular(incoming);
        // k is the cosine between the miter and the incoming segment's normal. Flipping a negative
        // miter keeps it on that normal's side, so the left and right edges do not swap at the
        // join.
        float k = incoming_normal.x * miter.x + incoming_normal.y * miter.y;
        if (k < 0.0f) {
            miter = scaled(miter, -1.0f);
            k = -k;
        }
        if (k > hairpin_cosine) {
            n = miter;
            // half_width / k keeps the band's width across both segments. At a 90° turn k ≈ 0.707,
            // and half width 10 gives 14.14, under the 1.65 cap of 16.5. A limit below 1 is
            // treated as 1.
            offset = std::min(std::max(half_width / k, 0.65f * half_width), std::max(limit, 1.0f) * half_width);
        }
    }
    const Vec2 centre = position_of(p);
    // The first edge point lies at the centre minus the offset along n, the second at the centre
    // plus it.
    return {difference(centre, scaled(n, offset)), sum(centre, scaled(n, offset))};
}

void append_miter_ribbon(std::vector<ColorVertex>& out, const MiterFrame& frame, float half_width, Color color) {
    if (frame.size() < 2 || half_width <= 0.0f || color.a <= 0.0f) return;
    // The first point's edges are computed once here; after that each segment reuses the previous
    // segment's next edges, so every point is offset only once.
    auto [left, right] = miter_offsets(frame, 0, half_width, band_miter_limit);
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        const auto [next_left, next_right] = miter_offsets(frame, i + 1, half_width, band_miter_limit);
        out.insert(out.end(), {color_vertex(left, color), color_vertex(right, color),
                               color_vertex(next_left, color), color_vertex(right, color),
                               color_vertex(next_right, color), color_vertex(next_left, color)});
        left = next_left;
        right = next_right;
    }
}

void draw_miter_ribbon(DrawTarget& target, const MiterFrame& frame, float half_width, Color color) {
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    // Exactly six vertices per segment are reserved, matching what append_miter_ribbon adds.
    if (frame.size() >= 2) vertices.reserve((frame.size() - 1) * 6);
    append_miter_ribbon(vertices, frame, half_width, color);
    draw_triangle_list(target, vertices);
}

}  // namespace kest::stage
