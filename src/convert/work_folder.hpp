#pragma once
// Uniquely named scratch folders for conversions that hand files to FFmpeg.

#include <filesystem>

namespace kest::convert {

// Creates base/"kest_psp_atrac_<steady clock count>_<process-wide counter>" (with any missing
// parents) and returns it. Safe from any thread; the caller removes the folder when done.
std::filesystem::path make_temp_work_dir(const std::filesystem::path& base);

}  // namespace kest::convert
