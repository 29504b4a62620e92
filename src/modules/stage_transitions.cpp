/*
 * Implements the stage screen's audio and exit decisions as free functions over the catalog and a
 * StageLoadData. The bank lookup tries the entry's own audio folder, then the catalog's stage
 * audio for the chosen platform, and for handheld visuals also the PS2 audio; load_stage_audio
 * builds on that lookup, takes the player stems from the PS2 folder, merges the main menu bank and
 * claims the result-menu channel. The tutorial helpers build load data for the practice chart and
 * for Stage 1, logging caught exceptions and returning nullopt or nullptr rather than letting them
 * propagate.
 */
#include "modules/stage_transitions.hpp"

#include "core/log.hpp"
#include "gamedata/album_flow.hpp"
#include "gamedata/chart_json_reader.hpp"
#include "gamedata/stage_list.hpp"
#include "modules/screen_factory.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

namespace kest::modules {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes an unreadable or missing path count as "no file" instead of
// throwing.
bool is_file(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

// Only ASCII a–z change, so any other byte, including UTF-8 bytes, passes through unchanged;
// "st00b" becomes "ST00B".
std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// NaN, infinities, zero and negative tempos are all rejected, which sends the caller to its next
// fallback.
bool usable_tempo(float tempo) { return std::isfinite(tempo) && tempo > 0.0f; }

// The catalog's stage audio folder for a platform, when it holds an audio.json. The listing
// under it can fail part-way; a stage then has no audio rather than no stage.
fs::path stage_audio_folder(const gamedata::GameDataCatalog& catalog, const gamedata::PlayableStageEntry& entry,
                            int platform) {
    try {
        const fs::path folder = catalog.stage_audio_json(static_cast<unsigned>(entry.stage_number), platform,
                                                         entry.chart.filename().string());
        // The folder counts only when it directly contains audio.json, not merely when it exists.
        if (!folder.empty() && is_file(folder / "audio.json")) return folder;
    } catch (const std::exception& error) {
        log_err(std::string("[Kest Runtime] Stage audio lookup failed: ") + error.what());
    }
    return {};
}

// The entry is taken by value so it can be moved into the result after the chart is read; anything
// load_chart_json throws leaves here, and both callers catch it.
std::optional<StageLoadData> load_entry(gamedata::PlayableStageEntry entry) {
    StageLoadData data;
    data.chart = gamedata::load_chart_json(entry.chart);
    data.entry = std::move(entry);
    data.has_chart = true;
    return data;
}

}  // namespace

bool is_console_tutorial(const gamedata::PlayableStageEntry& entry) {
    // All three must hold, so a handheld-visual entry of the same stage is not the console
    // tutorial.
    return entry.mode == 0 && entry.platform == 0 && !entry.portable_visuals;
}

bool is_tutorial_chart(const gamedata::PlayableStageEntry& entry) {
    // A chart stem "st00b" upper-cases to "ST00B" and is excluded, so the practice run is not
    // treated as the lesson.
    return is_console_tutorial(entry) && upper_ascii(entry.chart.stem().string()) != "ST00B";
}

fs::path find_stage_audio_bank(const gamedata::GameDataCatalog& catalog, int chart_style, const StageLoadData& data) {
    if (!data.has_chart) return {};
    const gamedata::PlayableStageEntry& entry = data.entry;
    // The entry's own folder wins whenever it holds audio.json, which is how the practice run's
    // bank set by make_tutorial_practice_load is found first.
    if (!entry.audio_json.empty() && is_file(entry.audio_json / "audio.json")) return entry.audio_json;
    // Portable visuals force the PSP audio (platform 1) whatever chart_style says.
    const int platform = entry.portable_visuals ? 1 : chart_style;
    if (fs::path folder = stage_audio_folder(catalog, entry, platform); !folder.empty()) return folder;
    // Only platform 1 gets a second try, on the PS2 audio; a chart style of 0 with nothing found
    // ends with an empty path.
    if (platform == 1) return stage_audio_folder(catalog, entry, 0);
    return {};
}

StageAudioLoadResult load_stage_audio(const gamedata::GameDataCatalog& catalog, int chart_style,
                                      const StageLoadData& data, bool sections_ready, stage::StageRuntime& runtime,
                                      stage::StageAudio& audio, stage::StageAudioBackend& backend,
                                      AudioChannelHandle& menu_sound_channel) {
    StageAudioLoadResult result;
    // Any missing precondition returns the default result: not loaded, empty bank and empty
    // status.
    if (!sections_ready || !runtime.loaded() || !data.has_chart) return result;
    result.bank = find_stage_audio_bank(catalog, chart_style, data);
    if (result.bank.empty()) {
        result.status = "Stage audio: converted audio bank or audio.json is missing for Stage " +
                        std::to_string(data.entry.stage_number);
        log_err("[Kest Runtime] " + result.status);
        return result;
    }
    // The player stems are looked up in the chart's PS2 stage audio whatever the chart style.
    const fs::path stems = stage_audio_folder(catalog, data.entry, 0);
    // The chart passed is the runtime's copy, not data.chart.
    result.loaded = audio.load(backend, runtime.chart, result.bank, stems, runtime, data.entry.stereo);
    if (!result.loaded) {
        // An empty status from the audio loader is replaced, so the logged line always says
        // something.
        result.status = !audio.status.empty() ? audio.status : "Stage audio failed: no reason given";
        log_err("[Kest Runtime] " + result.status);
        return result;
    }
    // The menu cues are preloaded even when the menu bank would not merge: a cue the stage's
    // own bank holds still sounds, and a missing one is only a silent menu.
    if (const fs::path menu = catalog.main_menu_audio_json(); !menu.empty()) {
        // The merge result is ignored; the preloads below run whether or not it succeeded.
        backend.add_audio_bank(menu);
        for (const char* cue : {"SELECT", "OK", "CANCEL"}) backend.preload_cue(cue, nullptr);
    }
    // Claimed only after a successful load, and handed back through the out-parameter.
    menu_sound_channel = backend.claim_channel("Stage Result Menu", 0.1f);
    result.status = "[Kest Runtime] Audio: Converted bank " + result.bank.generic_string();
    log_out(result.status);
    return result;
}

// Example: section tempo 140, changes at sample 0 to 150 and at 48000 to 160; sample 30000 gives
// 150, and sample -5 is clamped to 0, which still takes the change at 0. The loop stops at the
// first change past the sample, so it relies on changes sorted by start_sample.
float tempo_at(const StageLoadData& data, std::size_t section, std::int64_t sample) {
    const float entry_tempo = data.entry.tempo;
    // These early returns give the entry's tempo as it is, without the 120 fallback applied at the
    // end.
    if (!data.has_chart || section >= data.chart.sections.size()) return entry_tempo;
    const ChartSection& s = data.chart.sections[section];
    float tempo = usable_tempo(s.tempo) ? s.tempo : entry_tempo;
    const std::int64_t at = std::max<std::int64_t>(sample, 0);
    for (const ChartTempoChange& change : s.tempo_changes) {
        if (static_cast<std::int64_t>(change.start_sample) > at) break;
        if (usable_tempo(change.tempo)) tempo = change.tempo;
    }
    return usable_tempo(tempo) ? tempo : 120.0f;
}

std::unique_ptr<KestModule> make_leave_screen(const StageLoadData& data) {
    // Checked before the mode: tutorial_variant 0 opens tab 0, any other value tab 1.
    if (is_console_tutorial(data.entry)) return make_stage_select_screen(data.entry.tutorial_variant == 0 ? 0 : 1, 0);
    switch (data.mode) {
    case 1:
        return make_main_menu_screen(nullptr);
    case 2:
        return make_stage_select_screen(1, 1);
    default:
        return make_stage_select_screen(1, 0);
    }
}

std::optional<StageLoadData> make_tutorial_practice_load(const gamedata::GameDataCatalog& catalog,
                                                         const gamedata::PlayableStageEntry& tutorial) {
    try {
        gamedata::PlayableStageEntry entry = tutorial;
        // A missing practice chart returns nullopt without logging; only exceptions are logged.
        const fs::path chart = catalog.find_data_file("STAGE00/CHARTS/PS2/ST00B.json");
        if (chart.empty()) return std::nullopt;
        entry.chart = chart;
        const fs::path bank = catalog.find_data_file("STAGE00/AUDIO/PS2/ST00B/audio.json");
        // The bank's parent folder becomes the entry's audio folder; an empty path leaves the
        // catalog lookup to find_stage_audio_bank.
        entry.audio_json = bank.empty() ? fs::path{} : bank.parent_path();
        entry.chart_exists = true;
        entry.chart_is_json = true;
        return load_entry(std::move(entry));
    } catch (const std::exception& error) {
        log_err(std::string("[Kest Tutorial] Practice load failed: ") + error.what());
        return std::nullopt;
    }
}

std::optional<StageLoadData> load_tutorial_stage_one(const gamedata::GameDataCatalog& catalog,
                                                     const gamedata::PlayableStageEntry& tutorial) {
    const std::string name = tutorial.tutorial_variant == 0 ? "Easy" : "Normal";
    try {
        // The first entry of the platform-0 list that is Stage 1, mode 1, console visuals, with an
        // existing chart of the wanted difficulty is loaded.
        for (const gamedata::PlayableStageEntry& entry : gamedata::build_playable_stage_list(catalog, 0)) {
            if (entry.stage_number != 1 || entry.mode != 1 || entry.portable_visuals || !entry.chart_exists) continue;
            if (gamedata::difficulty_name_of_chart(entry.chart) != name) continue;
            return load_entry(entry);
        }
    } catch (const std::exception& error) {
        log_err(std::string("[Kest Tutorial] Stage 1 load failed: ") + error.what());
        return std::nullopt;
    }
    // Reached only when no entry matched, which is logged apart from the exception path.
    log_err("[Kest Tutorial] Stage 1 " + name + " chart is unavailable");
    return std::nullopt;
}

std::unique_ptr<KestModule> make_stage_one_screen(const gamedata::GameDataCatalog& catalog, bool play_movies,
                                                  const gamedata::PlayableStageEntry& tutorial) {
    std::optional<StageLoadData> stage_one = load_tutorial_stage_one(catalog, tutorial);
    if (!stage_one) return nullptr;
    if (play_movies) {
        try {
            // When a movie is found the loaded Stage 1 data is dropped; the movie screen carries
            // on from the album page instead.
            if (const std::optional<std::int32_t> page = gamedata::movie_module_before(catalog, stage_one->entry.id)) {
                const gamedata::ModuleAction action = gamedata::resolve_album_module(catalog, *page, 0, true);
                if (action.kind == gamedata::ModuleAction::movie_kind && !action.movie.empty()) {
                    ScreenRequest request;
                    request.kind = ScreenRequest::Kind::movie;
                    request.movie_page = action.module_id;
                    request.movie_path = action.movie;
                    // The movie screen goes on along the album, which leads to Stage 1.
                    return make_screen(request);
                }
            }
        } catch (const std::exception& error) {
            // A failed movie lookup falls through to starting the stage directly.
            log_err(std::string("[Kest Tutorial] Stage 1 movie: ") + error.what());
        }
    }
    return make_stage_screen(std::move(*stage_one));
}

}  // namespace kest::modules
