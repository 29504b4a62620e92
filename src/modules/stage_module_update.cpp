/*
 * Advances the stage one frame: handles leave and pause, moves the clock by the audio or by
 * elapsed time, lets the tutorial take the frame, steps the phase and title timers, checks for the
 * end, feeds the 3D stage its frame counts, and turns the frame's input into an input frame for
 * the judge and into pose cues for four actors. update calls the rest in a fixed order; the end
 * check runs before feed_stage3d so the 3D stage sees this frame's end state. Audio is counted at
 * 48000 samples per second and stage frames at 30 per second.
 */
#include "modules/stage_module.hpp"

#include "gamedata/playable_stage_entry.hpp"
#include "host/app.hpp"
#include "stage/stage_audio_backend.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

namespace kest::modules {

namespace {

// The strum and guard inputs of a frame, searched in this order, with the guard direction each
// stands for and whether it counts only while the pad's arrows are accepted for guards.
struct InputRow {
    InputId id;
    // -1 means the row is not a guard; 0 to 3 is the guard slot it presses and holds.
    std::int32_t direction;
    bool dpad_only;
};
// Strum and both mouse buttons only press and hold; face buttons, pad arrows and keys also stand
// for guard directions 0 to 3.
constexpr InputRow input_rows[] = {
    {InputId::Strum, -1, false},        {InputId::FaceLeft, 0, false},      {InputId::FaceDown, 1, false},
    {InputId::FaceRight, 2, false},     {InputId::FaceUp, 3, false},        {InputId::DpadLeft, 0, true},
    {InputId::DpadDown, 1, true},       {InputId::DpadRight, 2, true},      {InputId::DpadUp, 3, true},
    {InputId::KeyLeft, 0, false},       {InputId::KeyDown, 1, false},       {InputId::KeyRight, 2, false},
    {InputId::KeyUp, 3, false},         {InputId::MousePrimary, -1, false}, {InputId::MouseSecondary, -1, false},
};
constexpr std::size_t input_row_count = std::size(input_rows);

// The angle of (-x, y), negated: (1, 0) gives -pi and (0, 1) gives -pi/2.
float facing_of(float x, float y) { return -std::atan2(y, -x); }

// Attack and Guard, and Harmony and End, are halves of one title.
bool same_title_pair(stage::StagePhase a, stage::StagePhase b) {
    using stage::StagePhase;
    return (a == StagePhase::Attack && b == StagePhase::Guard) || (a == StagePhase::Guard && b == StagePhase::Attack) ||
           (a == StagePhase::Harmony && b == StagePhase::End) || (a == StagePhase::End && b == StagePhase::Harmony);
}

// Copies the player's cue into an actor cue; the side mask serves as both the held-effect mask and
// the sprite mask.
stage3d::ActorCue to_actor_cue(const PlayerCueState& cue, bool retrigger) {
    stage3d::ActorCue out;
    out.bits = cue.cue_bits;
    out.descriptor = static_cast<std::uint32_t>(cue.variant);
    out.facing = cue.facing;
    out.has_facing = cue.has_facing;
    out.engaged = cue.engaged;
    out.direction_held = cue.direction_held;
    out.guard_pressed = cue.guard_pressed;
    out.event_serial = cue.trigger_event;
    out.retrigger = retrigger;
    out.effect_kind = cue.event_class;
    out.effect_serial = cue.event_id;
    out.held_effect_kind = cue.side_number;
    out.held_effect_mask = cue.side_mask;
    out.sprite_mask = cue.side_mask;
    return out;
}

// A phrase of the player's is held and has neither finished nor failed.
bool holding_phrase(const stage::StageRuntime& runtime) {
    return runtime.judge.current_held && !runtime.judge.hold_ended && !runtime.judge.timed_out;
}

}  // namespace

void StageModule::update(App& app, double seconds) {
    elapsed_seconds += seconds;
    // A zero or negative step becomes 1/60 s, so end frames and the lose menu still advance.
    frame_seconds = seconds > 0.0 ? seconds : 1.0 / 60.0;
    Input& input = app.input;

    if (!ended) {
        // Leaving is read only before the stage has ended and ends the frame at once.
        if (input.is_pressed(InputId::Leave)) {
            leave_stage(app);
            return;
        }
        // Pause is ignored while the tutorial menu is open; in mode 2 it restarts the practice
        // section instead, and only when sections exist.
        if (input.is_pressed(InputId::Pause) && !tutorial_menu_open) {
            if (load_data.mode != 2)
                toggle_pause(app);
            else if (!runtime.sections.empty())
                restart_practice(app);
        }
    }

    // Pointer capture is updated before the pause check so a pause in this frame releases the
    // pointer.
    update_pointer_capture(app);

    // The tutorial's practice-again menu pauses the run but still needs the tutorial's step.
    if (runtime.paused && !ended && !tutorial_menu_open) {
        // While paused the 3D stage is stepped with zero time and the rest of the frame is
        // skipped.
        frame_seconds = 0.0;
        stage3d.update(0.0);
        return;
    }

    stage3d.update(seconds);
    // While the camera's auto pullback runs, the status shows its debug text.
    if (stage3d.auto_pullback_time > 0.0) status_text = stage3d.camera_debug_text;

    stage::AudioManagerBackend backend(app.audio);
    if (!ended) {
        // When stage audio runs, the runtime follows it; otherwise the clock moves by elapsed
        // time: a 1/60 s frame adds llround(800) = 800 samples.
        if (stage_audio.running(backend))
            stage_audio.sync(backend, runtime);
        else if (!runtime.paused && runtime.loaded() && !runtime.finished)
            runtime.advance_to(runtime.clock + std::llround(std::max(seconds, 0.0) * 48000.0));
    }

    if (update_tutorial(app)) return;

    update_phase(seconds);

    // In mode 2 the song sample is the section sample plus the practice start; otherwise it is the
    // clock plus the song offset, with both positions clamped at 0.
    const std::int64_t section_sample = std::max<std::int64_t>(runtime.position, 0);
    const std::int64_t song_sample = load_data.mode == 2
                                         ? section_sample + practice_start_sample
                                         : std::max<std::int64_t>(runtime.clock, 0) + song_offset_samples;

    detect_stage_end(app);
    // Capture is updated again so the pointer is released in the frame the stage ends.
    update_pointer_capture(app);
    if (ended && update_ended_stage(app)) return;

    feed_stage3d(song_sample, section_sample);

    // After the end, cues are cleared and stems still follow the runtime, but input is no longer
    // judged.
    if (ended) {
        clear_cues();
        apply_stems(app);
        return;
    }

    const stage::StagePhaseState phase_state = runtime.current_phase_state();
    // A guard run zeroes the aim. Otherwise the magnitude is clamped to 1 while the components are
    // kept: (0.6, 0.8) gives 1, and (1, 1) gives 1.414 clamped to 1.
    if (phase_state.in_guard_run) {
        aim_x = aim_y = aim_magnitude = 0.0f;
    } else {
        aim_x = input.aim_x();
        aim_y = input.aim_y();
        aim_magnitude = std::clamp(std::sqrt(aim_x * aim_x + aim_y * aim_y), 0.0f, 1.0f);
    }

    stage::StageInputFrame frame = build_input_frame(app);
    // The judge sees the input before it is stripped below.
    runtime.judge_input(frame);

    // In auto play, or in aim-only mode outside tutorials, presses and guards are dropped after
    // judging and the hold comes from the judge's hold state, so the cues follow the judge, not
    // the buttons.
    const bool pose_only = frame.auto_play || (!is_tutorial_entry() && app.settings.only_aim_mode);
    if (pose_only) {
        frame.events.clear();
        frame.guard_held = {};
        frame.guard_pressed = {};
        frame.held = holding_phrase(runtime);
    }
    // strum_held drives the playfield's centre press and the player's cue.
    strum_held = frame.held;

    update_cues(app, frame);
    apply_stems(app);
}

void StageModule::update_pointer_capture(App& app) {
    // The pointer may be captured only while the stage runs and no tutorial menu is open; capture
    // also needs mouse controls, no pause, and on a tutorial chart the step on screen.
    const bool allowed = !ended && !tutorial_menu_open;
    const bool capture = app.settings.mouse_controls_enabled && !runtime.paused && allowed &&
                         (!is_tutorial_chart() || tutorial.is_step_on_screen());
    app.input.update_pointer_capture(app.window.get(), allowed, capture);
}

// Flips the pause on the runtime and the stage audio flag; the audio device is paused or resumed
// only while stage audio plays and has not failed.
void StageModule::toggle_pause(App& app) {
    const bool pause = !runtime.paused;
    runtime.paused = pause;
    stage_audio.paused = pause;
    if (stage_audio.playing && !stage_audio.failed) {
        if (pause)
            app.audio.pause_device();
        else
            app.audio.resume_device();
        app.audio.playing = !pause;
    }
}

// Unpauses, restarts the practice section at its start with energy 1.0, restarts its audio, and
// clears the end state. last_runtime_event goes to 0 so the next nonzero judge event counts as
// new.
void StageModule::restart_practice(App& app) {
    runtime.paused = false;
    stage_audio.paused = false;
    if (stage_audio.playing && !stage_audio.failed) {
        app.audio.resume_device();
        app.audio.playing = true;
    }
    runtime.start_section(load_data.practice_section, practice_start_sample);
    runtime.set_player_energy(1.0f);
    stage::AudioManagerBackend backend(app.audio);
    stage_audio.restart_section(backend, runtime);
    ended = false;
    won = true;
    end_cue_started = false;
    result_handed_over = false;
    end_frames = 0.0f;
    player_cue = {};
    last_runtime_event = 0;
}

// The current phase is the battle phase of the current section, None when there are no sections,
// the index is out of range or the chart section is null. The first known phase starts
// phase_seconds at 99, a change resets it to 0 and records the previous phase, and otherwise it
// grows while the run is neither paused nor ended.
void StageModule::update_phase(double seconds) {
    using stage::StagePhase;
    StagePhase now = StagePhase::None;
    if (!runtime.sections.empty() && runtime.current_section < runtime.sections.size()) {
        const ChartSection* section = runtime.sections[runtime.current_section].chart_section;
        if (section != nullptr) now = stage::to_stage_phase(section->battle_phase);
    }
    update_warning_pulses(seconds);
    const float step = static_cast<float>(std::max(seconds, 0.0));
    if (phase == StagePhase::None) {
        phase = now;
        phase_seconds = 99.0f;
        previous_phase = StagePhase::None;
    } else if (now != phase) {
        previous_phase = phase;
        phase = now;
        phase_seconds = 0.0f;
    } else if (!runtime.paused && !ended) {
        phase_seconds += step;
    }
    if (runtime.paused || ended || is_tutorial_entry()) return;
    // A new title starts only for a phase that is not Intro or None, is not the current title or
    // its pair, and only after the previous title's animation has finished.
    if (now != StagePhase::Intro && now != StagePhase::None && now != title_phase &&
        !same_title_pair(now, title_phase) && title_animation_finished()) {
        title_phase = now;
        title_seconds = 0.0f;
    }
    title_seconds += step;
}

// Samples become stage frames at 30 per 48000: 96000 samples give 60 frames; non-finite values
// become 0.
void StageModule::feed_stage3d(std::int64_t song_sample, std::int64_t section_sample) {
    float song_frame = static_cast<float>(static_cast<double>(song_sample) * 30.0 / 48000.0);
    float section_frame = static_cast<float>(static_cast<double>(section_sample) * 30.0 / 48000.0);
    if (!std::isfinite(song_frame)) song_frame = 0.0f;
    if (!std::isfinite(section_frame)) section_frame = 0.0f;

    const gamedata::PlayableStageEntry& entry = load_data.entry;
    float tempo = entry.tempo;
    double beats = 0.0;
    // Portable visuals count beats: tempo times samples over 2880000 (48000 times 60) is beats,
    // times 8; 120 at 48000 samples gives 2 beats, so 16.
    if (entry.portable_visuals) {
        tempo = section_tempo_at(runtime.current_section,
                                 std::llround(static_cast<double>(section_frame) * 48000.0 / 30.0));
        const double song = std::max<double>(std::llround(static_cast<double>(song_frame) * 48000.0 / 30.0), 0.0);
        beats = static_cast<double>(tempo) * song * 8.0 / 2880000.0;
    }
    // A non-finite or non-positive tempo becomes 120.
    if (!std::isfinite(tempo) || tempo <= 0.0f) tempo = 120.0f;

    stage3d.handheld_frame = std::isfinite(beats) ? static_cast<float>(beats) : 0.0f;
    stage3d.global_frame = std::max(song_frame, 0.0f);
    stage3d.section_index = runtime.current_section;
    stage3d.section_frame = std::max(section_frame, 0.0f);
    stage3d.tempo = tempo;
    if (stage3d.loaded) stage3d.update_debug_text();
    stage3d.stage_ended = ended;
    stage3d.stage_won = won;
    // A non-finite or negative end count is sent as 0.
    stage3d.frames_since_end = std::isfinite(end_frames) ? std::max(end_frames, 0.0f) : 0.0f;
}

// Starts each row from its held state at the frame's start and replays the frame's events in
// order. Each event's place in the frame is a fraction from t0 to t1; t1 is at least t0 + 1 so the
// division is never by zero. With t0 = 0, t1 = 16 ms and an event at 4 ms, the fraction is 0.25;
// events at or before t0 give 0, at or after t1 give 1.
stage::StageInputFrame make_stage_input_frame(const Input& input, bool accept_dpad, std::int64_t now_ns) {
    stage::StageInputFrame frame;
    std::array<bool, input_row_count> row_held{};
    for (std::size_t r = 0; r < input_row_count; ++r)
        row_held[r] =
            (accept_dpad || !input_rows[r].dpad_only) && input.held_at_frame_start[index_of(input_rows[r].id)];

    const std::int64_t t0 = input.frame_start_ns;
    const std::int64_t t1 = std::max<std::int64_t>(t0 + 1, now_ns);
    for (const InputEvent& event : input.events) {
        std::size_t r = 0;
        while (r < input_row_count && index_of(input_rows[r].id) != event.id) ++r;
        // Events of no known row, or pad rows while the pad is not accepted, are skipped.
        if (r == input_row_count || (input_rows[r].dpad_only && !accept_dpad)) continue;
        row_held[r] = !event.released;
        float fraction = 0.0f;
        if (event.time_ns >= t1)
            fraction = 1.0f;
        else if (event.time_ns > t0)
            fraction = static_cast<float>(static_cast<double>(event.time_ns - t0) / static_cast<double>(t1 - t0));
        // A press adds a press event and, for a guard row, a guard event in its direction.
        if (!event.released) {
            frame.events.push_back({stage::input_press, 0, fraction});
            frame.pressed = true;
            const std::int32_t d = input_rows[r].direction;
            if (d >= 0) {
                frame.events.push_back({stage::input_guard, d, fraction});
                frame.guard_pressed[static_cast<std::size_t>(d)] = true;
            }
        } else {
            frame.events.push_back({stage::input_release, 0, fraction});
            // released is set only when no row stays held after this release.
            if (std::none_of(row_held.begin(), row_held.end(), [](bool h) { return h; })) frame.released = true;
        }
    }
    // Held and guard-held come from the rows' state after all events.
    for (std::size_t r = 0; r < input_row_count; ++r) {
        if (!row_held[r]) continue;
        frame.held = true;
        if (input_rows[r].direction >= 0) frame.guard_held[static_cast<std::size_t>(input_rows[r].direction)] = true;
    }
    return frame;
}

// Builds the frame from the input at the current tick. In a tutorial's auto window, the aim is
// taken from side 0's focus direction, scaled, normalised with its length floored at 0.0001, and
// written back to the module so the playfield shows it.
stage::StageInputFrame StageModule::build_input_frame(App& app) {
    const Settings& settings = app.settings;
    stage::StageInputFrame frame = make_stage_input_frame(app.input, settings.guard_notes_accept_dpad,
                                                          static_cast<std::int64_t>(SDL_GetTicksNS()));
    frame.aim_x = aim_x;
    frame.aim_y = aim_y;
    frame.aim_magnitude = aim_magnitude;
    frame.aim_tolerance = stage::playfield_snap_angle(
        settings, gamedata::difficulty_name_of_chart(load_data.entry.chart), load_data.entry.platform);
    frame.aim_scale_x = aim_scale_x;
    frame.aim_scale_y = aim_scale_y;

    frame.auto_play = is_tutorial_chart() && tutorial.in_auto_window();
    const stage::SideFocus& focus = runtime.focus[0];
    if (frame.auto_play && focus.has_trace) {
        const float x = aim_scale_x * focus.direction_x;
        const float y = aim_scale_y * focus.direction_y;
        const float length = std::max(std::sqrt(x * x + y * y), 0.0001f);
        aim_x = frame.aim_x = x / length;
        aim_y = frame.aim_y = y / length;
        aim_magnitude = frame.aim_magnitude = 1.0f;
    }
    return frame;
}

// A new nonzero judge event picks the cue; without one, a held phrase gives the hold cue, and
// otherwise an aim past 0.2 gives the aim pose outside the Guard phase. Phrase cues take their
// facing from the aim, else from the last cue's facing.
void StageModule::update_cues(App& app, const stage::StageInputFrame& frame) {
    const bool aim_active = aim_magnitude > 0.2f;
    const float aim_facing = facing_of(aim_x, aim_y);
    const bool holding = holding_phrase(runtime);
    const stage::JudgeRecord& judge = runtime.judge;

    PlayerCueState cue;
    cue.engaged = strum_held;
    cue.direction_held = std::any_of(frame.guard_held.begin(), frame.guard_held.end(), [](bool b) { return b; });
    cue.guard_pressed = std::any_of(frame.guard_pressed.begin(), frame.guard_pressed.end(), [](bool b) { return b; });
    const auto press_facing = [&]() {
        if (aim_active) {
            cue.facing = aim_facing;
            cue.has_facing = true;
        } else if (player_cue.has_facing) {
            cue.facing = player_cue.facing;
            cue.has_facing = true;
        }
    };

    bool chosen = false;
    const std::uint64_t event = judge.event_count;
    if (event != 0 && event != last_runtime_event) {
        last_runtime_event = event;
        chosen = true;
        switch (judge.event_kind) {
        case stage::judge_event_phrase_press:
            cue.cue_bits = cue_phrase_press;
            // The variant is the event value plus one.
            cue.variant = judge.event_value + 1;
            cue.event_class = 1;
            cue.trigger_event = cue.event_id = event;
            press_facing();
            break;
        case stage::judge_event_phrase_end:
            cue.cue_bits = cue_phrase_end;
            cue.variant = judge.event_value + 1;
            cue.event_class = 1;
            cue.event_id = event;
            press_facing();
            break;
        case stage::judge_event_phrase_miss:
            cue.cue_bits = cue_phrase_miss;
            break;
        case stage::judge_event_guard_hit:
            cue.cue_bits = cue_guard_hit;
            cue.variant = judge.event_value;
            cue.event_class = 2;
            cue.event_id = event;
            break;
        case stage::judge_event_guard_miss:
            // Guard misses alternate between two cues by the event count's parity: odd gives a,
            // even gives b.
            cue.cue_bits = (event & 1u) != 0 ? cue_guard_miss_a : cue_guard_miss_b;
            cue.event_class = 2;
            cue.event_id = event;
            break;
        default:
            chosen = false;
        }
    }
    if (!chosen && strum_held && holding && judge.current_kind != 0) {
        cue.cue_bits = cue_phrase_hold;
        cue.variant = judge.current_kind;
        press_facing();
    } else if (!chosen && aim_active && phase != stage::StagePhase::Guard) {
        cue.cue_bits = cue_aim_pose;
        cue.facing = aim_facing;
        cue.has_facing = true;
    }
    cue.side_number = strum_held && holding ? 1 : 0;
    // Side numbers 1 to 4 map to bits 0 to 3; here the number is only 0 or 1, so the mask is 0 or
    // 1.
    cue.side_mask = cue.side_number >= 1 && cue.side_number <= 4 ? 1u << (cue.side_number - 1) : 0u;
    player_cue = cue;
    stage3d.set_player_cue(to_actor_cue(player_cue, app.settings.always_retrigger_player_strum));

    // The other three sides play themselves; their pose follows what lies under their focus.
    for (std::uint32_t actor = 2; actor <= 4; ++actor) {
        const stage::SideFocus& focus = runtime.focus[actor - 1];
        stage3d::ActorCue other;
        const bool has_aim = focus.has_trace;
        if (has_aim) {
            other.facing = facing_of(focus.direction_x, focus.direction_y);
            other.has_facing = true;
        }
        // A side acts only while the position lies within its window, start included and end
        // excluded.
        const bool acting = focus.has_window && runtime.position >= focus.window_start &&
                            runtime.position < focus.window_end;
        if (acting) {
            // Window kind 1 plays the press cue; any other kind plays the hold cue.
            const bool alternate = focus.window_kind == 1;
            other.engaged = true;
            other.event_serial = focus.window_id;
            other.descriptor = static_cast<std::uint32_t>(focus.window_kind);
            other.bits = alternate ? cue_phrase_press : cue_phrase_hold;
            other.held_effect_kind = static_cast<std::int32_t>(actor);
            other.held_effect_mask = 1u << (actor - 1);
            // Side 3 in a duet with an aim and a hold window shows the aim pose instead, with
            // descriptor 0.
            if (actor == 3 && runtime.duet && has_aim && !alternate) {
                other.bits = cue_aim_pose;
                other.descriptor = 0;
            }
            other.sprite_mask = other.held_effect_mask;
        } else {
            // Outside its window a side is reset and poses its aim only when it has a trace and is
            // active.
            other = {};
            if (has_aim && runtime.sides[actor - 1].active) {
                other.bits = cue_aim_pose;
                other.facing = facing_of(focus.direction_x, focus.direction_y);
                other.has_facing = true;
            }
        }
        stage3d.set_actor_cue(actor, other);
    }
}

// Resets the player's cue and sends empty cues to all four actors.
void StageModule::clear_cues() {
    player_cue = {};
    stage3d.set_player_cue({});
    for (std::uint32_t actor = 2; actor <= 4; ++actor) stage3d.set_actor_cue(actor, {});
}

// Stems follow the runtime's stem events only while stage audio runs.
void StageModule::apply_stems(App& app) {
    stage::AudioManagerBackend backend(app.audio);
    if (stage_audio.running(backend)) stage_audio.apply_stem_events(backend, runtime);
}

}  // namespace kest::modules
