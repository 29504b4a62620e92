#pragma once
// What the interface shows for a text: a text beginning with "@" is a key into the loaded
// language's strings, anything else is shown as it is. Also the filling of named placeholders
// and the cache key under which a rendered text is kept.

#include <span>
#include <string>
#include <string_view>

namespace kest::ui {

// One placeholder value: `name` (without braces) is replaced by `value`.
struct TextParam {
    std::string_view name;
    std::string value;
};

// `text` itself (also for null), or the loaded text of the key `text`. A key without a
// translation shows the key. The result points into the string table and stays valid until
// the next successful language load.
const char* localize(const char* text);

// localize(key) with every "{name}" whose name is among `params` replaced by its value; any
// other brace is copied as written. Inserted values are not scanned again.
std::string format_localized(const char* key, std::span<const TextParam> params);

// `name` + "/ui-" + the text generation: a language load or font change gives new keys, so
// older renderings are never reused.
std::string text_cache_key(std::string_view name);

}  // namespace kest::ui
