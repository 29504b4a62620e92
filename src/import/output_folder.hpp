#pragma once
// The folders a build writes: making them, measuring them, removing them safely and swapping
// a finished build in.
//
// Every removal checks that its target lies inside the folder it belongs to: folder names
// come from discs and options, and one that reads ".." must never empty the player's tree.

#include <cstdint>
#include <filesystem>

#include "import/build_options.hpp"

namespace kest::convert {

// std::filesystem::create_directories, throwing std::filesystem::filesystem_error on failure.
void create_directories_or_throw(const std::filesystem::path& folder);

struct OutputMeasure {
    std::uint64_t files = 0;  // regular files under the folder; folders are not counted
    std::uint64_t bytes = 0;
};

// Zero for a folder that does not exist. Links to folders are not followed.
OutputMeasure measure_output(const std::filesystem::path& folder);

// Whether a regular file lies at `path`; a missing path (or one under a file) is false, any
// other failure to query it throws std::filesystem::filesystem_error.
bool is_regular_file_at(const std::filesystem::path& path);

// Measures `folder` into the result's counts and records it as the measured folder.
void measure_output_into(BuildRuntimeResult& result, const std::filesystem::path& folder);

// Removes `target` with everything under it. Throws "Refusing to remove <target>: it is not
// inside <container>" unless `target` names an entry strictly inside `container` (links in
// the target's folders resolved; a link at the target itself is removed, not followed).
void remove_tree_inside(const std::filesystem::path& target, const std::filesystem::path& container);

// Builds the new content of an output folder beside it ("<name>.importing") and swaps it in
// at the end, so the old content stays whole, and playable, until the new one is complete.
// Without a commit (a failed build) the staging folder is removed and the old folder stays.
//
// Files that belong to the program rather than to the import (a language folder's own
// "language.json") are carried over from the old folder into the new one.
class StagedOutputFolder {
public:
    // Throws "Runtime output already exists: <target>" when the target exists and `overwrite`
    // is off. A staging folder left by an interrupted import is removed first.
    StagedOutputFolder(std::filesystem::path target, bool overwrite);
    ~StagedOutputFolder();
    StagedOutputFolder(const StagedOutputFolder&) = delete;
    StagedOutputFolder& operator=(const StagedOutputFolder&) = delete;

    // Where the build writes until the commit.
    const std::filesystem::path& path() const { return staging_; }
    const std::filesystem::path& target() const { return target_; }

    // Puts the staged content in the target's place and removes the old content. On failure
    // the old folder is put back where possible and the error is thrown.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path staging_;
    bool committed_ = false;
};

}  // namespace kest::convert
