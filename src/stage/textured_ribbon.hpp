#pragma once
// Textured ribbons along a polyline: the image repeats along the path keeping its aspect
// ratio, an optional cap image finishes the end, an optional circular cut-out keeps the start
// clear where the note head sits, and an optional colour pulse travels along in time with the
// music. Traces and textured note tubes are drawn with them.

#include "core/color.hpp"
#include "core/rect.hpp"
#include "render/draw_target.hpp"
#include "stage/polyline.hpp"

#include <optional>
#include <vector>

namespace kest::stage {

// What several ribbons along one polyline share: each point's arc length as a ribbon walks it
// (the running sum of the straight steps, from 0) and each point's heading as (cos, sin),
// worked out when a ribbon first needs it (not a number until then).
struct RibbonLine {
    std::vector<float> walked;
    std::vector<math::Vec2> directions;
};
void prepare_ribbon_line(const Polyline& points, RibbonLine& line);

struct RibbonStyle {
    float width = 0.0f;  // full width in pixels
    // The body image in texture pixels; its x axis runs along the ribbon, its y axis across.
    Rect source;
    std::optional<Rect> cap_source;  // no cap when absent
    float cap_start = 0.0f;          // arc length where the cap image begins
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    // A stretch about a point applied to the finished vertices.
    float origin_x = 0.0f;
    float origin_y = 0.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    bool pulse = false;
    Color pulse_color{1.0f, 1.0f, 1.0f, 1.0f};
    float tempo = 120.0f;  // beats per minute
    float pulse_time = 0.0f;  // seconds
    float start_radius = 0.0f;  // cut-out around the first point; 0.5 or less for none
    // What the ribbons a caller draws along one polyline share (prepare_ribbon_line on these
    // points); none (or prepared for another length): worked out here.
    RibbonLine* line = nullptr;
    // Everything of the ribbon that can colour a pixel lies in here (the target's drawable
    // area): segments whose quads lie wholly outside it are left out. None: all are built.
    std::optional<Rect> visible;
};

// Which sides of `visible`, grown by `margin`, the point lies beyond: a bit for each side. Two
// points beyond one side make a segment that colours nothing inside when none of its quad's
// corners is farther than the margin from its ends. A position that is not a number is beyond
// no side.
// Inline: every point of every ribbon on the playfield is asked.
inline unsigned sides_beyond(const PolylinePoint& p, const Rect& visible, float margin) {
    return (p.x < visible.x - margin ? 1u : 0u) | (p.x > visible.x + visible.w + margin ? 2u : 0u) |
           (p.y < visible.y - margin ? 4u : 0u) | (p.y > visible.y + visible.h + margin ? 8u : 0u);
}
// The margin a ribbon of this width leaves segments out by: its half width, with room for the
// rounding of a heading's length.
float ribbon_reach(float width);
// The index of the last point that ends a segment reaching `visible` grown by `margin`, among
// the points with fade above 0.001 when `skip_faded` is set; 0 when there is none. Past it the
// ribbon reads no heading of its points.
std::size_t last_reaching_point(const Polyline& points, const Rect& visible, float margin, bool skip_faded);

// The style's colour at a point: with the pulse, swung 16 % to 62 % of the way towards
// pulse_color in a wave 96 pixels long that moves tempo / 60 wavelengths a second towards the
// end (tempo clamped to 60..240); alpha multiplied by the point's fade.
Color ribbon_vertex_color(const RibbonStyle& style, const PolylinePoint& point);

// The ribbon's triangles for a texture of the given size, replacing the contents of `out` (six
// vertices a segment, up to 108 for a segment under the start cut-out): every tile boundary
// becomes a vertex, the image is inset by half a texel, segments whose two ends are
// transparent are left out (except under the cut-out). Nothing for fewer than two points or a
// width of 0 or less.
void build_textured_ribbon(int texture_width, int texture_height, const Polyline& points, const RibbonStyle& style,
                           std::vector<TexturedVertex>& out);

// Draws the ribbon in one call, covering each pixel once. True when any triangle was built
// (whether or not the target could draw it); false for no triangles or a texture without a
// GL name.
bool draw_textured_ribbon(DrawTarget& target, const GlTexture& texture, const Polyline& points,
                          const RibbonStyle& style);

}  // namespace kest::stage
