#pragma once
// What a stage leaves behind when it ends: the result record the result screen ranks and
// saves, and, in a chained run, the load data of the next stage with the energy the player
// carries into it.

#include "gamedata/catalog.hpp"
#include "modules/stage_load_data.hpp"
#include "modules/stage_result_record.hpp"
#include "stage/runtime_records.hpp"
#include "stage/stage_runtime.hpp"

#include <filesystem>
#include <optional>

namespace kest::modules {

struct StageEndCheck {
    bool ended = false;
    bool won = false;
};

// Whether the run is over and how: a player side out of energy loses (also when the enemy
// fell in the same frame); a terminal section reached wins when a player side still has
// energy or an opponent has none.
StageEndCheck check_stage_end(const stage::StageRuntime& runtime);

// The record of a finished run. `bank_folder` is the folder whose audio bank the stage played
// (may be empty); the catalog's PS2 stage-audio folder of the chart follows it when it names
// another folder. The chart is the one the stage was loaded with, never the mirrored copy.
StageResultRecord make_stage_result_record(const gamedata::GameDataCatalog& catalog, const StageLoadData& data,
                                           const stage::StageResultSummary& summary,
                                           const std::filesystem::path& bank_folder);

// The load data of chained stage `stage_number`: the album's single-player Normal chart of
// that stage for the chart style, with the carried energy clamped to 0..1. Empty when there
// is none or it cannot be read (logged).
std::optional<StageLoadData> make_next_chain_stage(const gamedata::GameDataCatalog& catalog, int chart_style,
                                                   int stage_number, float carried_energy);

// The last stage of a chained run: after it the run ends in the main menu.
inline constexpr int last_chain_stage = 10;

}  // namespace kest::modules
