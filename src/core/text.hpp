#pragma once
// Small stateless path and text helpers shared by the whole program.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

std::filesystem::path path_from_utf8(std::string_view text);
// The path as UTF-8 with forward slashes only.
std::string path_to_generic_utf8(const std::filesystem::path& path);

// Whether `path` names a regular file; an empty path or a failed query is false, never an
// exception (screens probe optional assets every time they are entered).
bool is_existing_file(const std::filesystem::path& path);

std::string ascii_lower(std::string text);
std::string ascii_upper(std::string text);

// Backslashes become slashes, the leading folder is dropped and ASCII letters are lower-cased:
// "Models\Stage01\Tex.PNG" gives "stage01/tex.png".
std::string normalize_archive_path(std::string text);

// The length of the well-formed UTF-8 sequence that starts at text[i] (i < size): 1 for ASCII,
// 2 to 4 for a longer one; 0 for a byte that starts none (a stray continuation byte, an overlong
// or cut-off sequence, a surrogate, a value past U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// `text` safe to show on a terminal or a screen: each byte that starts no well-formed UTF-8
// sequence becomes "?", and so does each control character (C0 including tab and line feed,
// DEL, and the C1 controls U+0080..U+009F); all other characters are kept as they are.
std::string printable_text(std::string_view text);

// Whether `printable_text` keeps `text` exactly as it is: well-formed UTF-8 holding no control
// character (C0 including tab and line feed, DEL, C1).
bool is_printable_text(std::string_view text);

// Every maximal run of bytes holding neither CR nor LF; empty lines give nothing.
std::vector<std::string> split_lines(std::string_view text);

// The file name without folders and extensions, each byte outside [A-Za-z0-9_-] replaced
// by "_"; `fallback` (as it is) when nothing is left.
std::string sanitize_identifier(std::string name, std::string fallback, bool lower_case);

}  // namespace kest
