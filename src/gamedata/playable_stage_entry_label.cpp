/*
 * Builds the localized label of a stage by picking a localization key for the entry's mode or
 * chart difficulty and filling the summary template with it and the stage number.
 */
#include "gamedata/playable_stage_entry_label.hpp"

#include "core/localize.hpp"

#include <array>

namespace kest::ui {

namespace {

// Mode wins over the chart name; a chart name giving neither Easy, Master nor Multi, Normal
// included, falls to the Normal key.
const char* mode_key(const gamedata::PlayableStageEntry& entry) {
    if (entry.mode == 0) return "@ui.tutorial_upper";
    if (entry.mode == 2) return "@difficulty.multi";
    const std::string difficulty = gamedata::difficulty_name_of_chart(entry.chart);
    if (difficulty == "Easy") return "@difficulty.easy";
    if (difficulty == "Master") return "@difficulty.master";
    if (difficulty == "Multi") return "@difficulty.multi";
    return "@difficulty.normal";
}

}  // namespace

std::string stage_mode_label(const gamedata::PlayableStageEntry& entry) {
    const std::array<TextParam, 2> params{TextParam{"stage", std::to_string(entry.stage_number)},
                                          TextParam{"mode", localize(mode_key(entry))}};
    return format_localized("@ui.stage.summary", params);
}

}  // namespace kest::ui
