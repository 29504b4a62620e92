// The visible half of the options screen: its text textures and the drawing of a page.

#include "core/language.hpp"
#include "core/localize.hpp"
#include "core/log.hpp"
#include "core/rect.hpp"
#include "core/text.hpp"
#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "modules/options_module.hpp"
#include "modules/options_presentation.hpp"
#include "modules/settings_screen_drawing.hpp"
#include "render/renderer.hpp"
#include "render/texture_manager.hpp"
#include "render/truetype_text.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

namespace kest::modules {

namespace {

// Row labels and values use plain_fill when idle and selected_fill under the cursor; the heading
// shares the idle fill.
const Color plain_fill = rgb255(239, 187, 75);
const Color selected_fill = rgb255(254, 246, 122);

// Built once on first call and kept in a function-local static, so every caller gets the same
// style object by reference.
const ui::TextStyle& heading_style() {
    static const ui::TextStyle style = outlined_text_style(plain_fill, rgb255(13, 0, 90), rgb255(66, 135, 221));
    return style;
}

// Returned by value rather than cached. Both variants share the first outline colour and differ in
// fill and last colour, so each label has a separate idle texture and a separate selected texture.
ui::TextStyle row_style(bool selected) {
    return selected ? outlined_text_style(selected_fill, rgb255(13, 0, 90), rgb255(255, 212, 105))
                    : outlined_text_style(plain_fill, rgb255(13, 0, 90), rgb255(66, 135, 221));
}

const ui::TextStyle& controller_type_style() {
    static const ui::TextStyle style =
        outlined_text_style(rgb255(215, 244, 255), rgb255(13, 0, 90), rgb255(66, 135, 221));
    return style;
}

const ui::TextStyle& section_style() {
    static const ui::TextStyle style =
        outlined_text_style(rgb255(142, 41, 67), rgb255(254, 246, 122), rgb255(255, 194, 250));
    return style;
}

// Value texts that build_value_texts rasterizes up front. Any other value text is made on demand
// by value_texture.
constexpr const char* value_keys[] = {"@ui.default",  "@ui.japanese", "@ui.english",   "@ui.french",
                                      "@ui.german",   "@ui.on_upper", "@ui.off_upper", "@ui.stereo",
                                      "@ui.mono",     "@ui.bloom.low", "@ui.bloom.medium", "@ui.bloom.high"};

// Indexed by page minus one: entry 0 heads page 1 and entry 4 heads page 5.
constexpr const char* submenu_header_keys[] = {"@ui.graphics_upper", "@ui.audio_upper", "@ui.controller_upper",
                                               "@ui.options.languages", "@ui.game_data_upper"};

// 64-bit FNV-1a of the text's bytes: a short, stable name for a value text of any length.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

// The page is clamped into 0..4 so the key lookup never reads past the table; for example, page 7
// uses the game-data key.
std::string options_submenu_header(int page) {
    const char* key = submenu_header_keys[std::clamp(page, 0, 4)];
    const std::string text = ui::localize(key);
    // localize answers with the key itself when it has no translation. For the game-data heading,
    // a fixed English text replaces the raw key.
    if (page == 4 && text == key) return "GAME DATA";
    // The languages page shares its key with the main page's row, which is written in
    // sentence case; as a heading it is set in capitals like the other pages' headings.
    if (page == 3 && text != key) return ascii_upper(text);
    return text;
}

// The texture is found by a cache key derived from name and rasterized only when absent. A zero
// handle means failure: it is logged and returned as is, so the field holding it stays 0.
std::uint32_t OptionsModule::text_texture(App& app, const std::string& name, const std::string& text,
                                          float pixel_height, const ui::TextStyle& style) {
    std::string error;
    const std::uint32_t handle =
        find_or_rasterize(app, fonts_.get(), ui::text_cache_key(name), text, pixel_height, style, &error);
    if (handle == 0) log_err("[Kest UI] Options text failed: " + error);
    return handle;
}

// Both textures are rasterized at three times the given size, and render draws them at no more
// than 1/3 canvas scale. A label of size 24 is therefore made 72 pixels tall.
OptionsModule::TexturePair OptionsModule::make_label_textures(App& app, const std::string& name,
                                                              const std::string& text, float size) {
    return {text_texture(app, name + "_normal", text, 3.0f * size, row_style(false)),
            text_texture(app, name + "_selected", text, 3.0f * size, row_style(true))};
}

// Fills fonts_ for later text_texture calls. On failure the error is logged and load_assets stops
// before any text is built.
bool OptionsModule::load_title_font(App& app) {
    std::string error;
    if (load_display_fonts(app, fonts_, &error)) return true;
    log_err("[Kest UI] Options title font failed: " + error);
    return false;
}

// Every existing texture is dropped first, so a second call, such as after an interface-language
// change, rebuilds everything from nothing. The atlas is optional: if the file is missing or fails
// to load, its handle stays 0 and draw_controller_page falls back to the type texts.
bool OptionsModule::load_assets(App& app) {
    release_textures(app);
    const std::filesystem::path atlas = app.game_data.find_data_file("OPTION/TEXTURES/OPTION/OPTION.png");
    if (is_existing_file(atlas)) {
        try {
            controller_atlas_texture_ = app.textures.load_png("options/controller-option-atlas", atlas);
        } catch (const std::exception& error) {
            log_err(std::string("[Kest UI] Could not load converted OPTION.png: ") + error.what());
            controller_atlas_texture_ = 0;
        }
    }
    // Without a font no text is built, and all text handles stay 0 from the release above.
    if (!load_title_font(app)) return false;
    return build_texts(app);
}

// Success needs only the heading and the value cache. Labels and headers that fail keep a 0 handle
// without failing the build.
bool OptionsModule::build_texts(App& app) {
    heading_texture_ = text_texture(app, "options/heading", ui::localize("@ui.options_upper"), 156.0f, heading_style());
    for (int i = 0; i < item_count; ++i) {
        label_textures_[static_cast<std::size_t>(i)] =
            make_label_textures(app, "options/label_" + std::to_string(i), option_label(i), 24.0f);
    }
    // These keys are passed as they are, while the other texts here go through ui::localize first.
    constexpr const char* type_keys[] = {"@ui.type_a", "@ui.type_b", "@ui.type_c"};
    for (int k = 0; k < 3; ++k) {
        controller_type_textures_[static_cast<std::size_t>(k)] = text_texture(
            app, "options/controller-type-" + std::to_string(k), type_keys[k], 72.0f, controller_type_style());
    }
    system_header_texture_ =
        text_texture(app, "options/system_header", ui::localize("@ui.system_upper"), 93.0f, section_style());
    gameplay_header_texture_ =
        text_texture(app, "options/gameplay_header", ui::localize("@ui.game_play_upper"), 93.0f, section_style());
    for (int p = 0; p < 5; ++p) {
        submenu_header_textures_[static_cast<std::size_t>(p)] = text_texture(
            app, "options/submenu-header-" + std::to_string(p), options_submenu_header(p), 93.0f, section_style());
    }
    // Short-circuits, so value texts are built only when the heading texture was made.
    return heading_texture_ != 0 && build_value_texts(app);
}

// The cache is keyed by localized text, not by key, so keys that translate to the same text share
// one pair. Each name uses the map size at insertion, giving value_0, value_1 and so on in order.
bool OptionsModule::build_value_texts(App& app) {
    for (const char* key : value_keys) {
        const std::string text = ui::localize(key);
        if (value_textures_.count(text) != 0) continue;
        const std::string name = "options/value_" + std::to_string(value_textures_.size());
        value_textures_.emplace(text, make_label_textures(app, name, text, 23.0f));
    }
    return !value_textures_.empty();
}

// Empty text is what value_text returns for rows without a value, and it gives no box. An unknown
// text, such as a controller name or "125%", gets a pair named by its hash and stays cached until
// the textures are released. The returned pointer stays valid across later insertions because
// unordered_map never moves its elements; it becomes invalid once the map is cleared.
const OptionsModule::TexturePair* OptionsModule::value_texture(App& app, const std::string& text) {
    if (text.empty()) return nullptr;
    if (const auto found = value_textures_.find(text); found != value_textures_.end()) return &found->second;
    const std::string name = "options/value-dynamic-" + std::to_string(fnv1a(text));
    return &value_textures_.emplace(text, make_label_textures(app, name, text, 23.0f)).first->second;
}

namespace {

// Visits every texture handle the module owns, in a fixed order. Each handle is passed by
// reference so the callback can dispose of it and zero it; value-map entries are visited but not
// erased.
template <class F>
void for_each_texture(std::uint32_t& heading, std::uint32_t& atlas, std::array<std::uint32_t, 3>& types,
                      std::uint32_t& system, std::uint32_t& gameplay, std::array<std::uint32_t, 5>& submenus,
                      std::array<OptionsModule::TexturePair, OptionsModule::item_count>& labels,
                      std::unordered_map<std::string, OptionsModule::TexturePair>& values, F&& f) {
    f(atlas);
    f(heading);
    f(system);
    f(gameplay);
    for (std::uint32_t& t : types) f(t);
    for (std::uint32_t& t : submenus) f(t);
    for (auto& pair : labels) {
        f(pair.first);
        f(pair.second);
    }
    for (auto& [text, pair] : values) {
        f(pair.first);
        f(pair.second);
    }
}

}  // namespace

// Each handle is freed at once and zeroed. The value cache and font set are then emptied so
// load_assets starts from nothing.
void OptionsModule::release_textures(App& app) {
    for_each_texture(heading_texture_, controller_atlas_texture_, controller_type_textures_, system_header_texture_,
                     gameplay_header_texture_, submenu_header_textures_, label_textures_, value_textures_,
                     [&app](std::uint32_t& texture) {
                         app.textures.release(texture);
                         texture = 0;
                     });
    value_textures_.clear();
    reset_font_set(fonts_);
}

// Instead of freeing them, hands each non-zero handle to the presentation's deferred list. on_exit
// takes this path when another owner still shares the presentation.
void OptionsModule::release_textures_deferred() {
    std::vector<std::uint32_t>& deferred = presentation_->deferred_textures;
    for_each_texture(heading_texture_, controller_atlas_texture_, controller_type_textures_, system_header_texture_,
                     gameplay_header_texture_, submenu_header_textures_, label_textures_, value_textures_,
                     [&deferred](std::uint32_t& texture) {
                         // A handle already queued is not added again, so the list never holds it
                         // twice.
                         if (texture != 0 && std::find(deferred.begin(), deferred.end(), texture) == deferred.end()) {
                             deferred.push_back(texture);
                         }
                         texture = 0;
                     });
    value_textures_.clear();
    reset_font_set(fonts_);
}

// The text shown in a row's value box, chosen by item id. Page links and Back fall to the default
// case and return empty text.
std::string OptionsModule::value_text(const App& app, int item) const {
    const Settings& s = app.settings;
    auto pick = [](const char* key) { return std::string(ui::localize(key)); };
    switch (item) {
    case 1: {
        // Shows the current language entry's display name, or its id when the name is empty or the
        // id is not in the list.
        const ui::LanguageState& state = ui::language_state();
        for (const ui::LanguageEntry& entry : state.languages) {
            if (entry.id == state.language_id) return entry.name.empty() ? entry.id : entry.name;
        }
        return state.language_id;
    }
    case 2: {
        constexpr const char* names[] = {"@ui.default", "@ui.japanese", "@ui.english", "@ui.french", "@ui.german"};
        // Shows the pending selection, not the loaded game language; the selection is applied only
        // when the screen is left.
        const int n = selected_game_language_;
        // Any value outside 1..4 reads as the default entry.
        return pick(n >= 1 && n <= 4 ? names[n] : names[0]);
    }
    case 3:
        return pick(s.play_movies ? "@ui.on_upper" : "@ui.off_upper");
    case 11: {
        const char* key = s.chart_style == 1 ? "@ui.chart_style.strumlord_portable" : "@ui.chart_style.strumlord";
        const std::string text = ui::localize(key);
        // A translation, when present, is used; otherwise a fixed name is shown.
        if (text != key) return text;
        return s.chart_style == 1 ? "Strumlord Portable" : "Strumlord";
    }
    case 13:
        // For example, 125 is shown as "125%".
        return std::to_string(s.render_resolution_percent) + "%";
    case 14:
        // Enabled with 4 samples gives "4x". Disabled, or a sample count below 1, shows the Off
        // text.
        return s.msaa_enabled && s.msaa_samples >= 1 ? std::to_string(s.msaa_samples) + "x" : pick("@ui.off_upper");
    case 15:
        return pick(s.per_pixel_lighting ? "@ui.per_pixel" : "@ui.vertex");
    case 16: {
        constexpr const char* names[] = {"@ui.off_upper", "@ui.bloom.low", "@ui.bloom.medium", "@ui.bloom.high"};
        // Preset 2 shows the medium text; 0 or any value outside 1..3 shows Off.
        return pick(s.bloom_preset >= 1 && s.bloom_preset <= 3 ? names[s.bloom_preset] : names[0]);
    }
    case 17: {
        const int m = s.texture_filtering_mode;
        // Mode 1 and any unlisted mode read as linear.
        return pick(m == 0 ? "@ui.nearest" : m == 2 ? "@ui.mipmap" : m == 3 ? "@ui.anisotropic" : "@ui.linear");
    }
    case 18:
        // Truncated toward zero, so 16.0 shows as "16x".
        return std::to_string(static_cast<int>(s.texture_anisotropy)) + "x";
    case 19:
        return pick(s.stereo_audio ? "@ui.stereo" : "@ui.mono");
    case 20:
        return pick(s.instrument_routing == 1 ? "@ui.reversed" : s.instrument_routing == 2 ? "@ui.centered" : "@ui.original");
    case 21:
        return pick(s.instrument_playback == 1 ? "@ui.trace_end" : "@ui.original");
    case 22:
        return pick(s.background_fx_enabled ? "@ui.on_upper" : "@ui.off_upper");
    case 23:
        // An open gamepad wins over a joystick; with neither open, a localized placeholder is
        // shown.
        if (app.input.gamepad) return app.input.gamepad_name;
        if (app.input.joystick) return app.input.joystick_name;
        return pick("@ui.no_controller");
    case 24: {
        const int o = s.controller_orientation;
        // Any orientation other than 0 or 1 shows type C.
        return pick(o == 0 ? "@ui.type_a" : o == 1 ? "@ui.type_b" : "@ui.type_c");
    }
    case 25:
        return pick(s.mouse_controls_enabled ? "@ui.on_upper" : "@ui.off_upper");
    default:
        return {};
    }
}

// Header text is rasterized at 3x and drawn at 1/3 canvas scale, so the rule starts 20 canvas
// units past the text's right edge. For example, a 438-pixel header starts the rule at 132 + 146 +
// 20 = 298. Without a texture, the rule starts at 278.
void OptionsModule::draw_section_header(App& app, Renderer& renderer, const SettingsCanvas& canvas,
                                        std::uint32_t texture, float y) {
    float rule_from = 278.0f;
    if (const GlTexture* header = app.textures.get(texture)) {
        draw_texture_left_centred(renderer, *header, canvas.x(132.0f), canvas.y(y), canvas.s / 3.0f, white);
        rule_from = 132.0f + static_cast<float>(header->width) / 3.0f + 20.0f;
    }
    draw_header_rule(renderer, canvas, rule_from, y - 1.0f);
}

// Draws three cards 352 canvas units apart, the same rectangles that controller_card hit-tests in
// options_module.cpp. The card whose index equals orientation is drawn brighter.
void OptionsModule::draw_controller_page(App& app, Renderer& renderer, const SettingsCanvas& canvas,
                                         int orientation) {
    // Source rectangles of the three controller pictures in the atlas, in atlas pixels.
    constexpr Rect pictures[3] = {{232, 412, 112, 80}, {346, 396, 80, 113}, {429, 396, 80, 113}};
    const GlTexture* atlas = app.textures.get(controller_atlas_texture_);
    for (int k = 0; k < 3; ++k) {
        const bool current = k == orientation;
        const float fk = static_cast<float>(k);
        // Horizontal centre of card k: 288 = 126 + 324 / 2.
        const float centre = 288.0f + 352.0f * fk;
        renderer.fill_rect(canvas.to_window({126.0f + 352.0f * fk, 366, 324, 306}),
                           current ? Color{1.0f, 0.74f, 0.94f, 0.95f} : Color{0.72f, 0.87f, 0.98f, 0.55f});
        renderer.fill_rect(canvas.to_window({129.0f + 352.0f * fk, 369, 318, 300}),
                           current ? Color{0.06f, 0.14f, 0.25f, 0.95f} : Color{0.025f, 0.045f, 0.095f, 0.88f});
        if (atlas != nullptr) {
            const Rect title = canvas.to_window({centre - 99.0f, 381, 198, 36});
            // Card k's title is a 110 x 20 strip of the atlas starting at x 399, with the strips
            // stacked 23 pixels apart. Each strip is stretched into a 198 x 36 canvas box.
            renderer.draw_texture(*atlas, 399, 3.0f + 23.0f * fk, 110, 20, title.x, title.y, title.w, title.h, white);
            const Rect& region = pictures[k];
            // Each picture is enlarged 1.6 times and centred on canvas y 512; cards that are not
            // current draw it at 65% alpha.
            const float w = region.w * 1.6f;
            const float h = region.h * 1.6f;
            const Rect picture = canvas.to_window({centre - w / 2.0f, 512.0f - h / 2.0f, w, h});
            renderer.draw_texture(*atlas, region.x, region.y, region.w, region.h, picture.x, picture.y, picture.w,
                                  picture.h, {1.0f, 1.0f, 1.0f, current ? 1.0f : 0.65f});
        } else if (const GlTexture* type = app.textures.get(controller_type_textures_[static_cast<std::size_t>(k)])) {
            // Fits the name into 296 canvas units but never above 1/3 scale, which undoes the 3x
            // rasterization.
            const float scale = std::min(296.0f / static_cast<float>(type->width), 1.0f / 3.0f);
            const float w = static_cast<float>(type->width) * scale;
            draw_texture_left_centred(renderer, *type, canvas.x(centre - w / 2.0f), canvas.y(399.0f),
                                      scale * canvas.s, white);
        }
    }
}

void OptionsModule::render(App& app, Renderer& renderer) {
    // The size is stored so that row_at in update hit-tests the same layout that was drawn; max
    // with 1 keeps the sizes positive for a zero-size window.
    layout_width_ = std::max(renderer.width(), 1);
    layout_height_ = std::max(renderer.height(), 1);
    const SettingsCanvas canvas = fit_settings_canvas(layout_width_, layout_height_);
    presentation_->draw_background(app, renderer);

    draw_fit_texture(renderer, app.textures.get(heading_texture_), canvas, {930, 18, 300, 86}, 3.0f, false);
    if (page_ == 0) {
        draw_section_header(app, renderer, canvas, system_header_texture_, 142.0f);
        draw_section_header(app, renderer, canvas, gameplay_header_texture_, 352.0f);
    } else {
        // Pages 1..5 use headers 0..4.
        draw_section_header(app, renderer, canvas, submenu_header_textures_[static_cast<std::size_t>(page_ - 1)],
                            142.0f);
    }

    const std::vector<int>& items = items_for_page();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const int item = items[static_cast<std::size_t>(i)];
        const bool enabled = !is_row_disabled(app, i);
        // A disabled row never gets the highlight, even when cursor_ sits on it.
        const bool selected = enabled && i == cursor_;
        const Rect row = row_rect(page_, i);
        const Rect window_row = canvas.to_window(row);
        renderer.fill_rect(window_row, selected  ? Color{0.08f, 0.36f, 0.70f, 0.5f}
                                       : enabled ? Color{0.0f, 0.02f, 0.06f, 0.3f}
                                                 : Color{0.0f, 0.02f, 0.05f, 0.1f});
        // Copied by value: first is the idle texture, second the selected one.
        const TexturePair labels = label_textures_[static_cast<std::size_t>(item)];
        if (const GlTexture* label = app.textures.get(selected ? labels.second : labels.first)) {
            // Long labels shrink to fit 600 canvas units; the rest draw at 1/3 scale, undoing the
            // 3x rasterization.
            const float scale = std::min(600.0f / static_cast<float>(label->width), 1.0f / 3.0f);
            draw_texture_left_centred(renderer, *label, canvas.x(row.x + 25.0f), canvas.y(row.y + row.h / 2.0f),
                                      scale * canvas.s, white);
        }
        const bool arrows = is_value_item(item);
        if (arrows) draw_value_arrows(renderer, window_row, canvas.s, selected);
        // Rows that take left and right get a narrow box between the arrows; other rows get a
        // wider box at the row's right end.
        const Rect box = arrows ? Rect{row.x + row.w - 182.0f, row.y, 132.0f, row.h}
                                : Rect{row.x + row.w - 366.0f, row.y, 340.0f, row.h};
        // On the first sight of a new text, such as a new percentage, value_texture rasterizes it
        // here during the draw.
        if (const TexturePair* value = value_texture(app, value_text(app, item))) {
            draw_fit_texture(renderer, app.textures.get(selected ? value->second : value->first), canvas, box, 3.0f,
                             arrows);
        }
        // Drawn last, so the dimming covers the label and the value alike.
        if (!enabled) renderer.fill_rect(window_row, {0.02f, 0.04f, 0.08f, 0.6f});
    }
    // Drawn after the rows, so the cards lie on top of them.
    if (page_ == 3) draw_controller_page(app, renderer, canvas, app.settings.controller_orientation);
    // notice_ holds the message from a failed game-language reload.
    if (!notice_.empty()) {
        renderer.draw_text(canvas.x(132.0f), canvas.y(692.0f), notice_.c_str(), {1.0f, 0.82f, 0.55f, 1.0f},
                           std::max(1.0f, 1.5f * canvas.s));
    }
}

}  // namespace kest::modules
