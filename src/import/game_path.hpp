#pragma once
// Slash paths: the one form in which the import names anything on a disc.
//
// A slash path is relative to the disc's root: parts joined by "/", ASCII letters upper case,
// no empty or "." parts, no ISO 9660 version suffix (";1") and no trailing dots. The root is "".
// Discs were mastered for a case-insensitive file system and ISO 9660 adds version suffixes
// and "." terminators to file identifiers, so one file can be written many ways; every lookup
// goes through this form so that all of them name the same entry.

#include <string>
#include <string_view>
#include <vector>

namespace kest::convert {

// Backslashes become "/", empty and "." parts go, each part is cut at its first ";", a ".."
// part takes back the part before it (nothing above the root), trailing dots go and ASCII
// letters are upper-cased: "psp_game\\param.sfo;1" gives "PSP_GAME/PARAM.SFO".
std::string normalize_game_path(std::string_view path);

// The text split at "/", empty parts dropped, nothing else changed.
std::vector<std::string> split_game_path(std::string_view path);

// The text after the last "/", or the whole text when it has none.
std::string game_path_file_name(std::string_view path);

// True when `prefix` is empty, equals `path`, or is followed in `path` by "/". Byte-wise,
// without normalising either side.
bool path_is_same_or_under(std::string_view path, std::string_view prefix);

}  // namespace kest::convert
