#pragma once
// A JSON file read whole, for tests that check what the converters wrote.

#include "support/temp_root.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace kest::test {

// Throws when the file cannot be read or does not hold JSON.
inline nlohmann::json read_json(const std::filesystem::path& path) { return nlohmann::json::parse(read_bytes(path)); }

}  // namespace kest::test
