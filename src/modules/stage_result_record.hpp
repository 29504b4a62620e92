#pragma once
// What a finished stage hands to the result screen. The stage screen builds it when a stage
// ends; the result screen owns it from then on (it is moved in, charts can be large).

#include "filetypes/chc/chart_data.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "stage/runtime_records.hpp"

#include <filesystem>
#include <vector>

namespace kest::modules {

struct StageResultRecord {
    gamedata::PlayableStageEntry entry;
    // The chart the stage was loaded with, never the mirrored one drawn on screen.
    ChartData chart;
    bool has_chart = false;
    stage::StageResultSummary summary;
    // The folder whose audio bank the stage used first, then the catalog's stage-audio folder
    // when it names another folder; the result screen looks for its cues in this order.
    std::vector<std::filesystem::path> audio_folders;
};

}  // namespace kest::modules
