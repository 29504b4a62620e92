#pragma once
// The note heads of the battle playfield and the tubes drawn without a note skin: a travelling
// pulse colour, the pulse band along a tube, disc, ellipse and half-disc fans, the built-in
// note disc, the (textured or untextured) note head and the plain note tube.
//
// All widths are half widths: the distance from the centre line to an edge. Shapes are
// coloured triangles; the append_ forms add them to a batch, so a whole tube is one draw call
// with its triangles in the order they would be drawn one shape at a time.

#include "core/color.hpp"
#include "core/math.hpp"
#include "core/rect.hpp"
#include "render/draw_target.hpp"
#include "stage/miter_ribbon.hpp"

#include <vector>

namespace kest::stage {

struct NoteHeadStyle {
    float size = 1.0f;  // scale of the head, used as at least 0.25
    float alpha = 1.0f;
    // The head is placed at anchor + (point - anchor) * stretch, per axis.
    math::Vec2 anchor;
    math::Vec2 stretch{1.0f, 1.0f};
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    bool shadow = false;  // a dark, slightly larger copy under the head
    Rect source;          // the head image in texture pixels
    float base_size = 28.0f;  // height in pixels at size 1
};

// The tube's gold, pulsing with a wavelength of 112 pixels along the tube and travelling 34
// pixels a second towards its start.
Color tube_pulse_color(float length, float time);

// A band of half width `half_width` whose centre line carries the pulse colour and whose edges
// are slightly darker. Nothing for fewer than two points or a half width of 0 or less.
void append_pulse_band(std::vector<ColorVertex>& out, const MiterFrame& frame, float half_width, float time);
void draw_pulse_band(DrawTarget& target, const MiterFrame& frame, float half_width, float time);

// A fan of `segments` triangles from the centre to the rim; nothing for a radius of 0 or less
// or fewer than 8 segments.
void append_disc_fan(std::vector<ColorVertex>& out, math::Vec2 centre, float radius, Color centre_color,
                     Color rim_color, int segments);
void fill_disc_fan(DrawTarget& target, math::Vec2 centre, float radius, Color centre_color, Color rim_color,
                   int segments);
// 40 segments; nothing when either radius is 0 or less.
void fill_ellipse_fan(DrawTarget& target, math::Vec2 centre, float radius_x, float radius_y, Color centre_color,
                      Color rim_color);
// The half of a disc facing `direction` (angle 0 for a direction shorter than 0.0001); nothing
// for a radius of 0 or less or no segment.
void append_half_disc(std::vector<ColorVertex>& out, math::Vec2 centre, math::Vec2 direction, float radius,
                      Color centre_color, Color rim_color, int segments);
void fill_half_disc(DrawTarget& target, math::Vec2 centre, math::Vec2 direction, float radius, Color centre_color,
                    Color rim_color, int segments);

// The note head drawn without a skin: a gold rim around the pulse colour with a faint inner
// glow and a highlight.
void append_builtin_note_disc(std::vector<ColorVertex>& out, math::Vec2 centre, float time, float size, float alpha);
void draw_builtin_note_disc(DrawTarget& target, math::Vec2 centre, float time, float size, float alpha);

// With a texture (GL name not 0): its source region, centred on the placed point, over an
// optional shadow. Without: the built-in disc for a white colour, else an ellipse in the colour.
void draw_note_head(DrawTarget& target, const GlTexture& texture, math::Vec2 point, float time,
                    const NoteHeadStyle& style);

// The untextured note tube through `points` at size `size`: glow, body, pulse band and core,
// each closed by a rounded cap at the end when `tail_cap`, and the built-in head at the start
// when `head`. One draw call.
void draw_note_tube_plain(DrawTarget& target, const std::vector<math::Vec2>& points, float time, bool head,
                          bool tail_cap, float size);

}  // namespace kest::stage
