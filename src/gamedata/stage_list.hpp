#pragma once
// Every chart the player can play, in the stage list's order: the album's stage pages whose
// chart is in the converted tree, the two handheld-only stages and the bonus disc's stage.
// Nothing is cached: each call reads album.json and walks the stage folders again.

#include "gamedata/album.hpp"
#include "gamedata/catalog.hpp"
#include "gamedata/playable_stage_entry.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kest::gamedata {

// `platform`: the edition the album's charts are taken from (0 PlayStation 2, 1 PSP).
std::vector<PlayableStageEntry> build_playable_stage_list(const GameDataCatalog& catalog, int platform);

void add_album_stage_entries(std::vector<PlayableStageEntry>& list, const AlbumPageMap& album,
                             const GameDataCatalog& catalog, int platform);
void add_portable_stage_entries(std::vector<PlayableStageEntry>& list, const GameDataCatalog& catalog);
void add_bonus_stage_entry(std::vector<PlayableStageEntry>& list, const GameDataCatalog& catalog);

// The chart file an album page means: the stage's chart of the same name, else the first
// chart of the same difficulty; empty when none.
std::filesystem::path find_chart_file(const GameDataCatalog& catalog, int stage, const std::filesystem::path& chart_name,
                                      int mode, int platform);

// The token after the first `option` that has a successor; `fallback` otherwise.
std::string album_option_value(const std::vector<std::string>& arguments, std::string_view option,
                               std::string_view fallback);
// Lenient number reading of an option's value; `fallback` when nothing usable is there.
int album_option_int(std::string_view value, int fallback);
float album_option_float(std::string_view value, float fallback);

// The difficulty text of a chart's name suffix: "E" Easy, "H" Master, "M" Multi, "N" or none
// Normal, anything else as it is.
std::string difficulty_of_suffix(const std::string& suffix);

}  // namespace kest::gamedata
