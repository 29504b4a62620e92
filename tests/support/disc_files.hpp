#pragma once
// Writing the files of the synthetic disc trees, for both disc builders. Header-only: the
// benchmarks compile ps2_disc_builder.cpp without the rest of this folder.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kest::test {

// Writes `bytes` to `path`, making its folders; throws when the file cannot be written.
inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("Could not write test disc file " + path.string());
}

inline std::vector<std::uint8_t> to_bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace kest::test
