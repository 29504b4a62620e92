#pragma once
// The stage's heads-up display over the 3D scene and the playfield: the score, the energy
// panels of up to four sides (or the interface-sheet layout when the stage has a sheet), the
// judgement word, the modifier label, the phase-title pop, the beat-synchronised edge glow and
// the mouse aim pointer. Each piece draws from the values it is handed, so the same calls
// serve the stage screen and its tests.

#include "modules/hud_surface.hpp"
#include "modules/stage_hud_state.hpp"
#include "modules/tutorial_script.hpp"
#include "stage/stage_runtime.hpp"

#include <array>
#include <cstdint>

namespace kest::modules {

struct StageHudTextures {
    GlTexture interface_sheet;  // id 0: none
    GlTexture score_digits;
    GlTexture modifier_label;
    std::array<GlTexture, 4> phase_titles{};  // Charge, Attack, Guard, Harmony
};

struct StageHudView {
    const stage::StageRuntime* runtime = nullptr;
    const StageHudState* hud = nullptr;
    StageHudTextures textures;
    bool console_tutorial = false;
    bool stage_ended = false;
    bool portable = false;
    std::int32_t stage_number = 0;
};

// Score, side panels or the sheet layout, judgement word.
void draw_hud(HudSurface& surface, const StageHudView& view, float width, float height);
// draw_hud, then (outside the console tutorial) the modifier label, the panels of sides 2 and
// 3 and the phase-title pop.
void render_hud(HudSurface& surface, const StageHudView& view, float width, float height);

// Seven digits from the generated digit strip, or bitmap text without it.
void draw_score(DrawTarget& target, std::uint32_t score, const GlTexture& digits, float width, float height);
// `panel` in drawable pixels; `flash_alpha` > 0 lights both bar tracks.
void draw_side_meter(DrawTarget& target, const stage::StageSide& side, Rect panel, bool right_aligned, float scale,
                     float flash_alpha);

// The tempo the edge glow pulses at: the first active phrase's chart with a tempo in 60..240,
// else 120.
float edge_glow_tempo(const stage::StageRuntime& runtime);
void draw_bpm_edge_glow(DrawTarget& target, float bpm, double elapsed_seconds, float width, float height);

struct MouseAimView {
    float dx = 0.0f;  // accumulated mouse aim offset, window units
    float dy = 0.0f;
    TutorialPoint anchor;  // canvas offset of the pointer's origin from the centre
    int window_width = 0;
    int window_height = 0;
};
void draw_mouse_aim_pointer(HudSurface& surface, const MouseAimView& view, float width, float height);

}  // namespace kest::modules
