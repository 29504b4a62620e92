#pragma once
// ISO 9660 images mastered by xorriso from a folder, and xorriso's own listing of an image, as
// the reference our reader is compared with.

#include <filesystem>
#include <string>
#include <vector>

namespace kest::test {

// Masters `tree` into `image` with ISO 9660 names only (no Rock Ridge, no Joliet), level 3
// names with ";1" versions, and directories deeper than 8 levels kept in place. Throws with
// xorriso's output when it fails.
void master_iso(const std::filesystem::path& tree, const std::filesystem::path& image);

// Every file of the image as xorriso lists it by its ISO 9660 names: slash paths without the
// leading "/", sorted.
std::vector<std::string> xorriso_files(const std::filesystem::path& image);

}  // namespace kest::test
