#include "stage/trace_drawing.hpp"

#include "stage/polyline.hpp"
#include "stage/textured_ribbon.hpp"
#include "stage/trace_polyline.hpp"

#include <algorithm>

namespace kest::stage {
namespace {

constexpr float trace_resample_step = 1.35f;
constexpr float invisible = 0.001f;

// Headings from the stretched geometry: each inner point faces along its two neighbours' chord,
// turned the short way from the heading before it. Each heading follows from the ones before,
// so the first `count` are as a full pass makes them; the others keep what they had.
void headings_from_geometry(Polyline& points, std::size_t count) {
    if (points.size() < 2) return;
    const std::size_t n = points.size();
    const std::size_t inner_end = std::min(count, n - 1);
    float heading = segment_heading(points[0], points[1], points[0].angle);
    points[0].angle = heading;
    for (std::size_t i = 1; i < inner_end; ++i) {
        heading += wrap_angle(segment_heading(points[i - 1], points[i + 1], heading) - heading);
        points[i].angle = heading;
    }
    if (count < n) return;
    points[n - 1].angle = heading + wrap_angle(segment_heading(points[n - 2], points[n - 1], heading) - heading);
}

}  // namespace

bool draw_trace_ribbon(DrawTarget& target, const GlTexture& texture, const std::vector<TraceScreenPoint>& window,
                       float width, Color color, float alpha, math::Vec2 origin, float scale_x, float scale_y,
                       std::optional<Rect> visible) {
    if (window.size() < 2 || texture.id == 0) return false;
    Polyline points = resample_polyline(polyline_from_window_points(window, alpha), trace_resample_step);
    merge_close_points_in_place(points);
    // Every heading but the first and every distance is taken from the stretched geometry
    // below: stretching them too would be thrown away.
    scale_polyline_positions(points, origin, scale_x, scale_y);
    std::size_t headed = points.size();
    if (visible) {
        // Past the last segment that can reach the viewport (and its neighbours) no heading is
        // read: points fading to nothing are dropped below, which joins their neighbours.
        const std::size_t read = last_reaching_point(points, *visible, ribbon_reach(width) + 8.0f, true) + 3;
        if (read + 2 < points.size()) headed = read;
    }
    headings_from_geometry(points, headed);
    accumulate_distances(points);
    std::erase_if(points, [](const PolylinePoint& p) { return p.fade <= invisible; });
    if (points.size() < 2) return false;

    RibbonStyle style;
    style.width = width;
    style.source = {0.0f, 0.0f, static_cast<float>(texture.width), static_cast<float>(texture.height)};
    style.cap_start = points.back().distance;
    style.color = color;
    style.visible = visible;
    return draw_textured_ribbon(target, texture, points, style);
}

void draw_trace_segments(DrawTarget& target, const std::vector<TraceScreenPoint>& window, float width, Color color,
                         float alpha, const PlayfieldView* view) {
    if (window.size() < 2) return;
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    auto place = [&](const TraceScreenPoint& p) {
        if (view == nullptr) return math::Vec2{p.x, p.y};
        return math::Vec2{(p.x - view->anchor_x) * view->stretch_x + view->anchor_x,
                          (p.y - view->anchor_y) * view->stretch_y + view->anchor_y};
    };
    std::vector<ColorVertex>& vertices = target.colored_scratch();
    for (std::size_t i = 1; i < window.size(); ++i) {
        const float segment_alpha = std::min(window[i - 1].alpha, window[i].alpha) * color.a * a;
        if (segment_alpha <= invisible) continue;
        const math::Vec2 from = place(window[i - 1]);
        const math::Vec2 to = place(window[i]);
        ColorVertex quad[4];
        if (line_quad(from.x, from.y, to.x, to.y, width, {color.r, color.g, color.b, segment_alpha}, quad)) {
            append_quad_triangles(vertices, quad);
        }
    }
    draw_triangle_list(target, vertices);
}

}  // namespace kest::stage
