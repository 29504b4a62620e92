#pragma once
// The localized one-line label of a playable stage, as the loading screen and the practice
// panel show it. It sits with the entry rather than with the other text functions because the
// core folder cannot see game-data types.

#include "gamedata/playable_stage_entry.hpp"

#include <string>

namespace kest::ui {

// "@ui.stage.summary" with {stage} = the stage number and {mode} = the localized mode: the
// tutorial, multi-player, or the difficulty of the chart's name.
std::string stage_mode_label(const gamedata::PlayableStageEntry& entry);

}  // namespace kest::ui
