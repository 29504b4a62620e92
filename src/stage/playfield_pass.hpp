#pragma once
// The battle playfield of a running stage, drawn once per frame over the 3D backdrop: the
// traces of the current section and a preview of the next, the burst sprite of a fresh hold
// or guard hit, the aim fan, the notes and guards, and the centre nub. Everything the pass
// reads comes in as arguments (the runtime, the frame's aim, the settings, the textures), so
// the stage screen, the tests and the benchmarks draw through the same code; the four fades
// are the only state it keeps between frames.

#include "convert/battle_image.hpp"
#include "core/rect.hpp"
#include "core/settings.hpp"
#include "render/draw_target.hpp"
#include "stage/battle_skins.hpp"
#include "stage/judge_record.hpp"
#include "stage/playfield_view.hpp"
#include "stage/runtime_records.hpp"

#include <cstdint>
#include <vector>

namespace kest::stage {

class StageRuntime;

// The point the aim fan snaps to this frame, elected among the lanes.
struct AimTarget {
    bool set = false;
    bool trace_visible = false;
    bool locked = false;  // a pending phrase of the lane is being held
    TracePosition current_point;
    TracePosition target_point;
    std::int32_t priority = 0;
};

struct LanePassStyle {
    float alpha = 1.0f;
    bool aim_enabled = false;
    bool next_section = false;
    bool draw_traces = false;
    bool draw_notes = false;
    bool draw_guards = false;
};

// Textures the playfield draws with; a record with GL name 0 where there is none.
struct PlayfieldTextures {
    GlTexture interface_sheet;
    GlTexture note_tube;
    GlTexture trace_line;
    GlTexture aim_arrow;
    GlTexture wing_arrow;
    GlTexture centre;
    GlTexture centre_pressed;
    GuardIconTextures guard_icons{};
};

// The tutorial's say in the pass: where the current step moves the playfield and when the aim
// counts inside a guard run.
struct PlayfieldTutorial {
    bool tutorial_chart = false;  // the stage is the tutorial's lesson
    bool active = false;
    bool step_valid = false;
    float offset_x = 0.0f;  // the current step's layout offset, 640 x 448 units
    float offset_y = 0.0f;
    bool aim_in_range = false;  // the tutorial's sample lies in one of its aim ranges
    bool step_on_screen = true;
};

// What one frame of the pass is drawn from.
struct PlayfieldInputs {
    const StageRuntime* runtime = nullptr;
    bool runtime_ready = false;
    float aim_x = 0.0f;
    float aim_y = 0.0f;
    float aim_magnitude = 0.0f;  // 0..1; zero inside a guard run
    bool centre_pressed = false;
    float frame_seconds = 1.0f / 60.0f;
    float snap_angle = 31.5f;  // degrees
    bool portable_visuals = false;
    float playfield_scale = 0.9f;
    float stretch_x = 1.42f;
    float stretch_y = 1.22f;
    NoteAtlasLayout note_layout;
    PlayfieldTutorial tutorial;
};

// The pass's state between frames; all start at 0 with the stage.
struct PlayfieldFades {
    float guard_crosshair = 0.0f;
    float aim_fan = 0.0f;
    float aim_wing = 0.0f;
    float aim_display_angle = 0.0f;  // degrees
};

// What every lane pass of one frame shares.
struct PlayfieldFrame {
    DrawTarget& target;
    const StageRuntime& runtime;
    const Settings& settings;
    const PlayfieldInputs& inputs;
    const PlayfieldTextures& textures;
    PlayfieldView view;
    AimTarget aim_target;
    Rect viewport;
    std::vector<HoldSpan> hold_spans;
    std::vector<PressMark> press_marks;
    std::vector<GuardMark> guard_marks;
    bool crosshair_drawn = false;
    float crosshair_fade = 0.0f;  // this frame's, after easing
};

// The fit of the 640 x 448 layout into a viewport, never below 0.001.
float playfield_fit(Rect viewport);

// The aim snap angle of a stage: the chart's difficulty ("Easy" 0, "Master" 2, anything else
// 1) picks from the handheld angles for platform 1, else from the console ones.
float playfield_snap_angle(const Settings& settings, const std::string& difficulty, std::int32_t platform);

// Moves `value` toward `target` by at most clamp(dt / duration, 0, 1), never past it.
float step_fade(float value, float target, float dt, float duration);

// 0 with no guard near the current lanes (from 6000 samples past to the look-ahead), or
// when a trace or phrase under way begins no later than the nearest one; else 1.
float crosshair_target(const std::vector<ActivePhrase>& lanes);

// The burst sprite's size (pixels at fit 1) and rotation (degrees) for a global sample; the
// two editions draw it from different generators.
struct BurstSprite {
    float size = 0.0f;
    float degrees = 0.0f;
    Rect source;
};
BurstSprite burst_sprite(std::int64_t global_sample, bool portable_visuals);

// The screen angle (radians) of a path heading under the view's path scales and stretch.
float screen_heading(float path_angle, const PlayfieldView& view);

// The whole pass. Draws "No runtime song loaded." and changes no fade when there is nothing to
// play.
void draw_playfield_pass(DrawTarget& target, const PlayfieldInputs& inputs, const PlayfieldTextures& textures,
                         Rect viewport, const Settings& settings, PlayfieldFades& fades);

// One pass over a list of lanes (traces, or notes and guards); the frame's aim target and
// crosshair flag carry over from lane to lane and pass to pass.
void draw_playfield_lanes(PlayfieldFrame& frame, const std::vector<ActivePhrase>& lanes, const LanePassStyle& style);

}  // namespace kest::stage
