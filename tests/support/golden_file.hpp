#pragma once
// Golden files: expected results kept beside the tests as tests/<folder>/golden/<name>.<ext>.
// A mismatch writes the actual result as <build>/<name>-actual.<ext>; running the tests with
// KEST_UPDATE_GOLDEN=1 rewrites the golden files instead, and the comparisons pass.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kest::test {

bool update_golden_requested();

std::filesystem::path golden_path(const std::string& folder, const std::string& name, const std::string& extension);
std::filesystem::path actual_path(const std::string& name, const std::string& extension);

// Compares a text with tests/<folder>/golden/<name>.txt line by line, naming the first line
// that differs.
testing::AssertionResult matches_golden_text(const std::string& folder, const std::string& name,
                                             const std::string& actual);

}  // namespace kest::test
