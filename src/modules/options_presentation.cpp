/*
 * Holds the state that menu screens share and keeps its lifetime paired: on_enter loads the
 * background, the menu sheet and the clean-circle texture, claims the music and effect channels
 * and starts "BGM_A2", while on_exit gives all of it back. The `entered` flag makes both calls
 * idempotent, so screens that hand the same presentation on can call them again harmlessly. Each
 * frame, update advances the animation clock and, once a screen sets submenu_music_requested,
 * swaps to "BGM_B2" after its background decode finishes. The free helpers give every settings
 * screen the same value-arrow geometry and menu text style.
 */
#include "modules/options_presentation.hpp"

#include "core/log.hpp"
#include "core/text.hpp"
#include "host/app.hpp"

#include <exception>

namespace kest::modules {

namespace {

// Resolved through game_data.find_data_file; if the file is absent or load_png throws,
// menu_background_texture stays 0 and callers must allow for that.
constexpr const char* menu_sheet = "MAINMENU/TEXTURES/MAINMENU/MENU.png";

// Splits 0xRRGGBB into opaque float channels; for example, 0xFF8000 gives about (1.0, 0.502, 0.0,
// 1.0).
Color rgb_color(std::uint32_t rgb) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

}  // namespace

void OptionsPresentation::on_enter(App& app) {
    // A screen that receives an already entered presentation reaches this return, so music and
    // textures keep running across the switch.
    if (entered) return;
    entered = true;
    submenu_audio_loaded = false;
    submenu_music_started = false;
    submenu_music_requested = false;
    time_seconds = 0.0;

    background.load(app, nullptr);
    clean_circle_texture = make_clean_circle_texture(app, "options/clean-circle");
    const std::filesystem::path sheet = app.game_data.find_data_file(menu_sheet);
    if (is_existing_file(sheet)) {
        try {
            menu_background_texture = app.textures.load_png("options/shared-menu-background", sheet);
        } catch (const std::exception&) {
            menu_background_texture = 0;
        }
    }

    // The numbers are the channels' buffer lengths in seconds.
    bgm_channel = app.audio.claim_channel("Options BGM", 0.8f);
    se_channel = app.audio.claim_channel("Options SE", 0.1f);

    const std::filesystem::path bank = app.game_data.main_menu_audio_json();
    // Without a usable main-menu bank nothing below runs: no cue is preloaded, "BGM_A2" never
    // starts and load_submenu_audio is not called here.
    if (bank.empty() || !app.audio.load_audio_bank(bank)) return;
    for (const char* cue : {"BGM_A2", "SELECT", "OK"}) app.audio.preload_cue(cue);
    if (bgm_channel != 0 && app.audio.bank_loaded() && app.audio.find_cue("BGM_A2") != nullptr) {
        app.audio.play_subsong(bgm_channel, "BGM_A2", true);
    }
    // Runs after the main bank is loaded because add_audio_bank adds to that bank.
    load_submenu_audio(app);
}

void OptionsPresentation::load_submenu_audio(App& app) {
    if (submenu_audio_loaded) return;
    std::filesystem::path manifest = app.game_data.find_data_file("SOUND/AUDIO/SUBMENU/audio.json");
    // The SOUND path is tried first and the MAINMENU path only when the first file does not exist.
    if (!is_existing_file(manifest)) manifest = app.game_data.find_data_file("MAINMENU/AUDIO/SUBMENU/audio.json");
    if (is_existing_file(manifest) && app.audio.add_audio_bank(manifest.parent_path(), "BGM_B2", "")) {
        submenu_audio_loaded = true;
        app.audio.preload_cue_async("BGM_B2");
        return;
    }
    // submenu_audio_loaded stays false here, so a later call tries both paths again.
    log_err("[Kest UI] Converted SUBMENU audio is unavailable; Options music unchanged");
}

void OptionsPresentation::update(App& app, double dt) {
    time_seconds += dt;
    // Polled every frame; it does nothing until a screen sets submenu_music_requested.
    if (!submenu_music_requested || submenu_music_started || bgm_channel == 0) return;
    // If the decode is still running or play_subsong fails, submenu_music_started stays false and
    // the next frame tries again.
    if (app.audio.is_cue_preloaded("BGM_B2") && app.audio.play_subsong(bgm_channel, "BGM_B2", true)) {
        submenu_music_started = true;
    }
}

void OptionsPresentation::draw_background(App& app, Renderer& renderer) {
    const auto t = static_cast<float>(time_seconds);
    const int width = renderer.width();
    const int height = renderer.height();
    const GlTexture* circle = app.textures.get(clean_circle_texture);
    // When the shader background draws, the fallback and the overlay are both skipped.
    if (background.render(renderer, t, circle)) return;
    draw_fallback_menu_background(renderer, width, height, t);
    if (circle != nullptr) draw_tiled_menu_overlay(renderer, *circle, width, height, t);
}

void OptionsPresentation::play_se(App& app, const char* cue) {
    if (se_channel == 0 || !app.audio.bank_loaded() || app.audio.find_cue(cue) == nullptr) return;
    app.audio.play_subsong(se_channel, cue, false);
}

void OptionsPresentation::on_exit(App& app) {
    if (!entered) return;
    // The channels are released before the textures; clearing `entered` last makes the next
    // on_enter load everything fresh.
    app.audio.release_channel(bgm_channel);
    app.audio.release_channel(se_channel);
    bgm_channel = 0;
    se_channel = 0;
    for (const std::uint32_t texture : deferred_textures) app.textures.release(texture);
    deferred_textures.clear();
    app.textures.release(menu_background_texture);
    app.textures.release(clean_circle_texture);
    menu_background_texture = 0;
    clean_circle_texture = 0;
    background.release();
    entered = false;
    submenu_audio_loaded = false;
    submenu_music_started = false;
    submenu_music_requested = false;
}

// With scale 1 and a row at x 100, width 800, the left box covers x 680 to 710 and the right box
// covers 858 to 888, both inset 4 units from the row's top and bottom.
int hit_test_value_arrows(const Rect& row, float scale, float x, float y) {
    const float top = row.y + 4.0f * scale;
    const float bottom = row.y + row.h - 4.0f * scale;
    if (y < top || y > bottom) return 0;
    const float box = 30.0f * scale;
    const float left = row.x + row.w - 220.0f * scale;
    const float right = row.x + row.w - 42.0f * scale;
    if (x >= left && x <= left + box) return -1;
    if (x >= right && x <= right + box) return 1;
    return 0;
}

// Uses the same box positions as hit_test_value_arrows, so a drawn arrow and its clickable area
// match. The sign of `t` flips each chevron's tip: left for -1, right for +1.
void draw_value_arrows(Renderer& renderer, const Rect& row, float scale, bool selected) {
    const Color fill = selected ? Color{0.08f, 0.36f, 0.70f, 0.42f} : Color{0.0f, 0.02f, 0.06f, 0.30f};
    const Color chevron = selected ? Color{0.42f, 0.78f, 1.0f, 0.9f} : Color{0.76f, 0.86f, 0.96f, 0.85f};
    const float top = row.y + 4.0f * scale;
    const float height = row.h - 8.0f * scale;
    for (const int direction : {-1, 1}) {
        const float left = row.x + row.w - (direction < 0 ? 220.0f : 42.0f) * scale;
        renderer.fill_rect({left, top, 30.0f * scale, height}, fill);
        const float cx = left + 15.0f * scale;
        const float cy = top + height / 2.0f;
        const float t = static_cast<float>(direction) * 4.0f * scale;
        renderer.draw_line(cx - t, cy - 6.0f * scale, cx + t, cy, 2.0f * scale, chevron);
        renderer.draw_line(cx + t, cy, cx - t, cy + 6.0f * scale, 2.0f * scale, chevron);
    }
}

ui::TextStyle make_menu_text_style(bool selected, std::uint32_t rgb) {
    ui::TextStyle style;
    // A non-zero `rgb` wins over the selection state; only the outline still depends on
    // `selected`.
    style.fill = rgb_color(rgb != 0 ? rgb : (selected ? 0xFEF67Au : 0xEFBB4Bu));
    style.stroke = rgb_color(0x0D005Au);
    style.outline = selected ? rgb_color(0x8DCFFFu) : rgb_color(0x4287DDu);
    style.stroke_width = 4;
    style.outline_width = 8;
    style.spacing = 1.0f;
    style.palette.clear();
    return style;
}

}  // namespace kest::modules
