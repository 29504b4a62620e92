#pragma once
// Reader of the "kest-chc" version 3 chart JSON the importer writes. It checks the file key by
// key and returns a complete chart or throws at the first problem; it keeps no state, so the
// loading worker and the main thread may read charts at the same time.

#include "filetypes/chc/chart_data.hpp"

#include <filesystem>

namespace kest::gamedata {

ChartData load_chart_json(const std::filesystem::path& path);

}  // namespace kest::gamedata
