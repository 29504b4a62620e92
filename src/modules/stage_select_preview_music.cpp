// The 20-second music excerpt of the stage under the stage-select cursor. The stage's cues
// are added to the current bank under a prefix of their own ("preview/<key>/PS2/"), so several
// stages' cues live beside the menu's for the rest of the visit; they are decoded on the audio
// manager's worker, and the screen polls until the excerpt's cue is ready.

#include "core/log.hpp"
#include "core/text.hpp"
#include "gamedata/chart_json_reader.hpp"
#include "modules/stage_preview_images.hpp"
#include "modules/stage_select_module.hpp"
#include "stage/runtime_records.hpp"

#include <exception>

namespace kest::modules {

namespace {

// At 48 kHz: 20 s, 0.25 s and 0.2 s.
constexpr std::int64_t excerpt_frames = 960000;
constexpr std::int64_t end_fade_frames = 12000;
constexpr std::int64_t move_fade_frames = 9600;
constexpr double dwell_before_excerpt = 0.35;
constexpr double end_fade_start = 19.6;
constexpr double excerpt_seconds = 20.0;

bool holds_audio_json(const std::filesystem::path& folder) {
    return !folder.empty() && is_existing_file(folder / "audio.json");
}

bool intro_or_end(const ChartData& chart, std::size_t section) {
    if (section >= chart.sections.size()) return false;
    const stage::StagePhase phase = stage::to_stage_phase(chart.sections[section].battle_phase);
    return phase == stage::StagePhase::Intro || phase == stage::StagePhase::End;
}

}  // namespace

std::filesystem::path find_stage_audio_dir(App& app, const gamedata::PlayableStageEntry& entry) {
    if (holds_audio_json(entry.audio_json)) return entry.audio_json;
    if (entry.stage_number < 0) return {};
    const auto stage = static_cast<unsigned>(entry.stage_number);
    const std::string chart = path_to_generic_utf8(entry.chart.filename());
    const int platform = entry.portable_visuals ? 1 : app.settings.chart_style;
    std::filesystem::path folder = app.game_data.stage_audio_json(stage, platform, chart);
    if (holds_audio_json(folder)) return folder;
    // A handheld stage whose own audio was not imported plays the console edition's music.
    if (platform == 1) {
        folder = app.game_data.stage_audio_json(stage, 0, chart);
        if (holds_audio_json(folder)) return folder;
    }
    return {};
}

std::string choose_preview_cue(const ChartData& chart) {
    for (std::size_t i = 0; i < chart.cues.size(); ++i) {
        if (intro_or_end(chart, i)) continue;
        const ChartCue& cue = chart.cues[i];
        const std::string& name = cue.audio_section_name.empty() ? cue.fallback_name : cue.audio_section_name;
        if (!name.empty()) return name;
    }
    return {};
}

std::string preview_cue_prefix(const gamedata::PlayableStageEntry& entry) {
    return "preview/" + make_stage_preview_key(entry) + (entry.platform == 1 ? "/PSP/" : "/PS2/");
}

void StageSelectModule::on_cursor_moved() {
    dwell_seconds = 0.0;
    resolved_stage = -1;
    preview_cue.clear();
    if (preview_stage < 0) return;
    // The excerpt fades out but stays the "playing" stage: coming back to it within its 20
    // seconds does not start it again.
    audio_->set_channel_gains(preview_channel, 0.0f, move_fade_frames);
    if (audio_->channel_valid(bgm_channel)) audio_->set_channel_gains(bgm_channel, 1.0f, move_fade_frames);
}

void StageSelectModule::advance_preview_timer(double dt) {
    if (preview_stage < 0 || preview_finished) return;
    const double before = preview_seconds;
    preview_seconds += dt;
    if (before < end_fade_start && preview_seconds >= end_fade_start) {
        audio_->set_channel_gains(preview_channel, 0.0f, end_fade_frames);
    }
    if (preview_seconds >= excerpt_seconds) {
        audio_->stop_channel(preview_channel);
        if (audio_->channel_valid(bgm_channel)) audio_->set_channel_gains(bgm_channel, 1.0f, move_fade_frames);
        preview_finished = true;
    }
}

void StageSelectModule::update_preview_music(App& app) {
    if (practice_open || !audio_->channel_valid(preview_channel) || entries.empty() ||
        dwell_seconds < dwell_before_excerpt) {
        return;
    }
    const gamedata::PlayableStageEntry& entry = entries[static_cast<std::size_t>(cursor)];
    const int stage = entry.stage_number;
    if (stage == preview_stage) return;

    if (stage != resolved_stage) {
        resolved_stage = stage;
        preview_cue.clear();
        try {
            const std::filesystem::path folder = find_stage_audio_dir(app, entry);
            if (folder.empty() || !entry.chart_exists) return;
            const std::string name = choose_preview_cue(gamedata::load_chart_json(entry.chart));
            if (name.empty()) return;
            const std::string prefix = preview_cue_prefix(entry);
            // A folder that failed once is not tried again during this visit.
            if (preview_banks.insert(prefix).second && !audio_->add_audio_bank(folder, prefix)) return;
            preview_cue = prefix + name;
            if (!audio_->bank_loaded() || !audio_->has_cue(preview_cue)) {
                preview_cue.clear();
                return;
            }
            audio_->preload_cue_async(preview_cue);
        } catch (const std::exception& error) {
            log_err(std::string("Stage sample unavailable: ") + error.what());
            return;
        }
    }
    if (preview_cue.empty() || !audio_->is_cue_preloaded(preview_cue)) return;
    if (audio_->channel_playing(preview_channel)) audio_->stop_channel(preview_channel);
    if (!audio_->play_subsong(preview_channel, preview_cue, false, excerpt_frames, move_fade_frames)) return;
    preview_stage = stage;
    preview_seconds = 0.0;
    preview_finished = false;
    if (audio_->channel_valid(bgm_channel)) audio_->set_channel_gains(bgm_channel, 0.25f, move_fade_frames);
}

void StageSelectModule::stop_preview_music(App&, bool restore_bgm) {
    if (audio_ && audio_->channel_playing(preview_channel)) audio_->stop_channel(preview_channel);
    preview_stage = resolved_stage = -1;
    preview_seconds = 0.0;
    preview_finished = false;
    preview_cue.clear();
    if (restore_bgm && audio_ && audio_->channel_valid(bgm_channel)) {
        audio_->set_channel_gains(bgm_channel, 1.0f, move_fade_frames);
    }
}

}  // namespace kest::modules
