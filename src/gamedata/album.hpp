#pragma once
// The album: the game's own graph of numbered pages, each naming a module (movie, stage,
// title, menu, loader step...), carrying that module's argument tokens and, per return code,
// the page that comes next. On the disc it is a plain text file (ALBUMDEF.TXT, ALBUMEN.TXT...).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kest::gamedata {

struct AlbumPage {
    std::int32_t id = 0;
    std::string module;                 // e.g. "MODULE_TYPE_MOVIE"; empty without a PAGE_MOD line
    std::vector<std::string> arguments; // option tokens ("-c" then its value, flags) in order
    std::unordered_map<std::int32_t, std::int32_t> returns;  // return code -> next page
};

using AlbumPageMap = std::unordered_map<std::int32_t, AlbumPage>;

inline constexpr std::string_view module_single_player = "MODULE_TYPE_SINGLE_PLYR_GAME";
inline constexpr std::string_view module_tutorial = "MODULE_TYPE_TUTORIAL";
inline constexpr std::string_view module_multi_player = "MODULE_TYPE_MULTI_PLYR_GAME";
inline constexpr std::string_view module_movie = "MODULE_TYPE_MOVIE";
inline constexpr std::string_view module_title = "MODULE_TYPE_TITLE";
inline constexpr std::string_view module_album_menu = "MODULE_TYPE_ALBUMMENU";
inline constexpr std::string_view module_single_loader = "MODULE_TYPE_SINGLELOADER";
inline constexpr std::string_view module_save_load = "MODULE_TYPE_SAVELOAD";
inline constexpr std::string_view module_memcard_check = "MODULE_TYPE_MEMCARDCHECK";

// One of the three stage module types (exact comparison).
bool is_stage_module(std::string_view module);

// Parses a whole album text; throws std::runtime_error on the first bad line, naming it.
AlbumPageMap parse_album_txt(std::string_view text);

// The tokens of a line split at white space (space, \t, \n, \v, \f, \r); never empty tokens.
std::vector<std::string> split_whitespace(std::string_view line);

// The base-10 value of a whole token (leading white space and one sign allowed); throws
// "Invalid ALBUMDEF integer for <field>: <token>" otherwise.
std::int32_t parse_albumdef_int(std::string_view token, std::string_view field);

}  // namespace kest::gamedata
