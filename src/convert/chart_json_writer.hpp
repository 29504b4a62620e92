#pragma once
// The chart converter: a disc's CHC chart becomes a "kest-chc" version 3 JSON file, the only
// form of a chart the game reads. The layout is fixed (see the .cpp) so that files written
// from the same chart are byte for byte the same.

#include "core/byte_span.hpp"
#include "filetypes/chc/chart_data.hpp"

#include <filesystem>
#include <ostream>

namespace kest::convert {

// Reads the chart and writes it to `json_path` (through "<name>.tmp", renamed when complete).
// Reader errors pass through before any file or folder is touched; a chart holding a
// non-finite float is refused the same way, naming the field.
void convert_chc_to_json(ByteSpan chc_bytes, const std::filesystem::path& json_path);

// The whole document, ending in the top-level closing brace and a line feed. Throws when a
// float is not finite, before anything is written.
void write_chart_json(std::ostream& out, const ChartData& chart);

// One element of "players": its braces, the five phase key lines and their objects.
void write_player_factors_json(std::ostream& out, const PlayerEnergyFactors& player);

}  // namespace kest::convert
