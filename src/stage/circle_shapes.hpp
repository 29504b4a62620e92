#pragma once
// Filled and outlined circles of the playfield (untextured guard icons, released chain marks).
// Each is one batch of triangles in one draw call: the same pixels as drawing its rows or its
// segments one call each, since the triangles keep their order and shape.

#include "core/color.hpp"
#include "core/math.hpp"
#include "render/draw_target.hpp"

#include <vector>

namespace kest::stage {

// One pixel-high span per row i (from -ceil(r) to ceil(r), where r² - i² > 0) of half width
// sqrt(r² - i²), its top at centre.y + i. Nothing for a radius or colour alpha of 0 or less.
void append_circle_spans(std::vector<ColorVertex>& out, math::Vec2 centre, float radius, Color color);
void fill_circle_spans(DrawTarget& target, math::Vec2 centre, float radius, Color color);

// 48 line segments `line_width` wide through the points at angles 2πk/48. Nothing for a
// radius, line width or colour alpha of 0 or less.
void append_circle_outline(std::vector<ColorVertex>& out, math::Vec2 centre, float radius, float line_width,
                           Color color);
void draw_circle_outline(DrawTarget& target, math::Vec2 centre, float radius, float line_width, Color color);

}  // namespace kest::stage
