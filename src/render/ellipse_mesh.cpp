#include "render/ellipse_mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kest {
namespace {

constexpr int segments = 256;
// The cut's first triangles join every 32nd outline point; each arc between two of them is
// then halved until its triangles reach neighbouring points.
constexpr int core_points = 8;
constexpr int arc_span = segments / core_points;
// An ellipse around a hole joins every 16th point of its outline to the hole's.
constexpr int band_span = 16;
constexpr float soft_edge = 0.75f;
// Inside ellipses this much apart leave the band between them well clear of the rounding.
constexpr float hole_clearance = 1.0f;
constexpr float same_centre = 1.0f / 64.0f;

// Cosines and sines of the outline's angles; the last repeats the first exactly, so the
// outline closes on the very point it starts from.
struct UnitCircle {
    std::array<float, segments + 1> cos{};
    std::array<float, segments + 1> sin{};
};

const UnitCircle& unit_circle() {
    static const UnitCircle circle = [] {
        static constexpr float two_pi = 6.28318530717958647692f;
        UnitCircle c;
        c.cos[0] = 1.0f;
        c.sin[0] = 0.0f;
        for (int i = 1; i < segments; ++i) {
            const float angle = two_pi * static_cast<float>(i) / segments;
            c.cos[static_cast<std::size_t>(i)] = std::cos(angle);
            c.sin[static_cast<std::size_t>(i)] = std::sin(angle);
        }
        c.cos[segments] = 1.0f;
        c.sin[segments] = 0.0f;
        return c;
    }();
    return circle;
}

struct Outline {
    float cx = 0.0f;
    float cy = 0.0f;
    float ai = 0.0f;  // half axes of the opaque inside
    float bi = 0.0f;
    float ao = 0.0f;  // half axes where the soft edge has faded out
    float bo = 0.0f;

    explicit Outline(Rect r)
        : cx(r.x + r.w / 2.0f),
          cy(r.y + r.h / 2.0f),
          ai(std::max(r.w / 2.0f - soft_edge, 0.0f)),
          bi(std::max(r.h / 2.0f - soft_edge, 0.0f)),
          ao(r.w / 2.0f + soft_edge),
          bo(r.h / 2.0f + soft_edge) {}

    ColorVertex inner(int k, Color c) const {
        const UnitCircle& u = unit_circle();
        const auto i = static_cast<std::size_t>(k);
        return {cx + u.cos[i] * ai, cy + u.sin[i] * bi, c.r, c.g, c.b, c.a};
    }
    ColorVertex outer(int k, Color c) const {
        const UnitCircle& u = unit_circle();
        const auto i = static_cast<std::size_t>(k);
        return {cx + u.cos[i] * ao, cy + u.sin[i] * bo, c.r, c.g, c.b, c.a};
    }
};

bool drawable(Rect r, Color c) { return r.w > 0.0f && r.h > 0.0f && c.a > 0.0f; }

// A triangle that keeps its turn however the rasterizer rounds its corners (each moves by at
// most 1/512 px along either axis, which changes twice its area by at most its perimeter over
// 362): twice its area, turned as the outline turns, is more than its perimeter over 128.
bool keeps_its_turn(const ColorVertex& a, const ColorVertex& b, const ColorVertex& c) {
    const float twice_area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    const float perimeter = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) +
                            std::hypot(a.x - c.x, a.y - c.y);
    return twice_area > perimeter / 128.0f;
}

void push_triangle(std::vector<ColorVertex>& out, const ColorVertex& a, const ColorVertex& b, const ColorVertex& c) {
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

// The band from the opaque inside out to where the edge has faded.
void append_soft_edge(std::vector<ColorVertex>& out, const Outline& o, Color c) {
    const Color faded{c.r, c.g, c.b, 0.0f};
    for (int k = 0; k < segments; ++k) {
        const ColorVertex inner_prev = o.inner(k, c);
        const ColorVertex outer_next = o.outer(k + 1, faded);
        push_triangle(out, inner_prev, o.outer(k, faded), outer_next);
        push_triangle(out, inner_prev, outer_next, o.inner(k + 1, c));
    }
}

// The triangles of the outline's arc from point `first` to point `last`, halved down to
// neighbouring points; false when one of them could turn over.
bool append_arc(std::vector<ColorVertex>& out, const Outline& o, Color c, int first, int last) {
    if (last - first < 2) return true;
    const int middle = (first + last) / 2;
    const ColorVertex a = o.inner(first, c);
    const ColorVertex b = o.inner(middle, c);
    const ColorVertex d = o.inner(last, c);
    if (!keeps_its_turn(a, b, d)) return false;
    push_triangle(out, a, b, d);
    return append_arc(out, o, c, first, middle) && append_arc(out, o, c, middle, last);
}

bool append_cut_inside(std::vector<ColorVertex>& out, const Outline& o, Color c) {
    const ColorVertex start = o.inner(0, c);
    for (int j = 1; j + 1 < core_points; ++j) {
        const ColorVertex b = o.inner(j * arc_span, c);
        const ColorVertex d = o.inner((j + 1) * arc_span, c);
        if (!keeps_its_turn(start, b, d)) return false;
        push_triangle(out, start, b, d);
    }
    for (int j = 0; j < core_points; ++j) {
        if (!append_arc(out, o, c, j * arc_span, (j + 1) * arc_span)) return false;
    }
    return true;
}

}  // namespace

void make_ellipse_fan(EllipseMesh& mesh, Rect rect, Color color) {
    mesh.vertices.clear();
    mesh.inside = 0;
    if (!drawable(rect, color)) return;
    const Outline o(rect);
    const Color faded{color.r, color.g, color.b, 0.0f};
    const ColorVertex centre{o.cx, o.cy, color.r, color.g, color.b, color.a};
    std::vector<ColorVertex>& out = mesh.vertices;
    for (int k = 0; k < segments; ++k) {
        const ColorVertex inner_prev = o.inner(k, color);
        const ColorVertex inner_next = o.inner(k + 1, color);
        const ColorVertex outer_next = o.outer(k + 1, faded);
        push_triangle(out, centre, inner_prev, inner_next);
        push_triangle(out, inner_prev, o.outer(k, faded), outer_next);
        push_triangle(out, inner_prev, outer_next, inner_next);
    }
}

void make_ellipse(EllipseMesh& mesh, Rect rect, Color color) {
    mesh.vertices.clear();
    mesh.inside = 0;
    if (!drawable(rect, color)) return;
    const Outline o(rect);
    if (!append_cut_inside(mesh.vertices, o, color)) {
        make_ellipse_fan(mesh, rect, color);
        return;
    }
    mesh.inside = mesh.vertices.size();
    append_soft_edge(mesh.vertices, o, color);
}

bool make_ellipse_around(EllipseMesh& mesh, Rect rect, Rect hole, Color color) {
    mesh.vertices.clear();
    mesh.inside = 0;
    if (!drawable(rect, color) || hole.w <= 0.0f || hole.h <= 0.0f) return false;
    const Outline o(rect);
    const Outline h(hole);
    if (std::fabs(o.cx - h.cx) > same_centre || std::fabs(o.cy - h.cy) > same_centre) return false;
    if (h.ai + hole_clearance > o.ai || h.bi + hole_clearance > o.bi) return false;
    // Between every 16th point of this outline and of the hole's: the hole's chords lie inside
    // its outline, so what this leaves uncovered there the hole's opaque fill covers anyway.
    std::vector<ColorVertex>& out = mesh.vertices;
    for (int j = 0; j < segments; j += band_span) {
        const ColorVertex hole_prev = h.inner(j, color);
        const ColorVertex hole_next = h.inner(j + band_span, color);
        const ColorVertex inner_prev = o.inner(j, color);
        const ColorVertex inner_next = o.inner(j + band_span, color);
        if (!keeps_its_turn(hole_prev, inner_prev, inner_next) || !keeps_its_turn(hole_prev, inner_next, hole_next) ||
            !append_arc(out, o, color, j, j + band_span)) {
            out.clear();
            return false;
        }
        push_triangle(out, hole_prev, inner_prev, inner_next);
        push_triangle(out, hole_prev, inner_next, hole_next);
    }
    mesh.inside = out.size();
    append_soft_edge(out, o, color);
    return true;
}

bool ellipse_inside_covers(Rect ellipse, Rect area) {
    const Outline o(ellipse);
    // The 256 points enclose the ellipse of their half axes times cos(pi / 256); the area's
    // corners lie inside that one with rounding to spare, and so does all of the area.
    constexpr float inscribed = 0.99992470f;
    constexpr float rounding = 1.0f / 64.0f;
    const float a = o.ai * inscribed - rounding;
    const float b = o.bi * inscribed - rounding;
    if (a <= 0.0f || b <= 0.0f) return false;
    for (const float x : {area.x, area.x + area.w}) {
        for (const float y : {area.y, area.y + area.h}) {
            const float dx = (x - o.cx) / a;
            const float dy = (y - o.cy) / b;
            if (dx * dx + dy * dy > 1.0f) return false;
        }
    }
    return true;
}

}  // namespace kest
