#pragma once
// The one file-system test every catalog lookup makes on a candidate path.

#include <filesystem>

namespace kest::gamedata::detail {

enum class Probe { exists, regular_file, directory };

// folder/relative (letter case resolved as the tree's original file system would) when it
// passes `probe`, lexically normalised; else an empty path. Errors count as absent.
std::filesystem::path probe(const std::filesystem::path& folder, const std::filesystem::path& relative, Probe probe);

}  // namespace kest::gamedata::detail
