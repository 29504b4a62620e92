#pragma once
// Names copied from the game's files are bytes of an unknown encoding (mostly ASCII, now and
// then a legacy code page), while JSON text must be UTF-8: a JSON library refuses to write a
// string that is not. Such names travel through the JSON files the program writes as
// ISO 8859-1: each byte becomes the code point of the same value. Any JSON reader accepts the
// result, and it maps back to exactly the bytes it came from. The model writers store names
// the same way (every byte from 0x80 up as \u00XX), so a name read back from either file
// compares equal to the name on the disc.

#include <string>
#include <string_view>

namespace kest {

// Each byte as the code point of its value, in UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// The inverse of latin1_to_utf8. Text that is not valid UTF-8, or that holds a code point
// above U+00FF, cannot have come from it (a hand-written file) and is returned as it is.
std::string utf8_to_latin1(std::string_view text);

}  // namespace kest
