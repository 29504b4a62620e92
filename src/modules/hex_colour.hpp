#pragma once
// Colour codes and HSV for the colour picker of the visual-profile editor. A code is "#"
// followed by RRGGBB or RRGGBBAA in hexadecimal, the form players copy between profiles and
// paint programs; nothing looser is accepted, so a mistyped code never changes a colour.

#include "core/color.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kest::modules {

// "#RRGGBBAA", each channel trunc(clamp(x, 0, 1) * 255 + 0.5), upper-case digits.
std::string format_hex_colour(const Color& colour);

// Surrounding spaces, tabs and line breaks are ignored and one leading "#" is optional; the
// rest must be exactly six or eight hexadecimal digits. Six digits take `default_alpha`.
std::optional<Color> parse_hex_colour(std::string_view text, float default_alpha);

// Hue in turns (any real number; only its fraction counts), saturation and value clamped to
// 0..1; alpha is passed through.
Color hsv_to_rgb(float hue, float saturation, float value, float alpha);

struct Hsv {
    float hue = 0.0f;  // [0, 1)
    float saturation = 0.0f;
    float value = 0.0f;
};
// Greys (and black) have hue 0 and saturation 0.
Hsv rgb_to_hsv(const Color& colour);

}  // namespace kest::modules
