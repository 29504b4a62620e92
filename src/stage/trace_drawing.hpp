#pragma once
// A trace's look-ahead window drawn on the playfield: as a textured ribbon (the trace line
// image repeating along it), or as plain line segments when there is no image.

#include "core/color.hpp"
#include "core/math.hpp"
#include "core/rect.hpp"
#include "render/draw_target.hpp"
#include "stage/playfield_view.hpp"
#include "stage/trace_path.hpp"

#include <optional>
#include <vector>

namespace kest::stage {

// The window resampled every 1.35 pixels, stretched about `origin`, its headings taken from
// the stretched geometry, and drawn with the whole texture as its image. Points fading to
// nothing are left out. False when nothing was built: fewer than two points left, or a texture
// without a GL name. With `visible` (the target's drawable area), segments lying wholly outside
// it are left out.
bool draw_trace_ribbon(DrawTarget& target, const GlTexture& texture, const std::vector<TraceScreenPoint>& window,
                       float width, Color color, float alpha, math::Vec2 origin, float scale_x, float scale_y,
                       std::optional<Rect> visible = {});

// One segment between each pair of neighbours, its alpha the smaller of the two points' times
// the colour's and `alpha`; with a view, stretched about its anchor. One draw call, with the
// pixels of one line call per segment.
void draw_trace_segments(DrawTarget& target, const std::vector<TraceScreenPoint>& window, float width, Color color,
                         float alpha, const PlayfieldView* view);

}  // namespace kest::stage
