// The stage screen's steps around the play itself: finding and loading the stage's audio,
// the tutorial's timeline, the HUD's extra drawing, and what happens once the stage is over.
// Each is the least that keeps a stage playable from entry to end; the HUD, the tutorial and
// the end-of-stage screens take these over.

#include "modules/stage_module.hpp"

#include "host/app.hpp"
#include "modules/screen_factory.hpp"
#include "stage/stage_audio_backend.hpp"

#include <cmath>

namespace kest::modules {

void StageModule::load_stage_audio(App& app) {
    const gamedata::PlayableStageEntry& entry = load_data.entry;
    std::filesystem::path bank = entry.audio_json;
    if (bank.empty() && entry.stage_number >= 0) {
        try {
            bank = app.game_data.stage_audio_json(static_cast<unsigned>(entry.stage_number), entry.platform,
                                                  entry.chart.stem().string());
        } catch (const std::exception&) {
            bank.clear();
        }
    }
    stage::AudioManagerBackend backend(app.audio);
    if (!stage_audio.load(backend, runtime.chart, bank, bank, runtime, entry.stereo) && !stage_audio.status.empty())
        status_text = status_text.empty() ? stage_audio.status : status_text + " | " + stage_audio.status;
    menu_sound_channel = app.audio.claim_channel("Stage menu", 0.1f);
}

bool StageModule::update_tutorial(App&) { return false; }

void StageModule::update_warning_pulses(double) {}

float StageModule::section_tempo_at(std::uint64_t section, std::int64_t sample) const {
    const float entry_tempo = load_data.entry.tempo;
    if (runtime.chart == nullptr || section >= runtime.chart->sections.size()) return entry_tempo;
    const ChartSection& chart_section = runtime.chart->sections[section];
    float tempo = std::isfinite(chart_section.tempo) && chart_section.tempo > 0.0f ? chart_section.tempo : entry_tempo;
    for (const ChartTempoChange& change : chart_section.tempo_changes) {
        if (static_cast<std::int64_t>(change.start_sample) > sample) continue;
        if (std::isfinite(change.tempo) && change.tempo > 0.0f) tempo = change.tempo;
    }
    return std::isfinite(tempo) && tempo > 0.0f ? tempo : 120.0f;
}

void StageModule::leave_stage(App& app) {
    app.pending_module = make_stage_select_screen(0, load_data.mode == 2 ? 1 : 0);
}

void StageModule::detect_stage_end(App&) {
    if (ended || !runtime.loaded() || !runtime.finished) return;
    ended = true;
    won = runtime.sides[0].energy > 0.0f;
    end_frames = 0.0f;
}

bool StageModule::update_ended_stage(App& app) {
    end_frames += static_cast<float>(frame_seconds * 30.0);
    if (!result_handed_over && end_frames >= 120.0f) {
        result_handed_over = true;
        leave_stage(app);
    }
    return false;
}

void StageModule::draw_mouse_aim_cursor(App&, Renderer&, float, float) {}

void StageModule::draw_bpm_edge_glow(App&, Renderer&, float, float) {}

void StageModule::draw_phase_title(App&, Renderer&, float, float) {}

void StageModule::draw_stage_overlays(App&, Renderer&, float, float) {}

bool StageModule::title_animation_finished() const { return title_seconds >= 2.0f; }

}  // namespace kest::modules
