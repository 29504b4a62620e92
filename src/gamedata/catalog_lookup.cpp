// Asset lookup in the converted tree: the layout of a region folder and the order in which
// folders are searched. The first candidate that passes its test wins.

#include "gamedata/catalog.hpp"

#include "gamedata/catalog_probe.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <system_error>

namespace kest::gamedata {

namespace fs = std::filesystem;
using detail::Probe;

namespace {

constexpr unsigned max_stage = 99;

std::string formatted(const char* format, unsigned number) {
    char text[16];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

std::string stage_folder(unsigned stage) { return formatted("STAGE%02u", stage); }

std::string platform_folder(int platform) { return platform == 1 ? "PSP" : "PS2"; }

std::string upper_extension(const fs::path& path) { return ascii_upper(path.extension().string()); }

std::string upper_stem(std::string_view path_text) { return ascii_upper(path_from_utf8(path_text).stem().string()); }

fs::path first_in(const std::vector<fs::path>& folders, const fs::path& relative, Probe test) {
    for (const fs::path& folder : folders) {
        if (fs::path found = detail::probe(folder, relative, test); !found.empty()) return found;
    }
    return {};
}

// A listing that fails part-way is not a missing file: it is thrown to the caller.
[[noreturn]] void throw_listing_error(const fs::path& folder, std::error_code error) {
    throw fs::filesystem_error("Could not list folder", folder, error);
}

// Whether a listed entry passes `test`. The listing itself tells the type of everything but a
// link, so only a link's target is asked for; a dangling entry is simply not there.
template <typename Test>
bool listed_entry_is(const fs::directory_entry& entry, Test test) {
    std::error_code error;
    const bool passes = test(entry, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw_listing_error(entry.path(), error);
    return passes;
}

bool listed_regular_file(const fs::directory_entry& entry) {
    return listed_entry_is(entry, [](const fs::directory_entry& e, std::error_code& error) {
        return e.is_regular_file(error);
    });
}

bool listed_directory(const fs::directory_entry& entry) {
    return listed_entry_is(entry, [](const fs::directory_entry& e, std::error_code& error) {
        return e.is_directory(error);
    });
}

// The stage numbers whose folder some search folder lists (in any letter case), so a search
// over every stage asks only about those; nullopt when a listing fails and nothing may be
// ruled out.
std::optional<std::set<unsigned>> listed_stage_folders(const std::vector<fs::path>& folders) {
    std::set<unsigned> stages;
    for (const fs::path& folder : folders) {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) return std::nullopt;
        for (const fs::directory_iterator end; it != end;) {
            const std::string name = ascii_upper(it->path().filename().string());
            if (name.size() == 7 && name.starts_with("STAGE") && name[5] >= '0' && name[5] <= '9' && name[6] >= '0' &&
                name[6] <= '9')
                stages.insert(static_cast<unsigned>((name[5] - '0') * 10 + (name[6] - '0')));
            it.increment(error);
            if (error) return std::nullopt;
        }
    }
    return stages;
}

// Calls `visit` for every entry of `folder`; a folder that cannot be opened is skipped.
template <typename Visit>
void for_each_entry(const fs::path& folder, Visit visit) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return;
    for (const fs::directory_iterator end; it != end;) {
        visit(*it);
        it.increment(error);
        if (error) throw_listing_error(folder, error);
    }
}

}  // namespace

fs::path normalize_relative_path(std::string_view text) {
    std::string slashed(text);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    slashed.erase(0, slashed.find_first_not_of('/'));
    const fs::path path = path_from_utf8(slashed).lexically_normal();
    if (path.empty() || path == "." || path.is_absolute() || path.has_root_name()) return {};
    // Settings and data files may come from Windows: a drive such as "C:" is refused there too.
    const std::string first = path.begin()->string();
    if (first.size() == 2 && first[1] == ':' &&
        ((first[0] >= 'A' && first[0] <= 'Z') || (first[0] >= 'a' && first[0] <= 'z')))
        return {};
    for (const fs::path& element : path) {
        if (element == "..") return {};
    }
    return path;
}

fs::path GameDataCatalog::runtime_asset_dir() const {
    if (root.empty()) return {};
    return (root / "GAME_DATA" / "KEST").lexically_normal();
}

fs::path GameDataCatalog::resolve_runtime_asset(std::string_view relative) const {
    if (root.empty()) return {};
    const fs::path path = normalize_relative_path(relative);
    if (path.empty()) return {};
    return (runtime_asset_dir() / path).lexically_normal();
}

fs::path GameDataCatalog::find_data_file(std::string_view relative) const {
    const fs::path path = normalize_relative_path(relative);
    if (path.empty()) return {};
    // Localized interface images, and an interface language's own top-level atlas, live in the
    // language folders, which come first in the content folders.
    const bool wide = upper_extension(path) == ".PNG" || (path.filename() == "atlas.json" && path.parent_path() == "UI");
    return first_in(wide ? content_dirs() : search_dirs(), path, Probe::exists);
}

fs::path GameDataCatalog::album_json_path() const {
    const fs::path folder = manifest_dir();
    if (folder.empty()) return {};
    return detail::probe(folder, "album.json", Probe::regular_file);
}

fs::path GameDataCatalog::movie_path(std::string_view name) const {
    const fs::path path = normalize_relative_path(name);
    if (path.empty() || upper_extension(path) != ".MP4") return {};
    for (const fs::path& folder : search_dirs()) {
        if (fs::path found = detail::probe(folder, path, Probe::regular_file); !found.empty()) return found;
        if (fs::path found = detail::probe(folder, fs::path("MOVIES") / path.filename(), Probe::regular_file);
            !found.empty())
            return found;
    }
    return {};
}

std::vector<fs::path> GameDataCatalog::chart_files(unsigned stage, int platform) const {
    std::vector<fs::path> charts;
    if (stage > max_stage) return charts;
    const fs::path relative = fs::path(stage_folder(stage)) / "CHARTS" / platform_folder(platform);
    std::set<std::string> taken;
    for (const fs::path& folder : search_dirs()) {
        const fs::path chart_folder = detail::probe(folder, relative, Probe::directory);
        if (chart_folder.empty()) continue;
        for_each_entry(chart_folder, [&](const fs::directory_entry& entry) {
            if (!listed_regular_file(entry)) return;
            const fs::path& path = entry.path();
            if (upper_extension(path) != ".JSON") return;
            // The first region folder wins per file name, whatever its letter case.
            if (!taken.insert(ascii_upper(path.filename().string())).second) return;
            charts.push_back(path.lexically_normal());
        });
    }
    std::sort(charts.begin(), charts.end());
    return charts;
}

int GameDataCatalog::default_platform(int preferred) const {
    // A stage without a folder in any search folder has no charts: the folders are listed once
    // instead of failing a lookup per stage and platform.
    const std::optional<std::set<unsigned>> present = listed_stage_folders(search_dirs());
    auto has_charts = [&](int platform) {
        for (unsigned stage = 0; stage <= max_stage; ++stage) {
            if (present && !present->contains(stage)) continue;
            if (!chart_files(stage, platform).empty()) return true;
        }
        return false;
    };
    if (has_charts(preferred)) return preferred;
    const int other = preferred == 0 ? 1 : 0;
    if (has_charts(other)) return other;
    return 0;
}

fs::path GameDataCatalog::stage_audio_json(unsigned stage, int platform, std::string_view chart) const {
    if (stage > max_stage) return {};
    const std::string stem = upper_stem(chart);
    const fs::path audio_root = fs::path(stage_folder(stage)) / "AUDIO" / platform_folder(platform);
    auto holding_manifest = [](const fs::path& folder, const fs::path& relative) {
        const fs::path manifest = detail::probe(folder, relative / "audio.json", Probe::regular_file);
        return manifest.empty() ? fs::path{} : manifest.parent_path();
    };

    // The tutorial's lesson and practice each have a bank of their own.
    if (stage == 0 && (stem == "ST00A" || stem == "ST00B")) {
        for (const fs::path& folder : search_dirs()) {
            if (fs::path found = holding_manifest(folder, audio_root / stem); !found.empty()) return found;
        }
        return {};
    }

    for (const fs::path& folder : search_dirs()) {
        if (fs::path found = holding_manifest(folder, audio_root / formatted("ST%02u", stage)); !found.empty())
            return found;
        const fs::path root_folder = detail::probe(folder, audio_root, Probe::directory);
        if (root_folder.empty()) continue;
        // Otherwise the bank is the audio root's only folder with a manifest.
        std::vector<fs::path> banks;
        for_each_entry(root_folder, [&](const fs::directory_entry& entry) {
            if (!listed_directory(entry)) return;
            if (fs::path found = holding_manifest(entry.path(), {}); !found.empty()) banks.push_back(found);
        });
        if (banks.size() == 1) return banks.front();
    }
    return {};
}

fs::path GameDataCatalog::stage_model_dir(unsigned stage) const {
    if (stage > max_stage) return {};
    return first_in(search_dirs(), fs::path(stage_folder(stage)) / "MODELS", Probe::directory);
}

fs::path GameDataCatalog::stage_sequence_json(unsigned stage, std::string_view argument) const {
    if (stage > max_stage) return {};
    const std::string stem = upper_stem(argument);
    std::string name;
    if (stem.size() >= 2 && (stem.starts_with("ST") || stem.starts_with("M_")))
        name = stem;
    else if (stem == "M")
        name = formatted("ST%02uM", stage);
    else
        name = formatted("ST%02u", stage);
    constexpr std::size_t max_name = 31;
    if (name.size() > max_name) name.resize(max_name);
    return first_in(search_dirs(), fs::path(stage_folder(stage)) / "SEQUENCES" / (name + ".json"),
                    Probe::regular_file);
}

fs::path GameDataCatalog::stage_texture_dir(unsigned stage, std::string_view folder, std::string_view file) const {
    if (stage > max_stage) return {};
    const fs::path folder_path = normalize_relative_path(folder);
    const fs::path file_path = normalize_relative_path(file);
    if (folder_path.empty() || file_path.empty()) return {};
    return first_in(content_dirs(), fs::path(stage_folder(stage)) / "TEXTURES" / folder_path / file_path,
                    Probe::regular_file);
}

fs::path GameDataCatalog::main_menu_audio_json() const {
    for (const fs::path& folder : search_dirs()) {
        for (const char* candidate : {"SOUND/AUDIO/MAINMENU", "MAINMENU/AUDIO/MAINMENU"}) {
            const fs::path manifest = detail::probe(folder, fs::path(candidate) / "audio.json", Probe::regular_file);
            if (!manifest.empty()) return manifest.parent_path();
        }
    }
    return {};
}

fs::path resolve_game_data_asset(const fs::path& root, const fs::path& relative) {
    if (root.empty() || relative.empty() || relative.is_absolute()) return {};
    fs::path candidate = root / "GAME_DATA" / "KEST" / relative;
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
    return {};
}

}  // namespace kest::gamedata
