#pragma once
// The HUD in the layout of the game's own interface, cut from one interface sheet: the
// handheld edition's per-stage HUD image, or the stage's converted ITFC image. Portraits, name
// plates, the two energy gauges with their markers, hit flashes, low-energy glows, the score
// in sheet digits, the centre plate and badge, and the phase banner that drops in when the
// phase changes. Regions are texels of the sheet; places are units of the 640 x 448 canvas.

#include "modules/hud_surface.hpp"
#include "modules/stage_hud_state.hpp"

#include <cstdint>

namespace kest::modules {

struct HandheldHudView {
    GlTexture sheet;
    HudMeterSnapshot snapshot;
    const StageHudState* hud = nullptr;
    bool portable = false;  // the entry uses the handheld edition's visuals
    std::int32_t stage_number = 0;
};

void draw_handheld_hud(HudSurface& surface, const HandheldHudView& view, float width, float height);

// One region of the sheet onto the canvas.
void draw_hud_sprite(HudSurface& surface, const GlTexture& sheet, const HudCanvas& canvas, Rect source,
                     Rect destination, Color tint = {1.0f, 1.0f, 1.0f, 1.0f});
// One energy gauge starting at canvas x; a gauge of 4 units or less is one stretched body piece.
void draw_gauge_fill(HudSurface& surface, const GlTexture& sheet, const HudCanvas& canvas, float x, float ratio);
// The additive glow over a side's gauge while its energy is low.
void draw_low_energy_glow(HudSurface& surface, const HandheldHudView& view, const HudCanvas& canvas,
                          std::size_t side, float x);

// The judgement word's row in the sheet (0 for none).
float judgement_sprite_row(std::int32_t judgement);

}  // namespace kest::modules
