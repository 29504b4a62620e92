#pragma once
// What the stage HUD reads of a run, and how its pieces move. The HUD takes one flat snapshot
// of the runtime per frame and animates with three stepped curves: each curve restarts from
// fixed values and replays whole 1/60 s steps (or 800-sample ticks) up to the elapsed time, so
// a given time always gives the same frame, whatever the frame rate was. The arithmetic is
// 32-bit float in the order the steps are written: thresholds such as "ten subtractions of 0.1
// from 1" land where the game's own counters land.
//
// StageHudState is the little the stage screen keeps between frames for the HUD: the per-side
// low-energy flash, the handheld phase banner and the phase-title pop.

#include "stage/runtime_records.hpp"
#include "stage/stage_runtime.hpp"

#include <array>
#include <cstdint>

namespace kest::modules {

struct HudSideSnapshot {
    bool active = false;
    bool is_player = false;
    bool is_enemy = false;
    float display_ratio = 0.0f;  // 0..1
    float energy_ratio = 0.0f;   // 0..1
    float pending_delta = 0.0f;
    std::int32_t gain_flash = 0;
    std::int32_t damage_flash = 0;
};

// Judgement words as the HUD numbers them.
enum HudJudgement : std::int32_t {
    hud_judgement_none = 0,
    hud_judgement_miss = 1,
    hud_judgement_ok = 2,
    hud_judgement_good = 3,
    hud_judgement_great = 4,
};

struct HudMeterSnapshot {
    std::uint32_t score = 0;
    stage::StagePhase phase = stage::StagePhase::None;
    std::int32_t judgement = hud_judgement_none;
    std::int64_t judgement_age = -1;  // samples; -1 without a judgement
    std::array<HudSideSnapshot, stage::side_count> sides{};
};

struct PopCurve {
    float offset_x = 0.0f;  // canvas units
    float alpha = 0.0f;
    bool visible = false;
};

struct DropInCurve {
    float scale_x = 0.1f;
    float scale_y = 2.0f;
    float offset_y = -20.0f;
    float alpha = 0.0f;
};

struct PulseCurve {
    bool visible = false;
    float scale_x = 1.0f;
    float scale_y = 0.5f;
    float alpha = 0.8f;
};

HudMeterSnapshot make_hud_meter_snapshot(const stage::StageRuntime& runtime);
// Slide in from the right, hold a second, slide out to the left (the phase-title pop).
PopCurve hud_pop_curve(float seconds);
// Fall, squash and settle (the handheld phase banner).
DropInCurve hud_drop_in_curve(float seconds);
// Widen, rise, drop, hold and fade, stepped per 800 samples (the judgement word).
PulseCurve hud_pulse_scale(std::int64_t samples);

class StageHudState {
public:
    // Back to the values a stage starts with.
    void reset();

    // Once per frame after the clock moved; the flash stands still while the run is paused,
    // after the end, and for a frame time that is not finite.
    void update_low_energy_flash(const stage::StageRuntime& runtime, bool stage_ended, double dt_seconds);
    // 0..1, a triangle over 20 frames; 0 for a side that is not flashing.
    float low_energy_flash_alpha(std::size_t side) const;

    // The handheld banner follows the phase: the first phase shows settled, a change starts
    // the leave-and-drop sequence.
    void step_phase_banner(stage::StagePhase phase, bool paused, bool stage_ended, double dt_seconds);
    // The phase-title pop, on every stage but the console tutorial. A new title waits for the
    // previous pop to finish, and Attack/Guard and Harmony/End pairs share one title.
    void step_phase_title(stage::StagePhase phase, double dt_seconds);

    std::array<bool, stage::side_count> low_energy_flashing{};
    std::array<double, stage::side_count> low_energy_timer{};  // frames at 60 per second, 0..20
    stage::StagePhase banner_phase = stage::StagePhase::None;
    stage::StagePhase banner_previous_phase = stage::StagePhase::None;
    float banner_time = 99.0f;  // seconds since banner_phase changed
    std::int32_t phase_title = 0;  // a StagePhase value
    float phase_title_time = 99.0f;  // seconds since that pop began
};

}  // namespace kest::modules
