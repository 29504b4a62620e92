#pragma once
// Checks an imported tree with readers that are not ours: every JSON file strictly by
// Python's json (UTF-8, no NaN or Infinity), every PNG by pngcheck, every FLAC, Opus and MP4
// file by ffprobe. Shared by the import tests, the import screen's and the end-to-end tests.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kest::test {

// Every regular file below `folder` as a slash path relative to it, sorted.
std::vector<std::string> tree_listing(const std::filesystem::path& folder);

// Every regular file below `folder` by its relative slash path, with its bytes: a tree's whole
// state, for checks that it is exactly an earlier one.
std::map<std::string, std::string> tree_contents(const std::filesystem::path& folder);

// One line per file a reader refused ("<relative path>: <reader output>"); empty when every
// file passes. Needs python3, pngcheck and ffprobe (`have_tree_check_tools`).
std::vector<std::string> imported_tree_problems(const std::filesystem::path& folder);

bool have_tree_check_tools();

}  // namespace kest::test
