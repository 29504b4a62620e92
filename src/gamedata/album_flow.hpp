#pragma once
// Story order: where the game starts, which page follows a page, what a page finally leads to
// once loader and save steps are passed, and which movie plays before a stage. Every query
// reads album.json afresh through the catalog; none keeps state.

#include "gamedata/album.hpp"
#include "gamedata/catalog.hpp"
#include "gamedata/playable_stage_entry.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace kest::gamedata {

struct ModuleAction {
    enum Kind : std::int32_t { nothing = 0, stage_kind = 1, movie_kind = 2, menu_kind = 3 };

    // 0 nothing to do (the caller falls back), 1 play a stage, 2 show a movie, 3 the title or
    // album menu.
    std::int32_t kind = nothing;
    std::int32_t module_id = 0;     // the page the walk stopped at
    PlayableStageEntry stage;       // kind 1: the entry of that page
    std::filesystem::path movie;    // kind 2: the movie file (empty when it was not found)
};

std::optional<std::int32_t> first_album_module(const GameDataCatalog& catalog);
std::optional<std::int32_t> next_album_module(const GameDataCatalog& catalog, std::int32_t page,
                                              std::int32_t return_code);
ModuleAction resolve_album_module(const GameDataCatalog& catalog, std::int32_t page, int platform,
                                  bool movies_enabled);
std::optional<std::int32_t> movie_module_before(const GameDataCatalog& catalog, std::int32_t target);

// The movie file a movie page names ("-m" value, else an argument ending in ".mp4"); empty
// when none.
std::string album_movie_file(const AlbumPage& page);
bool is_opening_movie(const AlbumPage& page);
bool is_movie_module(const AlbumPage& page);
bool is_menu_module(const AlbumPage& page);
bool is_pass_through_module(const AlbumPage& page);

// True when `from` is `target`, or a chain of pass-through pages (at most 16 deep, never
// revisiting a page) leads from it to `target`.
bool album_reaches(const AlbumPageMap& album, std::int32_t from, std::int32_t target, int depth,
                   std::set<std::int32_t>& visited);

struct MovieCandidate {
    std::int32_t id = 0;
    bool via_code_1 = false;
    bool premovie = false;  // its movie name contains "PREMOV"
};

bool movie_candidate_less(const MovieCandidate& a, const MovieCandidate& b, std::int32_t target);

}  // namespace kest::gamedata
