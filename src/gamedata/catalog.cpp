/*
 * Finds the game's data folders under <root>/GAME_DATA. A region folder (US, EN, FR, GR, JP)
 * counts as present when it holds a manifest.json, matched in any letter case. open resets the
 * catalog, fixes the root, records whether any region is present, then picks a region and
 * language. region_code, manifest_dir, search_dirs and content_dirs build their answers from that
 * choice. Apart from has_data, presence is checked on the file system at each query.
 */
#include "gamedata/catalog.hpp"

#include "gamedata/catalog_probe.hpp"

#include "core/path_case.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <system_error>

namespace kest::gamedata {

namespace fs = std::filesystem;

namespace {

// Where a folder has to be guessed, American English comes first and the European sets last.
constexpr std::array<std::string_view, 5> fallback_order{"US", "EN", "JP", "FR", "GR"};
// This order is used only to decide whether any region exists, so it changes which probe runs
// first, not the result.
constexpr std::array<std::string_view, 5> presence_order{"US", "EN", "FR", "GR", "JP"};

// Exact path comparison keeps a folder from being listed twice.
bool contains(const std::vector<fs::path>& list, const fs::path& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

}  // namespace

namespace detail {

fs::path probe(const fs::path& folder, const fs::path& relative, Probe probe) {
    if (folder.empty()) return {};
    // The exact name is asked for first, and its status serves the test: one system call for
    // the usual hit. Only a miss looks for the name in another letter case.
    std::error_code error;
    fs::path found = folder / relative;
    fs::file_status status = fs::status(found, error);
    if (error || !fs::exists(status)) {
        found = find_path_ignoring_case(folder, relative);
        if (found.empty()) return {};
        status = fs::status(found, error);
        if (error) return {};
    }
    // On success the path is the one found on disk, letter case included, and normalised; a name
    // found in another case whose status then fails gives nothing.
    const bool passes = probe == Probe::exists         ? fs::exists(status)
                        : probe == Probe::regular_file ? fs::is_regular_file(status)
                                                       : fs::is_directory(status);
    return passes ? found.lexically_normal() : fs::path{};
}

}  // namespace detail

GameRegion region_of_code(std::string_view code) {
    const std::string upper = ascii_upper(std::string(code));
    if (upper == "US") return GameRegion::america;
    // Letter case is ignored: "fr" and "GR" are both europe, and any other code gives none.
    if (upper == "EN" || upper == "FR" || upper == "GR") return GameRegion::europe;
    if (upper == "JP") return GameRegion::japan;
    return GameRegion::none;
}

GameLanguage language_of_code(std::string_view code) {
    const std::string upper = ascii_upper(std::string(code));
    if (upper == "US" || upper == "EN") return GameLanguage::english;
    if (upper == "FR") return GameLanguage::french;
    if (upper == "GR") return GameLanguage::german;
    if (upper == "JP") return GameLanguage::japanese;
    return GameLanguage::none;
}

bool GameDataCatalog::open(const fs::path& new_root, GameLanguage wanted) {
    reset();
    fs::path base = new_root;
    if (base.empty()) {
        std::error_code error;
        // An empty root means the current directory.
        base = fs::current_path(error);
    }
    root = base.lexically_normal();
    // "folder/." normalises to "folder/"; the root must compare equal to "folder".
    if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
    game_data_dir = (root / "GAME_DATA").lexically_normal();
    has_data = std::any_of(presence_order.begin(), presence_order.end(),
                           [this](std::string_view code) { return has_region(code); });
    select_language(wanted);
    return has_data;
}

// Assigns a default-constructed catalog, so every member, extra_dirs included, returns to its
// initial value.
void GameDataCatalog::reset() { *this = GameDataCatalog{}; }

void GameDataCatalog::select_language(GameLanguage wanted) {
    if (!has_data) {
        region = GameRegion::none;
        language = GameLanguage::none;
        region_code_override.clear();
        return;
    }
    std::string_view candidate;
    switch (wanted) {
        case GameLanguage::japanese: candidate = "JP"; break;
        // English prefers the American folder and uses EN only when US is absent.
        case GameLanguage::english: candidate = has_region("US") ? "US" : "EN"; break;
        case GameLanguage::french: candidate = "FR"; break;
        case GameLanguage::german: candidate = "GR"; break;
        default: break;
    }
    // A wanted language whose folder is missing falls back to the first present code in
    // fallback_order. Wanting French with only US and JP present selects US, america and english.
    if (candidate.empty() || !has_region(candidate)) {
        candidate = {};
        for (std::string_view code : fallback_order) {
            if (has_region(code)) {
                candidate = code;
                break;
            }
        }
    }
    if (candidate.empty()) return;
    region_code_override = std::string(candidate);
    region = region_of_code(candidate);
    language = language_of_code(candidate);
}

bool GameDataCatalog::has_region(std::string_view code) const {
    if (game_data_dir.empty()) return false;
    return !detail::probe(game_data_dir, fs::path(std::string(code)) / "manifest.json", detail::Probe::regular_file)
                .empty();
}

std::string GameDataCatalog::region_code() const {
    // The override set by select_language wins; the switch serves only a catalog whose override is
    // empty, with US as the last resort.
    if (!region_code_override.empty()) return region_code_override;
    switch (language) {
        case GameLanguage::japanese: return "JP";
        case GameLanguage::english: return region == GameRegion::europe ? "EN" : "US";
        case GameLanguage::french: return "FR";
        case GameLanguage::german: return "GR";
        default: return "US";
    }
}

fs::path GameDataCatalog::manifest_dir() const {
    if (game_data_dir.empty()) return {};
    auto folder_with_manifest = [this](std::string_view code) {
        const fs::path manifest =
            detail::probe(game_data_dir, fs::path(std::string(code)) / "manifest.json", detail::Probe::regular_file);
        return manifest.empty() ? fs::path{} : manifest.parent_path();
    };
    // The chosen region's folder is tried first, then each code in fallback_order, so a manifest
    // folder is returned whenever one of those codes is present.
    if (fs::path folder = folder_with_manifest(region_code()); !folder.empty()) return folder;
    for (std::string_view code : fallback_order) {
        if (fs::path folder = folder_with_manifest(code); !folder.empty()) return folder;
    }
    return {};
}

std::vector<fs::path> GameDataCatalog::search_dirs() const {
    std::vector<fs::path> list;
    if (game_data_dir.empty()) return list;
    add_search_dir(list, region_code());
    // The French and German sets hold only what differs from the European English one.
    if (region == GameRegion::europe && (language == GameLanguage::french || language == GameLanguage::german))
        add_search_dir(list, "EN");
    // If the chosen region has no manifest, every present folder is listed in fallback order. With
    // only EN and JP present and region code US, the list is EN then JP.
    if (list.empty()) {
        for (std::string_view code : fallback_order) add_search_dir(list, code);
    }
    return list;
}

void GameDataCatalog::add_search_dir(std::vector<fs::path>& list, std::string_view code) const {
    const fs::path manifest =
        detail::probe(game_data_dir, fs::path(std::string(code)) / "manifest.json", detail::Probe::regular_file);
    if (manifest.empty()) return;
    fs::path folder = manifest.parent_path();
    // The folder is the manifest's parent as found on disk, so its letter case may differ from the
    // code.
    if (!contains(list, folder)) list.push_back(std::move(folder));
}

std::vector<fs::path> GameDataCatalog::content_dirs() const {
    // extra_dirs come first, in their own order and not deduplicated among themselves; a search
    // folder equal to one of them is not added again.
    std::vector<fs::path> list = extra_dirs;
    for (fs::path& folder : search_dirs()) {
        if (!contains(list, folder)) list.push_back(std::move(folder));
    }
    return list;
}

std::vector<GameLanguage> GameDataCatalog::available_languages() const {
    std::vector<GameLanguage> list;
    // English is listed once whether US, EN or both exist; the order is English, French, German,
    // Japanese.
    if (has_region("US") || has_region("EN")) list.push_back(GameLanguage::english);
    if (has_region("FR")) list.push_back(GameLanguage::french);
    if (has_region("GR")) list.push_back(GameLanguage::german);
    if (has_region("JP")) list.push_back(GameLanguage::japanese);
    return list;
}

}  // namespace kest::gamedata
