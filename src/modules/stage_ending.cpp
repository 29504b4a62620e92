/*
 * Decides from the stage runtime whether a run has ended and whether it was won, then builds what
 * follows: the result record for the result screen and, in a chained run, the next stage's load
 * data. Catalog look-ups and chart loading can throw; both builders catch and log, giving a record
 * without the stage-audio folder or no next stage.
 */
#include "modules/stage_ending.hpp"

#include "core/log.hpp"
#include "gamedata/chart_json_reader.hpp"
#include "gamedata/stage_list.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace kest::modules {

namespace fs = std::filesystem;

StageEndCheck check_stage_end(const stage::StageRuntime& runtime) {
    // Inactive sides are skipped; among player sides, a single one at zero energy makes
    // player_down true even when another still has energy.
    bool player_down = false;
    bool player_alive = false;
    bool opponent_down = false;
    for (const stage::StageSide& side : runtime.sides) {
        if (!side.active) continue;
        if (side.is_player) {
            player_down = player_down || side.energy <= 0.0f;
            player_alive = player_alive || side.energy > 0.0f;
        } else {
            opponent_down = opponent_down || side.energy <= 0.0f;
        }
    }
    if (!player_down && !runtime.finished) return {};
    // Example: finished with the player at 0.3 and the opponent at 0.5 ends in a win; finished
    // with no active player side and the opponent at 0.5 ends in a loss, since neither
    // player_alive nor opponent_down holds.
    return {true, !player_down && (player_alive || opponent_down)};
}

StageResultRecord make_stage_result_record(const gamedata::GameDataCatalog& catalog, const StageLoadData& data,
                                           const stage::StageResultSummary& summary, const fs::path& bank_folder) {
    StageResultRecord record;
    record.entry = data.entry;
    record.chart = data.chart;
    record.has_chart = data.has_chart;
    record.summary = summary;
    if (!bank_folder.empty()) record.audio_folders.push_back(bank_folder);
    fs::path stage_audio;
    try {
        stage_audio = catalog.stage_audio_json(static_cast<unsigned>(data.entry.stage_number), 0,
                                               data.entry.chart.filename().string());
    } catch (const std::exception& error) {
        log_err(std::string("[Kest Runtime] Stage audio lookup failed: ") + error.what());
    }
    // The stage-audio folder is added only when it differs from the bank folder after lexical
    // normalisation, so one folder spelt two ways is not listed twice.
    if (!stage_audio.empty() &&
        (bank_folder.empty() || stage_audio.lexically_normal() != bank_folder.lexically_normal()))
        record.audio_folders.push_back(stage_audio);
    return record;
}

std::optional<StageLoadData> make_next_chain_stage(const gamedata::GameDataCatalog& catalog, int chart_style,
                                                   int stage_number, float carried_energy) {
    try {
        for (const gamedata::PlayableStageEntry& entry : gamedata::build_playable_stage_list(catalog, chart_style)) {
            // Only album entries of mode 1 for the wanted stage count, and the first Normal one
            // decides: if its chart is missing the search ends with no stage instead of trying
            // another entry.
            if (entry.not_in_album || entry.mode != 1 || entry.stage_number != stage_number) continue;
            if (gamedata::difficulty_name_of_chart(entry.chart) != "Normal") continue;
            if (entry.chart.empty() || !entry.chart_exists) return std::nullopt;
            StageLoadData data;
            data.entry = entry;
            data.chart = gamedata::load_chart_json(entry.chart);
            data.has_chart = true;
            data.mode = 1;
            // A carried energy that is not a number starts the stage empty rather than poisoning it.
            data.carried_energy = std::isfinite(carried_energy) ? std::clamp(carried_energy, 0.0f, 1.0f) : 0.0f;
            data.practice_section = 0;
            return data;
        }
    } catch (const std::exception& error) {
        log_err(std::string("[Kest Runtime] True Strumel stage load failed: ") + error.what());
    }
    return std::nullopt;
}

}  // namespace kest::modules
