#pragma once
// The screen on which one stage is played. It owns the stage runtime (judging, sections,
// energy, clock), the stage audio, the 3D backdrop and the playfield's textures, and drives
// them from its hooks: on_enter sets the run up, update advances the clock from the audio (or
// the frame time), judges the frame's input and hands the actors their cues, render draws the
// backdrop, the playfield and the overlays. A new run of the same stage (retry, chained stage,
// practice restart) is always a new StageModule; one is never entered twice.
//
// The class is declared once, here; its work is spread over files by idea:
//   stage_module.cpp           construction, entry and exit, section set-up
//   stage_module_update.cpp    the per-frame update
//   stage_module_render.cpp    the frame's drawing and the playfield pass
//   stage_hud_assets.cpp       the HUD and playfield textures
//   stage_module_hooks.cpp     audio loading, tutorial timeline, HUD drawing, end of stage
//
// Main thread only.

#include "filetypes/chc/chart_data.hpp"
#include "host/kest_module.hpp"
#include "modules/stage_hud_state.hpp"
#include "modules/stage_load_data.hpp"
#include "modules/stage_transitions.hpp"
#include "modules/stage_tutorial.hpp"
#include "modules/title_background.hpp"
#include "audio/audio_channel.hpp"
#include "convert/battle_image.hpp"
#include "render/draw_target.hpp"
#include "stage/battle_skins.hpp"
#include "stage/playfield_pass.hpp"
#include "stage/runtime_records.hpp"
#include "stage/stage_audio.hpp"
#include "stage/stage_runtime.hpp"
#include "stage3d/stage3d.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kest {
class Input;
struct Settings;
}  // namespace kest

namespace kest::modules {

// The actor pose state the player's cue is built from each frame.
struct PlayerCueState {
    std::int32_t variant = 0;
    std::uint32_t cue_bits = 0;
    float facing = 0.0f;  // radians
    bool has_facing = false;
    bool engaged = false;
    bool direction_held = false;
    bool guard_pressed = false;
    std::uint64_t trigger_event = 0;
    std::int32_t event_class = 0;
    std::uint64_t event_id = 0;
    std::int32_t side_number = 0;
    std::uint32_t side_mask = 0;
};

// Cue bits the stage sets on its actors.
inline constexpr std::uint32_t cue_phrase_press = 0x1;
inline constexpr std::uint32_t cue_phrase_hold = 0x2;
inline constexpr std::uint32_t cue_phrase_miss = 0x4;
inline constexpr std::uint32_t cue_phrase_end = 0x8;
inline constexpr std::uint32_t cue_guard_hit = 0x40;
inline constexpr std::uint32_t cue_guard_miss_a = 0x80;
inline constexpr std::uint32_t cue_guard_miss_b = 0x100;
inline constexpr std::uint32_t cue_aim_pose = 0x200;

// The active modifiers as a short label ("MM  ND  PD 150%"); empty when none is active.
std::string make_modifier_label_text(const Settings& settings);

// The frame's strum and guard input from the input component: presses, releases and guard
// presses with their place in the frame interval (frame start to `now_ns`), and what is held
// afterwards. The pad's arrows count only when `accept_dpad`. Aim fields are left at their
// defaults.
stage::StageInputFrame make_stage_input_frame(const Input& input, bool accept_dpad, std::int64_t now_ns);

// Copies a chart with every guard's button turned to the opposite side (0 and 2, 1 and 3).
ChartData mirror_chart_buttons(const ChartData& chart);

// Where the practice loop of a section starts: its cue's first frame when positive, else the
// sum of the earlier sections' lengths.
std::int64_t practice_start_sample_of(const ChartData& chart, std::size_t section);

class StageModule : public KestModule {
public:
    explicit StageModule(StageLoadData data);
    ~StageModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void update(App& app, double seconds) override;
    void render(App& app, Renderer& renderer) override;

    // --- entry ---
    void setup_sections(App& app);
    void load_hud_assets(App& app);
    void build_modifier_labels(App& app);
    void release_hud_assets(App& app);
    // The stage is a tutorial entry whose chart is the lesson, not the practice chart.
    bool is_tutorial_chart() const;
    bool is_tutorial_entry() const;

    // --- drawing ---
    // The playfield pass with the stage's own state; every input is an argument so the
    // textures and the viewport can be chosen by the caller.
    void draw_playfield(DrawTarget& target, const stage::PlayfieldTextures& textures, Rect viewport,
                        const Settings& settings);
    stage::PlayfieldTextures playfield_textures(const App& app) const;

    // --- hooks filled in by the HUD, tutorial and end-of-stage code ---
    // Finds the stage's audio bank, loads the sequencer and claims the menu sound channel.
    void load_stage_audio(App& app);
    // The tutorial's timeline for this frame; true ends the update here.
    bool update_tutorial(App& app);
    void update_warning_pulses(double seconds);
    // The tempo in force at a sample of a section.
    float section_tempo_at(std::uint64_t section, std::int64_t sample) const;
    // Leaves the stage for the screen it came from.
    void leave_stage(App& app);
    // Stage 1 after the tutorial's practice, through the movie before it when movies are on.
    void continue_to_stage_one(App& app);
    // The end of the stage: detection and the first end frame.
    void detect_stage_end(App& app);
    // The frames after the end (result cue, hand-over, lose menu); true ends the update here.
    bool update_ended_stage(App& app);
    void draw_mouse_aim_cursor(App& app, Renderer& renderer, float width, float height);
    void draw_bpm_edge_glow(App& app, Renderer& renderer, float width, float height);
    // Score, energy panels, judgement word, modifier label, phase-title pop, texture inspector.
    void render_hud(App& app, Renderer& renderer, float width, float height);
    void draw_stage_overlays(App& app, Renderer& renderer, float width, float height);

    // A stage screen built from a deep copy of `data` (the same stage again).
    static std::unique_ptr<StageModule> make_stage_module(const StageLoadData& data);

    // ----- state, in the order the run needs it -----
    StageTutorial tutorial;
    bool tutorial_menu_open = false;
    bool tutorial_menu_selection = true;  // true retry, false back
    std::int32_t tutorial_menu_action = 0;  // 0 none, 1 retry, 2 continue, 3 leave
    double tutorial_menu_action_time = 0.0;
    std::int64_t song_offset_samples = 0;
    StageLoadData load_data;
    std::string modifier_label_text;
    std::uint32_t modifier_label_texture = 0;
    ChartData mirrored_chart;
    stage::StageRuntime runtime;
    stage::StageAudio stage_audio;
    AudioChannelHandle menu_sound_channel = 0;
    std::filesystem::path stage_audio_bank;  // the folder the stage audio plays from
    stage3d::Stage3D stage3d;
    bool sections_ready = false;
    std::array<bool, 4> warning_pulse_active{};
    std::array<double, 4> warning_pulse_phase{};
    std::int64_t practice_start_sample = 0;

    // HUD and playfield textures (TextureManager handles, 0 = none).
    std::uint32_t interface_texture = 0;
    std::uint32_t aim_arrow_texture = 0;
    std::uint32_t wing_arrow_texture = 0;
    std::uint32_t centre_texture = 0;
    std::uint32_t centre_pressed_texture = 0;
    stage::GuardIconHandles guard_icon_handles{};
    std::uint32_t outcome_texture = 0;
    std::uint32_t again_texture = 0;
    std::uint32_t retry_label_texture = 0;
    std::uint32_t end_label_texture = 0;
    std::array<std::uint32_t, 4> phase_title_textures{};
    std::uint32_t lose_background_texture = 0;
    TitleBackground title_background;
    NoteAtlasLayout note_tube_layout;
    std::uint32_t note_tube_texture = 0;
    std::uint32_t trace_line_texture = 0;
    std::uint32_t score_digits_texture = 0;
    std::string hud_status;
    std::string status_text;
    StageHudState hud;

    // Aim and the playfield.
    float aim_ring_scale = 0.9f;
    float aim_scale_x = 1.42f;
    float aim_scale_y = 1.22f;
    float playfield_note_value = 10.0f;
    bool playfield_note_flag = false;
    float playfield_scale = 0.9f;
    float aim_x = 0.0f;
    float aim_y = 0.0f;
    float aim_magnitude = 0.0f;
    bool strum_held = false;
    stage::PlayfieldFades playfield_fades;

    // Actors.
    PlayerCueState player_cue;
    std::uint64_t last_runtime_event = 0;

    // Time, end of the stage and phases.
    double elapsed_seconds = 0.0;
    double frame_seconds = 1.0 / 60.0;
    bool ended = false;
    bool won = true;
    bool end_cue_started = false;
    bool result_handed_over = false;
    bool lose_menu_retry = true;
    bool lose_menu_confirmed = false;
    bool retry_chosen = true;
    float lose_countdown_frames = 0.0f;
    float end_frames = 0.0f;
    float lose_menu_delay_frames = 150.0f;
    stage::StagePhase phase = stage::StagePhase::None;
    float phase_seconds = 99.0f;
    stage::StagePhase previous_phase = stage::StagePhase::None;
    stage::StagePhase title_phase = stage::StagePhase::None;
    float title_seconds = 99.0f;

private:
    void update_pointer_capture(App& app);
    void toggle_pause(App& app);
    void restart_practice(App& app);
    void update_phase(double seconds);
    void feed_stage3d(std::int64_t song_sample, std::int64_t section_sample);
    stage::StageInputFrame build_input_frame(App& app);
    void update_cues(App& app, const stage::StageInputFrame& frame);
    void apply_stems(App& app);
    void clear_cues();
    // The title animation of `title_phase` has played out.
    bool title_animation_finished() const;
};

}  // namespace kest::modules
