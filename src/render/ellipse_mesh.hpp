#pragma once
// The triangles an ellipse is filled with. The ellipse of a rectangle is opaque (in its
// colour) inside a polygon of 256 points 0.75 px within its edge, and fades to nothing across a
// band out to 256 points 0.75 px beyond it, so its edge is smooth without multisampling.
//
// A software rasterizer's cost follows the samples written and the length of the triangle
// edges inside a shape: every small block an edge crosses is shaded once for each triangle on
// either side of it. So the inside of a large ellipse is cut into triangles with short shared
// edges instead of a fan of long thin wedges from the centre, and an ellipse under another one
// that is drawn opaquely over it can leave out the part that one hides. Either way every sample
// gets the colour the plain fan gives it: the outline points are the same, and triangles that
// tile the same polygon cover each sample inside it exactly once.

#include "core/color.hpp"
#include "core/rect.hpp"
#include "render/draw_target.hpp"

#include <cstddef>
#include <vector>

namespace kest {

// An ellipse's triangles: the first `inside` vertices cover its opaque part, the rest its soft
// edge. A fan interleaves the two and has `inside` 0.
struct EllipseMesh {
    std::vector<ColorVertex> vertices;
    std::size_t inside = 0;
};

// The ellipse in `rect` in `color`. Empty for an empty rectangle or a colour without alpha.
void make_ellipse(EllipseMesh& mesh, Rect rect, Color color);

// The same ellipse with its inside as one fan from the centre. Small ellipses are drawn so:
// their outline points lie so close together that rounding the corners of the short-edged cut
// to the rasterizer's 1/256 px could turn its smallest triangles over.
void make_ellipse_fan(EllipseMesh& mesh, Rect rect, Color color);

// The ellipse in `rect` without the opaque inside of the ellipse in `hole`, for a caller that
// covers `hole`'s inside opaquely next (by filling it, or in turn around a hole it covers next):
// the picture is then the one the whole ellipses give. False, with the mesh empty, unless both
// share a centre and the hole's inside lies well within this ellipse's inside; the caller then
// draws the whole ellipse.
bool make_ellipse_around(EllipseMesh& mesh, Rect rect, Rect hole, Color color);

// Whether the opaque inside of the ellipse in `ellipse` covers all of `area`, with room to spare
// for the rasterizer's rounding: what is drawn under it there is hidden.
bool ellipse_inside_covers(Rect ellipse, Rect area);

}  // namespace kest
