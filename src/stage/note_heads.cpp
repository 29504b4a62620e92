/*
 * Draws notes: a note head as a textured sprite, a built-in disc or a tinted ellipse, and the
 * untextured note tube as stacked bands with rounded end caps. append_fan is the primitive behind
 * the discs, ellipses and half discs. The tube's and disc's shading comes from tube_pulse_color,
 * which varies with time and with distance along the tube. Every draw function fills the target's
 * colored_scratch vector and issues one draw_triangle_list.
 */
#include "stage/note_heads.hpp"

#include "stage/polyline.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {
namespace {

using math::Vec2;
using math::lerp;

// π to single precision; half discs span this angle.
constexpr float half_turn = 3.14159265f;
constexpr int disc_segments = 40;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The pulse colour with brighter r, g, b (centre line) or all four channels darker (edges).
Color brightened(Color c) { return {clamp01(c.r * 1.02f), clamp01(c.g * 1.02f), clamp01(c.b * 1.02f), c.a}; }

Color darkened(Color c) { return {clamp01(c.r * 0.92f), clamp01(c.g * 0.92f), clamp01(c.b * 0.92f), clamp01(c.a * 0.92f)}; }

Color with_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

// Separate x and y radii let one fan serve both circles and ellipses.
Vec2 rim_point(Vec2 centre, float radius_x, float radius_y, float angle) {
    return {centre.x + radius_x * std::cos(angle), centre.y + radius_y * std::sin(angle)};
}

// Triangles (centre, rim at φ_j, rim at φ_j+1) for j = 0 .. segments - 1, with
// φ_j = first + span * j / segments.
void append_fan(std::vector<ColorVertex>& out, Vec2 centre, float radius_x, float radius_y, float first, float span,
                int segments, Color centre_color, Color rim_color) {
    // Each triangle reuses the previous rim point as `from`, so the rim has no gaps, and the last
    // rim point lands at first + span.
    const auto n = static_cast<float>(segments);
    Vec2 from = rim_point(centre, radius_x, radius_y, first);
    for (int j = 0; j < segments; ++j) {
        const Vec2 to = rim_point(centre, radius_x, radius_y, first + span * static_cast<float>(j + 1) / n);
        out.insert(out.end(),
                   {color_vertex(centre, centre_color), color_vertex(from, rim_color), color_vertex(to, rim_color)});
        from = to;
    }
}

}  // namespace

Color tube_pulse_color(float length, float time) {
    // The phase grows with time * 34 + length over a period of 112, so the shading moves along the
    // tube as time passes. At time 0 and length 28 the phase is a quarter turn, so wave = 1.
    const float wave = std::sin(((time * 34.0f + length) / 112.0f) * full_turn) * 0.5f + 0.5f;
    // t is squeezed into 0.325..0.675: wave 0 gives 0.325 and wave 1 gives 0.675. So only the
    // middle of each lerp range is used; at t = 0.675, red = 0.67 + 0.19 * 0.675 ≈ 0.798.
    const float t = clamp01((wave - 0.5f) * 0.35f + 0.5f);
    return {lerp(0.67f, 0.86f, t), lerp(0.58f, 0.76f, t), lerp(0.31f, 0.43f, t), lerp(0.54f, 0.58f, t)};
}

void append_pulse_band(std::vector<ColorVertex>& out, const MiterFrame& frame, float half_width, float time) {
    if (frame.size() < 2 || half_width <= 0.0f) return;
    struct End {
        Vec2 left, centre, right;
        Color centre_color, edge_color;
    };
    auto end_at = [&](std::size_t i) {
        const auto [left, right] = miter_offsets(frame, i, half_width, band_miter_limit);
        const Color pulse = tube_pulse_color(frame[i].distance, time);
        // Each end carries a brightened colour on its centre line and a darkened one on both
        // edges, so the band shades across its width.
        return End{left, {frame[i].x, frame[i].y}, right, brightened(pulse), darkened(pulse)};
    };
    End a = end_at(0);
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        const End b = end_at(i + 1);
        // Four triangles a segment, two from the left edge to the centre line and two from the
        // centre line to the right edge. That is 12 vertices, matching the reserve in
        // draw_pulse_band, and colours blend from edge to centre.
        out.insert(out.end(), {color_vertex(a.left, a.edge_color), color_vertex(a.centre, a.centre_color),
                               color_vertex(b.left, b.edge_color),  //
                               color_vertex(a.centre, a.centre_color), color_vertex(b.centre, b.centre_color),
                               color_vertex(b.left, b.edge_color),  //
                               color_vertex(a.centre, a.centre_color), color_vertex(a.right, a.edge_color),
                               color_vertex(b.centre, b.centre_color),  //
                               color_vertex(a.right, a.edge_color), color_vertex(b.right, b.edge_color),
                               color_vertex(b.centre, b.centre_color)});
        a = b;
    }
}

void draw_pulse_band(DrawTarget& target, const MiterFrame& frame, float half_width, float time) {
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    if (frame.size() >= 2) vertices.reserve((frame.size() - 1) * 12);
    append_pulse_band(vertices, frame, half_width, time);
    draw_triangle_list(target, vertices);
}

void append_disc_fan(std::vector<ColorVertex>& out, Vec2 centre, float radius, Color centre_color, Color rim_color,
                     int segments) {
    // Fewer than 8 segments draws nothing.
    if (radius <= 0.0f || segments < 8) return;
    append_fan(out, centre, radius, radius, 0.0f, full_turn, segments, centre_color, rim_color);
}

void fill_disc_fan(DrawTarget& target, Vec2 centre, float radius, Color centre_color, Color rim_color, int segments) {
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    append_disc_fan(vertices, centre, radius, centre_color, rim_color, segments);
    draw_triangle_list(target, vertices);
}

void fill_ellipse_fan(DrawTarget& target, Vec2 centre, float radius_x, float radius_y, Color centre_color,
                      Color rim_color) {
    if (radius_x <= 0.0f || radius_y <= 0.0f) return;
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    append_fan(vertices, centre, radius_x, radius_y, 0.0f, full_turn, disc_segments, centre_color, rim_color);
    draw_triangle_list(target, vertices);
}

void append_half_disc(std::vector<ColorVertex>& out, Vec2 centre, Vec2 direction, float radius, Color centre_color,
                      Color rim_color, int segments) {
    if (radius <= 0.0f || segments < 1) return;
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    // A direction shorter than 0.0001 counts as angle 0. The half disc spans angle - π/2 to angle
    // + π/2, so it bulges along `direction`.
    const float angle = length < 0.0001f ? 0.0f : std::atan2(direction.y, direction.x);
    append_fan(out, centre, radius, radius, angle - half_turn / 2.0f, half_turn, segments, centre_color, rim_color);
}

void fill_half_disc(DrawTarget& target, Vec2 centre, Vec2 direction, float radius, Color centre_color,
                    Color rim_color, int segments) {
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    append_half_disc(vertices, centre, direction, radius, centre_color, rim_color, segments);
    draw_triangle_list(target, vertices);
}

void append_builtin_note_disc(std::vector<ColorVertex>& out, Vec2 centre, float time, float size, float alpha) {
    // Size is floored at 0.25 and the radius at 1. Size 1 gives outer 14 and inner 11; size 0.1
    // gives outer 3.5 and inner 1.
    const float outer = std::max(std::max(size, 0.25f) * 14.0f, 1.0f);
    const float inner = std::max(outer - 3.0f, 1.0f);
    const float a = clamp01(alpha);
    const Color pulse = tube_pulse_color(0.0f, time);
    const Color gold{1.0f, 0.74f, 0.0f, a};
    // Layers are painted in order: a gold disc, the pulse-shaded disc inside it, a faint glow at
    // 0.56 of inner, and a small highlight shifted by -0.28 inner on both axes.
    append_disc_fan(out, centre, outer, gold, gold, disc_segments);
    append_disc_fan(out, centre, inner, with_alpha(brightened(pulse), pulse.a * a),
                    with_alpha(darkened(pulse), pulse.a * a), disc_segments);
    const Color glow{1.0f, 0.96f, 0.72f, a * 0.11f};
    append_disc_fan(out, centre, 0.56f * inner, glow, glow, disc_segments);
    const Color highlight{1.0f, 1.0f, 0.92f, a * 0.18f};
    append_disc_fan(out, {centre.x - 0.28f * inner, centre.y - 0.28f * inner}, 0.21f * inner, highlight, highlight, 24);
}

void draw_builtin_note_disc(DrawTarget& target, Vec2 centre, float time, float size, float alpha) {
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    append_builtin_note_disc(vertices, centre, time, size, alpha);
    draw_triangle_list(target, vertices);
}

void draw_note_head(DrawTarget& target, const GlTexture& texture, Vec2 point, float time, const NoteHeadStyle& style) {
    const float a = clamp01(style.alpha);
    // The point is scaled about style.anchor: anchor (100, 100), point (110, 90) and stretch (2,
    // 1) give (120, 90).
    const Vec2 q{style.anchor.x + (point.x - style.anchor.x) * style.stretch.x,
                 style.anchor.y + (point.y - style.anchor.y) * style.stretch.y};
    const float size = std::max(style.size, 0.25f);
    const float h = size * style.base_size;
    // Width keeps the source rectangle's aspect ratio, with source height floored at 1. A 64×32
    // source with base_size 20 and size 1 gives h 20 and w 40.
    const float w = style.source.w * h / std::max(1.0f, style.source.h);
    const Color c = style.color;
    if (texture.id != 0) {
        const Rect& s = style.source;
        // The shadow is drawn first, 13% larger and black at 24% of alpha, so the head covers all
        // but its rim.
        if (style.shadow) {
            const float sw = 1.13f * w;
            const float sh = 1.13f * h;
            target.draw_texture(texture, s.x, s.y, s.w, s.h, q.x - sw / 2.0f, q.y - sh / 2.0f, sw, sh,
                                {0.0f, 0.0f, 0.0f, a * 0.24f});
        }
        target.draw_texture(texture, s.x, s.y, s.w, s.h, q.x - w / 2.0f, q.y - h / 2.0f, w, h, {c.r, c.g, c.b, a * c.a});
        return;
    }
    // Without a texture, a white tint (each channel within 0.001 of 1) gets the built-in disc; any
    // other tint gets an ellipse with a faint bright centre and a stronger rim.
    const bool white = std::fabs(c.r - 1.0f) <= 0.001f && std::fabs(c.g - 1.0f) <= 0.001f &&
                       std::fabs(c.b - 1.0f) <= 0.001f;
    if (white) {
        draw_builtin_note_disc(target, q, time, size, a);
        return;
    }
    const Color centre_color{clamp01(c.r * 1.08f + 0.04f), clamp01(c.g * 1.08f + 0.06f), clamp01(c.b * 1.08f + 0.04f),
                             clamp01(a * c.a * 0.48f)};
    const Color rim_color{clamp01(c.r * 0.94f + 0.04f), clamp01(c.g * 0.94f + 0.04f), clamp01(c.b * 0.94f + 0.02f),
                          clamp01(a * c.a * 0.9f)};
    fill_ellipse_fan(target, q, w / 2.0f, h / 2.0f, centre_color, rim_color);
}

void draw_note_tube_plain(DrawTarget& target, const std::vector<Vec2>& points, float time, bool head, bool tail_cap,
                          float size) {
    // The frame and its distances are built from this tidied list, not from the raw points.
    const std::vector<Vec2> tidy = drop_close_points(subdivide_points(drop_close_points(points), 3.5f));
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    // When one point remains, only a disc is drawn, and only for a head or tail cap. An empty list
    // gives an empty frame and returns below without drawing.
    if (tidy.size() == 1) {
        if (head || tail_cap) append_builtin_note_disc(vertices, tidy[0], time, size, 1.0f);
        draw_triangle_list(target, vertices);
        return;
    }
    const MiterFrame frame = build_miter_frame(tidy);
    if (frame.size() < 2) return;

    // For size 1: body 14, glow 15.35, pulse 11.5, core about 5.29.
    const float body = std::max(size * 14.0f, 1.0f);
    const float glow = body + size * 1.35f;
    const float pulse = std::max(body - std::max(size * 2.5f, 0.0f), 1.0f);
    const float core = std::max(pulse * 0.46f, 1.0f);
    const MiterPoint& last = frame.back();
    const Vec2 end{last.x, last.y};
    const Vec2 facing{last.tangent_x, last.tangent_y};
    // Caps are half discs at the last point, facing along its tangent, so each band ends rounded;
    // without tail_cap they add nothing.
    auto cap = [&](float radius, Color centre_color, Color rim_color, int segments) {
        if (tail_cap) append_half_disc(vertices, end, facing, radius, centre_color, rim_color, segments);
    };

    const Color glow_color{1.0f, 0.6f, 0.0f, 0.2f};
    const Color body_color{1.0f, 0.74f, 0.0f, 1.0f};
    const Color core_color{1.0f, 0.96f, 0.72f, 0.11f};
    const Color end_pulse = tube_pulse_color(last.distance, time);
    // 30 vertices a segment covers the four bands (6 + 6 + 12 + 6), plus room for caps and discs.
    vertices.reserve((frame.size() - 1) * 30 + 4 * 3 * 28 + 4 * 3 * disc_segments);
    // Bands go widest to narrowest, each followed by its cap, so every narrower band paints over
    // the wider one.
    append_miter_ribbon(vertices, frame, glow, glow_color);
    cap(glow, glow_color, glow_color, 24);
    append_miter_ribbon(vertices, frame, body, body_color);
    cap(body, body_color, body_color, 24);
    append_pulse_band(vertices, frame, pulse, time);
    cap(pulse, brightened(end_pulse), darkened(end_pulse), 28);
    append_miter_ribbon(vertices, frame, core, core_color);
    cap(core, core_color, core_color, 14);
    // The head disc at the first point comes last, on top of all bands.
    if (head) append_builtin_note_disc(vertices, {frame[0].x, frame[0].y}, time, size, 1.0f);
    draw_triangle_list(target, vertices);
}

}  // namespace kest::stage
