#pragma once
// Reader of the "kest-chc" version 3 chart JSON the importer writes. It checks the file key by
// key and returns a complete chart or throws at the first problem; it keeps no state, so the
// loading worker and the main thread may read charts at the same time.

#include "core/json.hpp"
#include "filetypes/chc/chart_data.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kest::gamedata {

ChartData load_chart_json(const std::filesystem::path& path);

// Checked readers of one member of `object`: "Missing JSON field: <key>" when absent, "JSON
// value is not a number" for another kind, and for the integers a range error naming the key.
// Integers are truncated toward zero; json_number narrows to the nearest float.
std::uint32_t json_u32(const json::Value& object, std::string_view key);
std::int32_t json_i32(const json::Value& object, std::string_view key);
float json_number(const json::Value& object, std::string_view key);

FrameRange read_frame_range_json(const json::Value& object);
EnergyDamageFactors read_energy_damage_json(const json::Value& object);
PlayerEnergyFactors read_player_factors_json(const json::Value& object);
ChartCue read_chart_cue_json(const json::Value& object);
ChartSection read_chart_section_json(const json::Value& object);
ChartTempoChange read_tempo_change_json(const json::Value& object);
SectionChart read_section_chart_json(const json::Value& object);

}  // namespace kest::gamedata
