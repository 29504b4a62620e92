#pragma once
// The one string escaper of every JSON file the program writes by hand. The result has no
// surrounding quotes; the caller writes those.

#include <string>
#include <string_view>

namespace kest {

enum class JsonEscapeMode {
    // Quote and backslash escaped; other control bytes as \u00xx with lower-case digits (the
    // layout of the settings and save files); everything else as it is.
    minimal,
    // As minimal, with the short escapes \b \t \n \f \r and upper-case digits (\u00XX); valid
    // UTF-8 passes through unchanged and a byte that is not part of valid UTF-8 is written as
    // \u00XX (read back as that value).
    full,
    // As full, but every byte of 128 and above is written as it is, so text of an unknown
    // encoding (names copied from game files) reads back byte for byte; \u00xx in lower case
    // as in minimal.
    bytes,
    // As full, but every byte of 128 and above is written as \u00XX (upper case) too: the
    // model files stay plain ASCII whatever encoding the game's names use, and a reader gets
    // one code point per stored byte.
    ascii,
};

std::string escape_json_string(std::string_view text, JsonEscapeMode mode = JsonEscapeMode::full);

}  // namespace kest
