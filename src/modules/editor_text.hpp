#pragma once
// The cached text labels and the two small fills of the visual-profile editor.
//
// Every text of the editor is rasterised at three times its display size into a texture kept
// in an EditorTextSlot, rebuilt only when its text, size or style changes. Static texts are
// shared: their textures are named from their content (and the font generation, so a font
// or language change misses the old ones) and handed to the menu presentation, which outlives
// the screen. Colour codes, which change on every drag step, get textures of their own.

#include "core/color.hpp"
#include "core/rect.hpp"
#include "render/text_style.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kest {
class DrawTarget;
}

namespace kest::modules {

enum class EditorTextStyle : std::int32_t {
    label = 0,    // row labels, values, status line, hex text, buttons
    title = 1,    // the screen title, the colour-picker title
    heading = 2,  // section heading, preview captions, the presets caption
};

struct EditorTextSlot {
    std::string text;
    std::uint32_t normal_texture = 0;
    std::uint32_t selected_texture = 0;
    float size = 0.0f;  // display pixel height
    EditorTextStyle style = EditorTextStyle::label;
    bool shared = false;  // the textures are shared cache entries, not the slot's own
};

// The prefix of every shared editor text texture; the editor finds its own entries among the
// presentation's textures by it.
inline constexpr std::string_view shared_text_prefix = "options/visual-editor/";

// "options/visual-editor/<round(size * 1000)>/<style>/<normal|selected>/<text as upper-case
// hex bytes>", made generation-stamped by the interface text cache key.
std::string text_texture_key(std::string_view text, float size, EditorTextStyle style, bool selected);

// The rasteriser's style of a text style and variant at canvas scale `scale`.
ui::TextStyle editor_text_style(EditorTextStyle style, bool selected, float scale);

// The body and one-pixel rows rounding the four corners, none overlapping; `radius` in
// pixels.
void fill_rounded_rect(DrawTarget& target, Rect rect, float radius, Color colour);
// Square cells (at least one row and column), the last ones clipped to the rectangle.
void fill_checkerboard(DrawTarget& target, Rect rect, float cell);

}  // namespace kest::modules
