#pragma once
// album.json ("kest-album", version 2): the album in the converted tree, written at import and
// read back by every story-order query. Stage pages keep their arguments as a named "stage"
// object; other pages as a list of option objects.

#include "gamedata/album.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kest::gamedata {

// Writes the album; throws on failure. Written through "<name>.tmp" and renamed, so a failed
// write never leaves a half file under the final name.
void write_album_json(const AlbumPageMap& album, const std::filesystem::path& path);
AlbumPageMap load_album_json(const std::filesystem::path& path);

// The stage object of a stage page. Every token of the page is kept: those the named members
// do not carry (a repeated option, a word after a flag) go to "extra_arguments".
nlohmann::json album_arguments_to_json(const AlbumPage& page);
std::vector<std::string> album_arguments_from_json(const nlohmann::json& stage);

// Option objects {"option", "value"?} for a token list, leaving out the options in `skipped`
// and their values.
nlohmann::json album_options_to_json(const std::vector<std::string>& tokens, const std::set<std::string>& skipped);
std::vector<std::string> album_options_from_json(const nlohmann::json& options);

}  // namespace kest::gamedata
