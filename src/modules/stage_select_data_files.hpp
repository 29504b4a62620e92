#pragma once
// The optional files stage select reads when it is entered: the stage-select atlas (stage
// portraits shown when a stage has no preview image), the song titles of our interface
// configuration ("ui/stage_select/songs.json"), and the rank images of the result atlas. Each
// degrades on its own: a missing or broken file leaves its part of the screen empty.

#include "core/rect.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace kest {
class App;
}

namespace kest::modules {

class StageSelectModule;

using StageSongs = std::unordered_map<int, std::array<std::string, 2>>;

// The ten portrait rectangles of an atlas file and its image path as written (relative);
// throws std::runtime_error with the reason, or returns false for another format or version.
bool read_stage_select_atlas(const std::filesystem::path& file, std::string& image, std::array<Rect, 10>& rects);
// Song titles per stage number; throws std::runtime_error with the reason.
StageSongs read_stage_songs(const std::filesystem::path& file);

void load_stage_select_atlas(StageSelectModule& screen, App& app);
void load_stage_songs(StageSelectModule& screen, App& app);

}  // namespace kest::modules
