#include "stage/textured_ribbon.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {
namespace {

using math::lerp;

constexpr int cut_out_strips = 18;
// Far more tiles than a ribbon across any screen has; a ribbon flung far off screen by a
// broken chart is tiled no further than this.
constexpr int max_tiles = 65536;

// Texture coordinates of a source rectangle, inset by half a texel so filtering never reaches
// the neighbouring image of an atlas.
struct SourceCoords {
    float ua, ub, va, vb;
};

SourceCoords source_coords(const Rect& source, float inverse_width, float inverse_height) {
    return {(source.x + 0.5f) * inverse_width, (source.x + source.w - 0.5f) * inverse_width,
            (source.y + 0.5f) * inverse_height, (source.y + source.h - 0.5f) * inverse_height};
}

// The point `offset` pixels to the side of p, across its own heading.
math::Vec2 beside(const PolylinePoint& p, float offset) {
    return {p.x - std::sin(p.angle) * offset, p.y + std::cos(p.angle) * offset};
}

// (cos, sin) of a heading: one home, so a direction worked out ahead and one worked out while
// building are the same bits.
math::Vec2 direction_of(float angle) { return {std::cos(angle), std::sin(angle)}; }

TexturedVertex vertex(math::Vec2 p, float u, float v, Color c) { return {p.x, p.y, u, v, c.r, c.g, c.b, c.a}; }

// Visits the points with every multiple of `tile` below `length` made a vertex, as
// split_polyline_at at each multiple would make them (distances accumulated first), in one walk
// and without a copy: a multiple within 0.001 of a vertex (or of either end) adds nothing. With
// no multiple below `length` the points are visited as given. Each visit is also given the
// point's index in `points`, or inserted_point for a point made at a multiple.
constexpr std::size_t inserted_point = static_cast<std::size_t>(-1);

template <typename Visit>
void walk_tiles(const Polyline& points, float tile, float length, Visit visit) {
    if (!(tile < length - arc_tolerance)) {
        for (std::size_t i = 0; i < points.size(); ++i) visit(points[i], i);
        return;
    }
    auto step = [&](std::size_t i) {
        const float dx = points[i].x - points[i - 1].x;
        const float dy = points[i].y - points[i - 1].y;
        return std::sqrt(dx * dx + dy * dy);
    };
    float total = 0.0f;
    for (std::size_t i = 1; i < points.size(); ++i) total += step(i);

    PolylinePoint a = points[0];
    a.distance = 0.0f;
    visit(a, 0);
    int k = 1;
    for (std::size_t i = 1; i < points.size(); ++i) {
        PolylinePoint b = points[i];
        b.distance = a.distance + step(i);
        for (; k <= max_tiles; ++k) {
            const float c = static_cast<float>(k) * tile;
            if (!(c < length - arc_tolerance) || c >= b.distance - arc_tolerance) break;
            if (c > a.distance + arc_tolerance && b.distance - a.distance > arc_tolerance && c > arc_tolerance &&
                c < total - arc_tolerance) {
                // An inserted point lies on its segment, so the distances after it stay as
                // accumulated (to the last bits of a float).
                visit(point_at_distance(a, b, c), inserted_point);
            }
        }
        visit(b, i);
        a = b;
    }
}

// The strips of a segment that lies partly inside the start cut-out: each strip across the
// width begins where it leaves the circle of radius `radius` around the ribbon's start.
void append_cut_out_segment(std::vector<TexturedVertex>& out, const PolylinePoint& a, const PolylinePoint& b,
                            const RibbonStyle& style, const SourceCoords& coords, float tile_start, float tile,
                            float half, float radius) {
    const float da = a.distance;
    const float db = b.distance;
    auto leave = [&](float o) {
        const float inside = radius * radius - o * o;
        return std::max(inside <= 0.0f ? 0.0f : std::sqrt(inside), da);
    };
    auto u = [&](float d) { return lerp(coords.ua, coords.ub, std::clamp((d - tile_start) / tile, 0.0f, 1.0f)); };
    auto v = [&](float o) { return lerp(coords.va, coords.vb, std::clamp((half + o) / (2.0f * half), 0.0f, 1.0f)); };
    const Color cb = ribbon_vertex_color(style, b);
    for (int j = 0; j < cut_out_strips; ++j) {
        const float o0 = lerp(-half, half, static_cast<float>(j) / cut_out_strips);
        const float o1 = lerp(-half, half, static_cast<float>(j + 1) / cut_out_strips);
        const float s0 = leave(o0);
        const float s1 = leave(o1);
        if (s0 >= db - 0.05f && s1 >= db - 0.05f) continue;
        const float w0 = std::clamp(s0, da, db);
        const float w1 = std::clamp(s1, da, db);
        const PolylinePoint a0 = point_at_distance(a, b, w0);
        const PolylinePoint a1 = point_at_distance(a, b, w1);
        const Color c0 = ribbon_vertex_color(style, a0);
        const Color c1 = ribbon_vertex_color(style, a1);
        out.insert(out.end(), {vertex(beside(a0, o0), u(w0), v(o0), c0), vertex(beside(a1, o1), u(w1), v(o1), c1),
                               vertex(beside(b, o0), u(db), v(o0), cb), vertex(beside(a1, o1), u(w1), v(o1), c1),
                               vertex(beside(b, o1), u(db), v(o1), cb), vertex(beside(b, o0), u(db), v(o0), cb)});
    }
}

}  // namespace

namespace {

// ribbon_vertex_color with what does not depend on the point worked out once per ribbon.
class RibbonColors {
public:
    explicit RibbonColors(const RibbonStyle& style)
        : style_(style), shift_(std::clamp(style.tempo, 60.0f, 240.0f) / 60.0f * style.pulse_time) {}

    Color at(const PolylinePoint& point) const {
        Color c = style_.color;
        if (style_.pulse) {
            const float phase = (point.distance / 96.0f - shift_) * full_turn;
            const float m = std::clamp((std::sin(phase) * 0.5f + 0.5f) * 0.46f + 0.16f, 0.0f, 1.0f);
            c = {lerp(c.r, style_.pulse_color.r, m), lerp(c.g, style_.pulse_color.g, m),
                 lerp(c.b, style_.pulse_color.b, m), lerp(c.a, style_.pulse_color.a, m)};
        }
        c.a *= std::clamp(point.fade, 0.0f, 1.0f);
        return c;
    }

private:
    const RibbonStyle& style_;
    float shift_;  // wavelengths the pulse has moved
};

}  // namespace

void ribbon_directions(const Polyline& points, std::vector<math::Vec2>& out) {
    out.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) out[i] = direction_of(points[i].angle);
}

Color ribbon_vertex_color(const RibbonStyle& style, const PolylinePoint& point) {
    return RibbonColors(style).at(point);
}

void build_textured_ribbon(int texture_width, int texture_height, const Polyline& points, const RibbonStyle& style,
                           std::vector<TexturedVertex>& out) {
    out.clear();
    if (points.size() < 2 || style.width <= 0.0f) return;

    const float inverse_width = 1.0f / static_cast<float>(std::max(texture_width, 1));
    const float inverse_height = 1.0f / static_cast<float>(std::max(texture_height, 1));
    const SourceCoords body = source_coords(style.source, inverse_width, inverse_height);
    const SourceCoords cap =
        style.cap_source ? source_coords(*style.cap_source, inverse_width, inverse_height) : body;

    const float total = points.back().distance;
    const bool cap_used = style.cap_source && style.cap_start < total - arc_tolerance;
    const float body_length = cap_used ? std::max(1.0f, style.cap_start) : total;
    const float cap_length = cap_used ? std::max(1.0f, total - style.cap_start) : 1.0f;
    // One copy of the body image covers this much arc length, keeping its aspect ratio.
    const float tile = std::max(1.0f, style.source.w * style.width / std::max(1.0f, style.source.h));
    const float radius = std::max(style.start_radius, 0.0f);
    const bool cut_out = radius > 0.5f;
    const float half = std::max(1.0f, style.width * 0.5f);
    const std::size_t tiles =
        tile < body_length ? static_cast<std::size_t>(std::min(body_length / tile, static_cast<float>(max_tiles))) : 0;
    // The list is sized ahead and written by index, cut to what was written at the end: growing
    // it a segment at a time costs a call per segment, and a long ribbon has tens of thousands.
    // A segment under the cut-out may need more; the list then grows by doubling.
    std::size_t used = 0;
    out.resize((points.size() + tiles) * 6);

    // Each point's colour and edges serve the segments on both sides of it.
    struct Edges {
        Color color;
        math::Vec2 left, right;
    };
    const RibbonColors colors(style);
    const bool directions_given = style.directions.size() == points.size();
    auto edges_at = [&](const PolylinePoint& p, std::size_t index) {
        const math::Vec2 d =
            directions_given && index != inserted_point ? style.directions[index] : direction_of(p.angle);
        const float sin = d.y;
        const float cos = d.x;
        return Edges{colors.at(p), {p.x + sin * half, p.y - cos * half},
                     {p.x - sin * half, p.y + cos * half}};
    };
    auto segment = [&](const PolylinePoint& a, const Edges& ea, const PolylinePoint& b, const Edges& eb) {
        if (b.distance <= a.distance + 1e-4f) return;
        const bool in_cap = cap_used && a.distance >= style.cap_start - arc_tolerance;
        const float tile_start = std::floor((a.distance + arc_tolerance) / tile) * tile;
        const SourceCoords& coords = in_cap ? cap : body;
        if (cut_out && !in_cap && a.distance < radius - arc_tolerance) {
            out.resize(used);
            append_cut_out_segment(out, a, b, style, coords, tile_start, tile, half, radius);
            used = out.size();
            return;
        }
        if (ea.color.a <= arc_tolerance && eb.color.a <= arc_tolerance) return;
        auto u = [&](float d) {
            const float t = in_cap ? (d - style.cap_start) / cap_length : (d - tile_start) / tile;
            return lerp(coords.ua, coords.ub, std::clamp(t, 0.0f, 1.0f));
        };
        const float ua = u(a.distance);
        const float ub = u(b.distance);
        const TexturedVertex la = vertex(ea.left, ua, coords.va, ea.color);
        const TexturedVertex ra = vertex(ea.right, ua, coords.vb, ea.color);
        const TexturedVertex lb = vertex(eb.left, ub, coords.va, eb.color);
        const TexturedVertex rb = vertex(eb.right, ub, coords.vb, eb.color);
        if (out.size() < used + 6) out.resize(std::max(used + 6, out.size() * 2));
        TexturedVertex* six = out.data() + used;
        used += 6;
        six[0] = la;
        six[1] = ra;
        six[2] = lb;
        six[3] = ra;
        six[4] = rb;
        six[5] = lb;
    };

    bool started = false;
    PolylinePoint previous;
    Edges previous_edges;
    walk_tiles(points, tile, body_length, [&](const PolylinePoint& p, std::size_t index) {
        const Edges edges = edges_at(p, index);
        if (started) segment(previous, previous_edges, p, edges);
        previous = p;
        previous_edges = edges;
        started = true;
    });
    out.resize(used);

    if (std::fabs(style.scale_x - 1.0f) > 1e-4f || std::fabs(style.scale_y - 1.0f) > 1e-4f) {
        for (TexturedVertex& v : out) {
            v.x = (v.x - style.origin_x) * style.scale_x + style.origin_x;
            v.y = (v.y - style.origin_y) * style.scale_y + style.origin_y;
        }
    }
}

bool draw_textured_ribbon(DrawTarget& target, const GlTexture& texture, const Polyline& points,
                          const RibbonStyle& style) {
    if (texture.id == 0) return false;
    std::vector<TexturedVertex>& vertices = target.textured_scratch();
    build_textured_ribbon(texture.width, texture.height, points, style, vertices);
    if (vertices.empty()) return false;
    target.draw_textured_triangles_once(texture, vertices.data(), vertices.size());
    return true;
}

}  // namespace kest::stage
