/*
 * Converts the bonus disc's stage 2 files into a staged BONUS/ZEP folder under the game data, then
 * commits it. A language import must already exist and the disc must have the stage folder; both
 * are checked before anything is written. The staged folder is committed only after a chart and
 * the stage audio are found in it, so a failed build leaves the earlier folder in place. The note
 * sprites, the content index and the output measurement follow the commit.
 */
#include "import/bonus_import.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "convert/ffmpeg_tools.hpp"
#include "import/disc_file_names.hpp"
#include "import/game_path.hpp"
#include "import/interface_atlases.hpp"
#include "import/output_folder.hpp"
#include "import/ps2_data_files.hpp"
#include "import/runtime_manifest.hpp"
#include "import/source_layout.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view data_folder = "PROJECTS/STDATA";
constexpr std::string_view stage_folder = "PROJECTS/STDATA/STAGE02";

// A missing path, or a non-folder on its way, yields a not-found status, so the callers' type
// checks just return false. Any other error is thrown.
fs::file_status status_of(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw fs::filesystem_error("status", path, error);
    }
    return status;
}

// Any one of the five language folders holding a manifest counts as a retail import.
bool has_language_import(const fs::path& game_data) {
    constexpr std::array<const char*, 5> codes{"US", "EN", "FR", "GR", "JP"};
    return std::any_of(codes.begin(), codes.end(), [&](const char* code) {
        return fs::is_regular_file(status_of(game_data / code / "manifest.json"));
    });
}

// The chart folder alone is not enough: a chart that failed half-way can leave it behind, and
// the stage cannot be played without a chart file in it.
bool has_converted_chart(const fs::path& charts) {
    if (!fs::is_directory(status_of(charts))) return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(charts)) {
        if (entry.is_regular_file() && upper_extension(entry.path().filename().string()) == ".JSON") return true;
    }
    return false;
}

// Folders are left out so that the counted files match the progress steps in the loop.
bool is_bonus_stage_file(const GameSourceFile& file) {
    return !file.is_directory && path_is_same_or_under(file.path, stage_folder);
}

}  // namespace

void import_bonus_runtime(BuildRuntimeResult& result, IGameSource& source, const GameIdentity& identity,
                          const BuildRuntimeOptions& options) {
    // The result is reset so that nothing from an earlier use of it survives.
    result = BuildRuntimeResult{};
    const fs::path game_data = game_data_root(options);
    if (!has_language_import(game_data)) {
        throw std::runtime_error("Strumlord Extra import requires a retail PS2 runtime first");
    }
    if (!source.exists(stage_folder) || !source.is_directory(stage_folder)) {
        throw std::runtime_error("Strumlord Extra does not contain PROJECTS/STDATA/STAGE02");
    }
    const fs::path output = game_data / "BONUS" / "ZEP";
    const fs::path ffmpeg = find_ffmpeg(options.output);

    std::error_code error;
    // BONUS is created first because the staged folder is made beside ZEP, inside that parent.
    fs::create_directories(output.parent_path(), error);
    if (error) throw fs::filesystem_error("create_directories", output.parent_path(), error);
    StagedOutputFolder staged(output, options.overwrite, options.commit_seam);

    const std::vector<GameSourceFile> files = source.list_files();
    const auto count = static_cast<std::size_t>(std::count_if(files.begin(), files.end(), is_bonus_stage_file));
    const Ps2FileTargets targets{staged.path(), game_data / "KEST" / "ui" / "battle" / "centre" / "default", ffmpeg,
                                 options.audio_compression};
    std::size_t index = 0;
    for (const GameSourceFile& file : files) {
        if (!is_bonus_stage_file(file)) continue;
        // Progress spreads the files over 0.08 to 0.88. With 10 files, the file at index 5 reports
        // 0.48. Progress is reported before the skip check, so skipped files still advance it.
        report_progress(options, static_cast<float>(index) * 0.8f / static_cast<float>(count) + 0.08f,
                        "Importing Strumlord Extra Stage 2", file.path);
        ++index;
        // A path with no parts below the data folder, or a file that cannot be converted, is
        // passed over without being read.
        if (split_game_path(relative_to(file.path, data_folder)).empty() || !is_convertible_file(file.path)) continue;
        const std::vector<std::uint8_t> bytes = source.read_file(file.path);
        convert_ps2_file(file.path, bytes, data_folder, targets, result);
    }

    // These checks run on the staged folder before the commit. NothingToPlay makes the driver keep
    // the warnings that explain the failure.
    if (!has_converted_chart(staged.path() / "STAGE02" / "CHARTS" / "PS2")) {
        throw NothingToPlay("Strumlord Extra import did not produce a Stage 2 chart");
    }
    if (!fs::is_regular_file(status_of(staged.path() / "STAGE02" / "AUDIO" / "PS2" / "ST02" / "audio.json"))) {
        throw NothingToPlay("Strumlord Extra import did not produce Stage 2 audio");
    }
    write_bonus_manifest(staged.path() / "manifest.json", identity);
    staged.commit(result, "BONUS/ZEP");

    // Shared files under the game data are refreshed only once the new folder is in place.
    write_default_note_sprites(game_data);
    write_content_index(game_data);
    measure_output_into(result, output);
    // `ok` is set only after every step above has succeeded; any throw leaves it false.
    result.ok = true;
    report_progress(options, 1.0f, "Strumlord Extra import complete", "");
}

}  // namespace kest::convert
