#pragma once
// The home-console result screen's background: six coloured rings around one centre on the
// 640 x 484 canvas, the outermost grown until it reaches every corner of the window, each
// growing in during the first second in turn from the innermost.
//
// They are most of what the screen writes: drawn whole, outermost first, each of the five
// inner ones would cover most of the one before. Once a ring is opaque, the one under it is
// drawn only around it, and the black under them all only where the outermost leaves window
// uncovered; the picture stays the same sample for sample (ellipse_mesh.hpp).

#include "core/color.hpp"
#include "core/rect.hpp"

#include <array>
#include <cstdint>

namespace kest {
class Renderer;
}

namespace kest::modules {

// The home-console layout's canvas; every position on it sits `home_shift` below its top.
inline constexpr float home_w = 640.0f;
inline constexpr float home_h = 484.0f;
inline constexpr float home_shift = 36.0f;

struct ResultRing {
    Rect rect;  // empty while the ring has not begun to grow in
    Color colour;
};

using ResultRings = std::array<ResultRing, 6>;

// Where the rings lie in the renderer's window in animation phase `phase` after `phase_ticks`
// of its ticks, outermost first.
ResultRings place_result_rings(const Renderer& renderer, std::int32_t phase, std::int32_t phase_ticks);

// The window's black and the rings over it.
void draw_result_background(Renderer& renderer, const ResultRings& rings);

}  // namespace kest::modules
