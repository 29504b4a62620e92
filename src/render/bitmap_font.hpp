#pragma once
// The built-in 5 x 7 font: needs no font file and no texture, so error panels and debug
// lines can always be drawn.

#include <array>
#include <cstdint>

namespace kest {

// Seven row bytes, top row first; bit 4 is the leftmost column. Lower-case letters give the
// upper-case glyph; anything not in the table (bytes of 0x80 and above too) the question mark.
const std::array<std::uint8_t, 7>& bitmap_glyph(unsigned char c);

}  // namespace kest
