// Renderer::draw_text: ASCII through the built-in 5 x 7 font (no file, no texture), anything
// else through the TrueType rasterizer, one cached white texture per line tinted at draw time.
#include "core/language.hpp"
#include "core/localize.hpp"
#include "render/bitmap_font.hpp"
#include "render/gl_functions.hpp"
#include "render/renderer.hpp"
#include "render/truetype_text.hpp"
#include "render/ui_fonts.hpp"

#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

namespace kest {
namespace {

// When the cache is full it is flushed whole, not trimmed one line at a time.
constexpr std::size_t text_cache_limit = 256;
constexpr float truetype_raster_height = 32.0f;

// Any byte of 0x80 or above sends the string to TrueType; pure ASCII uses the built-in font.
bool has_non_ascii(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return true;
    }
    return false;
}

// Cached lines are white with every ring the same colour, so one texture serves any tint.
ui::TextStyle white_text_style() {
    ui::TextStyle style;
    style.fill = style.stroke = style.outline = Color{1.0f, 1.0f, 1.0f, 1.0f};
    style.stroke_width = 0;
    style.outline_width = 0;
    style.spacing = 0.0f;
    style.palette.clear();
    return style;
}

}  // namespace

// Null text or a scale of 0 or less draws nothing. If TrueType drawing fails, the localized string
// falls back to the built-in font.
void Renderer::draw_text(float x, float y, const char* text, Color color, float scale) {
    if (text == nullptr || scale <= 0.0f) return;
    const char* shown = ui::localize(text);
    if (shown == nullptr) return;
    if (has_non_ascii(shown) && draw_truetype_text(x, y, shown, color, scale)) return;
    draw_builtin_text(x, y, shown, color, scale);
}

// The first loop counts lit pixels so the vertex buffer is reserved exactly, and text with no lit
// pixels, such as only spaces, issues no draw call. Bit 4 of a row is the leftmost column. At
// scale 2, row 1 column 3 of the first glyph is the square at (x + 6, y + 2) of side 2.
void Renderer::draw_builtin_text(float x, float y, const char* text, Color color, float scale) {
    std::size_t squares = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') continue;
        for (std::uint8_t row : bitmap_glyph(static_cast<unsigned char>(*p))) squares += std::popcount(row);
    }
    if (squares == 0) return;

    std::vector<ColorVertex> vertices;
    vertices.reserve(squares * 6);
    const Color c = color;
    float pen_x = x;
    float pen_y = y;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            pen_x = x;
            pen_y += 8.0f * scale;
            continue;
        }
        const auto& rows = bitmap_glyph(static_cast<unsigned char>(*p));
        for (int i = 0; i < 7; ++i) {
            for (int j = 0; j < 5; ++j) {
                if ((rows[i] & (1u << (4 - j))) == 0) continue;
                const float a = pen_x + static_cast<float>(j) * scale;
                const float b = pen_y + static_cast<float>(i) * scale;
                const float s = scale;
                vertices.push_back({a, b, c.r, c.g, c.b, c.a});
                vertices.push_back({a + s, b, c.r, c.g, c.b, c.a});
                vertices.push_back({a + s, b + s, c.r, c.g, c.b, c.a});
                vertices.push_back({a, b, c.r, c.g, c.b, c.a});
                vertices.push_back({a + s, b + s, c.r, c.g, c.b, c.a});
                vertices.push_back({a, b + s, c.r, c.g, c.b, c.a});
            }
        }
        // Characters advance by 6 cells, the 5-cell glyph plus a gap; lines advance by 8.
        pen_x += 6.0f * scale;
    }
    draw_triangles(vertices.data(), vertices.size());
}

// A change of the language text generation empties the cache and the fonts. The font set is loaded
// lazily, from the custom font or else the bundled one, and when no font loads the function
// returns false so the built-in font is used.
bool Renderer::draw_truetype_text(float x, float y, const std::string& text, Color color, float scale) {
    const std::uint32_t generation = ui::language_state().text_generation;
    if (generation != font_generation) {
        flush_text_cache();
        reset_font_set(font_set);
        font_generation = generation;
    }
    if (!font_set || font_set->fonts.empty()) {
        std::filesystem::path path = ui::resolve_custom_font();
        if (path.empty()) path = ui::resolve_font_path("noto-sans.regular.ttf");
        reset_font_set(font_set);
        add_font(font_set, path, nullptr);
        ui::load_ui_fonts(font_set);
        if (!font_set || font_set->fonts.empty()) return false;
    }

    // Built once and shared by every call.
    static const ui::TextStyle white = white_text_style();
    float pen_y = y;
    std::string_view rest(text);
    // Splits on '\n'; an empty line draws nothing but still moves the pen down.
    while (true) {
        const std::size_t line_end = rest.find('\n');
        const std::string line(rest.substr(0, line_end));
        if (!line.empty()) {
            auto it = text_cache.find(line);
            if (it == text_cache.end()) {
                if (text_cache.size() >= text_cache_limit) flush_text_cache();
                const TextBitmap bitmap = rasterize_text(font_set.get(), line, truetype_raster_height, white, nullptr);
                // A bitmap that is empty or whose pixel count is not width x height x 4 bytes is
                // refused.
                if (bitmap.width < 1 || bitmap.height < 1 ||
                    bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 4) {
                    return false;
                }
                GlTexture texture;
                if (!create_texture_rgba(bitmap.pixels.data(), bitmap.width, bitmap.height, texture)) return false;
                // The cache owns the texture from here; flush_text_cache deletes it.
                it = text_cache.emplace(line, texture).first;
            }
            const GlTexture& texture = it->second;
            const float w = static_cast<float>(texture.width);
            const float h = static_cast<float>(texture.height);
            // 32-pixel rasterisation shown at 8 units per line height.
            draw_texture(texture, 0.0f, 0.0f, w, h, x, pen_y, w * scale / 4.0f, h * scale / 4.0f, color);
        }
        // Lines are 10 units apart: at scale 2 the pen moves 20 pixels, while a 32-pixel raster is
        // shown 16 pixels tall.
        pen_y += 10.0f * scale;
        if (line_end == std::string_view::npos) break;
        rest.remove_prefix(line_end + 1);
    }
    return true;
}

// Textures are deleted only while GL functions are loaded; otherwise the entries are just dropped.
void Renderer::flush_text_cache() {
    for (auto& [line, texture] : text_cache) {
        if (texture.id != 0 && gl_functions_loaded()) gl_functions().DeleteTextures(1, &texture.id);
    }
    text_cache.clear();
}

}  // namespace kest
