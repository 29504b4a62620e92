/*
 * Rasterises the import screen's texts into RGBA textures from TrueType font sets, keeping one
 * reusable texture per key and redrawing it only when that key's text changes. load_fonts must
 * succeed before get_text returns anything. draw_text_fitted builds on get_text to scale a text
 * into a rectangle. release drops every entry texture and both font sets and clears the loaded
 * flag. Regular and bold texts keep separate key maps, while the title lettering and the
 * background dot are fixed-name textures made by free functions outside those maps.
 */
#include "modules/import_text_cache.hpp"

#include "core/language.hpp"
#include "core/localize.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "render/truetype_text.hpp"
#include "render/ui_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace kest::modules {

namespace {

// Pixel height given to rasterize_text for every entry text; the drawn size is decided later by
// draw_text_fitted.
constexpr float text_pixel_height = 72.0f;
constexpr float title_pixel_height = 170.0f;

// White fill with no stroke, outline or extra spacing, used for every entry text whatever its key
// or weight.
ui::TextStyle plain_style() {
    ui::TextStyle style;
    style.fill = {1.0f, 1.0f, 1.0f, 1.0f};
    style.stroke = {0.0f, 0.0f, 0.0f, 0.0f};
    style.outline = {0.0f, 0.0f, 0.0f, 0.0f};
    style.stroke_width = 0;
    style.outline_width = 0;
    style.spacing = 0.0f;
    return style;
}

// Used only for the title lettering: a coloured fill with a 13-pixel stroke, a 24-pixel outline
// and 1.5 extra spacing.
ui::TextStyle title_style() {
    ui::TextStyle style;
    style.fill = {239.0f / 255.0f, 187.0f / 255.0f, 75.0f / 255.0f, 1.0f};
    style.stroke = {13.0f / 255.0f, 0.0f, 90.0f / 255.0f, 1.0f};
    style.outline = {66.0f / 255.0f, 135.0f / 255.0f, 221.0f / 255.0f, 1.0f};
    style.stroke_width = 13;
    style.outline_width = 24;
    style.spacing = 1.5f;
    return style;
}

// A bitmap counts as usable only when both sides are positive and it holds exactly four bytes per
// pixel. For example, 200 x 72 needs 57,600 bytes. Anything else is treated as a failed
// rasterisation.
bool bitmap_is_valid(const TextBitmap& bitmap) {
    return bitmap.width > 0 && bitmap.height > 0 &&
           bitmap.pixels.size() == static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4;
}

// The player's own interface font wins over the shipped file.
std::filesystem::path font_file_for(const std::filesystem::path& shipped) {
    const std::filesystem::path custom = ui::resolve_custom_font();
    return custom.empty() ? ui::resolve_font_path(shipped) : custom;
}

// One set: the chosen file, then the interface fonts as fallbacks for other scripts.
void fill_font_set(std::unique_ptr<FontSet>& set, const std::filesystem::path& file, std::string& error) {
    // Starts from reset_font_set, adds the chosen file, then the interface fonts. A failed add
    // leaves its message in error, while the interface fonts may still fill the set.
    reset_font_set(set);
    add_font(set, file, &error);
    ui::load_ui_fonts(set);
}

}  // namespace

std::string import_title_texture_name() { return ui::text_cache_key("import/title_text"); }

// Texts keep the window scale from 1 up but shrink by its square root below it, with the scale
// floored at 0.16. So s = 0.25 gives 0.5, and s = 0.1 gives sqrt(0.16) = 0.4, the smallest value
// this returns.
float import_text_scale(float s) { return s >= 1.0f ? s : std::sqrt(std::max(s, 0.16f)); }

ImportTextCache::ImportTextCache() = default;
ImportTextCache::~ImportTextCache() = default;

bool ImportTextCache::load_fonts(App& app) {
    const std::filesystem::path regular = gamedata::resolve_game_data_asset(app.root, "fonts/noto-sans.regular.ttf");
    if (regular.empty()) return false;
    std::string error;
    fill_font_set(regular_fonts_, font_file_for(regular), error);
    // The regular set is required: an empty set means neither the chosen file nor any interface
    // font loaded.
    if (regular_fonts_->fonts.empty()) {
        log_err("[Kest Import] " + error);
        return false;
    }
    const std::filesystem::path bold = gamedata::resolve_game_data_asset(app.root, "fonts/noto-sans.bold.ttf");
    // Bold is optional: a failure only logs, and get_text then falls back to the regular set.
    if (!bold.empty()) {
        std::string bold_error;
        fill_font_set(bold_fonts_, font_file_for(bold), bold_error);
        if (bold_fonts_->fonts.empty()) log_err("[Kest Import] " + bold_error);
    }
    loaded_ = true;
    log_out("[Kest Import] UI font: " + path_to_generic_utf8(regular));
    return true;
}

const GlTexture* ImportTextCache::get_text(App& app, const std::string& key, const std::string& text, bool bold) {
    if (!loaded_ || text.empty()) return nullptr;
    // Bold is used only when asked for and the bold set has a font. Otherwise the text goes
    // through the regular set and the regular entry map, where it shares the entry of any regular
    // request under the same key.
    const bool use_bold = bold && bold_fonts_ && !bold_fonts_->fonts.empty();
    FontSet* fonts = use_bold ? bold_fonts_.get() : regular_fonts_.get();
    // operator[] creates an empty entry for a new key; it gets its texture name below.
    TextEntry& entry = (use_bold ? bold_entries_ : regular_entries_)[key];
    // Cache hit: same text and a texture already named, so nothing is rasterised.
    if (entry.text == text && !entry.texture_name.empty()) return app.textures.find(entry.texture_name);

    // The name is assigned once per entry from a counter that only grows, even across release.
    // Each entry therefore keeps one name, and later texts replace its pixels.
    if (entry.texture_name.empty()) {
        entry.texture_name = ui::text_cache_key("import/plain_text_" + std::to_string(next_name_));
        ++next_name_;
    }
    std::string error;
    const TextBitmap bitmap = rasterize_text(fonts, text, text_pixel_height, plain_style(), &error);
    // The entry is marked stale before any failure point. If rasterising or uploading fails, the
    // next call with the same text tries again instead of returning the old texture.
    entry.text.clear();
    entry.width = 0;
    entry.height = 0;
    if (!bitmap_is_valid(bitmap)) {
        log_err("[Kest Import] Could not rasterize UI text: " + (error.empty() ? text : error));
        return nullptr;
    }
    try {
        app.textures.replace_rgba(entry.texture_name, bitmap.pixels.data(), bitmap.width, bitmap.height);
    } catch (const std::exception& e) {
        log_err(std::string("[Kest Import] Could not create UI text texture: ") + e.what());
        return nullptr;
    }
    entry.text = text;
    entry.width = bitmap.width;
    entry.height = bitmap.height;
    return app.textures.find(entry.texture_name);
}

void ImportTextCache::draw_text_fitted(App& app, Renderer& renderer, float s, const std::string& key,
                                       const std::string& text, Color color, Rect rect, float nominal_height,
                                       bool bold) {
    const GlTexture* texture = get_text(app, key, text, bold);
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
    const float aspect = static_cast<float>(texture->width) / static_cast<float>(texture->height);
    const float height = std::min({nominal_height * import_text_scale(s), rect.h - 4.0f * s, (rect.w - 12.0f * s) / aspect});
    if (height <= 0.0f) return;
    // The height is the smallest of three: the scaled nominal height, the rect height less 2s
    // above and below, and the height at which the width fits with 6s each side. Example: a 400 x
    // 72 texture in a 200 x 30 rect at s = 1, nominal 24, gives min(24, 26, 188 / 5.56 = 33.8) =
    // 24, so it draws 133 x 24, centred.
    const float width = height * aspect;
    renderer.draw_texture(*texture, 0.0f, 0.0f, static_cast<float>(texture->width), static_cast<float>(texture->height),
                          rect.x + (rect.w - width) / 2.0f, rect.y + (rect.h - height) / 2.0f, width, height, color);
}

void ImportTextCache::release(App& app) {
    // Releases by the handle found under each entry's name, then empties both maps; the name
    // counter is kept.
    for (auto* entries : {&regular_entries_, &bold_entries_}) {
        for (const auto& [key, entry] : *entries) {
            if (!entry.texture_name.empty()) app.textures.release(app.textures.find_handle(entry.texture_name));
        }
        entries->clear();
    }
    reset_font_set(regular_fonts_);
    reset_font_set(bold_fonts_);
    loaded_ = false;
}

bool build_import_title_text(App& app) {
    std::filesystem::path file = ui::resolve_custom_font();
    if (file.empty()) file = ui::resolve_font_path(gamedata::resolve_game_data_asset(app.root, "fonts/display.ttf"));
    std::unique_ptr<FontSet> fonts;
    reset_font_set(fonts);
    std::string error;
    // A missing or unloadable font fails here, before the old title texture is touched.
    if (!add_font(fonts, file, &error)) {
        if (!error.empty()) log_err("[Kest Import] " + error);
        return false;
    }
    const std::string name = import_title_texture_name();
    // Any previous title texture is released first so create_rgba can make a fresh one under the
    // same name.
    app.textures.release(app.textures.find_handle(name));
    const TextBitmap bitmap =
        rasterize_text(fonts.get(), ui::localize("@ui.import_your_game_data_upper"), title_pixel_height, title_style(), &error);
    if (!bitmap_is_valid(bitmap)) return false;
    try {
        app.textures.create_rgba(name, bitmap.pixels.data(), bitmap.width, bitmap.height);
    } catch (const std::exception& e) {
        log_err(std::string("[Kest Import] Could not create import title text: ") + e.what());
        return false;
    }
    return true;
}

std::vector<std::uint8_t> make_polka_dot_pixels() {
    constexpr int size = 64;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distances are taken from 31.5, the point between the four middle pixels, so the disc
            // is symmetric on the 64-pixel grid.
            const double d = std::hypot(x - 31.5, y - 31.5);
            // Alpha is full up to distance 21.29 and falls linearly to zero at 24.79. For example,
            // d = 23.04 gives 0.5, rounded to 128.
            const double alpha = std::round(255.0 * std::clamp((24.79 - d) / 3.5, 0.0, 1.0));
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.0, 255.0));
        }
    }
    return pixels;
}

bool build_polka_dot_texture(App& app) {
    // Built once: an existing texture under the fixed name counts as success.
    if (app.textures.find(import_polka_dot_texture_name) != nullptr) return true;
    const std::vector<std::uint8_t> pixels = make_polka_dot_pixels();
    try {
        app.textures.create_rgba(import_polka_dot_texture_name, pixels.data(), 64, 64);
    } catch (const std::exception& e) {
        log_err(std::string("[Kest Import] Could not create polka dot texture: ") + e.what());
        return false;
    }
    return true;
}

}  // namespace kest::modules
