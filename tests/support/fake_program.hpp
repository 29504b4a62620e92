#pragma once
// Shell scripts that stand in for FFmpeg (or another program) in tests, so a test can make
// the child succeed, fail or write a known file.

#include "support/temp_root.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kest::test {

// Writes "#!/bin/sh" and `body` below the root and makes the file executable.
inline std::filesystem::path write_script(const TempRoot& root, const std::filesystem::path& relative,
                                          const std::string& body) {
    const auto path = root.write(relative, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    return path;
}

// The lines of a text file (a script's recorded arguments, one per line); none when missing.
inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace kest::test
