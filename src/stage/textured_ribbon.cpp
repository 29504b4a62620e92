#include "stage/textured_ribbon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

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

// sin(x) to within a couple of float ulps for the phases a pulse meets (|x| up to about 1e5),
// without a branch on the argument: reduced to a quarter turn by three parts of pi/2 (each
// product exact), then the single-precision Cephes polynomials. The library's sinf costs
// several times as much, and a long pulsing ribbon asks for one per vertex.
float pulse_sin(float x) {
    const float q = std::nearbyint(x * 0.63661977f);
    const float r = ((x - q * 1.5703125f) - q * 4.8375129699707031e-4f) - q * 7.5497899548918822e-8f;
    const float z = r * r;
    const float s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const float c = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z -
                    0.5f * z + 1.0f;
    const int quadrant = static_cast<int>(q) & 3;
    const float v = (quadrant & 1) != 0 ? c : s;
    return (quadrant & 2) != 0 ? -v : v;
}

// What one ribbon is built from, kept per thread across ribbons and frames so that a frame of
// long ribbons neither allocates nor clears memory: the points with every tile boundary made a
// vertex ("stations"), as plain arrays, then each station's colour and edges, then the
// vertices.
struct RibbonScratch {
    RibbonLine line;  // for a ribbon drawn without a shared one
    std::vector<PolylinePoint> stations;
    std::vector<std::size_t> source;
    std::vector<unsigned> outside;
    std::vector<Color> color;
    std::vector<math::Vec2> left, right;
    std::unique_ptr<TexturedVertex[]> vertices;
    std::size_t vertex_capacity = 0;
    std::size_t used = 0;

    // Room for `more` vertices past those written; the written ones are kept.
    TexturedVertex* grab(std::size_t more) {
        if (used + more > vertex_capacity) {
            const std::size_t capacity = std::max(used + more, vertex_capacity * 2);
            auto grown = std::make_unique_for_overwrite<TexturedVertex[]>(capacity);
            std::copy(vertices.get(), vertices.get() + used, grown.get());
            vertices = std::move(grown);
            vertex_capacity = capacity;
        }
        TexturedVertex* at = vertices.get() + used;
        used += more;
        return at;
    }
};

RibbonScratch& ribbon_scratch() {
    thread_local RibbonScratch scratch;
    return scratch;
}

// Grows `list` to at least n entries without ever shrinking it, so its memory is cleared once.
template <typename T>
T* room_for(std::vector<T>& list, std::size_t n) {
    if (list.size() < n) list.resize(std::max(n, list.size() * 2));
    return list.data();
}

// The strips of a segment that lies partly inside the start cut-out: each strip across the
// width begins where it leaves the circle of radius `radius` around the ribbon's start.
void append_cut_out_segment(RibbonScratch& out, const PolylinePoint& a, const PolylinePoint& b,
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
        TexturedVertex* six = out.grab(6);
        six[0] = vertex(beside(a0, o0), u(w0), v(o0), c0);
        six[1] = vertex(beside(a1, o1), u(w1), v(o1), c1);
        six[2] = vertex(beside(b, o0), u(db), v(o0), cb);
        six[3] = vertex(beside(a1, o1), u(w1), v(o1), c1);
        six[4] = vertex(beside(b, o1), u(db), v(o1), cb);
        six[5] = vertex(beside(b, o0), u(db), v(o0), cb);
    }
}

// The points with every multiple of `tile` below `length` made a vertex, as split_polyline_at
// at each multiple would make them (distances accumulated first), in one walk and without
// copying the polyline: a multiple within 0.001 of a vertex (or of either end) adds nothing.
// With no multiple below `length` the points are taken as given. Each station's index in
// `points` goes beside it (inserted_point for a point made at a multiple). Returns the number
// of stations.
constexpr std::size_t inserted_point = static_cast<std::size_t>(-1);

std::size_t place_stations(RibbonScratch& scratch, const Polyline& points, const float* walked, float tile,
                           float length, std::size_t inserted_at_most) {
    const std::size_t n = points.size();
    PolylinePoint* station = room_for(scratch.stations, n + inserted_at_most);
    std::size_t* source = room_for(scratch.source, n + inserted_at_most);
    if (!(tile < length - arc_tolerance)) {
        for (std::size_t i = 0; i < n; ++i) {
            station[i] = points[i];
            source[i] = i;
        }
        return n;
    }
    // The running sum of the steps ends in the sum of all of them, as a separate sum in the
    // same order would.
    const float total = walked[n - 1];

    // Stations are written field by field from the points: a whole point put together on the
    // way and then copied stalls on its own freshly written distance.
    std::size_t s = 0;
    station[s] = points[0];
    station[s].distance = 0.0f;
    source[s++] = 0;
    int k = 1;
    for (std::size_t i = 1; i < n; ++i) {
        const float from = walked[i - 1];
        const float to = walked[i];
        for (; k <= max_tiles; ++k) {
            const float c = static_cast<float>(k) * tile;
            if (!(c < length - arc_tolerance) || c >= to - arc_tolerance) break;
            if (c > from + arc_tolerance && to - from > arc_tolerance && c > arc_tolerance &&
                c < total - arc_tolerance) {
                // An inserted point lies on its segment, so the distances after it stay as
                // accumulated (to the last bits of a float).
                if (s + (n - i) + 1 > scratch.stations.size()) {
                    station = room_for(scratch.stations, s + (n - i) + 1);
                    source = room_for(scratch.source, s + (n - i) + 1);
                }
                PolylinePoint a = points[i - 1];
                a.distance = from;
                PolylinePoint b = points[i];
                b.distance = to;
                station[s] = point_at_distance(a, b, c);
                source[s++] = inserted_point;
            }
        }
        station[s] = points[i];
        station[s].distance = to;
        source[s++] = i;
    }
    return s;
}

// ribbon_vertex_color with what does not depend on the point worked out once per ribbon.
class RibbonColors {
public:
    explicit RibbonColors(const RibbonStyle& style)
        : style_(style), shift_(std::clamp(style.tempo, 60.0f, 240.0f) / 60.0f * style.pulse_time) {}

    // The share of pulse_color at arc length d.
    float pulse_share(float d) const {
        const float phase = (d / 96.0f - shift_) * full_turn;
        return std::clamp((pulse_sin(phase) * 0.5f + 0.5f) * 0.46f + 0.16f, 0.0f, 1.0f);
    }

    [[gnu::always_inline]] Color at(const PolylinePoint& point) const {
        Color c = style_.color;
        if (style_.pulse) {
            const float m = pulse_share(point.distance);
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

// Builds the ribbon into scratch.vertices[0, scratch.used).
void build_into(RibbonScratch& scratch, int texture_width, int texture_height, const Polyline& points,
                const RibbonStyle& style) {
    scratch.used = 0;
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

    RibbonLine* line = style.line;
    if (line == nullptr || line->walked.size() != points.size() || line->directions.size() != points.size()) {
        line = &scratch.line;
        prepare_ribbon_line(points, *line);
    }
    const std::size_t count = place_stations(scratch, points, line->walked.data(), tile, body_length, tiles + 1);
    const PolylinePoint* station = scratch.stations.data();
    const std::size_t* source = scratch.source.data();

    // Segments outside the visible area are left out, and a station none of whose segments is
    // kept needs no colour, edges or heading. The margin covers the half width with room for
    // the rounding of a direction's length.
    unsigned* outside = room_for(scratch.outside, count);
    if (style.visible) {
        const float margin = ribbon_reach(style.width);
        for (std::size_t i = 0; i < count; ++i) outside[i] = sides_beyond(station[i], *style.visible, margin);
    } else {
        std::fill(outside, outside + count, 0u);
    }
    auto kept = [&](std::size_t i) { return (outside[i - 1] & outside[i]) == 0; };

    // Each station's colour and edges serve the segments on both sides of it.
    Color* color = room_for(scratch.color, count);
    math::Vec2* left = room_for(scratch.left, count);
    math::Vec2* right = room_for(scratch.right, count);
    const RibbonColors colors(style);
    for (std::size_t i = 0; i < count; ++i) {
        if (!((i > 0 && kept(i)) || (i + 1 < count && kept(i + 1)))) continue;
        math::Vec2 d;
        if (source[i] == inserted_point) {
            d = direction_of(station[i].angle);
        } else {
            math::Vec2& entry = line->directions[source[i]];
            if (std::isnan(entry.x)) entry = direction_of(station[i].angle);
            d = entry;
        }
        color[i] = colors.at(station[i]);
        const float sin = d.y;
        const float cos = d.x;
        left[i] = {station[i].x + sin * half, station[i].y - cos * half};
        right[i] = {station[i].x - sin * half, station[i].y + cos * half};
    }

    // Six vertices a segment; a segment under the cut-out may take more, and the list then grows.
    scratch.grab((count - 1) * 6);
    scratch.used = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const PolylinePoint& a = station[i - 1];
        const PolylinePoint& b = station[i];
        if (b.distance <= a.distance + 1e-4f || !kept(i)) continue;
        const bool in_cap = cap_used && a.distance >= style.cap_start - arc_tolerance;
        const float tile_start = std::floor((a.distance + arc_tolerance) / tile) * tile;
        const SourceCoords& coords = in_cap ? cap : body;
        if (cut_out && !in_cap && a.distance < radius - arc_tolerance) {
            append_cut_out_segment(scratch, a, b, style, coords, tile_start, tile, half, radius);
            continue;
        }
        if (color[i - 1].a <= arc_tolerance && color[i].a <= arc_tolerance) continue;
        auto u = [&](float d) {
            const float t = in_cap ? (d - style.cap_start) / cap_length : (d - tile_start) / tile;
            return lerp(coords.ua, coords.ub, std::clamp(t, 0.0f, 1.0f));
        };
        const float ua = u(a.distance);
        const float ub = u(b.distance);
        const TexturedVertex la = vertex(left[i - 1], ua, coords.va, color[i - 1]);
        const TexturedVertex ra = vertex(right[i - 1], ua, coords.vb, color[i - 1]);
        const TexturedVertex lb = vertex(left[i], ub, coords.va, color[i]);
        const TexturedVertex rb = vertex(right[i], ub, coords.vb, color[i]);
        TexturedVertex* six = scratch.grab(6);
        six[0] = la;
        six[1] = ra;
        six[2] = lb;
        six[3] = ra;
        six[4] = rb;
        six[5] = lb;
    }

    if (std::fabs(style.scale_x - 1.0f) > 1e-4f || std::fabs(style.scale_y - 1.0f) > 1e-4f) {
        TexturedVertex* v = scratch.vertices.get();
        for (std::size_t i = 0; i < scratch.used; ++i) {
            v[i].x = (v[i].x - style.origin_x) * style.scale_x + style.origin_x;
            v[i].y = (v[i].y - style.origin_y) * style.scale_y + style.origin_y;
        }
    }
}

}  // namespace

float ribbon_reach(float width) { return std::max(1.0f, width * 0.5f) * 1.001f + 1.0f; }

std::size_t last_reaching_point(const Polyline& points, const Rect& visible, float margin, bool skip_faded) {
    bool started = false;
    unsigned before = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (skip_faded && points[i].fade <= 0.001f) continue;
        const unsigned here = sides_beyond(points[i], visible, margin);
        if (started && (before & here) == 0) last = i;
        before = here;
        started = true;
    }
    return last;
}

void prepare_ribbon_line(const Polyline& points, RibbonLine& line) {
    const std::size_t n = points.size();
    const float unknown = std::numeric_limits<float>::quiet_NaN();
    line.directions.assign(n, {unknown, unknown});
    line.walked.resize(n);
    if (n == 0) return;
    // The same sums, in the same order, as accumulate_distances makes.
    float walked = 0.0f;
    line.walked[0] = 0.0f;
    for (std::size_t i = 1; i < n; ++i) {
        const float dx = points[i].x - points[i - 1].x;
        const float dy = points[i].y - points[i - 1].y;
        walked += std::sqrt(dx * dx + dy * dy);
        line.walked[i] = walked;
    }
}

Color ribbon_vertex_color(const RibbonStyle& style, const PolylinePoint& point) {
    return RibbonColors(style).at(point);
}

void build_textured_ribbon(int texture_width, int texture_height, const Polyline& points, const RibbonStyle& style,
                           std::vector<TexturedVertex>& out) {
    RibbonScratch& scratch = ribbon_scratch();
    build_into(scratch, texture_width, texture_height, points, style);
    out.assign(scratch.vertices.get(), scratch.vertices.get() + scratch.used);
}

bool draw_textured_ribbon(DrawTarget& target, const GlTexture& texture, const Polyline& points,
                          const RibbonStyle& style) {
    if (texture.id == 0) return false;
    RibbonScratch& scratch = ribbon_scratch();
    build_into(scratch, texture.width, texture.height, points, style);
    if (scratch.used == 0) return false;
    target.draw_textured_triangles_once(texture, scratch.vertices.get(), scratch.used);
    return true;
}

}  // namespace kest::stage
