/*
 * Draws the HUD from one interface sheet onto the 640 x 448 canvas, with regions given as sheet
 * texels and places as canvas units mapped by HudCanvas. draw_handheld_hud sets up a letterbox
 * canvas and draws in a fixed order, so each later piece covers the earlier ones. The order is
 * score digits, then portraits, name plates and gauge frames, then gauge fills and markers, hit
 * flashes, low-energy glows, the centre plate and badge, and last the phase banner. Gauge and
 * flash inputs come from the HudMeterSnapshot, while glow and banner timing come from the
 * StageHudState, which must be present.
 */
#include "modules/stage_hud_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kest::modules {

using stage::StagePhase;

namespace {

// Full gauge length in canvas units, shared by the fills and by the markers that ride their ends.
constexpr float gauge_length = 205.0f;

// source is in sheet texels, destination in canvas units.
struct Sprite {
    Rect source;
    Rect destination;
};

void draw(HudSurface& surface, const GlTexture& sheet, const HudCanvas& canvas, const Sprite& sprite,
          Color tint = white) {
    draw_hud_sprite(surface, sheet, canvas, sprite.source, sprite.destination, tint);
}

void draw_score_digits(HudSurface& surface, const HandheldHudView& view, const HudCanvas& canvas) {
    char text[16];
    std::snprintf(text, sizeof text, "%07u", std::min<std::uint32_t>(view.snapshot.score, 9'999'999u));
    for (int i = 0; i < 7; ++i) {
        // The cap makes the text exactly seven digits, and the clamp keeps any other character
        // inside the strip. Score 1234 becomes 0001234, and its 4 is cut from texel x 381.
        const int d = std::clamp(text[i] - '0', 0, 9);
        draw_hud_sprite(surface, view.sheet, canvas, {293.0f + 22.0f * static_cast<float>(d), 1, 21, 22},
                        {14.0f + 21.0f * static_cast<float>(i), 411, 21, 22});
    }
}

void draw_static_sprites(HudSurface& surface, const HandheldHudView& view, const HudCanvas& canvas) {
    const bool left = view.snapshot.sides[0].active;
    const bool right = view.snapshot.sides[1].active;
    if (left) draw(surface, view.sheet, canvas, {{1, 79, 72, 50}, {23, 44, 72, 50}});
    if (left) {
        draw(surface, view.sheet, canvas,
             view.portable ? Sprite{{0, 275, 73, 34}, {97, 47, 73, 34}} : Sprite{{1, 305, 243, 38}, {97, 47, 243, 38}});
    }
    if (right) {
        // Stage 11's opponent has a shorter name, cut narrower on the handheld sheet.
        Sprite plate{{1, 344, 243, 38}, {314, 47, 243, 38}};
        if (view.portable && view.stage_number == 11) plate = {{68, 397, 172, 29}, {314, 47, 172, 29}};
        else if (view.portable) plate = {{96, 398, 147, 35}, {314, 47, 147, 35}};
        draw(surface, view.sheet, canvas, plate);
        draw(surface, view.sheet, canvas, {{73, 78, 72, 50}, {543, 44, 72, 50}});
    }
    // Each gauge frame is a 33-unit cap, one texel column stretched to 200 units and a closing
    // cap, 266 units in all, at x 11 and 359.
    for (const float x : {11.0f, 359.0f}) {
        draw(surface, view.sheet, canvas, {{0, 0, 33, 40}, {x, 8, 33, 40}});
        draw(surface, view.sheet, canvas, {{34, 0, 1, 40}, {x + 33.0f, 8, 200, 40}});
        draw(surface, view.sheet, canvas, {{38, 0, 39, 40}, {x + 233.0f, 8, 33, 40}});
    }
}

void draw_gauges(HudSurface& surface, const HandheldHudView& view, const HudCanvas& canvas) {
    // An inactive side shows an empty gauge.
    const float e0 = view.snapshot.sides[0].active ? view.snapshot.sides[0].energy_ratio : 0.0f;
    const float e1 = view.snapshot.sides[1].active ? view.snapshot.sides[1].energy_ratio : 0.0f;
    // The left gauge grows leftwards from x 247, the right one rightwards from x 390.
    draw_gauge_fill(surface, view.sheet, canvas, 247.0f - gauge_length * e0, e0);
    draw_gauge_fill(surface, view.sheet, canvas, 390.0f, e1);
    draw(surface, view.sheet, canvas, {{243, 0, 32, 56}, {230.0f - gauge_length * e0, -25, 32, 56}});
    draw(surface, view.sheet, canvas, {{243, 0, 32, 56}, {374.0f + gauge_length * e1, -25, 32, 56}});
}

void draw_hit_flashes(HudSurface& surface, const HandheldHudView& view, const HudCanvas& canvas) {
    // A flash runs only while its counter is positive; counts above 10 are treated as 10.
    const auto flash = [&](std::int32_t counter, float x) {
        if (counter <= 0) return;
        // The counter runs 10 down to 1 and the flash brightens twice over that run.
        const int t = std::clamp(counter, 1, 10);
        // Counter 10 gives alpha 0.2, 6 gives 1.0, 5 drops back to 0.2 and 1 reaches 1.0 again.
        const float alpha = static_cast<float>((10 - t) % 5 + 1) * 0.2f;
        draw(surface, view.sheet, canvas, {{233, 70, 59, 61}, {x, -3, 59, 61}}, {1, 1, 1, alpha});
    };
    // Gain flashes sit at the outer ends of the gauges and damage flashes next to the centre.
    flash(view.snapshot.sides[0].gain_flash, -10.0f);
    flash(view.snapshot.sides[0].damage_flash, 245.0f);
    flash(view.snapshot.sides[1].gain_flash, 595.0f);
    flash(view.snapshot.sides[1].damage_flash, 340.0f);
}

Rect banner_row(StagePhase phase) {
    // Each phase has a 27-texel row starting at y 23; None uses row 0, and k = 2 reads from y 77.
    const auto k = phase == StagePhase::None ? 0 : static_cast<int>(phase);
    return {391, 23.0f + 27.0f * static_cast<float>(k), 121, 27};
}

void draw_phase_banner(HudSurface& surface, const HandheldHudView& view, const HudCanvas& canvas) {
    const StageHudState& hud = *view.hud;
    // r runs from 0 to 1 over the first 0.15 s after a change, while the old banner slides 20
    // units down and fades out.
    const float r = std::clamp(hud.banner_time / 0.15f, 0.0f, 1.0f);
    // With no previous phase no outgoing banner is drawn, which is the case after the banner is
    // first set.
    const bool changed = hud.banner_previous_phase != StagePhase::None;
    if (changed && r < 1.0f) {
        draw(surface, view.sheet, canvas, {banner_row(hud.banner_previous_phase), {509.5f, 408.5f + 20.0f * r, 121, 27}},
             {1, 1, 1, 1.0f - r});
    }
    // The new banner starts its drop-in after the 0.15 s handover, or at once when there is no
    // previous phase.
    const float t = hud.banner_time - (changed ? 0.15f : 0.0f);
    if (t < 0.0f) return;
    const DropInCurve c = hud_drop_in_curve(t);
    const float w = 121.0f * c.scale_x;
    // Uses the magnitude of scale_y, keeping the height non-negative.
    const float h = 27.0f * std::fabs(c.scale_y);
    draw(surface, view.sheet, canvas,
         {banner_row(view.snapshot.phase), {570.0f - w / 2.0f, c.offset_y + 422.0f - h / 2.0f, w, h}},
         {1, 1, 1, c.alpha});
}

}  // namespace

void draw_hud_sprite(HudSurface& surface, const GlTexture& sheet, const HudCanvas& canvas, Rect source,
                     Rect destination, Color tint) {
    // The destination is mapped through the canvas, while the source stays in texels.
    const Rect d = canvas.map(destination);
    surface.target.draw_texture(sheet, source.x, source.y, source.w, source.h, d.x, d.y, d.w, d.h, tint);
}

void draw_gauge_fill(HudSurface& surface, const GlTexture& sheet, const HudCanvas& canvas, float x, float ratio) {
    // Ratio 0.5 gives 102.5 units: 2-unit caps at x and x + 100.5 with a body of 98.5 between
    // them.
    const float length = std::clamp(ratio, 0.0f, 1.0f) * gauge_length;
    if (length <= 0.0f) return;
    // At 4 units or less the two caps would not fit, so only the body piece is stretched.
    if (length <= 4.0f) {
        draw_hud_sprite(surface, sheet, canvas, {277, 0, 1, 17}, {x, 16, length, 17});
        return;
    }
    draw_hud_sprite(surface, sheet, canvas, {275, 0, 2, 17}, {x, 16, 2, 17});
    draw_hud_sprite(surface, sheet, canvas, {277, 0, 1, 17}, {x + 2.0f, 16, length - 4.0f, 17});
    draw_hud_sprite(surface, sheet, canvas, {279, 0, 2, 17}, {x + length - 2.0f, 16, 2, 17});
}

void draw_low_energy_glow(HudSurface& surface, const HandheldHudView& view, const HudCanvas& canvas,
                          std::size_t side, float x) {
    const float a = view.hud->low_energy_flash_alpha(side);
    // Nothing is drawn while the flash is dark, or for a missing or inactive side.
    if (a <= 0.0f || side >= view.snapshot.sides.size() || !view.snapshot.sides[side].active) return;
    // Additive blending is used only when the surface offers set_blend, and blending is set back
    // to normal afterwards so later sprites blend as usual.
    if (surface.set_blend) surface.set_blend(HudBlend::additive);
    // The 0.5 pivot centres the glow on canvas (x, 24); its height grows with the alpha, 34 units
    // at half.
    surface.target.draw_texture_rotated(view.sheet, 77, 0, 166, 40, canvas.x(x), canvas.y(24.0f),
                                        282.2f * canvas.scale, 68.0f * a * canvas.scale, 0.5f, 0.5f, 0.0f,
                                        {1, 1, 1, a});
    if (surface.set_blend) surface.set_blend(HudBlend::normal);
}

float judgement_sprite_row(std::int32_t judgement) {
    switch (judgement) {
    case hud_judgement_miss:
        return 81.0f;
    case hud_judgement_ok:
        return 110.0f;
    case hud_judgement_good:
        return 52.0f;
    case hud_judgement_great:
        return 23.0f;
    default:
        // Unknown codes fall to row 0, the same as none.
        return 0.0f;
    }
}

void draw_handheld_hud(HudSurface& surface, const HandheldHudView& view, float width, float height) {
    // The glow and the banner read view.hud, so nothing is drawn without it.
    if (view.hud == nullptr) return;
    const HudCanvas canvas = letterbox_canvas(width, height);
    draw_score_digits(surface, view, canvas);
    draw_static_sprites(surface, view, canvas);
    draw_gauges(surface, view, canvas);
    draw_hit_flashes(surface, view, canvas);
    draw_low_energy_glow(surface, view, canvas, 0, 150.0f);
    draw_low_energy_glow(surface, view, canvas, 1, 500.0f);
    // The centre plate, then the badge over it, each with a handheld variant.
    draw(surface, view.sheet, canvas,
         view.portable ? Sprite{{78, 186, 116, 80}, {510, 356, 116, 84}} : Sprite{{396, 247, 116, 84}, {510, 356, 116, 84}});
    draw(surface, view.sheet, canvas,
         view.portable ? Sprite{{0, 187, 68, 66}, {550, 351, 68, 66}} : Sprite{{168, 185, 68, 62}, {550, 351, 68, 62}});
    draw_phase_banner(surface, view, canvas);
}

}  // namespace kest::modules
