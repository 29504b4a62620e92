/*
 * Builds the visual-profile editor's text texture keys and rasteriser styles, and draws its
 * rounded-panel and checkerboard fills. text_texture_key and editor_text_style describe one cached
 * label together: the key encodes every input that changes the rasterised pixels, so equal keys
 * can share one texture. Both fill helpers draw only with axis-aligned fill_rect calls on the
 * given DrawTarget.
 */
#include "modules/editor_text.hpp"

#include "core/localize.hpp"
#include "modules/settings_screen_drawing.hpp"
#include "render/draw_target.hpp"

#include <algorithm>
#include <cmath>

namespace kest::modules {

// Each text byte becomes two hex digits, so slashes or non-ASCII bytes in the text can never be
// mistaken for separators; "Ab" appends 4162. Size is stored in rounded thousandths, so 21.0 gives
// 21000, and sizes that round to the same thousandth share a key.
std::string text_texture_key(std::string_view text, float size, EditorTextStyle style, bool selected) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string name(shared_text_prefix);
    name += std::to_string(std::lround(static_cast<double>(size) * 1000.0));
    name += '/';
    name += std::to_string(static_cast<int>(style));
    name += selected ? "/selected/" : "/normal/";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        name += digits[byte >> 4];
        name += digits[byte & 0x0F];
    }
    return ui::text_cache_key(name);
}

ui::TextStyle editor_text_style(EditorTextStyle style, bool selected, float scale) {
    ui::TextStyle out;
    // Headings always use the alternate colours, labels use them only when selected, and titles
    // never use them.
    const bool alternate = style == EditorTextStyle::heading || (style == EditorTextStyle::label && selected);
    if (!alternate) {
        out.fill = rgb255(239, 187, 75);
        out.stroke = rgb255(13, 0, 90);
        out.outline = rgb255(66, 135, 221);
    } else {
        out.fill = style == EditorTextStyle::heading ? rgb255(142, 41, 67) : rgb255(25, 198, 21);
        out.stroke = rgb255(254, 246, 122);
        out.outline = rgb255(255, 194, 250);
    }
    // Widths scale with the canvas but never fall below one pixel: at scale 0.05 the stroke would
    // be 0.4, which rounds to 0 and is raised to 1.
    out.stroke_width = std::max(1, static_cast<int>(std::lround(8.0f * scale)));
    out.outline_width = std::max(1, static_cast<int>(std::lround(17.0f * scale)));
    out.spacing = 1.5f;
    out.palette.clear();
    return out;
}

void fill_rounded_rect(DrawTarget& target, Rect rect, float r, Color colour) {
    // The corner rows and the body never overlap: a translucent panel drawn as overlapping
    // rectangles would show the overlap blended twice, darker than the rest.
    const int rows = static_cast<int>(std::floor(r));
    const auto edge = static_cast<float>(rows);
    target.fill_rect({rect.x, rect.y + edge, rect.w, rect.h - 2.0f * edge}, colour);
    for (int i = 0; i < rows; ++i) {
        // Each row is inset by the circle's horizontal gap at the row's vertical centre: for r = 4
        // and the top row, offset = 3.5 and d = 4 - sqrt(16 - 12.25) ≈ 2.06.
        const float offset = r - static_cast<float>(i) - 0.5f;
        const float d = r - std::sqrt(r * r - offset * offset);
        const auto fi = static_cast<float>(i);
        target.fill_rect({rect.x + d, rect.y + fi, rect.w - 2.0f * d, 1.0f}, colour);
        target.fill_rect({rect.x + d, rect.y + rect.h - fi - 1.0f, rect.w - 2.0f * d, 1.0f}, colour);
    }
}

void fill_checkerboard(DrawTarget& target, Rect rect, float cell) {
    // The negated test also rejects NaN, so a zero, negative or NaN cell draws nothing instead of
    // dividing by zero.
    if (!(cell > 0.0f)) return;
    const int columns = std::max(1, static_cast<int>(std::ceil(rect.w / cell)));
    const int rows = std::max(1, static_cast<int>(std::ceil(rect.h / cell)));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const float x = rect.x + static_cast<float>(column) * cell;
            const float y = rect.y + static_cast<float>(row) * cell;
            // The last column and row are cut at the rectangle's edge: a rectangle 10 wide with
            // 4-unit cells gets three columns, and the last one is 2 wide.
            const Rect square{x, y, std::min(cell, rect.x + rect.w - x), std::min(cell, rect.y + rect.h - y)};
            // A zero-width or zero-height rectangle still gets one cell from the max above, and
            // that cell is skipped here.
            if (square.w <= 0.0f || square.h <= 0.0f) continue;
            const bool odd = (column + row) % 2 != 0;
            target.fill_rect(square, odd ? Color{0.42f, 0.42f, 0.45f, 1.0f} : Color{0.22f, 0.22f, 0.24f, 1.0f});
        }
    }
}

}  // namespace kest::modules
