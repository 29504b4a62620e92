// The stage screen's steps around the play itself: loading the stage's audio, the tutorial's
// timeline and practice-again menu, the HUD over the playfield, and what happens once the
// stage is over (the result record, the next stage of a chained run, the lose menu).

#include "modules/stage_module.hpp"

#include "host/app.hpp"
#include "modules/end_of_stage_menu.hpp"
#include "modules/hud_surface.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_ending.hpp"
#include "modules/stage_hud_drawing.hpp"
#include "modules/texture_inspector.hpp"
#include "stage/stage_audio_backend.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kest::modules {

namespace {

// Looks the handle up and copies the texture out; a handle the manager does not know gives a
// default GlTexture, so each view slot holds a value instead of a pointer that may be null.
GlTexture texture_or_none(const TextureManager& textures, std::uint32_t handle) {
    const GlTexture* texture = textures.get(handle);
    return texture != nullptr ? *texture : GlTexture{};
}

// Plays a menu cue on the stage's menu channel; its length in samples, 0 when it did not play.
std::int64_t play_menu_cue(App& app, AudioChannelHandle channel, const char* cue) {
    // A zero channel means there is no menu channel, and a null cue name plays nothing; both give
    // 0 so the caller waits no time.
    if (channel == 0 || cue == nullptr) return 0;
    stage::AudioManagerBackend audio(app.audio);
    // The bank must be loaded, it must hold the cue, and the play call must succeed; any of these
    // failing returns 0.
    if (!audio.bank_loaded() || !audio.has_cue(cue)) return 0;
    if (!audio.play_subsong(channel, cue, false, -1, 0, nullptr)) return 0;
    // A negative length from the backend is clamped to 0, so the caller's wait is never negative.
    return std::max<std::int64_t>(audio.cue_length_frames(cue), 0);
}

}  // namespace

// Hands the shared loader the chart data, runtime and stage audio state along with the menu
// channel. A non-empty status replaces the status text, and the bank is kept only when the load
// succeeded, so a failed load leaves stage_audio_bank as it was.
void StageModule::load_stage_audio(App& app) {
    stage::AudioManagerBackend backend(app.audio);
    const StageAudioLoadResult result =
        modules::load_stage_audio(app.game_data, app.settings.chart_style, load_data, sections_ready, runtime,
                                  stage_audio, backend, menu_sound_channel);
    if (!result.status.empty()) status_text = result.status;
    if (result.loaded) stage_audio_bank = result.bank;
}

// Returns true when it has taken the frame, and update then stops. Non-tutorial entries return
// false at once. Otherwise there are three states: the run is playing and the tutorial follows the
// clock; the run has finished and the practice-again menu is open; or a chosen action is waiting
// for its cue to finish.
bool StageModule::update_tutorial(App& app) {
    if (!is_tutorial_entry()) return false;
    if (!tutorial_menu_open) {
        if (is_tutorial_chart()) tutorial.follow_clock(runtime.clock);
        // Until the runtime reports finished, the normal update goes on.
        if (!runtime.finished) return false;
        // A tutorial chart that has a practice load goes straight into that practice stage instead
        // of opening the menu.
        if (is_tutorial_chart()) {
            if (std::optional<StageLoadData> practice = make_tutorial_practice_load(app.game_data, load_data.entry)) {
                app.pending_module = make_stage_screen(std::move(*practice));
                return true;
            }
        }
        // Opening the menu selects the first choice, loads its background, pauses the runtime,
        // stops the stage channel and releases the pointer, so the menu can be used with the
        // mouse.
        tutorial_menu_open = true;
        tutorial_menu_selection = true;
        tutorial.background.load(app, "ui/stage_select/wave_background.json");
        runtime.paused = true;
        stage::AudioManagerBackend audio(app.audio);
        // Channel 0 means no stage channel; the validity check skips a channel the audio manager
        // no longer holds.
        if (stage_audio.stage_channel != 0 && audio.channel_valid(stage_audio.stage_channel))
            audio.stop_channel(stage_audio.stage_channel);
        app.input.update_pointer_capture(app.window.get(), false, false);
        return true;
    }
    if (tutorial_menu_action != tutorial_action_none) {
        // Until the cue's end time has passed, the frame is taken without acting on the choice.
        if (elapsed_seconds < tutorial_menu_action_time) return true;
        // The action is cleared before it runs, so it fires only once even if it sets no next
        // module.
        const std::int32_t action = tutorial_menu_action;
        tutorial_menu_action = tutorial_action_none;
        // Retry rebuilds the stage from the same load data; any action other than retry or stage
        // one leaves the stage.
        if (action == tutorial_action_retry)
            app.pending_module = make_stage_module(load_data);
        else if (action == tutorial_action_stage_one)
            continue_to_stage_one(app);
        else
            leave_stage(app);
        return true;
    }
    const Input& input = app.input;
    TutorialMenuInput menu;
    menu.keys.toggle = input.is_pressed(InputId::MenuLeft) || input.is_pressed(InputId::MenuRight);
    menu.keys.confirm = input.is_pressed(InputId::Confirm);
    menu.keys.cancel = input.is_pressed(InputId::Cancel);
    menu.mouse_moved = input.mouse_moved;
    menu.mouse_clicked = input.left_clicked;
    menu.mouse_x = input.mouse_x;
    menu.mouse_y = input.mouse_y;
    // The menu is laid out on a 640 by 448 virtual canvas; its scale and offsets go with the mouse
    // position to the menu step.
    const VirtualCanvas canvas = fit_virtual_canvas(app.renderer, 640.0f, 448.0f);
    menu.canvas = {canvas.scale, canvas.offset_x, canvas.offset_y};
    const TutorialMenuStep step = step_tutorial_menu(tutorial_menu_selection, menu);
    if (step.play_select) play_menu_cue(app, menu_sound_channel, "SELECT");
    // A frame with no choice only keeps the menu open.
    if (step.action == tutorial_action_none) return true;
    tutorial_menu_action = step.action;
    // The choice waits for its cue to be heard.
    const std::int64_t samples = play_menu_cue(app, menu_sound_channel, step.cue);
    // Samples at 48000 per second become seconds: a 24000-sample cue makes the action fire 0.5 s
    // later, and a cue that did not play gives 0, so the action fires on the next frame.
    tutorial_menu_action_time = elapsed_seconds + static_cast<double>(samples) / 48000.0;
    return true;
}

// Sets the next module only when the factory returns one; otherwise nothing changes and the menu
// is read again on the next frame.
void StageModule::continue_to_stage_one(App& app) {
    if (std::unique_ptr<KestModule> next = make_stage_one_screen(app.game_data, app.settings.play_movies,
                                                                 load_data.entry))
        app.pending_module = std::move(next);
}

// Steps the HUD's low-energy flash and copies each slot's flashing flag and timer into the
// module's pulse arrays. The phase banner always steps, while the phase title steps only while the
// run is neither paused nor ended and the entry is not a tutorial.
void StageModule::update_warning_pulses(double seconds) {
    hud.update_low_energy_flash(runtime, ended, seconds);
    for (std::size_t i = 0; i < warning_pulse_active.size(); ++i) {
        warning_pulse_active[i] = hud.low_energy_flashing[i];
        warning_pulse_phase[i] = hud.low_energy_timer[i];
    }
    const stage::StagePhase now = make_hud_meter_snapshot(runtime).phase;
    hud.step_phase_banner(now, runtime.paused, ended, seconds);
    if (!runtime.paused && !ended && !is_tutorial_entry()) hud.step_phase_title(now, seconds);
}

float StageModule::section_tempo_at(std::uint64_t section, std::int64_t sample) const {
    return tempo_at(load_data, static_cast<std::size_t>(section), sample);
}

void StageModule::leave_stage(App& app) { app.pending_module = make_leave_screen(load_data); }

// Tutorial entries never count as ended, and a run that neither just ended nor had ended is reset
// to the playing state. Once ended, the flag stays set even if a later check no longer reports an
// end; only the first detection stops the stage channel, records won and prepares the lose menu.
void StageModule::detect_stage_end(App& app) {
    const StageEndCheck check = check_stage_end(runtime);
    if (is_tutorial_entry() || (!check.ended && !ended)) {
        ended = false;
        end_cue_started = false;
        result_handed_over = false;
        end_frames = 0.0f;
        return;
    }
    if (ended) {
        // End frames count at 30 per second: a 1/60 s frame adds 0.5, so 120 end frames is 4
        // seconds.
        end_frames += static_cast<float>(std::max(frame_seconds, 0.0) * 30.0);
        return;
    }
    ended = true;
    lose_countdown_frames = 0.0f;
    end_frames = 0.0f;
    // The lose menu starts on retry, not yet confirmed.
    lose_menu_retry = true;
    lose_menu_confirmed = false;
    stage::AudioManagerBackend audio(app.audio);
    if (stage_audio.stage_channel != 0 && audio.channel_valid(stage_audio.stage_channel))
        audio.stop_channel(stage_audio.stage_channel);
    won = check.won;
    // Only a loss loads the title background and the main menu texture used behind the lose menu.
    if (!won) {
        title_background.load(app, nullptr);
        const std::filesystem::path menu = app.game_data.find_data_file("MAINMENU/TEXTURES/MAINMENU/MENU.png");
        if (!menu.empty()) {
            try {
                // A throw while loading the texture leaves handle 0, so the texture lookup gives
                // no texture rather than stopping the frame.
                lose_background_texture = app.textures.load_png("stage/result-title-menu", menu);
            } catch (const std::exception&) {
                lose_background_texture = 0;
            }
        }
    }
    end_cue_started = false;
    result_handed_over = false;
}

// Returns true when update should stop for this frame. A win waits 120 end frames (4 seconds),
// then hands over the result once. A loss waits lose_menu_delay_frames, then steps the lose menu.
bool StageModule::update_ended_stage(App& app) {
    stage::AudioManagerBackend audio(app.audio);
    // A cue that did not start is tried again next frame; the waits below do not wait for it.
    if (!end_cue_started) end_cue_started = stage_audio.play_result(audio, won);
    if (won) {
        // result_handed_over makes the handover happen once even though later frames call this
        // again.
        if (end_frames < 120.0f || result_handed_over) return false;
        result_handed_over = true;
        const stage::StageResultSummary summary = runtime.result_summary();
        if (load_data.mode == 1) {
            std::unique_ptr<KestModule> next;
            const int stage_number = load_data.entry.stage_number;
            // In a chained run a stage below last_chain_stage builds the next one with the final
            // energy carried over: stage 2 with a last chain stage of 3 builds stage 3; the last
            // stage, or a failed build, goes to the main menu.
            if (stage_number < last_chain_stage) {
                if (std::optional<StageLoadData> data = make_next_chain_stage(
                        app.game_data, app.settings.chart_style, stage_number + 1, summary.final_energy))
                    next = make_stage_screen(std::move(*data));
            }
            app.pending_module = next ? std::move(next) : make_main_menu_screen(nullptr);
        } else {
            app.pending_module =
                make_result_screen(make_stage_result_record(app.game_data, load_data, summary, stage_audio_bank));
        }
        return true;
    }
    if (end_frames < lose_menu_delay_frames) return false;
    const Input& input = app.input;
    MenuInput keys;
    keys.toggle = input.is_pressed(InputId::MenuUp) || input.is_pressed(InputId::MenuDown) ||
                  input.is_pressed(InputId::MenuLeft) || input.is_pressed(InputId::MenuRight);
    keys.confirm = input.is_pressed(InputId::Confirm);
    keys.cancel = input.is_pressed(InputId::Cancel);
    // The lose menu works on a copy of four fields, which are written back after its step so its
    // state lasts across frames.
    LoseMenu menu{lose_menu_retry, lose_menu_confirmed, retry_chosen, lose_countdown_frames};
    const LoseMenu::Step step = menu.step(keys, frame_seconds);
    lose_menu_retry = menu.retry;
    lose_menu_confirmed = menu.confirmed;
    retry_chosen = menu.retry_chosen;
    lose_countdown_frames = menu.countdown_frames;
    if (step.play_select) play_menu_cue(app, menu_sound_channel, "SELECT");
    if (step.play_ok) play_menu_cue(app, menu_sound_channel, "OK");
    if (step.outcome == LoseMenu::Outcome::retry) {
        app.pending_module = make_stage_module(load_data);
    } else if (step.outcome == LoseMenu::Outcome::quit) {
        if (load_data.mode == 1)
            app.pending_module = make_main_menu_screen(nullptr);
        else
            leave_stage(app);
    }
    // Once the choice is confirmed the rest of update is skipped for each frame after it.
    return lose_menu_confirmed;
}

// Draws the mouse aim pointer only while mouse aim is active and mouse controls are on; on a
// tutorial chart it needs the step on screen and is anchored to the tutorial's playfield offset. A
// missing window or a failed size query skips drawing.
void StageModule::draw_mouse_aim_cursor(App& app, Renderer& renderer, float width, float height) {
    if (!app.input.mouse_aim_active || !app.settings.mouse_controls_enabled) return;
    const bool lesson = is_tutorial_chart();
    if (lesson && !tutorial.is_step_on_screen()) return;
    int window_width = 0;
    int window_height = 0;
    if (app.window == nullptr || !SDL_GetWindowSize(app.window.get(), &window_width, &window_height)) return;
    MouseAimView view;
    view.dx = app.input.mouse_aim.x;
    view.dy = app.input.mouse_aim.y;
    if (lesson) view.anchor = tutorial.playfield_offset();
    view.window_width = window_width;
    view.window_height = window_height;
    HudSurface surface = make_hud_surface(renderer);
    draw_mouse_aim_pointer(surface, view, width, height);
}

void StageModule::draw_bpm_edge_glow(App& app, Renderer& renderer, float width, float height) {
    // The glow needs the setting on, the sections ready and the runtime loaded.
    if (!app.settings.stage_bpm_edge_glow || !sections_ready || !runtime.loaded()) return;
    modules::draw_bpm_edge_glow(renderer, edge_glow_tempo(runtime), elapsed_seconds, width, height);
}

// Builds the HUD view from pointers to the runtime and HUD and the texture slots, then draws the
// texture inspector. The inspector is drawn every frame with its open flag; its texture list and
// lookup are filled only while it is open.
void StageModule::render_hud(App& app, Renderer& renderer, float width, float height) {
    const TextureManager& textures = app.textures;
    StageHudView view;
    view.runtime = &runtime;
    view.hud = &hud;
    view.textures.interface_sheet = texture_or_none(textures, interface_texture);
    view.textures.score_digits = texture_or_none(textures, score_digits_texture);
    view.textures.modifier_label = texture_or_none(textures, modifier_label_texture);
    for (std::size_t i = 0; i < phase_title_textures.size(); ++i)
        view.textures.phase_titles[i] = texture_or_none(textures, phase_title_textures[i]);
    view.console_tutorial = is_tutorial_entry();
    view.stage_ended = ended;
    view.portable = load_data.entry.portable_visuals;
    view.stage_number = load_data.entry.stage_number;
    HudSurface surface = make_hud_surface(renderer);
    modules::render_hud(surface, view, width, height);

    TextureInspectorView inspector;
    inspector.open = stage3d.texture_inspector_open;
    inspector.selection = stage3d.texture_inspector_index;
    inspector.mode = stage3d.texture_inspector_mode;
    if (inspector.open) {
        for (const stage3d::StageTextureInfo& info : stage3d.list_textures())
            inspector.textures.emplace_back(info.name, info.handle);
        // The lookup captures the texture manager by reference, so it is valid only during the
        // draw call below; an unknown handle gives no entry, and alpha stats are added only when
        // the manager has them.
        inspector.lookup = [&textures](std::uint32_t handle) -> std::optional<InspectedTexture> {
            const GlTexture* texture = textures.get(handle);
            if (texture == nullptr) return std::nullopt;
            InspectedTexture out;
            out.texture = *texture;
            if (const AlphaStats* alpha = textures.alpha_stats(handle)) out.alpha = *alpha;
            return out;
        };
    }
    draw_texture_inspector(surface, inspector, width, height);
}

// Draws the win or lose overlay from the end state and its textures. The backdrop callback draws
// the title background, a drawn menu background when that render returns false, and the tiled
// circle overlay when that texture is found.
void StageModule::draw_stage_overlays(App& app, Renderer& renderer, float width, float height) {
    const TextureManager& textures = app.textures;
    OutcomeOverlayView view;
    view.ended = ended;
    view.won = won;
    view.end_frames = end_frames;
    view.lose_menu_delay = lose_menu_delay_frames;
    view.retry_selected = lose_menu_retry;
    view.outcome = texture_or_none(textures, outcome_texture);
    view.again = texture_or_none(textures, again_texture);
    view.retry_label = texture_or_none(textures, retry_label_texture);
    view.end_label = texture_or_none(textures, end_label_texture);
    view.draw_backdrop = [&](float seconds) {
        if (!title_background.render(renderer, seconds))
            draw_fallback_menu_background(renderer, renderer.width(), renderer.height(), seconds);
        if (const GlTexture* circle = textures.find("options/clean-circle"))
            draw_tiled_menu_overlay(renderer, *circle, static_cast<int>(width), static_cast<int>(height), seconds);
    };
    HudSurface surface = make_hud_surface(renderer);
    draw_outcome_overlay(surface, view, width, height);
}

// The title animation counts as finished once its pop curve is no longer visible at title_seconds.
bool StageModule::title_animation_finished() const { return !hud_pop_curve(title_seconds).visible; }

}  // namespace kest::modules
