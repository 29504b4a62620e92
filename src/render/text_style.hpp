#pragma once
// A named interface text style as the rasterizer reads it: fill colour (or a per-glyph
// palette), an inner stroke ring and an outer outline ring around the glyphs.

#include "core/color.hpp"

#include <cstdint>
#include <vector>

namespace kest::ui {

struct TextStyle {
    Color fill{1.0f, 1.0f, 1.0f, 1.0f};
    Color stroke{0.12f, 0.14f, 0.35f, 1.0f};
    Color outline{0.0f, 0.0f, 0.0f, 0.8f};
    std::int32_t stroke_width = 3;
    std::int32_t outline_width = 7;
    float spacing = 0.0f;
    std::vector<Color> palette;  // when not empty, glyph k takes palette[k % size]
    float height = 24.0f;        // nominal height; text textures render at three times this
};

}  // namespace kest::ui
