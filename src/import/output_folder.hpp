#pragma once
// The folders a build writes: making them, measuring them, removing them safely and swapping
// a finished build in.
//
// Every removal checks that its target lies inside the folder it belongs to: folder names
// come from discs and options, and one that reads ".." must never empty the player's tree.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "import/build_options.hpp"

namespace kest::convert {

// The status of `path` without following a link at its end. "Not found" (also below a file) is
// a status; any other failure to query it throws std::filesystem::filesystem_error named
// `operation`.
std::filesystem::file_status entry_status(const std::filesystem::path& path, const char* operation = "symlink_status");
bool entry_exists(const std::filesystem::path& path, const char* operation = "exists");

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
// At the commit, what stays of the old content is carried into the new folder first (see
// carry_over.hpp: files the build did not replace, the output of disc files that failed, the
// program's own files), then the two folders are exchanged in one step where the file system
// can, else by two renames. A crash at any point leaves the old folder or the new one whole
// under the target's name; between the two renames it is "<name>.replaced", which
// `recover_interrupted_commit` (run by every staged build and import) puts back.
class StagedOutputFolder {
public:
    // Throws "Runtime output already exists: <target>" when the target exists and `overwrite`
    // is off. What an interrupted commit or build left beside the target is dealt with first.
    StagedOutputFolder(std::filesystem::path target, bool overwrite, CommitSeam seam = {});
    ~StagedOutputFolder();
    StagedOutputFolder(const StagedOutputFolder&) = delete;
    StagedOutputFolder& operator=(const StagedOutputFolder&) = delete;

    // Where the build writes until the commit.
    const std::filesystem::path& path() const { return staging_; }
    const std::filesystem::path& target() const { return target_; }

    // Nothing of the old content under `relative` (a place in the folder) stays, unless the
    // build failed to write it.
    void replace_whole(const std::filesystem::path& relative);

    // Carries over what stays of the old content and puts the staged folder in the target's
    // place; the old content is then removed. `build` says what failed (its `failed_outputs`
    // and `failed_output_folders` below the staging folder, and whether it had warnings); each
    // failed place whose old content stayed is added to its `kept`, after `shown_as` and "/",
    // and logged. Old content, or a leftover of an earlier import, that cannot be removed is
    // moved aside with a warning added to `build` and logged once; old content that cannot be
    // moved either stays where it is, with such a warning, as the new content is in place by
    // then. On failure the old folder stays (or is put back) and the error is thrown.
    void commit(BuildRuntimeResult& build, std::string_view shown_as);
    void commit();

private:
    void step(std::string_view name, const std::filesystem::path& path) const;

    std::filesystem::path target_;
    std::filesystem::path staging_;
    CommitSeam seam_;
    std::vector<std::filesystem::path> replaced_;
    std::vector<std::string> leftover_warnings_;
    bool committed_ = false;
};

// Puts back the old folder of a commit cut off between its two renames, and removes what an
// interrupted build or commit left beside `target` ("<name>.importing", "<name>.replaced").
// A leftover that cannot be removed is moved to "<name>.unremovable-<n>" instead, so no later
// import trips on it; the returned warnings (each logged once here) say which and why. One
// that can be neither removed nor moved throws "Could not remove <leftover>: <why>; nor move it
// to <aside>: <why>", and logs nothing: the import that stops on it logs its failure once.
// The seam's "remove leftover" step stands for each removal.
std::vector<std::string> recover_interrupted_commit(const std::filesystem::path& target, const CommitSeam& seam = {});

}  // namespace kest::convert
