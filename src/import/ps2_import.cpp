/*
 * Imports a PS2 disc's game data into one language folder under the game-data root. Every file
 * under the stage prefix is read in turn and handed to convert_ps2_file, which writes into a
 * staged folder. Movies, the album and the manifest follow, and then the staged folder is
 * committed in place of the old language folder. Note sprites and the content index are written
 * after the commit, beside the language folder. If no chart converts, the import throws before the
 * commit, so the staged folder is dropped and the earlier folder stays whole.
 */
#include "import/ps2_import.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "convert/ffmpeg_tools.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "gamedata/album.hpp"
#include "gamedata/album_json.hpp"
#include "import/disc_file_names.hpp"
#include "import/game_path.hpp"
#include "import/interface_atlases.hpp"
#include "import/movie_import.hpp"
#include "import/output_folder.hpp"
#include "import/ps2_data_files.hpp"
#include "import/runtime_manifest.hpp"
#include "import/source_layout.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

// An empty prefix takes every file in the source. The progress count and the import loop both use
// this test, so they always agree.
bool is_stage_file(const GameSourceFile& file, const std::string& prefix) {
    return !file.is_directory && (prefix.empty() || path_is_same_or_under(file.path, prefix));
}

void convert_album(const IGameSource& source, GameSourceFileSpan files, const std::string& language,
                   const fs::path& folder, BuildRuntimeResult& result) {
    const std::string album_file = find_album_file(files, language);
    // A missing album only adds a warning; the import goes on without album.json.
    if (album_file.empty()) {
        add_warning(result, "No album definition was present for language " + language, folder / "album.json");
        return;
    }
    const std::vector<std::uint8_t> bytes = source.read_file(album_file);
    gamedata::AlbumPageMap album =
        gamedata::parse_album_txt(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Runs before the JSON is written, so the album names the MP4 files that convert_movies wrote.
    rewrite_album_movie_arguments(album);
    gamedata::write_album_json(album, folder / "album.json");
}

}  // namespace

// Files are searched in list order, not by the order of `names`. If ALBUMDEF.TXT comes before
// ALBUMEN.TXT in the list, ALBUMDEF.TXT wins. Returns an empty string when no file matches.
std::string find_file_named(GameSourceFileSpan files, std::span<const std::string_view> names) {
    for (const GameSourceFile& file : files) {
        if (file.is_directory) continue;
        const std::string name = ascii_upper(game_path_file_name(file.path));
        const bool listed = std::any_of(names.begin(), names.end(), [&](std::string_view wanted) {
            return name == ascii_upper(std::string(wanted));
        });
        if (listed) return file.path;
    }
    return {};
}

std::string find_album_file(GameSourceFileSpan files, std::string_view language) {
    static constexpr std::string_view english[] = {"ALBUMEN.TXT", "ALBUMDEF.TXT"};
    static constexpr std::string_view french[] = {"ALBUMFR.TXT", "ALBUMDEF.TXT"};
    static constexpr std::string_view german[] = {"ALBUMGR.TXT", "ALBUMDE.TXT", "ALBUMDEF.TXT"};
    static constexpr std::string_view other[] = {"ALBUMDEF.TXT"};
    // Any code other than EN, FR or GR looks only for ALBUMDEF.TXT.
    const std::string code = normalize_language(std::string(language));
    if (code == "EN") return find_file_named(files, english);
    if (code == "FR") return find_file_named(files, french);
    if (code == "GR") return find_file_named(files, german);
    return find_file_named(files, other);
}

void import_ps2_runtime(BuildRuntimeResult& result, IGameSource& source, const GameIdentity& identity,
                        const BuildRuntimeOptions& options) {
    // Resetting the result means a reused result carries nothing over, and `ok` stays false unless
    // the end is reached.
    result = BuildRuntimeResult{};
    const std::string language = choose_ps2_language(identity, options);
    const std::string prefix = find_ps2_stage_data_root(source, identity, options);
    const fs::path game_data = game_data_root(options);
    const std::string code = normalize_language(language);
    // The code becomes a folder name, so a code that cannot name one stops the import here.
    if (!is_safe_output_name(code)) throw std::runtime_error("Not a usable language code: " + language);
    const fs::path language_folder = game_data / code;
    const fs::path ffmpeg = find_ffmpeg(options.output);
    const std::vector<GameSourceFile> files = source.list_files();

    create_directories_or_throw(game_data);
    // The constructor first recovers any interrupted commit. It throws when the folder already
    // exists and overwrite is off.
    StagedOutputFolder staged(language_folder, options.overwrite, options.commit_seam);
    write_result_atlases(staged.path());
    write_stage_select_atlas(staged.path());

    log_out("PS2 language: " + language);
    log_out("Content prefix: " + (prefix.empty() ? std::string("<source root>") : prefix));
    log_out("Kest game data: " + language_folder.string());

    // Data goes into the staging folder. Battle sprites go straight under KEST, outside the staged
    // content.
    const Ps2FileTargets targets{staged.path(), game_data / "KEST" / "ui" / "battle" / "centre" / "default", ffmpeg,
                                 options.audio_compression};
    const auto count = static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [&](const GameSourceFile& file) { return is_stage_file(file, prefix); }));
    std::size_t index = 0;
    std::size_t charts = 0;
    for (const GameSourceFile& file : files) {
        if (!is_stage_file(file, prefix)) continue;
        // The fraction is taken before the increment. With count 10, the first file reports 0.04
        // and the last reports 0.04 + 0.7 × 9/10 = 0.67. When count is 0 the loop never runs, so
        // there is no division by zero.
        report_progress(options, static_cast<float>(index) * 0.7f / static_cast<float>(count) + 0.04f,
                        "Importing game data", file.path);
        ++index;
        // Skipped files still advance the index, so progress keeps pace with the count.
        if (split_game_path(relative_to(file.path, prefix)).empty() || !is_convertible_file(file.path)) continue;
        const std::vector<std::uint8_t> bytes = source.read_file(file.path);
        // Only a CHC that converted counts. A chart that converted with warnings still returns
        // true.
        if (convert_ps2_file(file.path, bytes, prefix, targets, result) && upper_extension(file.path) == ".CHC") {
            ++charts;
        }
    }
    // Without a chart there is no stage to play: the earlier game data, if any, stays whole.
    if (charts == 0) throw NothingToPlay("PS2 import did not convert any CHC charts");

    // Movies report progress from 0.76 to 0.96, after the data files' range.
    const std::uint64_t movies = convert_movies(source, files, staged.path(), ffmpeg, language, options, result);
    log_out("Converted movies: " + std::to_string(movies));
    convert_album(source, files, language, staged.path(), result);
    write_runtime_manifest(staged.path() / "manifest.json", identity, language, prefix, result);
    // Passing the language code as `shown_as` makes each kept place read "<code>/<place>".
    staged.commit(result, code);

    write_default_note_sprites(game_data);
    write_content_index(game_data);
    // Measures the target, because after the commit the staging path no longer holds the content.
    measure_output_into(result, language_folder);
    report_progress(options, 0.985f, "Finalizing runtime", "manifest.json");
    result.ok = true;
    report_progress(options, 1.0f, "PlayStation 2 import complete", "");
}

}  // namespace kest::convert
