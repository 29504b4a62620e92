#pragma once
// Interface languages: the language.json files under GAME_DATA/<ID>, the chain of fallbacks
// that ends in English, and the one process-wide state every text lookup reads.
//
// English (GAME_DATA/EN/language.json) is the base every other language falls back to, so a
// text missing from a translation shows in English rather than as its key. A load either
// replaces the whole state or leaves it untouched.

#include "core/color.hpp"
#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kest::ui {

// Lets the string table be searched with a text view, without building a std::string for
// every text drawn in every frame.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Key (with its leading "@") to text.
using StringTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

struct LanguageEntry {
    std::string id;    // the folder name, upper-cased
    std::string name;  // the file's "name"
};

struct LanguageState {
    std::filesystem::path asset_dir;       // <root>/GAME_DATA/KEST: the program's own assets
    std::filesystem::path game_data_dir;   // <root>/GAME_DATA
    // The loaded language's folder, then every fallback folder visited; GAME_DATA/EN last.
    std::vector<std::filesystem::path> language_dirs;
    StringTable strings;
    // The languages the player can choose, in `language_order`.
    std::vector<LanguageEntry> languages;
    json::Value fonts;   // the merged font registry (an object after a load)
    json::Value styles;  // the merged style registry (an object after a load)
    // The player's interface font; emptied by every load.
    std::string custom_font;
    std::string language_id = "EN";
    // Part of every rendered-text cache key; raised by every load and every font change.
    std::uint32_t text_generation = 0;
};

// The one interface-language state of the process (main thread only).
LanguageState& language_state();

// Loads language `id` (any letter case) with its fallback chain from <root>/GAME_DATA and
// replaces the state. On failure the state is untouched, `error` (when not null) holds the
// reason and the result is false; nothing is thrown.
bool load_language(const std::filesystem::path& root, std::string_view id, std::string* error = nullptr);

// Merges a document's "strings" (members whose key begins with "@" and whose value is a text)
// into `table`, overwriting. Throws std::runtime_error when "strings" is not an object.
void read_strings_object(const json::Value& document, StringTable& table);

// A colour member of a style: an array of exactly four numbers, each clamped to 0..1; a
// component that is not a number keeps the fallback's; anything else gives the fallback.
Color read_color(const json::Value& object, std::string_view member, const Color& fallback);

std::string to_upper_copy(std::string_view text);
// 1 to 32 bytes of ASCII letters, digits, "-" and "_".
bool is_valid_language_id(std::string_view id);
// English first, the others by id, byte-wise.
bool language_order(const LanguageEntry& a, const LanguageEntry& b);

}  // namespace kest::ui
