/*
 * Fits the virtual canvas into the drawable, builds colours and the outlined label style, loads
 * the display font set, keeps rasterised texts in the App's texture manager under their names, and
 * places whole textures in canvas boxes. Font loading and rasterising catch exceptions and turn
 * them into an error string plus an empty set or a 0 handle, so a missing font or failed upload
 * leaves text undrawn instead of stopping the screen. Only the first find_or_rasterize call for a
 * name rasterises; later calls return the registered handle.
 */
#include "modules/settings_screen_drawing.hpp"

#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "render/renderer.hpp"
#include "render/truetype_text.hpp"
#include "render/ui_fonts.hpp"

#include <algorithm>
#include <exception>

namespace kest::modules {

SettingsCanvas fit_settings_canvas(int width, int height, float virtual_w, float virtual_h) {
    const auto w = static_cast<float>(std::max(width, 1));
    const auto h = static_cast<float>(std::max(height, 1));
    SettingsCanvas canvas;
    // Example: 1920 x 1080 on the 1280 x 720 canvas gives s = min(1.5, 1.5) = 1.5 with no offsets;
    // 1920 x 720 gives s = min(1, 1.5) = 1, ox = 320, oy = 0, bars left and right.
    canvas.s = std::min(h / virtual_h, w / virtual_w);
    canvas.ox = (w - virtual_w * canvas.s) / 2.0f;
    canvas.oy = (h - virtual_h * canvas.s) / 2.0f;
    return canvas;
}

Color rgb255(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f};
}

Color rgb_hex(std::uint32_t rgb) {
    // Bits 16-23 are red, 8-15 green and 0-7 blue; e.g. 0xFF8000 becomes rgb255(255, 128, 0).
    return rgb255(static_cast<int>((rgb >> 16) & 0xFFu), static_cast<int>((rgb >> 8) & 0xFFu),
                  static_cast<int>(rgb & 0xFFu));
}

ui::TextStyle outlined_text_style(Color fill, Color stroke, Color outline) {
    ui::TextStyle style;
    style.fill = fill;
    style.stroke = stroke;
    style.outline = outline;
    style.stroke_width = 8;
    style.outline_width = 17;
    style.spacing = 1.5f;
    return style;
}

bool load_display_fonts(const App& app, std::unique_ptr<FontSet>& fonts, std::string* error) {
    reset_font_set(fonts);
    std::string reason;
    try {
        // The player's custom font takes priority; only without one is fonts/display.ttf looked up
        // in the game data, and then it is resolved by its file name through the UI font resolver.
        std::filesystem::path first = ui::resolve_custom_font();
        if (first.empty()) {
            const std::filesystem::path display = gamedata::resolve_game_data_asset(app.root, "fonts/display.ttf");
            if (!display.empty()) first = ui::resolve_font_path(display.filename());
        }
        if (first.empty()) {
            reason = "GAME_DATA/KEST/fonts/display.ttf not found";
        } else {
            add_font(fonts, first, &reason);
        }
        // The interface fonts are added even when the first font failed, so success needs just one
        // loaded font; the reason is reported only if the set ends empty.
        ui::load_ui_fonts(fonts);
    } catch (const std::exception& failure) {
        reason = failure.what();
    }
    if (!fonts->fonts.empty()) return true;
    if (error != nullptr) *error = reason.empty() ? std::string("no interface font could be loaded") : reason;
    return false;
}

std::uint32_t find_or_rasterize(App& app, const FontSet* fonts, const std::string& name, const std::string& text,
                                float pixel_height, const ui::TextStyle& style, std::string* error) {
    // A texture already under this name is returned without checking its text, size or style, so
    // the name must tell apart every variant a caller draws.
    if (const std::uint32_t found = app.textures.find_handle(name); found != 0) return found;
    if (fonts == nullptr || fonts->fonts.empty()) {
        if (error != nullptr) *error = "no font loaded";
        return 0;
    }
    std::string reason;
    const TextBitmap bitmap = rasterize_text(fonts, text, pixel_height, style, &reason);
    const auto expected = static_cast<std::size_t>(std::max(bitmap.width, 0)) *
                          static_cast<std::size_t>(std::max(bitmap.height, 0)) * 4u;
    // The bitmap must hold exactly width x height x 4 RGBA bytes before upload; e.g. a 10 x 4
    // bitmap needs 160 bytes.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.pixels.size() != expected) {
        if (error != nullptr) *error = reason.empty() ? "\"" + text + "\" gives no pixels" : reason;
        return 0;
    }
    try {
        return app.textures.create_rgba(name, bitmap.pixels.data(), bitmap.width, bitmap.height);
    } catch (const std::exception& failure) {
        if (error != nullptr) *error = failure.what();
        return 0;
    }
}

void draw_fit_texture(Renderer& renderer, const GlTexture* texture, const SettingsCanvas& canvas, const Rect& box,
                      float divisor, bool centred) {
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
    const auto tw = static_cast<float>(texture->width);
    const auto th = static_cast<float>(texture->height);
    // o is the largest scale that fits the box on both axes, capped at s / divisor; e.g. s = 1.5,
    // box 200 x 40, texture 300 x 60, divisor 1 gives min(1, 1, 1.5) = 1, so it draws at 300 x 60
    // window pixels.
    const float o = std::min({canvas.s * box.h / th, canvas.s * box.w / tw, canvas.s / divisor});
    // Centred splits the spare width in half; otherwise all of it goes on the left, which puts the
    // texture against the box's right edge.
    const float x = canvas.x(box.x) + (box.w * canvas.s - o * tw) * (centred ? 0.5f : 1.0f);
    const float y = canvas.y(box.y) + (box.h * canvas.s - o * th) / 2.0f;
    renderer.draw_texture(*texture, 0, 0, tw, th, x, y, o * tw, o * th, {1.0f, 1.0f, 1.0f, 1.0f});
}

void draw_texture_left_centred(Renderer& renderer, const GlTexture& texture, float x, float centre_y, float scale,
                               Color tint) {
    const auto tw = static_cast<float>(texture.width);
    const auto th = static_cast<float>(texture.height);
    renderer.draw_texture(texture, 0, 0, tw, th, x, centre_y - th * scale / 2.0f, tw * scale, th * scale, tint);
}

void draw_header_rule(Renderer& renderer, const SettingsCanvas& canvas, float from_x, float top) {
    renderer.fill_rect(canvas.to_window({from_x, top, 1136.0f - from_x, 2.0f}), {0.86f, 0.94f, 1.0f, 0.34f});
}

}  // namespace kest::modules
