/*
 * Builds filled and outlined circles as flat triangle lists. Each append function adds triangles
 * to a caller's vector, and each fill or draw wrapper runs it on the target's colored_scratch
 * vector and hands that to draw_triangle_list, so one circle costs one draw call.
 */
#include "stage/circle_shapes.hpp"

#include "stage/polyline.hpp"

#include <cmath>

namespace kest::stage {
namespace {

constexpr int outline_segments = 48;

}  // namespace

void append_circle_spans(std::vector<ColorVertex>& out, math::Vec2 centre, float radius, Color color) {
    if (radius <= 0.0f || color.a <= 0.0f) return;
    // Rows run from -k to k. For radius 2.5, k = 3 and rows -3..3 are tried, but rows ±3 give 6.25
    // - 9 < 0 and are skipped.
    const int k = static_cast<int>(std::ceil(radius));
    const float r2 = radius * radius;
    for (int i = -k; i <= k; ++i) {
        const float row = static_cast<float>(i);
        const float left = r2 - row * row;
        // Rows at or beyond the radius have no width; skipping them avoids the square root of a
        // negative number and zero-width quads.
        if (left <= 0.0f) continue;
        const float half = std::sqrt(left);
        ColorVertex quad[4];
        // For radius 2.5 and row 1, half = sqrt(5.25) ≈ 2.29, so the span starts 2.29 left of the
        // centre and is 4.58 wide.
        rect_quad({centre.x - half, centre.y + row, 2.0f * half, 1.0f}, color, quad);
        append_quad_triangles(out, quad);
    }
}

void fill_circle_spans(DrawTarget& target, math::Vec2 centre, float radius, Color color) {
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    append_circle_spans(vertices, centre, radius, color);
    draw_triangle_list(target, vertices);
}

void append_circle_outline(std::vector<ColorVertex>& out, math::Vec2 centre, float radius, float line_width,
                           Color color) {
    if (radius <= 0.0f || line_width <= 0.0f || color.a <= 0.0f) return;
    // Point k = outline_segments lands on full_turn, so the last segment closes the ring back at
    // point 0.
    auto point = [&](int k) {
        const float angle = full_turn * static_cast<float>(k) / static_cast<float>(outline_segments);
        return math::Vec2{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
    };
    math::Vec2 from = point(0);
    for (int k = 1; k <= outline_segments; ++k) {
        const math::Vec2 to = point(k);
        ColorVertex quad[4];
        // A segment that line_quad refuses is skipped, but `from` still moves on, so the next
        // segment starts at the right point.
        if (line_quad(from.x, from.y, to.x, to.y, line_width, color, quad)) append_quad_triangles(out, quad);
        from = to;
    }
}

void draw_circle_outline(DrawTarget& target, math::Vec2 centre, float radius, float line_width, Color color) {
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    append_circle_outline(vertices, centre, radius, line_width, color);
    draw_triangle_list(target, vertices);
}

}  // namespace kest::stage
