/*
 * Title screen with five entries, drawn as pre-rasterised TrueType textures over a menu sheet.
 * Each entry has a character image that cross-fades on selection, and a cursor glides to the
 * selected row. on_enter restores the saved selection, loads the character and logo images, and
 * builds or reuses the text textures. update animates, reads keyboard and mouse, and runs the
 * chosen entry's action after a short fade. on_exit saves the selection and either hands its
 * textures to the shared OptionsPresentation or releases them. render lays everything out on a 640
 * x 448 canvas scaled into the window and stores the window size that item_at hit-tests against.
 */
#include "modules/main_menu_module.hpp"

#include "core/localize.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "modules/settings_screen_drawing.hpp"
#include "render/truetype_text.hpp"
#include "render/ui_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace kest::modules {

namespace {

struct MenuItem {
    const char* label;
    const char* character;
    float character_scale;
};

// The entry order fixes the action numbers run_action switches on: index + 1.
constexpr MenuItem items[MainMenuModule::item_count] = {
    {"@ui.single_player", "R-9_SP.png", 0.98f},
    {"@ui.collection", "KEST.png", 0.95f},
    {"@ui.profiles", "TOMASZ.png", 0.95f},
    {"@ui.options", "TESSA.png", 0.95f},
    {"@ui.exit", "BAG.png", 0.95f},
};
// The order the character images are loaded in.
constexpr int load_order[MainMenuModule::item_count] = {0, 2, 1, 4, 3};

// Slot in app.menu_memory that keeps the selected entry across visits.
constexpr int main_menu_memory_entry = 0;
// Time between activating an entry and running it; render fades to black over it.
constexpr double action_fade_seconds = 0.22;
constexpr const char* display_font = "display.ttf";

struct FooterBox {
    float top;
    float width;
    float height;
};
// One box per footer line in canvas units: top, maximum width, maximum height.
constexpr FooterBox footer_boxes[3] = {{398, 305, 20}, {420, 341, 17}, {420, 263, 17}};

ui::TextStyle text_style(Color fill, Color stroke, Color outline, int stroke_width, int outline_width, float spacing) {
    ui::TextStyle style;
    style.fill = fill;
    style.stroke = stroke;
    style.outline = outline;
    style.stroke_width = stroke_width;
    style.outline_width = outline_width;
    style.spacing = spacing;
    return style;
}

// Both styles are built once with the same widths and spacing, so plain and selected texts share
// one shape and differ only in colour.
const ui::TextStyle& item_style(bool selected) {
    static const ui::TextStyle plain =
        text_style(rgb255(239, 187, 75), rgb255(13, 0, 90), rgb255(66, 135, 221), 8, 17, 1.5f);
    static const ui::TextStyle chosen =
        text_style(rgb255(25, 198, 21), rgb255(254, 246, 122), rgb255(255, 194, 250), 8, 17, 1.5f);
    return selected ? chosen : plain;
}

const ui::TextStyle& footer_style() {
    static const ui::TextStyle style =
        text_style(rgb255(243, 252, 255), rgb255(10, 56, 96), rgb255(7, 30, 58), 2, 0, 0.0f);
    return style;
}

std::string footer_text(int line) {
    if (line == 0) return std::string("Build ") + __DATE__;
    return line == 1 ? "@ui.mainmenu.footer_address" : "@ui.mainmenu.footer_rights";
}

// Names go through text_cache_key, so build_texts can find textures left from an earlier visit by
// name.
std::string item_texture_name(int item, bool selected) {
    return ui::text_cache_key(std::string(selected ? "mainmenu/title_text_selected_" : "mainmenu/title_text_normal_") +
                              std::to_string(item));
}

std::string footer_texture_name(int line) { return ui::text_cache_key("mainmenu/footer_" + std::to_string(line)); }

std::uint32_t upload(App& app, const std::string& name, const TextBitmap& bitmap) {
    return app.textures.create_rgba(name, bitmap.pixels.data(), bitmap.width, bitmap.height);
}

float smoothstep01(double a) {
    const auto x = static_cast<float>(std::clamp(a, 0.0, 1.0));
    // Cubic ease 3x² - 2x³ on the clamped input: 0 and 1 stay put, 0.5 maps to 0.5, and the slope
    // is zero at both ends.
    return (3.0f - 2.0f * x) * x * x;
}

// The 640 x 448 canvas fitted into the window.
struct Canvas {
    float s;
    float ox;
    float oy;
    float x(float v) const { return v * s + ox; }
    float y(float v) const { return v * s + oy; }
};

Canvas canvas_of(int width, int height) {
    // For example, a 1280 x 720 window gives s = min(1.607, 2) = 1.607, ox = (1280 - 1028.6) / 2 ≈
    // 125.7 and oy = 0.
    const float s = std::min(static_cast<float>(height) / 448.0f, static_cast<float>(width) / 640.0f);
    return {s, (static_cast<float>(width) - 640.0f * s) / 2.0f, (static_cast<float>(height) - 448.0f * s) / 2.0f};
}

// Rows are 40 high, one every 57 canvas units from 95, and item_centre_y gives the same centre.
// For example, item 2 spans 209 to 249 with centre 229.
Rect item_rect(int item) { return {344.0f, 95.0f + 57.0f * static_cast<float>(item), 292.0f, 40.0f}; }

float item_centre_y(int item) { return 57.0f * static_cast<float>(item) + 115.0f; }

// Draws a region of `image` at `scale` of its size, centred on a canvas point.
void draw_centred(Renderer& renderer, const GlTexture& image, const Canvas& c, Rect source, float cx, float cy,
                  float w, float h, Color tint) {
    renderer.draw_texture(image, source.x, source.y, source.w, source.h, c.x(cx - w / 2.0f), c.y(cy - h / 2.0f),
                          w * c.s, h * c.s, tint);
}

}  // namespace

MainMenuModule::MainMenuModule(std::shared_ptr<OptionsPresentation> presentation)
    : presentation_(std::move(presentation)) {}

void MainMenuModule::on_enter(App& app) {
    const auto& memory = app.menu_memory;
    // The saved position is clamped to the entry range; with no saved position the first entry is
    // selected.
    selected_ = memory.has_position[main_menu_memory_entry]
                    ? std::clamp(memory.positions[main_menu_memory_entry][0], 0, item_count - 1)
                    : 0;
    previous_ = selected_;
    // The cursor starts on its row and the cross-fade is complete, so entering shows no animation.
    highlight_y_ = item_centre_y(selected_);
    highlight_anim_ = 1.0;
    pending_action_ = 0;
    action_delay_ = 0.0;

    // The presentation is shared with the screens this menu opens; one is made when none was
    // passed in.
    if (!presentation_) presentation_ = std::make_shared<OptionsPresentation>();
    presentation_->on_enter(app);
    load_logo(app);
    build_texts(app);

    if (presentation_->entered) {
        presentation_->submenu_music_requested = false;
        // Back from the options, whose music took over: the title music starts again.
        if (presentation_->submenu_music_started && presentation_->bgm_channel != 0 &&
            app.audio.play_subsong(presentation_->bgm_channel, "BGM_A2", true)) {
            presentation_->submenu_music_started = false;
        }
    }
}

void MainMenuModule::load_logo(App& app) {
    menu_sheet_texture_ = presentation_->menu_background_texture;
    // A missing character file is skipped and its handle stays as it was; a load error logs and
    // leaves 0.
    for (const int item : load_order) {
        const char* file = items[item].character;
        const std::filesystem::path path =
            app.game_data.find_data_file(std::string("MAINMENU/TEXTURES/MAINMENU/") + file);
        if (!is_existing_file(path)) continue;
        try {
            character_textures_[item] = app.textures.load_png("mainmenu/" + ascii_lower(file), path);
        } catch (const std::exception& error) {
            log_err(std::string("[Kest UI] Could not load converted ") + file + ": " + error.what());
            character_textures_[item] = 0;
        }
    }
    const std::filesystem::path logo = gamedata::resolve_game_data_asset(app.root, "ui/title/KestLogo.png");
    // With no logo file, render draws the sheet's logo region instead.
    if (logo.empty()) return;
    try {
        logo_texture_ = app.textures.load_png("mainmenu/kest_logo", logo);
    } catch (const std::exception& error) {
        log_err(std::string("[Kest UI] Could not load title logo: ") + error.what());
        logo_texture_ = 0;
    }
}

// True only when every plain and selected entry text and all three footer lines have a nonzero
// handle.
bool MainMenuModule::texts_ready() const {
    for (const auto& pair : item_textures_) {
        if (pair[0] == 0 || pair[1] == 0) return false;
    }
    return std::all_of(footer_textures_.begin(), footer_textures_.end(), [](std::uint32_t t) { return t != 0; });
}

bool MainMenuModule::build_texts(App& app) {
    for (int i = 0; i < item_count; ++i) {
        // Textures still held under these names from an earlier visit are reused; only missing
        // ones are rasterised below.
        item_textures_[i][0] = app.textures.find_handle(item_texture_name(i, false));
        item_textures_[i][1] = app.textures.find_handle(item_texture_name(i, true));
    }
    for (int j = 0; j < 3; ++j) footer_textures_[j] = app.textures.find_handle(footer_texture_name(j));
    if (texts_ready()) return true;

    const std::filesystem::path title_font = gamedata::resolve_game_data_asset(app.root, std::string("fonts/") + display_font);
    if (title_font.empty()) {
        log_err(std::string("[Kest UI] Title font not found: GAME_DATA/KEST/fonts/") + display_font);
        return false;
    }
    std::string error;
    std::unique_ptr<FontSet> item_fonts;
    reset_font_set(item_fonts);
    std::filesystem::path first = ui::resolve_custom_font();
    // Without a player font, the display font is resolved by file name. The interface fonts follow
    // as fallbacks, and the set must end up with at least one font.
    if (first.empty()) first = ui::resolve_font_path(title_font.filename());
    if (!first.empty()) add_font(item_fonts, first, &error);
    ui::load_ui_fonts(item_fonts);
    if (item_fonts->fonts.empty()) {
        log_err("[Kest UI] " + error);
        return false;
    }
    std::unique_ptr<FontSet> footer_fonts;
    reset_font_set(footer_fonts);
    // The footer uses only the shipped regular font, with no fallbacks.
    if (!add_font(footer_fonts, gamedata::resolve_game_data_asset(app.root, "fonts/noto-sans.regular.ttf"), &error)) {
        log_err("[Kest UI] " + error);
        return false;
    }

    // Logs and yields false, using the fallback text when the error message is empty.
    auto fail = [&](const std::string& why, const char* fallback) {
        log_err("[Kest UI] Could not create title menu text: " + (why.empty() ? std::string(fallback) : why));
        return false;
    };
    try {
        for (int i = 0; i < item_count; ++i) {
            // An entry with both textures present is skipped, so a partial earlier build is
            // completed rather than redone.
            if (item_textures_[i][0] != 0 && item_textures_[i][1] != 0) continue;
            error.clear();
            // Plain and selected differ only in colour: one shape, coloured twice.
            const TextShape shape = shape_text(item_fonts.get(), items[i].label, 132.0f, item_style(false), &error);
            if (shape.width <= 0 || shape.height <= 0) return fail(error, "Could not rasterize title text");
            const TextBitmap plain = colour_text(shape, item_style(false));
            const TextBitmap chosen = colour_text(shape, item_style(true));
            // upload may throw; the catch below turns that into a logged failure, keeping the
            // textures uploaded so far.
            item_textures_[i][0] = upload(app, item_texture_name(i, false), plain);
            item_textures_[i][1] = upload(app, item_texture_name(i, true), chosen);
        }
        for (int j = 0; j < 3; ++j) {
            if (footer_textures_[j] != 0) continue;
            error.clear();
            const TextBitmap line = rasterize_text(footer_fonts.get(), footer_text(j), 36.0f, footer_style(), &error);
            if (line.width <= 0 || line.height <= 0) return fail(error, "Could not rasterize title footer");
            footer_textures_[j] = upload(app, footer_texture_name(j), line);
        }
    } catch (const std::exception& upload_error) {
        return fail(upload_error.what(), "");
    }
    log_out("[Kest UI] Title font: " + path_to_generic_utf8(title_font));
    return true;
}

void MainMenuModule::move_selection(App& app, int delta) {
    // Wraps both ways: from entry 0, delta -1 gives ((-1 % 5) + 5) % 5 = 4, the last entry.
    const int next = ((selected_ + delta) % item_count + item_count) % item_count;
    if (next == selected_) return;
    select_silently(next);
    presentation_->play_se(app, "SELECT");
}

void MainMenuModule::select_silently(int item) {
    if (item == selected_) return;
    previous_ = selected_;
    selected_ = item;
    // Restarts the cross-fade from the previous character to the new one; any sound is left to the
    // caller.
    highlight_anim_ = 0.0;
}

void MainMenuModule::activate(App& app) {
    if (selected_ < 0 || selected_ >= item_count) return;
    presentation_->play_se(app, "OK");
    action_delay_ = action_fade_seconds;
    // Stores the action as selected + 1 so that 0 means none; update runs it after the fade.
    pending_action_ = selected_ + 1;
}

int MainMenuModule::item_at(float x, float y) const {
    // Hit-tests against the window size the last render stored, since update has no renderer.
    const Canvas c = canvas_of(layout_width_, layout_height_);
    for (int i = 0; i < item_count; ++i) {
        const Rect r = item_rect(i);
        if (x >= c.x(r.x) && x < c.x(r.x + r.w) && y >= c.y(r.y) && y < c.y(r.y + r.h)) return i;
    }
    return -1;
}

void MainMenuModule::update(App& app, double dt) {
    presentation_->update(app, dt);
    // The cross-fade completes in 1 / 5.5 ≈ 0.18 s.
    highlight_anim_ = std::min(1.0, highlight_anim_ + 5.5 * dt);
    // Exponential approach to the selected row. At 60 frames per second each frame closes 1 -
    // e^(-14/60) ≈ 21 % of the gap, and the rate does not depend on frame rate.
    highlight_y_ += (item_centre_y(selected_) - highlight_y_) * static_cast<float>(1.0 - std::exp(-14.0 * dt));

    // While an action is pending, all input is ignored. When the delay runs out, the pending slot
    // is cleared and the action runs once.
    if (pending_action_ != 0) {
        action_delay_ -= dt;
        if (action_delay_ > 0.0) return;
        const int action = pending_action_;
        pending_action_ = 0;
        run_action(app, action);
        return;
    }

    const Input& input = app.input;
    if (input.is_pressed(InputId::MenuUp)) move_selection(app, -1);
    if (input.is_pressed(InputId::MenuDown)) move_selection(app, 1);
    // Hovering selects without a sound, unlike keyboard movement.
    if (input.mouse_moved) {
        const int hovered = item_at(input.mouse_x, input.mouse_y);
        if (hovered >= 0) select_silently(hovered);
    }
    if (input.left_clicked) {
        // A left press also raises confirm; on the menu only a press on an item counts.
        const int clicked = item_at(input.mouse_x, input.mouse_y);
        if (clicked >= 0) {
            select_silently(clicked);
            activate(app);
        }
    } else if (input.is_pressed(InputId::Confirm)) {
        activate(app);
    }
    // The right button raises cancel too; on the title screen it must not end the program.
    if (pending_action_ == 0 && input.is_pressed(InputId::Cancel) && !input.right_clicked) app.running = false;
}

void MainMenuModule::run_action(App& app, int action) {
    switch (action) {
    case 1:
        app.pending_module = make_stage_select_screen(1, 0);
        break;
    case 2:
        app.pending_module = make_collection_screen();
        break;
    case 3:
        app.pending_module = make_save_profiles_screen(presentation_);
        break;
    case 4:
        app.pending_module = make_options_screen(presentation_, 0);
        break;
    // Any other number, including 5 for the exit entry, ends the program.
    default:
        app.running = false;
        break;
    }
}

void MainMenuModule::release_textures(App& app) {
    app.textures.release(logo_texture_);
    for (const std::uint32_t texture : character_textures_) app.textures.release(texture);
    for (const auto& pair : item_textures_) {
        for (const std::uint32_t texture : pair) app.textures.release(texture);
    }
    for (const std::uint32_t texture : footer_textures_) app.textures.release(texture);
}

void MainMenuModule::on_exit(App& app) {
    app.menu_memory.positions[main_menu_memory_entry] = {selected_, 0};
    app.menu_memory.has_position[main_menu_memory_entry] = true;
    // More than one owner means the next screen holds the presentation. Its deferred_textures list
    // then keeps the handles, and on return build_texts finds the text textures again by name.
    if (presentation_.use_count() >= 2) {
        // The next screen holds the presentation: the textures stay loaded for the way back.
        auto hand_over = [this](std::uint32_t& texture) {
            if (texture != 0) presentation_->deferred_textures.push_back(texture);
            // Zeroing the handle keeps this screen from releasing a texture it has handed over.
            texture = 0;
        };
        hand_over(logo_texture_);
        for (std::uint32_t& texture : character_textures_) hand_over(texture);
        for (auto& pair : item_textures_) {
            for (std::uint32_t& texture : pair) hand_over(texture);
        }
        for (std::uint32_t& texture : footer_textures_) hand_over(texture);
    } else {
        // As the last owner, this screen releases everything, and the presentation leaves too.
        release_textures(app);
        logo_texture_ = 0;
        character_textures_ = {};
        item_textures_ = {};
        footer_textures_ = {};
        presentation_->on_exit(app);
    }
    // The sheet belongs to the presentation and was only borrowed, so it is cleared, not released.
    menu_sheet_texture_ = 0;
}

void MainMenuModule::render(App& app, Renderer& renderer) {
    // The size is kept for item_at, which runs in update.
    layout_width_ = std::max(renderer.width(), 1);
    layout_height_ = std::max(renderer.height(), 1);
    const Canvas c = canvas_of(layout_width_, layout_height_);
    const auto W = static_cast<float>(layout_width_);
    const auto H = static_cast<float>(layout_height_);
    const GlTexture* sheet = app.textures.get(menu_sheet_texture_);

    auto draw_footer = [&] {
        for (int j = 0; j < 3; ++j) {
            const GlTexture* line = app.textures.get(footer_textures_[j]);
            if (line == nullptr || line->width <= 0 || line->height <= 0) continue;
            const FooterBox& box = footer_boxes[j];
            // Each line is scaled to fit its box, and never beyond a third of the canvas scale.
            const float scale = std::min({c.s / 3.0f, box.width * c.s / static_cast<float>(line->width),
                                          box.height * c.s / static_cast<float>(line->height)});
            const float w = static_cast<float>(line->width) * scale;
            const float h = static_cast<float>(line->height) * scale;
            const float top = box.top * c.s + c.oy + (box.height * c.s - h) / 2.0f;
            const float left = j == 2 ? W - 8.0f * c.s - w : 8.0f * c.s;
            renderer.draw_texture(*line, 0, 0, static_cast<float>(line->width), static_cast<float>(line->height),
                                  left, top, w, h, white);
        }
    };

    if (sheet == nullptr) {
        // Without the converted menu sheet there is no menu to draw: say what is missing.
        presentation_->draw_background(app, renderer);
        renderer.fill_rect({78, 78, W - 156, H - 156}, {0.34f, 0.46f, 0.72f, 0.22f});
        renderer.fill_rect({80, 80, W - 160, H - 160}, {0.0f, 0.0f, 0.0f, 0.34f});
        renderer.draw_text(120, 122, "KEST", {0.94f, 0.96f, 1.0f, 1.0f}, 5.0f);
        renderer.draw_text(124, 198, "Converted MAINMENU/MENU.png was not loaded.", {0.86f, 0.90f, 0.98f, 0.94f}, 2.0f);
        renderer.draw_text(124, 232, "Check GAME_DATA/<REGION>/MAINMENU/TEXTURES/MAINMENU/MENU.png",
                           {0.70f, 0.76f, 0.88f, 0.88f}, 1.0f);
        draw_footer();
        return;
    }

    presentation_->draw_background(app, renderer);
    const auto t = static_cast<float>(presentation_->time_seconds);

    if (const GlTexture* logo = app.textures.get(logo_texture_); logo != nullptr && logo->width > 0 && logo->height > 0) {
        const auto lw = static_cast<float>(logo->width);
        const auto lh = static_cast<float>(logo->height);
        // Fits the logo into a 170 x 106 canvas box centred at (97, 63), keeping its aspect ratio.
        const float scale = std::min(170.0f * c.s / lw, 106.0f * c.s / lh);
        renderer.draw_texture(*logo, 0, 0, lw, lh, c.x(12 + 85) - lw * scale / 2.0f, c.y(10 + 53) - lh * scale / 2.0f,
                              lw * scale, lh * scale, white);
    } else if (app.game_data.manifest_dir().filename() == "JP") {
        // Without the logo image the sheet's own logo region is used; a data directory named JP
        // takes a different region, scaled to 106 units high.
        draw_centred(renderer, *sheet, c, {373, 2, 126, 119}, 84, 63, 106.0f / 119.0f * 126.0f, 106.0f, white);
    } else {
        draw_centred(renderer, *sheet, c, {375, 22, 122, 82}, 84, 59, 122, 82, white);
    }

    // A circle under the character, drawn only when the presentation has its texture.
    if (const GlTexture* circle = app.textures.get(presentation_->clean_circle_texture)) {
        draw_centred(renderer, *circle, c, {0, 0, static_cast<float>(circle->width), static_cast<float>(circle->height)},
                     170, 268, 281.22f, 281.22f, {0.78f, 0.82f, 0.96f, 0.88f});
    }

    const float a = smoothstep01(highlight_anim_);
    auto draw_character = [&](int item, float alpha) {
        const GlTexture* image = app.textures.get(character_textures_[item]);
        if (image == nullptr || alpha <= 0.0f) return;
        const float size = 256.0f * items[item].character_scale;
        const float cy = 268.0f + 2.5f * std::sin(1.35f * t + 0.4f * static_cast<float>(item));
        draw_centred(renderer, *image, c, {0, 0, 256, 256}, 170, cy, size, size, {1.0f, 1.0f, 1.0f, alpha});
    };
    // The previous character fades out while the selected one fades in, both along the eased
    // progress; after the fade only the selected one is drawn.
    if (previous_ != selected_ && a < 1.0f) draw_character(previous_, 1.0f - a);
    draw_character(selected_, a);

    // The cursor follows the smoothed row position plus a 1.5-unit bob.
    const float cursor_y = highlight_y_ + 1.5f * std::sin(3.0f * t);
    if (const GlTexture* circle = app.textures.get(presentation_->clean_circle_texture)) {
        draw_centred(renderer, *circle, c, {0, 0, static_cast<float>(circle->width), static_cast<float>(circle->height)},
                     292, cursor_y, 67.32f, 67.32f, {1.0f, 1.0f, 1.0f, 0.82f});
    }
    draw_centred(renderer, *sheet, c, {411, 136, 88, 86}, 292, cursor_y, 88 * 0.76f, 86 * 0.76f, white);

    for (int i = 0; i < item_count; ++i) {
        const Rect r = item_rect(i);
        const bool is_selected = i == selected_;
        const GlTexture* plain = app.textures.get(item_textures_[i][0]);
        const GlTexture* chosen = app.textures.get(item_textures_[i][1]);
        // The selected texture is drawn when present, but the size always comes from the plain
        // one, so selecting a row does not change its size.
        const GlTexture* drawn = is_selected && chosen != nullptr ? chosen : plain;
        const GlTexture* sized = plain != nullptr ? plain : chosen;
        // Missing textures fall back to the bitmap font in the same two fill colours.
        if (drawn == nullptr || sized == nullptr || sized->width <= 0 || sized->height <= 0) {
            const Color colour = is_selected ? rgb255(25, 198, 21) : rgb255(239, 187, 75);
            renderer.draw_text(c.x(r.x) + 20.0f * c.s, c.y(r.y) + 18.0f * c.s, ui::localize(items[i].label), colour,
                               std::max(1.0f, 2.0f * c.s));
            continue;
        }
        const auto sw = static_cast<float>(sized->width);
        const auto sh = static_cast<float>(sized->height);
        // Fits within 94 % of the row height and 96 % of its width, and at most a third of the
        // canvas scale.
        const float scale = std::min({0.94f * r.h * c.s / sh, 0.96f * r.w * c.s / sw, c.s / 3.0f});
        const float w = sw * scale;
        const float h = sh * scale;
        renderer.draw_texture(*drawn, 0, 0, static_cast<float>(drawn->width), static_cast<float>(drawn->height),
                              c.x(r.x + r.w / 2.0f) - w / 2.0f, c.y(r.y + r.h / 2.0f) - h / 2.0f, w, h, white);
    }

    draw_footer();
    if (pending_action_ != 0) {
        // Fade to black: 0 when the action is chosen, 1 when action_delay_ reaches 0, so it spans
        // 0.22 s.
        const auto fade = static_cast<float>(1.0 - std::clamp(action_delay_ / action_fade_seconds, 0.0, 1.0));
        renderer.fill_rect({0, 0, W, H}, {0.0f, 0.0f, 0.0f, fade});
    }
}

}  // namespace kest::modules
