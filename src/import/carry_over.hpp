#pragma once
// What of an earlier import stays when a build's new output takes its place. A build writes its
// output into a fresh folder; before that folder is swapped in, the earlier folder's files that
// the new build did not replace are carried into it, so an import never takes away what the
// player had without a word:
//
// - a file the new build wrote replaces the earlier one;
// - the output of a disc file that failed (an audio bank, a chart, an image, a model folder)
//   stays as the earlier import left it, whole, and is reported as kept;
// - content that only another disc brings (the handheld edition's stages in a PS2 language
//   folder, for example) stays, since the new build wrote nothing in its folders;
// - a folder the new build wrote into holds only the new build's files: an earlier file there
//   that the new build did not write (a cue in the other audio codec, a file of another disc
//   version) is stale and dropped. A build with warnings drops none: one that met damage
//   cannot tell a stale file from one that it failed to find;
// - a place the build replaces whole (the handheld import's stages 11 and 12, and the charts
//   and audio of each stage it lists) keeps nothing earlier, unless it failed there; a build
//   with warnings drops nothing there either;
// - the program's own files in an output folder ("language.json") always stay.
//
// Files are carried as hard links where the file system allows them (no data is copied, and
// the earlier folder stays whole until the swap), else as copies.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kest::convert {

struct CarryOverRules {
    // Places (files or folders, relative to the output folder) the build failed to write.
    std::vector<std::filesystem::path> failed;
    // Folders in which the build failed to write places it cannot name: each entry directly
    // inside that the earlier folder has and the build did not write counts as failed.
    std::vector<std::filesystem::path> failed_folders;
    // Places the build replaces whole.
    std::vector<std::filesystem::path> replaced;
    bool drop_stale = true;
    // Called before each file is carried, with its path relative to the output folder.
    std::function<void(const std::filesystem::path&)> before_carry;
};

// Whether `path` is `place` or lies in it, element by element (both lexically normal).
bool is_same_or_under(const std::filesystem::path& path, const std::filesystem::path& place);

// Carries what stays of `earlier` into `staged` (both whole output folders) and returns the
// failed places whose earlier content was carried, as slash paths relative to the output
// folder, sorted. The staged content of those places is removed first. A failed place is kept
// only where it can be carried whole: the earlier folder reaches it through folders of its own
// (not through a link) and the build put no file on its way.
// Throws std::filesystem::filesystem_error (or the seam's error) when a file cannot be carried;
// `earlier` is never changed.
std::vector<std::string> carry_over(const std::filesystem::path& earlier, const std::filesystem::path& staged,
                                    const CarryOverRules& rules);

}  // namespace kest::convert
