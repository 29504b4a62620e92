/*
 * Draws the stage HUD from a StageRuntime and the StageHudState timers, through a HudSurface.
 * draw_hud builds a HudMeterSnapshot and a letterbox canvas. It hands the score and gauges to
 * draw_handheld_hud when the interface sheet is drawable, or else falls back to draw_score plus
 * plain panels for sides 0 and 1, and it always ends with the judgement word. render_hud runs
 * draw_hud first and then layers sides 2 and 3, the modifier label and the phase-title pop on a
 * fitted canvas, so its draws sit on top. The edge glow and the aim pointer are separate calls
 * that take their inputs directly.
 */
#include "modules/stage_hud_drawing.hpp"

#include "modules/stage_hud_layout.hpp"
#include "stage/phrase_chains.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kest::modules {

namespace {

// Returns 0 when the maximum is zero or negative instead of dividing, and clamps so a bar never
// runs past its track; 30 of 120 gives 0.25.
float energy_fraction(float value, float maximum) {
    if (maximum <= 0.0001f) return 0.0f;
    return std::clamp(value / maximum, 0.0f, 1.0f);
}

void draw_judgement(HudSurface& surface, const StageHudView& view, const HudMeterSnapshot& snapshot,
                    const HudCanvas& canvas) {
    // Nothing is drawn without a recognised judgement, or when its age is negative because the
    // judging sample lies after the current position.
    if (snapshot.judgement == hud_judgement_none || snapshot.judgement_age < 0) return;
    const PulseCurve p = hud_pulse_scale(snapshot.judgement_age);
    const GlTexture& sheet = view.textures.interface_sheet;
    if (!p.visible || !is_drawable(sheet)) return;
    // The 96 x 28 texel word is sized by the pulse and the canvas scale and centred on canvas
    // point (320, 140); a pulse scale_x of 1.3 on a scale-1 canvas gives a width of 124.8.
    const float w = 96.0f * p.scale_x * canvas.scale;
    const float h = 28.0f * p.scale_y * canvas.scale;
    surface.target.draw_texture(sheet, 295, judgement_sprite_row(snapshot.judgement), 96, 28,
                                canvas.x(320.0f) - w / 2.0f, canvas.y(140.0f) - h / 2.0f, w, h, {1, 1, 1, p.alpha});
}

float flash_alpha(const StageHudView& view, const stage::StageSide& side) {
    // A negative side index has no flash slot, so that panel gets no overlay.
    return side.index >= 0 ? view.hud->low_energy_flash_alpha(static_cast<std::size_t>(side.index)) : 0.0f;
}

}  // namespace

void draw_hud(HudSurface& surface, const StageHudView& view, float width, float height) {
    // Both pointers are dereferenced below, so if either is missing nothing is drawn.
    if (view.runtime == nullptr || view.hud == nullptr) return;
    const HudMeterSnapshot snapshot = make_hud_meter_snapshot(*view.runtime);
    const HudCanvas canvas = letterbox_canvas(width, height);
    const float s = canvas.scale;
    // In the console tutorial only the judgement word is drawn.
    if (!view.console_tutorial) {
        // With a drawable sheet, the sheet layout draws the score and the gauges for sides 0 and
        // 1; the plain panels below are only the fallback.
        if (is_drawable(view.textures.interface_sheet)) {
            draw_handheld_hud(surface,
                              {view.textures.interface_sheet, snapshot, view.hud, view.portable, view.stage_number},
                              width, height);
        } else {
            draw_score(surface.target, snapshot.score, view.textures.score_digits, width, height);
            const stage::StageSides& sides = view.runtime->sides;
            // Fallback panels are 300 x 82 canvas units at x 24 and 316; the second one puts its
            // name on the right.
            if (sides[0].active) {
                draw_side_meter(surface.target, sides[0], {canvas.x(24), canvas.y(24), 300 * s, 82 * s}, false, s,
                                flash_alpha(view, sides[0]));
            }
            if (sides[1].active) {
                draw_side_meter(surface.target, sides[1], {canvas.x(316), canvas.y(24), 300 * s, 82 * s}, true, s,
                                flash_alpha(view, sides[1]));
            }
        }
    }
    // Drawn last so the word lies over the panels.
    draw_judgement(surface, view, snapshot, canvas);
}

void render_hud(HudSurface& surface, const StageHudView& view, float width, float height) {
    draw_hud(surface, view, width, height);
    // Repeats draw_hud's guard, because draw_hud returns without telling its caller whether it
    // drew.
    if (view.console_tutorial || view.runtime == nullptr || view.hud == nullptr) return;
    // This pass maps through the fitted canvas, as draw_score does, not through the letterbox
    // canvas that draw_hud uses.
    const HudCanvas fitted = fitted_canvas(width, height);
    const float k = fitted.scale;
    // The label is drawn at a third of its texel size times the canvas scale, at canvas (14, 436).
    if (const GlTexture& label = view.textures.modifier_label; is_drawable(label)) {
        surface.target.draw_texture(label, 0, 0, static_cast<float>(label.width), static_cast<float>(label.height),
                                    fitted.x(14), fitted.y(436), static_cast<float>(label.width) * k / 3.0f,
                                    static_cast<float>(label.height) * k / 3.0f, {1, 1, 1, 1});
    }
    const stage::StageSides& sides = view.runtime->sides;
    // Sides 2 and 3 get smaller 260 x 72 panels below the first pair, whichever layout draw_hud
    // chose.
    if (sides[2].active)
        draw_side_meter(surface.target, sides[2], {fitted.x(24), fitted.y(78), 260 * k, 72 * k}, false, k,
                        flash_alpha(view, sides[2]));
    if (sides[3].active)
        draw_side_meter(surface.target, sides[3], {fitted.x(356), fitted.y(78), 260 * k, 72 * k}, true, k,
                        flash_alpha(view, sides[3]));
    // Once the stage has ended no title pops, though the side panels above are still drawn.
    if (view.stage_ended) return;
    const PopCurve p = hud_pop_curve(view.hud->phase_title_time);
    const std::int32_t title = view.hud->phase_title;
    // Charge to Harmony have a title image; the End phase pops without one.
    if (!p.visible || title < 1 || title > 4) return;
    // Titles 1 to 4 index phase_titles 0 to 3.
    const GlTexture& image = view.textures.phase_titles[static_cast<std::size_t>(title - 1)];
    if (!is_drawable(image)) return;
    // The 256 x 64 image is centred on canvas x 320 plus the curve's slide offset, and the alpha
    // is clamped to 0..1 before it is used as a colour.
    surface.target.draw_texture(image, 0, 0, static_cast<float>(image.width), static_cast<float>(image.height),
                                fitted.x(p.offset_x + 320.0f - 128.0f), fitted.y(108), 256 * k, 64 * k,
                                {1, 1, 1, std::clamp(p.alpha, 0.0f, 1.0f)});
}

void draw_score(DrawTarget& target, std::uint32_t score, const GlTexture& digits, float width, float height) {
    char text[16];
    // Capping at 9,999,999 keeps the zero-padded text at exactly seven digits; a score of 42
    // becomes 0000042.
    std::snprintf(text, sizeof text, "%07u", std::min<std::uint32_t>(score, 9'999'999u));
    const HudCanvas canvas = fitted_canvas(width, height);
    const float s = canvas.scale;
    const float x = canvas.x(34);
    const float y = canvas.y(387);
    // The shadow is drawn before the face and 4 * s down and right of it, so the face covers it.
    const Color shadow{0.0f, 0.035f, 0.12f, 0.82f};
    const Color face{0.05f, 0.43f, 1.0f, 0.98f};
    // Without the digit strip, the same text is drawn as bitmap text at size 5 * s.
    if (!is_drawable(digits)) {
        target.draw_text(x + 4 * s, y + 4 * s, text, shadow, 5 * s);
        target.draw_text(x, y, text, face, 5 * s);
        return;
    }
    // Two passes over the text: the shadow pass offset by 4 * s, then the face pass.
    for (const auto& [dx, colour] : {std::pair{4.0f * s, shadow}, std::pair{0.0f, face}}) {
        for (int i = 0; text[i] != '\0'; ++i) {
            if (text[i] < '0' || text[i] > '9') continue;
            const float d = static_cast<float>(text[i] - '0');
            // Each digit is a 64 x 80 cell at x 64 * d in the strip, so 7 is read from x 448;
            // cells are drawn 30 x 38 and spaced 34 units apart.
            target.draw_texture(digits, 64 * d, 0, 64, 80, x + dx + 34.0f * static_cast<float>(i) * s, y + dx,
                                30 * s, 38 * s, colour);
        }
    }
}

void draw_side_meter(DrawTarget& target, const stage::StageSide& side, Rect r, bool right_aligned, float s,
                     float flash) {
    if (!side.active) return;
    const bool enemy = side.role == stage::role_enemy;
    // A 2 * s border around the panel, red for an enemy and blue otherwise, under a dark fill.
    target.fill_rect({r.x - 2 * s, r.y - 2 * s, r.w + 4 * s, r.h + 4 * s},
                     enemy ? Color{0.56f, 0.18f, 0.20f, 0.74f} : Color{0.18f, 0.30f, 0.56f, 0.74f});
    target.fill_rect(r, {0.02f, 0.025f, 0.045f, 0.82f});
    const float left = r.x + 10 * s;
    const float inner = r.w - 20 * s;
    // A right-aligned panel starts its name 102 * s in from the right edge.
    target.draw_text(right_aligned ? r.x + r.w - 102 * s : left, r.y + 8 * s, side.name.c_str(),
                     {0.94f, 0.96f, 1.0f, 0.94f}, s);
    const Color track{0.04f, 0.05f, 0.08f, 0.96f};
    // The upper bar shows display_energy over display_max and the lower bar smoothed_energy over
    // max_energy. Each fill is inset by s and is at most inner - 2 * s wide, so with r.w = 300 *
    // s, half energy fills 139 * s.
    const Rect upper{left, r.y + 30 * s, inner, 10 * s};
    const Rect lower{left, r.y + 46 * s, inner, 8 * s};
    target.fill_rect(upper, track);
    target.fill_rect({left + s, r.y + 31 * s, energy_fraction(side.display_energy, side.display_max) * (inner - 2 * s),
                      8 * s},
                     enemy ? Color{0.95f, 0.30f, 0.30f, 0.96f} : Color{0.35f, 0.86f, 0.50f, 0.96f});
    target.fill_rect(lower, track);
    target.fill_rect({left + s, r.y + 47 * s, energy_fraction(side.smoothed_energy, side.max_energy) * (inner - 2 * s),
                      6 * s},
                     enemy ? Color{0.98f, 0.58f, 0.25f, 0.96f} : Color{0.34f, 0.62f, 0.98f, 0.96f});
    // The low-energy overlay tints both tracks, fills included, with alpha 0.7 times the flash.
    if (flash > 0.0f) {
        const Color lit{1.0f, 0.4f, 0.7f, 0.7f * flash};
        target.fill_rect(upper, lit);
        target.fill_rect(lower, lit);
    }
}

float edge_glow_tempo(const stage::StageRuntime& runtime) {
    // Phrases without a chart are skipped, and an estimate that is not finite or lies outside
    // 60..240 moves on to the next phrase rather than being clamped.
    for (const stage::ActivePhrase& phrase : runtime.active_phrases) {
        if (phrase.chart == nullptr) continue;
        const float tempo = stage::estimate_tempo_from_onsets(*phrase.chart);
        if (std::isfinite(tempo) && tempo >= 60.0f && tempo <= 240.0f) return tempo;
    }
    return 120.0f;
}

void draw_bpm_edge_glow(DrawTarget& target, float bpm, double elapsed_seconds, float width, float height) {
    // The pulse is 1 at each beat and decays as the cube of the time left in the beat; at 120 bpm
    // and 1.25 s the beat is 2.5, the pulse 0.125 and the alpha about 0.052.
    const double beat = elapsed_seconds * bpm / 60.0;
    const auto pulse = static_cast<float>(std::pow(1.0 - (beat - std::floor(beat)), 3.0));
    const float a = 0.035f + 0.135f * pulse;
    // Band depth is 10.5% of the shorter side, clamped to 54..120; a 720-high window gives 75.6,
    // split into an outer band of 0.34 and an inner band of 0.66 of it.
    const float size = std::clamp(std::min(width, height) * 0.105f, 54.0f, 120.0f);
    const float o = 0.34f * size;
    const float i = 0.66f * size;
    const Color outer{0.34f, 0.72f, 1.0f, a};
    // Horizontal and vertical bands overlap in the corners, so the glow is painted twice there.
    target.fill_rect({0, 0, width, o}, outer);
    target.fill_rect({0, height - o, width, o}, outer);
    target.fill_rect({0, 0, o, height}, outer);
    target.fill_rect({width - o, 0, o, height}, outer);
    const Color inner{0.18f, 0.32f, 0.72f, 0.42f * a};
    target.fill_rect({0, o, width, i}, inner);
    // The inner band sits inside the outer one, running from o to size in from each edge.
    target.fill_rect({0, height - size, width, i}, inner);
    target.fill_rect({o, 0, i, height}, inner);
    target.fill_rect({width - size, 0, i, height}, inner);
}

void draw_mouse_aim_pointer(HudSurface& surface, const MouseAimView& view, float width, float height) {
    // Without a window size there is no window-to-pixel ratio, and without fill_ellipse nothing
    // can be drawn.
    if (view.window_width < 1 || view.window_height < 1 || !surface.fill_ellipse) return;
    // px and py turn window units into drawable pixels; s maps 640 x 448 canvas units and is kept
    // above zero.
    const float px = width / static_cast<float>(view.window_width);
    const float py = height / static_cast<float>(view.window_height);
    const float s = std::max(std::min(height / 448.0f, width / 640.0f), 0.001f);
    const float x0 = width / 2.0f + s * view.anchor.x;
    const float y0 = height / 2.0f + s * view.anchor.y;
    const float dx = view.dx;
    const float dy = view.dy;
    const float len = std::hypot(dx, dy);
    // The dotted trail runs from 24 units out to 7 short of the cursor, one dot every 10 units;
    // with a length of 60 the dots sit at 24, 34 and 44. The second test already implies the
    // first.
    if (len > 24.0f && len - 7.0f > 24.0f) {
        const float ux = dx / len;
        const float uy = dy / len;
        for (float v = 24.0f; v < len - 7.0f; v += 10.0f) {
            surface.fill_ellipse({x0 + (ux * v - 2.75f) * px, y0 + (uy * v - 2.75f) * py, 5.5f * px, 5.5f * py},
                                 {0.05f, 0.12f, 0.2f, 0.85f});
            surface.fill_ellipse({x0 + (ux * v - 1.75f) * px, y0 + (uy * v - 1.75f) * py, 3.5f * px, 3.5f * py},
                                 {0.82f, 0.96f, 1.0f, 0.95f});
        }
    }
    // A dark 18-unit ring under a 14-unit light disc, both centred on the aim offset.
    surface.fill_ellipse({x0 + (dx - 9) * px, y0 + (dy - 9) * py, 18 * px, 18 * py}, {0.05f, 0.12f, 0.2f, 0.95f});
    surface.fill_ellipse({x0 + (dx - 7) * px, y0 + (dy - 7) * py, 14 * px, 14 * py}, {0.3f, 0.82f, 1.0f, 1.0f});
    // The highlight sits up and left of the cursor's centre, like a light from above.
    surface.fill_ellipse({x0 + (dx - 4) * px, y0 + (dy - 4) * py, 4 * px, 4 * py}, {0.9f, 0.98f, 1.0f, 1.0f});
}

}  // namespace kest::modules
