/*
 * Draws the aim and guard layer of the playfield from arguments alone, keeping no state between
 * calls. Guard notes travel toward the view origin along four lanes, at a pixel speed taken from
 * the view's scales and stretch. A guard that has been hit is drawn as a pop that flies back
 * outward instead. draw_guard_icon serves both the notes and the pops, falling back from a custom
 * icon texture to the interface sheet to a lettered circle. The crosshair, aim fan, arrow, wing
 * and aim sprites, and centre icon are independent helpers that the playfield pass calls in its
 * own order.
 */
#include "stage/playfield_pieces.hpp"

#include "stage/circle_shapes.hpp"
#include "stage/trace_path.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {

namespace {

math::Vec2 add(math::Vec2 a, math::Vec2 b) { return {a.x + b.x, a.y + b.y}; }
math::Vec2 sub(math::Vec2 a, math::Vec2 b) { return {a.x - b.x, a.y - b.y}; }
math::Vec2 mul(math::Vec2 a, float k) { return {a.x * k, a.y * k}; }

// Replaces the colour's own alpha, so callers can grade one fill across the vertices of a shape.
ColorVertex vertex_with_alpha(math::Vec2 p, Color c, float alpha) { return {p.x, p.y, c.r, c.g, c.b, alpha}; }

// The guard icon regions of the interface sheet, by icon (square for anything unknown).
float interface_icon_x(int icon) {
    // Left edges of the 50-pixel icon cells on the sheet's row at y 130.
    switch (icon) {
    case 1:
        return 188.0f;
    case 2:
        return 134.0f;
    case 3:
        return 80.0f;
    default:
        return 242.0f;
    }
}

}  // namespace

float guard_lane_speed(const PlayfieldView& view, float chart_speed, int button) {
    // Example: scale 1, path scale 1, stretch_x 1.42, note_speed 480 and chart speed 240 give lane
    // 0 a speed of 1.42 × 480 / 240 = 2.84.
    if (!std::isfinite(chart_speed) || chart_speed <= 0.0f) chart_speed = 240.0f;
    const float x = std::fabs(view.scale * view.path_scale_x * view.stretch_x);
    const float y = std::fabs(view.scale * view.path_scale_y * view.stretch_y);
    const float factor = button == 0 || button == 2 ? x : button == 1 || button == 3 ? y : 0.0f;
    // Buttons outside 0..3 get factor 0. The floor keeps the speed positive, so later products
    // with it never collapse to exactly zero.
    return std::max(factor * view.note_speed / chart_speed, 0.000001f);
}

// Screen y grows downwards, so button 1's (0, 1) lies below the origin and button 3's lies above
// it.
math::Vec2 guard_lane_direction(int button) {
    switch (button) {
    case 0:
        return {-1.0f, 0.0f};
    case 1:
        return {0.0f, 1.0f};
    case 2:
        return {1.0f, 0.0f};
    case 3:
        return {0.0f, -1.0f};
    default:
        return {0.0f, 0.0f};
    }
}

int guard_icon_index(int button, int controller_orientation) {
    // Orientation 1 shifts by 3 and orientation 2 by 1. The double modulo keeps negative
    // differences in 0..3. Example: button 0 under orientation 1 gives ((0 − 3) % 4 + 4) % 4 = 1.
    if (button >= 4) return button;
    const int k = controller_orientation == 1 ? 3 : controller_orientation == 2 ? 1 : 0;
    return ((button - k) % 4 + 4) % 4;
}

void draw_guard_notes(DrawTarget& target, const SectionChart& chart, std::int64_t position, const PlayfieldView& view,
                      float chart_speed, const GlTexture& interface_sheet, const std::vector<GuardPop>* pops,
                      float guard_note_scale, float pop_scale, float fade_scale, const GuardIconTextures* icons,
                      int controller_orientation) {
    const math::Vec2 origin{view.origin_x, view.origin_y};
    for (const ChartGuard& guard : chart.guards) {
        const std::int64_t start = guard.start_sample;
        const int button = static_cast<int>(guard.button);
        // A pop for the same button within 48 samples of this guard stands in for it, so the guard
        // is not also drawn travelling in.
        if (pops != nullptr && std::any_of(pops->begin(), pops->end(), [&](const GuardPop& pop) {
                return pop.button == button && std::llabs(pop.guard_sample - start) <= 48;
            }))
            continue;
        // d is the number of samples until the guard reaches the origin; it is negative once the
        // guard has passed. A passed guard stays at the origin and fades out linearly over
        // fade_scale × 6000 samples.
        const float d = static_cast<float>(start - position);
        const float m = fade_scale * 6000.0f;
        if (d < -m) continue;
        const float s = guard_lane_speed(view, chart_speed, button);
        const float distance = d > 0.0f ? d * s : 0.0f;
        // At least one pixel, so distance / far below never divides by zero.
        const float far = std::max(s * static_cast<float>(trace_look_ahead_samples), 1.0f);
        if (distance > far) continue;
        float alpha = 0.0f;
        // An approaching guard brightens from 0.3137 at the look-ahead edge to 1 at the origin.
        // Example: halfway in gives 0.3137 + 0.5 × 0.6863 ≈ 0.657.
        if (d < 0.0f)
            alpha = std::clamp(1.0f - static_cast<float>(position - start) / m, 0.0f, 1.0f);
        else
            alpha = std::lerp(0.3137255f, 1.0f, std::clamp(1.0f - distance / far, 0.0f, 1.0f));
        if (alpha <= 0.001f) continue;
        draw_guard_icon(target, interface_sheet, add(origin, mul(guard_lane_direction(button), distance)),
                        guard_icon_index(button, controller_orientation), alpha,
                        view.scale * 1.25f * guard_note_scale, 1.0f, icons);
    }
    if (pops == nullptr) return;
    for (const GuardPop& pop : *pops) {
        // Pops fade in steps rather than smoothly: each fade_scale × 800 samples after the hit
        // removes 0.05 alpha, and the pop ends after step 19. Example: with f 800 and e 2000, step
        // is 2 and k is 0.9.
        const float f = fade_scale * 800.0f;
        const float e = static_cast<float>(position - pop.hit_sample);
        if (e < 0.0f) continue;
        const float step = std::floor(e / f);
        if (step > 19.0f) continue;
        const float k = 1.0f - 0.05f * step;
        // The pop moves outward at 2.5 times the lane speed, measured from the guard's own sample
        // rather than from the hit.
        const float distance =
            guard_lane_speed(view, chart_speed, pop.button) * static_cast<float>(position - pop.guard_sample) * 2.5f;
        // The size grows as k falls. With pop_scale 1 the factor runs from 4 at the hit to about
        // 8.8 at step 19.
        const float size = (3.0f * std::exp(1.0f - k) * pop_scale + 1.0f) * 1.25f * view.scale * guard_note_scale;
        draw_guard_icon(target, interface_sheet, add(origin, mul(guard_lane_direction(pop.button), distance)),
                        guard_icon_index(pop.button, controller_orientation), k, size, 0.7f, icons);
    }
}

void draw_guard_icon(DrawTarget& target, const GlTexture& interface_sheet, math::Vec2 p, int icon, float alpha,
                     float size, float brightness, const GuardIconTextures* icons) {
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    if (a <= 0.0f) return;
    const float t = std::clamp(brightness, 0.0f, 1.0f);
    const Color tint{t, t, t, a};
    // The cell edge in pixels is size × 32.5; the fallback circle's radius, size × 16.25, is half
    // of it.
    const float c = size * 0.65f * 50.0f;
    if (icons != nullptr && icon >= 0 && icon < 4) {
        const GlTexture& custom = (*icons)[static_cast<std::size_t>(icon)];
        if (custom.id != 0 && custom.width >= 1 && custom.height >= 1) {
            // The texture's aspect is kept with its longer side equal to c. Example: a 100 × 50
            // icon gives w = c and h = c / 2.
            const float q = static_cast<float>(custom.width) / static_cast<float>(custom.height);
            const float w = q >= 1.0f ? c : c * q;
            const float h = q > 1.0f ? c / q : c;
            target.draw_texture(custom, 0.0f, 0.0f, static_cast<float>(custom.width),
                                static_cast<float>(custom.height), p.x - w * 0.5f, p.y - h * 0.5f, w, h, tint);
            return;
        }
    }
    if (interface_sheet.id != 0) {
        target.draw_texture(interface_sheet, interface_icon_x(icon), 130.0f, 50.0f, 50.0f, p.x - c * 0.5f,
                            p.y - c * 0.5f, c, c, tint);
        return;
    }
    static constexpr Color fills[] = {
        {1.0f, 0.42f, 0.86f, 1.0f}, {0.35f, 0.67f, 1.0f, 1.0f}, {1.0f, 0.42f, 0.32f, 1.0f},
        {0.35f, 0.94f, 0.52f, 1.0f}, {0.65f, 0.65f, 0.75f, 1.0f}};
    static constexpr const char* letters[] = {"S", "X", "O", "T", "?"};
    // Icons outside 0..3 fall to the grey "?" entry. The fill's alpha is capped at 0.72, while the
    // outline and letter use the full alpha.
    const int k = icon >= 0 && icon < 4 ? icon : 4;
    Color fill = fills[k];
    fill.a = std::min(a, 0.72f);
    fill_circle_spans(target, p, size * 16.25f, fill);
    draw_circle_outline(target, p, size * 16.25f, size * 2.5f, {1.0f, 1.0f, 1.0f, a});
    target.draw_text(p.x - 5.0f * size, p.y - 5.0f * size, letters[k], {1.0f, 1.0f, 1.0f, a}, size);
}

void draw_crosshair(DrawTarget& target, const PlayfieldView& view, Rect viewport, float alpha, float width_scale,
                    Color color) {
    // Alpha up to 2 is accepted. It multiplies the colour's alpha before the clamp to 1, so a
    // translucent colour can be driven to full opacity.
    const float a = std::clamp(alpha, 0.0f, 2.0f);
    if (a <= 0.001f) return;
    const float s = std::max(view.scale, 0.01f);
    const float inner = 34.0f * s;
    const math::Vec2 origin{view.origin_x, view.origin_y};
    const Color c{color.r, color.g, color.b, std::clamp(color.a * a, 0.0f, 1.0f)};
    const struct {
        math::Vec2 direction;
        float edge;
    } arms[] = {
        {{-1.0f, 0.0f}, origin.x - viewport.x},
        {{1.0f, 0.0f}, viewport.x + viewport.w - origin.x},
        {{0.0f, -1.0f}, origin.y - viewport.y},
        {{0.0f, 1.0f}, viewport.y + viewport.h - origin.y},
    };
    for (const auto& arm : arms) {
        float far = std::max(arm.edge, 0.0f);
        // When the origin lies within the inner gap of a viewport edge, or outside the viewport,
        // that arm shrinks to a one-pixel stub just past the gap.
        if (far < inner) far = inner + 1.0f;
        const math::Vec2 from = add(origin, mul(arm.direction, inner));
        const math::Vec2 to = add(origin, mul(arm.direction, far));
        target.draw_line(from.x, from.y, to.x, to.y, 7.0f * s * width_scale, c);
    }
}

void draw_aim_fan(DrawTarget& target, math::Vec2 centre, math::Vec2 inner_a, math::Vec2 inner_b, float angle,
                  float half_angle, float length, Color fill) {
    // Each slice holds two quads, four triangles of twelve vertices, hence the reserve of 288. The
    // inner edge runs along the chord from inner_a to inner_b, and the outer points lie on an arc
    // of `length` around the centre.
    constexpr int slices = 24;
    std::vector<ColorVertex>& out = target.colored_scratch();
    out.reserve(slices * 12);
    for (int i = 0; i < slices; ++i) {
        const float t0 = static_cast<float>(i) / slices;
        const float t1 = static_cast<float>(i + 1) / slices;
        const float phi0 = angle - half_angle + 2.0f * half_angle * t0;
        const float phi1 = angle - half_angle + 2.0f * half_angle * t1;
        const math::Vec2 q0 = add(inner_a, mul(sub(inner_b, inner_a), t0));
        const math::Vec2 q1 = add(inner_a, mul(sub(inner_b, inner_a), t1));
        const math::Vec2 o0 = add(centre, {length * std::cos(phi0), length * std::sin(phi0)});
        const math::Vec2 o1 = add(centre, {length * std::cos(phi1), length * std::sin(phi1)});
        // A middle ring at 68% of the way outward gives a two-stage falloff: full alpha at the
        // chord, 62% at the ring and 5% at the arc.
        const math::Vec2 m0 = add(q0, mul(sub(o0, q0), 0.68f));
        const math::Vec2 m1 = add(q1, mul(sub(o1, q1), 0.68f));
        const float aq = fill.a;
        const float am = fill.a * 0.62f;
        const float ao = fill.a * 0.05f;
        out.insert(out.end(),
                   {vertex_with_alpha(q0, fill, aq), vertex_with_alpha(m0, fill, am), vertex_with_alpha(m1, fill, am),
                    vertex_with_alpha(q0, fill, aq), vertex_with_alpha(m1, fill, am), vertex_with_alpha(q1, fill, aq),
                    vertex_with_alpha(m0, fill, am), vertex_with_alpha(o0, fill, ao), vertex_with_alpha(o1, fill, ao),
                    vertex_with_alpha(m0, fill, am), vertex_with_alpha(o1, fill, ao), vertex_with_alpha(m1, fill, am)});
    }
    target.draw_triangles(out.data(), out.size());
}

void draw_aim_arrow(DrawTarget& target, math::Vec2 from, math::Vec2 to, float width, Color color) {
    // The line covers the first 86% of the span. The last 14% is drawn as a quad of the same width
    // whose far end fades to 22% alpha.
    const math::Vec2 k = add(from, mul(sub(to, from), 0.86f));
    target.draw_line(from.x, from.y, k.x, k.y, width, color);
    const math::Vec2 tail = sub(to, k);
    const float d = std::sqrt(tail.x * tail.x + tail.y * tail.y);
    if (d <= 0.0001f) return;
    // n is the half-width normal to the head. A head too short to have a direction is left out.
    const math::Vec2 n = mul({-tail.y, tail.x}, width * 0.5f / d);
    const float fade = color.a * 0.22f;
    const ColorVertex tri[] = {
        vertex_with_alpha(add(k, n), color, color.a), vertex_with_alpha(sub(k, n), color, color.a),
        vertex_with_alpha(sub(to, n), color, fade),    vertex_with_alpha(add(k, n), color, color.a),
        vertex_with_alpha(sub(to, n), color, fade),    vertex_with_alpha(add(to, n), color, fade),
    };
    target.draw_triangles(tri, 6);
}

void draw_wing_and_aim_sprites(DrawTarget& target, math::Vec2 centre, math::Vec2 forward, math::Vec2 side,
                               float fan_fade, float wing_fade, float half_chord, float scale,
                               const GameplayVisualSettings& visual, const GlTexture& aim, const GlTexture& wing) {
    if (fan_fade <= 0.001f) return;
    const float k = std::clamp(wing_fade, 0.0f, 1.0f);
    // A smoothstep of the wing fade moves the wings from a closed spread of m × 5 toward 46% of
    // the fan's half chord.
    const float smooth = k * k * (3.0f - 2.0f * k);
    const float m = scale * visual.cone_wing_scale;
    const float spread = std::lerp(m * 5.0f, half_chord * 0.46f * visual.cone_wing_spread_scale, smooth);
    const float degrees = std::atan2(forward.y, forward.x) * 180.0f / math::pi;
    const Color tint{1.0f, 1.0f, 1.0f, std::clamp(fan_fade, 0.0f, 1.0f)};
    // Every sprite is centred on its point and rotated to the forward heading, so the same tint
    // and angle apply to both wings and the arrow.
    const auto sprite = [&](const GlTexture& texture, math::Vec2 at, float w, float h) {
        target.draw_texture_rotated(texture, 0.0f, 0.0f, static_cast<float>(texture.width),
                                    static_cast<float>(texture.height), at.x, at.y, w, h, 0.5f, 0.5f, degrees, tint);
    };
    const float e = scale * visual.wing_offset_x + m * 8.0f;
    const float wing_w = m * 14.0f;
    const float wing_h = m * 13.0f * visual.cone_wing_width_scale;
    const math::Vec2 wing_base = add(centre, mul(forward, e));
    sprite(wing, sub(wing_base, mul(side, spread)), wing_w, wing_h);
    sprite(wing, add(wing_base, mul(side, spread)), wing_w, wing_h);
    const float b = scale * visual.cone_arrow_scale;
    const float distance = scale * visual.arrow_offset_x + b * 16.0f;
    sprite(aim, add(centre, mul(forward, distance)), b * 28.0f, b * 19.0f * visual.cone_arrow_width_scale);
}

float draw_centre_icon(DrawTarget& target, math::Vec2 centre, bool pressed, float scale, float normal_scale,
                       float pressed_scale, const GlTexture& normal, const GlTexture& pressed_texture,
                       const GlTexture& interface_sheet) {
    // Example: not pressed, normal_scale 1 and scale 2 give r = 19 × 2 / 2 = 19.
    const float r = (pressed ? pressed_scale * 24.0f : normal_scale * 19.0f) * scale * 0.5f;
    const GlTexture& texture = pressed ? pressed_texture : normal;
    if (texture.id != 0 && texture.width > 0 && texture.height > 0) {
        // The texture is scaled so its longer side spans 2r, keeping its aspect.
        const float k = 2.0f * r / static_cast<float>(std::max(texture.width, texture.height));
        const float w = static_cast<float>(texture.width) * k;
        const float h = static_cast<float>(texture.height) * k;
        target.draw_texture(texture, 0.0f, 0.0f, static_cast<float>(texture.width), static_cast<float>(texture.height),
                            centre.x - w * 0.5f, centre.y - h * 0.5f, w, h, {1.0f, 1.0f, 1.0f, 1.0f});
    } else if (interface_sheet.id != 0 && interface_sheet.width >= 165 && interface_sheet.height >= 97) {
        target.draw_texture(interface_sheet, 146.0f, 78.0f, 19.0f, 19.0f, centre.x - r, centre.y - r, 2.0f * r,
                            2.0f * r, pressed ? Color{1.0f, 0.0f, 1.0f, 1.0f} : Color{1.0f, 0.5f, 1.0f, 1.0f});
    }
    // r is returned even when neither texture could be drawn.
    return r;
}

}  // namespace kest::stage
