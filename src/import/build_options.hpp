#pragma once
// The records every build of the converted tree shares: what one build is asked to do, what it
// reports while it runs and what it returns.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio_compression.hpp"

namespace kest::convert {

struct RuntimeBuildProgress {
    float fraction = 0.0f;  // 0..1 over this build
    std::string stage;      // title of the current step, "Scanning game data"
    std::string detail;     // the file or folder being worked on, or ""
};

using RuntimeBuildProgressCallback = std::function<void(const RuntimeBuildProgress&)>;

// Where tests stop the commit of a build's output (StagedOutputFolder::commit), as a crash or a
// failed write would. Empty in the program.
struct CommitSeam {
    // Called before each step that changes the disk: "carry" (one file of the earlier import
    // into the new folder), "swap" (the new folder into place), "second rename" (between the
    // two renames of a swap without an atomic exchange) and "remove old". A throw fails the
    // step.
    std::function<void(std::string_view step, const std::filesystem::path& path)> before_step;
    // Swap as on file systems that cannot exchange two folders in one step.
    bool without_exchange = false;
};

struct BuildRuntimeOptions {
    std::filesystem::path input;   // the disc image or folder
    // The folder that holds GAME_DATA, or GAME_DATA itself (game_data_root); FFmpeg is also
    // looked for under it.
    std::filesystem::path output;
    std::string platform = "auto";  // "auto", "ps2" or "psp", any case; "" counts as "auto"
    std::string language = "auto";  // requested language code
    std::string region = "auto";    // the job's region code (US, EN, FR, GR, JP) or "auto"
    AudioCompression audio_compression = AudioCompression::flac;
    bool overwrite = false;  // replace an existing output folder instead of failing
    RuntimeBuildProgressCallback progress;  // may be empty
    CommitSeam commit_seam;
};

struct BuildRuntimeResult {
    bool ok = false;
    std::uint64_t file_count = 0;   // regular files in the output folder at the end
    std::uint64_t total_bytes = 0;  // their sizes added up
    // The folder those counts were measured in (empty when none was), so that an import of
    // several builds into one folder counts each file once.
    std::filesystem::path measured_folder;
    std::vector<std::string> warnings;  // one per file or item that failed to convert; printable
    std::vector<std::string> errors;    // the failure, when the build failed
    // The outputs (files or folders, full paths) of the disc files that failed: where an
    // earlier import has them, its content stays in their place.
    std::vector<std::filesystem::path> failed_outputs;
    // Folders in which a disc file that failed would have written outputs it cannot name (a
    // model package whose header is damaged names none of its models): what an earlier import
    // has directly inside them and this build did not write stays, as a failed output.
    std::vector<std::filesystem::path> failed_output_folders;
    // What stayed from the earlier import because this build failed to write it, as slash
    // paths below GAME_DATA ("US/STAGE01/AUDIO/PS2/ST01").
    std::vector<std::string> kept;
};

// Passes a report to the options' callback, if any. The fraction is clamped to 0..1; one that
// is not a number is reported as 0.
void report_progress(const BuildRuntimeOptions& options, float fraction, std::string stage, std::string detail);

// Adds a warning to the build and writes it to the log at once ("[Kest Import] <text>"), so a
// long import shows each file that failed as it happens. The warning is kept as
// `printable_text`: it names disc files and quotes disc text, and is shown on screen and
// written into the manifest. `failed_output`, when given, is the output that file would have
// written (see `failed_outputs`).
void add_warning(BuildRuntimeResult& result, std::string text, const std::filesystem::path& failed_output = {});

// Thrown by an import that converted nothing a player could play (no chart, no stage audio):
// the build fails with this text, and unlike any other failure it keeps the warnings it
// gathered, since they say why nothing converted.
class NothingToPlay : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kest::convert
