/*
 * Sets a stage run up on entry and tears it down on exit, together with the free helpers it needs:
 * the modifier label, the mirrored chart and the practice start sample. on_enter resets the
 * per-run fields and sets up the sections and runtime modifiers. It then loads the HUD assets,
 * tutorial, guard icons, 3D backdrop and audio, and gathers any load error into status_text.
 * on_exit hands back the input capture, the audio channel, the scene and the textures.
 */
#include "modules/stage_module.hpp"

#include "core/log.hpp"
#include "host/app.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_preview_images.hpp"
#include "stage/stage_audio_backend.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace kest::modules {

namespace {

std::string percent_token(const char* prefix, float multiplier) {
    // The product is taken in float, as the label has always shown it, then rounded half away
    // from zero.
    const float product = multiplier * 100.0f;
    // 1.5f gives 150 and the label "PD 150%"; 0.125f gives exactly 12.5, which rounds to 13.
    return std::string(prefix) + std::to_string(std::lround(product)) + "%";
}

// Each frame is 48000/30 = 1600 samples, so 1.5 frames gives 2400; the product is rounded in
// double.
std::int64_t frames_to_samples(float frames) { return std::llround(static_cast<double>(frames) * 48000.0 / 30.0); }

}  // namespace

// Tokens come in a fixed order: mirror, no death, only aim and all sections, then each damage
// multiplier that differs from exactly 1.
std::string make_modifier_label_text(const Settings& settings) {
    std::string text;
    const auto add = [&text](const std::string& token) {
        // The separator goes only before the second and later tokens, so no active modifier leaves
        // the label empty.
        if (!text.empty()) text += "  ";
        text += token;
    };
    if (settings.mirror_mode) add("MM");
    if (settings.no_death_mode) add("ND");
    if (settings.only_aim_mode) add("OA");
    if (settings.all_sections_mode) add("AS");
    if (settings.player_damage_multiplier != 1.0f) add(percent_token("PD ", settings.player_damage_multiplier));
    if (settings.enemy_damage_multiplier != 1.0f) add(percent_token("ED ", settings.enemy_damage_multiplier));
    return text;
}

ChartData mirror_chart_buttons(const ChartData& chart) {
    ChartData mirrored = chart;
    for (ChartSection& section : mirrored.sections)
        for (SectionChart& part : section.charts)
            for (ChartGuard& guard : part.guards) guard.button = (guard.button - 2u) & 3u;
    return mirrored;
}

// A section out of range starts at 0. A section without its own cue, or whose cue frame is not
// finite and positive, falls back to the sum: lengths 1000 and 2500 put section 2 at 3500.
std::int64_t practice_start_sample_of(const ChartData& chart, std::size_t section) {
    if (section >= chart.sections.size()) return 0;
    if (section < chart.cues.size()) {
        const float first = chart.cues[section].first_frame;
        if (std::isfinite(first) && first > 0.0f) return frames_to_samples(first);
    }
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < section; ++i) sum += chart.sections[i].duration_samples;
    return sum;
}

StageModule::StageModule(StageLoadData data) : load_data(std::move(data)) {}

StageModule::~StageModule() = default;

std::unique_ptr<StageModule> StageModule::make_stage_module(const StageLoadData& data) {
    return std::make_unique<StageModule>(StageLoadData(data));
}

bool StageModule::is_tutorial_entry() const { return is_console_tutorial(load_data.entry); }

bool StageModule::is_tutorial_chart() const { return modules::is_tutorial_chart(load_data.entry); }

void StageModule::on_enter(App& app) {
    const Settings& settings = app.settings;
    modifier_label_text = make_modifier_label_text(settings);
    app.input.update_pointer_capture(app.window.get(), true, settings.mouse_controls_enabled);

    elapsed_seconds = 0.0;
    warning_pulse_active = {};
    warning_pulse_phase = {};
    ended = false;
    won = true;
    end_cue_started = false;
    result_handed_over = false;
    lose_countdown_frames = 0.0f;
    end_frames = 0.0f;
    lose_menu_confirmed = false;

    // 150 frames is used when the chart has no lose range with finite ends and first below last.
    // With such a range the delay is its inclusive length, so frames 10 to 69 give 60.
    lose_menu_delay_frames = 150.0f;
    if (load_data.has_chart) {
        const FrameRange& lose = load_data.chart.lose_pre;
        if (std::isfinite(lose.first_frame) && std::isfinite(lose.last_frame) && lose.first_frame < lose.last_frame)
            lose_menu_delay_frames = lose.last_frame - lose.first_frame + 1.0f;
    }

    phase = previous_phase = stage::StagePhase::None;
    phase_seconds = 99.0f;
    title_phase = stage::StagePhase::None;
    title_seconds = 99.0f;
    player_cue = {};
    last_runtime_event = 0;
    aim_ring_scale = 0.9f;
    status_text.clear();

    setup_sections(app);

    // The tutorial ignores the player's modifiers: no death, only aim and all sections are off,
    // and both damage multipliers are 1.
    if (is_tutorial_entry())
        runtime.set_modifiers(false, false, false, 1.0f, 1.0f);
    else
        runtime.set_modifiers(settings.no_death_mode, settings.only_aim_mode, settings.all_sections_mode,
                              settings.player_damage_multiplier, settings.enemy_damage_multiplier);

    tutorial_menu_open = false;
    tutorial_menu_selection = true;
    tutorial_menu_action = 0;
    tutorial_menu_action_time = 0.0;
    song_offset_samples = 0;
    // Only a tutorial entry playing a non-lesson chart with at least one cue gets an offset: the
    // first cue's first frame in samples.
    if (is_tutorial_entry() && !is_tutorial_chart() && load_data.has_chart && !load_data.chart.cues.empty())
        song_offset_samples = frames_to_samples(load_data.chart.cues.front().first_frame);

    if (runtime.duet) {
        const int m = settings.duet_chart_mode;
        // Settings 1..3 become duet modes 2..4; any other value, 0 included, becomes 0.
        runtime.set_duet_mode(m >= 1 && m <= 3 ? m + 1 : 0);
    }

    load_hud_assets(app);
    build_modifier_labels(app);

    if (is_tutorial_entry()) tutorial.load(app, is_tutorial_chart());

    const std::string& icon_set = settings.gameplay_visual.guard_icon_set;
    if (!icon_set.empty() && !stage::load_guard_icon_set(app.textures, app.game_data.runtime_asset_dir(), icon_set,
                                                         "stage/custom-guard-icon-", guard_icon_handles))
        log_err("[Kest Runtime] Guard icon set unavailable: " + icon_set);

    std::string error;
    stage3d::StageServices services = stage3d::stage_services(app.renderer, app.textures, app.game_data);
    stage3d.load_stage(services, load_data.entry, &error, load_data.has_chart ? &load_data.chart : nullptr);
    // A loaded backdrop clears any message written along the way. The failure is logged only for
    // entries with a sequence, but the error still reaches status_text either way.
    if (stage3d.loaded) error.clear();
    if (!stage3d.loaded && load_data.entry.sequence_exists)
        log_err("[Kest Runtime] No 3D backdrop for stage " + std::to_string(load_data.entry.stage_number) + ": " +
                describe_stage_load_failure(stage3d, load_data.entry, error));

    load_stage_audio(app);

    // Appends to any status already present, separated by " | ".
    if (!error.empty()) status_text = status_text.empty() ? error : status_text + " | " + error;
}

void StageModule::setup_sections(App& app) {
    // Mirror mode never applies to a tutorial entry.
    const bool mirror = app.settings.mirror_mode && !is_tutorial_entry();
    const ChartData* chart = nullptr;
    if (load_data.has_chart && mirror) {
        // The mirrored copy is kept in a member, so runtime.load gets a pointer to a member rather
        // than to a temporary. Otherwise the copy is emptied and the loaded chart is used, or none
        // at all.
        mirrored_chart = mirror_chart_buttons(load_data.chart);
        chart = &mirrored_chart;
    } else {
        mirrored_chart = ChartData{};
        if (load_data.has_chart) chart = &load_data.chart;
    }
    runtime.load(load_data.entry, chart, mirror);
    practice_start_sample = 0;

    // A chained run starts with the carried energy and with charge gain turned off.
    if (load_data.mode == 1) {
        runtime.charge_gain_enabled = false;
        runtime.set_player_energy(load_data.carried_energy);
    }
    if (load_data.mode == 2 && !runtime.sections.empty()) {
        // Practice clamps the section to the last one, so 7 with 5 sections becomes 4. The clamped
        // value is written back into load_data.
        const std::uint64_t section =
            std::min<std::uint64_t>(load_data.practice_section, runtime.sections.size() - 1);
        load_data.practice_section = section;
        practice_start_sample = load_data.has_chart ? practice_start_sample_of(load_data.chart, section) : 0;
        runtime.set_player_energy(1.0f);
        runtime.loop_section = section;
        runtime.loop_enabled = true;
        runtime.loop_restores_energy = true;
        // These energies, taken after the player was set to full, are what the loop restores.
        for (std::size_t side = 0; side < stage::side_count; ++side)
            runtime.loop_energies[side] = runtime.sides[side].energy;
        runtime.start_section(section, practice_start_sample);
    }
    sections_ready = true;
}

void StageModule::on_exit(App& app) {
    app.input.update_pointer_capture(app.window.get(), false, false);
    // The menu channel and lose background handles are zeroed after release, so a stale handle is
    // not kept.
    if (menu_sound_channel != 0) app.audio.release_channel(menu_sound_channel);
    menu_sound_channel = 0;
    stage::AudioManagerBackend backend(app.audio);
    stage_audio.reset(backend);
    tutorial.unload(app);
    stage3d::StageServices services = stage3d::stage_services(app.renderer, app.textures, app.game_data);
    stage3d.reset_scene(services);
    release_hud_assets(app);
    stage::release_guard_icons(app.textures, guard_icon_handles);
    app.textures.release(lose_background_texture);
    lose_background_texture = 0;
    title_background.release();
}

}  // namespace kest::modules
