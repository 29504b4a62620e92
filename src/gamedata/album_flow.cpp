/*
 * Answers story-order questions over the album, which each entry point reloads through read_album.
 * Walks follow returns only through pass-through pages (loader, save/load, memory-card check) and
 * never take more than max_walk steps. first_album_module picks the start page, next_album_module
 * takes one step, and resolve_album_module walks from a page to what should actually run.
 * movie_module_before ranks the movie pages that reach a stage, using movie_candidate_less.
 */
#include "gamedata/album_flow.hpp"

#include "core/text.hpp"
#include "gamedata/album_json.hpp"
#include "gamedata/stage_list.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kest::gamedata {

namespace {

constexpr int max_walk = 16;

// An empty album.json path means no converted album and gives nullopt; errors thrown by
// load_album_json are not caught and reach the caller.
std::optional<AlbumPageMap> read_album(const GameDataCatalog& catalog) {
    const std::filesystem::path path = catalog.album_json_path();
    if (path.empty()) return std::nullopt;
    return load_album_json(path);
}

// Return code 0 when the page has it, else its only return; none otherwise.
std::optional<std::int32_t> follow(const AlbumPage& page) {
    if (const auto it = page.returns.find(0); it != page.returns.end()) return it->second;
    // With returns {3:9} the page goes to 9; with {1:2, 2:3} and no code 0 the next step is
    // ambiguous, so there is none.
    if (page.returns.size() == 1) return page.returns.begin()->second;
    return std::nullopt;
}

}  // namespace

bool is_movie_module(const AlbumPage& page) { return page.module == module_movie; }

bool is_menu_module(const AlbumPage& page) { return page.module == module_title || page.module == module_album_menu; }

bool is_pass_through_module(const AlbumPage& page) {
    return page.module == module_single_loader || page.module == module_save_load || page.module == module_memcard_check;
}

std::string album_movie_file(const AlbumPage& page) {
    const std::string named = album_option_value(page.arguments, "-m", "");
    if (!named.empty()) return named;
    for (const std::string& argument : page.arguments) {
        const std::string upper = ascii_upper(argument);
        if (upper.size() > 3 && upper.ends_with(".MP4")) return argument;
    }
    return {};
}

bool is_opening_movie(const AlbumPage& page) {
    const std::string file = album_movie_file(page);
    return !file.empty() && ascii_upper(std::filesystem::path(file).stem().string()) == "OP";
}

bool album_reaches(const AlbumPageMap& album, std::int32_t from, std::int32_t target, int depth,
                   std::set<std::int32_t>& visited) {
    // The target test comes before the depth and visited checks, so the target is found even at
    // the depth limit and whatever its module; only the pages in between must be pass-through.
    if (from == target) return true;
    if (depth >= max_walk) return false;
    // visited is passed by reference through every branch of one search, so a page met on two
    // paths is expanded once and cycles end.
    if (!visited.insert(from).second) return false;
    const auto it = album.find(from);
    if (it == album.end() || !is_pass_through_module(it->second)) return false;
    for (const auto& [code, next] : it->second.returns)
        if (album_reaches(album, next, target, depth + 1, visited)) return true;
    return false;
}

std::optional<std::int32_t> first_album_module(const GameDataCatalog& catalog) {
    const auto album = read_album(catalog);
    if (!album) return std::nullopt;
    std::optional<std::int32_t> opening, lowest_movie;
    for (const auto& [id, page] : *album) {
        if (!is_movie_module(page)) continue;
        // The map is unordered, so the lowest ids are tracked by hand. Preference goes to the
        // lowest opening movie, then page 0 if it is a movie, then the lowest movie.
        if (!lowest_movie || id < *lowest_movie) lowest_movie = id;
        if (is_opening_movie(page) && (!opening || id < *opening)) opening = id;
    }
    if (opening) return opening;
    if (const auto zero = album->find(0); zero != album->end() && is_movie_module(zero->second)) return 0;
    return lowest_movie;
}

std::optional<std::int32_t> next_album_module(const GameDataCatalog& catalog, std::int32_t page,
                                              std::int32_t return_code) {
    const auto album = read_album(catalog);
    if (!album) return std::nullopt;
    const auto it = album->find(page);
    if (it == album->end()) return std::nullopt;
    if (const auto next = it->second.returns.find(return_code); next != it->second.returns.end()) return next->second;
    // A page with a single return goes there whatever code is given: returns {0:4} with code 2
    // give 4.
    if (it->second.returns.size() == 1) return it->second.returns.begin()->second;
    return std::nullopt;
}

ModuleAction resolve_album_module(const GameDataCatalog& catalog, std::int32_t page, int platform,
                                  bool movies_enabled) {
    // On each step the playable list is checked before the album, so a listed id is a stage
    // whatever its album module says.
    const std::vector<PlayableStageEntry> stages = build_playable_stage_list(catalog, platform);
    ModuleAction action;
    action.module_id = page;
    const auto album = read_album(catalog);
    if (!album) return action;

    std::int32_t current = page;
    for (int followed = 0;;) {
        action = ModuleAction{};
        action.module_id = current;
        const auto listed = std::find_if(stages.begin(), stages.end(),
                                         [&](const PlayableStageEntry& entry) { return entry.id == current; });
        if (listed != stages.end()) {
            action.kind = ModuleAction::stage_kind;
            action.stage = *listed;
            return action;
        }
        const auto it = album->find(current);
        if (it == album->end()) return action;
        const AlbumPage& here = it->second;
        if (is_menu_module(here)) {
            action.kind = ModuleAction::menu_kind;
            return action;
        }
        // With movies disabled, a movie page is not shown but followed like a pass-through page;
        // with them enabled, a movie page that names no file stops with kind nothing.
        if (is_movie_module(here) && movies_enabled) {
            const std::string file = album_movie_file(here);
            if (!file.empty()) {
                action.kind = ModuleAction::movie_kind;
                action.movie = catalog.movie_path(file);
            }
            return action;
        }
        if (!is_movie_module(here) && !is_pass_through_module(here)) return action;
        const auto next = follow(here);
        if (!next) return action;
        // Bounds the walk and breaks cycles: after 15 moves, the 16th attempt returns the current
        // page with kind nothing.
        if (++followed >= max_walk) return action;
        current = *next;
    }
}

bool movie_candidate_less(const MovieCandidate& a, const MovieCandidate& b, std::int32_t target) {
    // Preference goes to a PREMOV movie, then one reaching the target through code 1, then ids
    // below the target, then the nearer id, then the lower id. With target 100 and equal flags, 90
    // beats 110 and 95 beats 80. Distances use 64 bits so the difference cannot overflow int32.
    if (a.premovie != b.premovie) return a.premovie;
    if (a.via_code_1 != b.via_code_1) return a.via_code_1;
    const bool a_below = a.id < target, b_below = b.id < target;
    if (a_below != b_below) return a_below;
    const std::int64_t a_distance = std::llabs(std::int64_t(a.id) - target);
    const std::int64_t b_distance = std::llabs(std::int64_t(b.id) - target);
    if (a_distance != b_distance) return a_distance < b_distance;
    return a.id < b.id;
}

std::optional<std::int32_t> movie_module_before(const GameDataCatalog& catalog, std::int32_t target) {
    const auto album = read_album(catalog);
    if (!album) return std::nullopt;
    std::vector<MovieCandidate> candidates;
    for (const auto& [id, page] : *album) {
        if (!is_movie_module(page)) continue;
        MovieCandidate candidate{id, false, ascii_upper(album_movie_file(page)).find("PREMOV") != std::string::npos};
        bool reaches = false;
        // Each return gets a fresh visited set, so one branch's visits do not hide pages from
        // another; via_code_1 records whether code 1 is among the reaching returns.
        for (const auto& [code, next] : page.returns) {
            std::set<std::int32_t> visited;
            if (album_reaches(*album, next, target, 0, visited)) {
                reaches = true;
                if (code == 1) candidate.via_code_1 = true;
            }
        }
        if (reaches) candidates.push_back(candidate);
    }
    if (candidates.empty()) return std::nullopt;
    return std::min_element(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
        return movie_candidate_less(a, b, target);
    })->id;
}

}  // namespace kest::gamedata
