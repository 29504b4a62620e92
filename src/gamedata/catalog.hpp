#pragma once
// The runtime's view of the converted game under GAME_DATA: which region folders exist, which
// one serves the chosen game language, and where every asset of the tree is found.
//
// A region folder ("US", "EN", "FR", "GR", "JP") counts only when it holds a regular
// manifest.json; the manifest is never read here. Lookups never throw for a missing file: they
// answer with an empty path and the caller picks its fallback. Nothing is cached; every lookup
// asks the file system afresh.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kest::gamedata {

enum class GameRegion : std::int32_t { none = 0, japan = 1, america = 2, europe = 3 };

// The number the settings store for the game language.
enum class GameLanguage : std::int32_t { none = 0, japanese = 1, english = 2, french = 3, german = 4 };

// Region and language of a region folder name (compared after ASCII upper-casing); none for
// any other name.
GameRegion region_of_code(std::string_view code);
GameLanguage language_of_code(std::string_view code);

// A relative data path taken from a file or a setting, made safe to join to a folder:
// backslashes become separators, leading separators are dropped and the path is normalised.
// Empty when nothing is left, when it is absolute or starts with a drive ("C:"), or when any
// ".." element remains, so the result never leaves the folder it is joined to.
std::filesystem::path normalize_relative_path(std::string_view text);

class GameDataCatalog {
public:
    // (Re)opens the catalog on <root>/GAME_DATA (the current folder when `root` is empty) and
    // selects the region folder for `language`. Returns `has_data`.
    bool open(const std::filesystem::path& root, GameLanguage language);
    // Back to the closed state.
    void reset();
    // Chooses the region folder serving a game language; without it, the first present folder
    // of the fallback order "US", "EN", "JP", "FR", "GR".
    void select_language(GameLanguage language);

    bool has_region(std::string_view code) const;
    // The name of the region folder in use.
    std::string region_code() const;
    // The region folder whose manifest is in use; empty when there is none.
    std::filesystem::path manifest_dir() const;
    // The region folders searched for game data, in order.
    std::vector<std::filesystem::path> search_dirs() const;
    // Appends game_data_dir/<code> to `list` when its manifest is present and it is not listed yet.
    void add_search_dir(std::vector<std::filesystem::path>& list, std::string_view code) const;
    // `extra_dirs`, then the search folders not already among them.
    std::vector<std::filesystem::path> content_dirs() const;
    // The game languages the player can choose, each once.
    std::vector<GameLanguage> available_languages() const;

    // Asset lookup. Results are lexically normalised; empty when nothing fits.
    std::filesystem::path runtime_asset_dir() const;
    // The program's own asset (shaders, interface images, configuration) under GAME_DATA/KEST;
    // not tested for existence: the caller opens it and reports its own error.
    std::filesystem::path resolve_runtime_asset(std::string_view relative) const;
    // Interface images and atlases: PNG files and "UI/atlas.json" are looked for in
    // `content_dirs()` (a localized image wins), everything else in `search_dirs()`.
    std::filesystem::path find_data_file(std::string_view relative) const;
    std::filesystem::path album_json_path() const;
    // An MP4 movie by its relative name, or by its file name under MOVIES.
    std::filesystem::path movie_path(std::string_view name) const;
    // The chart JSON files of a stage for a platform (0 PS2, 1 PSP), in path order; the first
    // region folder wins per file name. Throws std::filesystem::filesystem_error when a listing
    // fails part-way.
    std::vector<std::filesystem::path> chart_files(unsigned stage, int platform) const;
    // `preferred` when any stage has charts for it, else the other platform when that has any,
    // else 0.
    int default_platform(int preferred) const;
    // The folder holding the stage's audio.json for a chart (the chart's name matters only for
    // the two stage-0 banks ST00A and ST00B). May throw like `chart_files`.
    std::filesystem::path stage_audio_json(unsigned stage, int platform, std::string_view chart) const;
    std::filesystem::path stage_model_dir(unsigned stage) const;
    // The stage-sequence JSON named by the album's sequence argument.
    std::filesystem::path stage_sequence_json(unsigned stage, std::string_view argument) const;
    // STAGEnn/TEXTURES/<folder>/<file>, searched in `content_dirs()`.
    std::filesystem::path stage_texture_dir(unsigned stage, std::string_view folder, std::string_view file) const;
    // The folder of the main menu's audio bank.
    std::filesystem::path main_menu_audio_json() const;

    bool has_data = false;
    std::filesystem::path root;
    std::filesystem::path game_data_dir;
    GameRegion region = GameRegion::none;
    GameLanguage language = GameLanguage::none;
    std::string region_code_override;
    // Folders searched before the region folders for interface images: the owner copies the
    // interface language's folder chain here after every open and every language load.
    std::vector<std::filesystem::path> extra_dirs;
};

// <root>/GAME_DATA/KEST/<relative> when that is a regular file, else an empty path; an empty
// or absolute `relative` gives an empty path.
std::filesystem::path resolve_game_data_asset(const std::filesystem::path& root, const std::filesystem::path& relative);

}  // namespace kest::gamedata
