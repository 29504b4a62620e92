/*
 * Runs the game-modifier settings screen over a shared options presentation. It has two pages: the
 * main page with modes, damage multipliers and note speed, and a page of aim snap angles. Rows are
 * numbered 0 to 15 across both pages; page_ picks the list the cursor walks, and each page keeps
 * its cursor in its own menu-memory entry. Input edits app.settings directly and saves after each
 * change. Each displayed text is a normal/selected texture pair built when first needed; on exit
 * the pairs are released, or handed to the presentation's deferred list while the presentation is
 * still shared. render records the window size that update uses to hit-test the pointer.
 */
#include "modules/game_modifiers_module.hpp"

#include "core/localize.hpp"
#include "core/rect.hpp"
#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "modules/settings_file.hpp"
#include "modules/settings_screen_drawing.hpp"
#include "render/renderer.hpp"
#include "render/truetype_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kest::modules {

namespace {

// Row 15 is on both pages: on the main page it leaves the screen, and on the snap page it returns
// to the main page. Row 14, reset, is only on the snap page.
const std::vector<int> main_page_rows = {0, 1, 2, 3, 4, 5, 6, 7, 15};
const std::vector<int> snap_rows = {8, 9, 10, 11, 12, 13, 14, 15};
constexpr int main_memory_entry = 15;
constexpr int snap_memory_entry = 16;

constexpr const char* row_labels[GameModifiersModule::row_count] = {
    "@ui.no_death_mode",        "@ui.only_aim_mode",         "@ui.all_sections_mode", "@ui.mirror_mode",
    "@ui.player_receive_damage", "@ui.enemy_receive_damage", "@ui.note_speed",        "@ui.snap_angles",
    "@ui.snap_angle_easy",      "@ui.snap_angle_normal",     "@ui.snap_angle_master", "@ui.snap_angle_psp_easy",
    "@ui.snap_angle_psp_normal", "@ui.snap_angle_psp_master", "@ui.reset_default",    "@ui.back",
};

const ui::TextStyle& row_text_style(bool selected, bool section) {
    static const ui::TextStyle normal =
        outlined_text_style(rgb_hex(0xEFBB4B), rgb255(13, 0, 90), rgb255(66, 135, 221));
    static const ui::TextStyle chosen =
        outlined_text_style(rgb_hex(0x19C615), rgb255(254, 246, 122), rgb255(255, 194, 250));
    static const ui::TextStyle heading =
        outlined_text_style(rgb_hex(0x8E2943), rgb255(254, 246, 122), rgb255(255, 194, 250));
    return section ? heading : selected ? chosen : normal;
}

std::string fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Damage runs from 0 to 4 in quarter steps, giving 17 indices; 1.5 maps to 6.
int damage_index(float value) { return std::clamp(static_cast<int>(std::lround(value * 4.0f)), 0, 16); }
// Snap angles run from 5 to 80 degrees in half degrees, giving indices 0 to 150; 31.5 maps to 53.
int snap_index(float angle) { return std::clamp(static_cast<int>(std::lround((angle - 5.0f) * 2.0f)), 0, 150); }
// Note speed in hundredths, used as the map key: 1.25 gives 125.
int speed_key(float speed) { return static_cast<int>(std::lround(speed / 0.01f)); }

// Only rows 8 to 13 have an angle. Callers that dereference the result without a check pass only
// those rows.
float* snap_angle_of(Settings& s, int row) {
    switch (row) {
    case 8:
        return &s.aim_snap_angles.easy;
    case 9:
        return &s.aim_snap_angles.normal;
    case 10:
        return &s.aim_snap_angles.master;
    case 11:
        return &s.psp_aim_snap_angles.easy;
    case 12:
        return &s.psp_aim_snap_angles.normal;
    case 13:
        return &s.psp_aim_snap_angles.master;
    default:
        return nullptr;
    }
}

bool* mode_of(Settings& s, int row) {
    switch (row) {
    case 0:
        return &s.no_death_mode;
    case 1:
        return &s.only_aim_mode;
    case 2:
        return &s.all_sections_mode;
    case 3:
        return &s.mirror_mode;
    default:
        return nullptr;
    }
}

// The position is the index within the page's list, not the row number. Rows are 52 units apart
// and 50 tall, which leaves a 2-unit gap.
Rect row_rect(int position) { return {126.0f, 175.0f + 52.0f * static_cast<float>(position), 1028.0f, 50.0f}; }

// Rows with side arrows and a value text: the damage multipliers, the note speed and the six snap
// angles.
bool is_value_row(int row) { return row == 4 || row == 5 || row == 6 || (row >= 8 && row <= 13); }

// The page's cursor from its menu-memory entry, or the page's first row.
int remembered_row(const App& app, bool snap_page) {
    const int entry = snap_page ? snap_memory_entry : main_memory_entry;
    const int first = snap_page ? 8 : 0;
    const std::vector<int>& rows = snap_page ? snap_rows : main_page_rows;
    if (!app.menu_memory.has_position[static_cast<std::size_t>(entry)]) return first;
    const int row = std::clamp(app.menu_memory.positions[static_cast<std::size_t>(entry)][0], 0, 15);
    // A stored row that is not on this page falls back to the page's first row, so the main page
    // never opens on a snap row.
    return std::find(rows.begin(), rows.end(), row) != rows.end() ? row : first;
}

}  // namespace

GameModifiersModule::GameModifiersModule(std::shared_ptr<OptionsPresentation> presentation)
    : presentation_(std::move(presentation)) {}

GameModifiersModule::~GameModifiersModule() = default;

const std::vector<int>& GameModifiersModule::page_rows() const { return page_ ? snap_rows : main_page_rows; }

std::string GameModifiersModule::modifier_label(int row) {
    if (row < 0 || row >= row_count) return {};
    return ui::localize(row_labels[row]);
}

std::string GameModifiersModule::angle_text(float angle) { return fixed(angle, 1) + "\xC2\xB0"; }

std::string GameModifiersModule::multiplier_text(float value) { return fixed(value, 2) + "x"; }

void GameModifiersModule::play(App& app, const char* cue) { presentation_->play_se(app, cue); }

void GameModifiersModule::on_enter(App& app) {
    // The pointer is hit-tested in update, which runs before the first draw: lay out for the
    // window as it is, not for the default size.
    layout_width_ = std::max(app.renderer.width(), 1);
    layout_height_ = std::max(app.renderer.height(), 1);
    page_ = false;
    cursor_ = remembered_row(app, false);
    // With no presentation passed in, the screen creates its own, and it is then the only owner.
    if (!presentation_) presentation_ = std::make_shared<OptionsPresentation>();
    presentation_->on_enter(app);
    reset_font_set(fonts_);
    // The display fonts load only when the font file resolves. Otherwise the reset font set is
    // used.
    if (!gamedata::resolve_game_data_asset(app.root, "fonts/display.ttf").empty()) {
        load_display_fonts(app, fonts_, nullptr);
    }
    build_texts(app);
    // The remaining damage texts are built one per frame in update.
    prepared_damage_texts_ = 0;
}

std::uint32_t GameModifiersModule::make_modifier_text(App& app, const std::string& name, const std::string& text,
                                                      float height, bool selected, bool section) {
    // The text is rasterised at three times its height, and render draws it at a third of that
    // size.
    return find_or_rasterize(app, fonts_.get(), ui::text_cache_key(name), text, 3.0f * height,
                             row_text_style(selected, section), nullptr);
}

GameModifiersModule::TexturePair GameModifiersModule::make_pair(App& app, const std::string& name,
                                                                const std::string& text, float height) {
    // Index 0 is the normal texture and index 1 is the selected one.
    return {make_modifier_text(app, name + "-normal", text, height, false, false),
            make_modifier_text(app, name + "-selected", text, height, true, false)};
}

void GameModifiersModule::build_texts(App& app) {
    heading_texture_ = make_modifier_text(app, "modifiers/heading", ui::localize("@ui.game_modifiers_upper"), 52.0f,
                                          false, false);
    section_texture_ =
        make_modifier_text(app, "modifiers/section", ui::localize("@ui.game_play_upper"), 31.0f, false, true);
    for (int row = 0; row < row_count; ++row) {
        label_textures_[static_cast<std::size_t>(row)] =
            make_pair(app, "modifiers/label-" + std::to_string(row), modifier_label(row), 22.0f);
    }
    on_textures_ = make_pair(app, "modifiers/on", ui::localize("@ui.on_upper"), 21.0f);
    off_textures_ = make_pair(app, "modifiers/off", ui::localize("@ui.off_upper"), 21.0f);
    const Settings& s = app.settings;
    // The current damage values are built now so they appear in the first frame, before update's
    // one-per-frame fill reaches them.
    damage_text(app, damage_index(s.player_damage_multiplier));
    damage_text(app, damage_index(s.enemy_damage_multiplier));
    note_speed_text(app);
    // For each of the six angles, this builds the current value and its half-degree neighbours.
    for (int row = 8; row <= 13; ++row) snap_angle_texts_around(app, *snap_angle_of(app.settings, row));
}

void GameModifiersModule::snap_angle_text(App& app, float angle) {
    const int index = snap_index(angle);
    TexturePair& pair = snap_textures_[static_cast<std::size_t>(index)];
    // A pair counts as built only when both handles are non-zero.
    if (pair[0] != 0 && pair[1] != 0) return;
    // The text is made from the index, not the raw angle: 31.4 gives index 53 and shows 31.5.
    pair = make_pair(app, "modifiers/snap-value-" + std::to_string(index),
                     angle_text(static_cast<float>(index) * 0.5f + 5.0f), 21.0f);
}

void GameModifiersModule::snap_angle_texts_around(App& app, float angle) {
    snap_angle_text(app, angle);
    snap_angle_text(app, angle - 0.5f);
    snap_angle_text(app, angle + 0.5f);
}

void GameModifiersModule::note_speed_text(App& app) {
    const float speed = app.settings.gameplay_visual.note_speed;
    const int key = speed_key(speed);
    // operator[] adds an empty pair for a new speed key, and that pair is filled just below.
    TexturePair& pair = note_speed_textures_[key];
    if (pair[0] != 0 && pair[1] != 0) return;
    pair = make_pair(app, "modifiers/note-speed-" + std::to_string(key), multiplier_text(speed), 21.0f);
}

void GameModifiersModule::damage_text(App& app, int index) {
    TexturePair& pair = damage_textures_[static_cast<std::size_t>(std::clamp(index, 0, 16))];
    if (pair[0] != 0 && pair[1] != 0) return;
    pair = make_pair(app, "modifiers/damage-" + std::to_string(index),
                     multiplier_text(static_cast<float>(index) * 0.25f), 21.0f);
}

void GameModifiersModule::switch_page(App& app, bool snap_page) {
    auto& deferred = presentation_->deferred_textures;
    // The outgoing section texture is added to the presentation's deferred list, at most once,
    // instead of being released here.
    if (section_texture_ != 0 && std::find(deferred.begin(), deferred.end(), section_texture_) == deferred.end()) {
        deferred.push_back(section_texture_);
    }
    const auto entry = static_cast<std::size_t>(page_ ? snap_memory_entry : main_memory_entry);
    // The cursor of the page being left is stored before page_ changes, so each page restores its
    // own cursor.
    app.menu_memory.positions[entry] = {cursor_, 0};
    app.menu_memory.has_position[entry] = true;
    page_ = snap_page;
    cursor_ = remembered_row(app, page_);
    section_texture_ = page_ ? make_modifier_text(app, "modifiers/snap-section", ui::localize("@ui.snap_angles_upper"),
                                                  31.0f, false, true)
                             : make_modifier_text(app, "modifiers/section", ui::localize("@ui.game_play_upper"),
                                                  31.0f, false, true);
}

void GameModifiersModule::move_cursor(App& app, int step) {
    const std::vector<int>& rows = page_rows();
    const int count = static_cast<int>(rows.size());
    const auto found = std::find(rows.begin(), rows.end(), cursor_);
    const int position = static_cast<int>(found - rows.begin());
    // The double modulo wraps both ways: from position 0 with step -1 on the 9-row main page, ((-1
    // % 9) + 9) % 9 gives 8, the last row.
    cursor_ = rows[static_cast<std::size_t>(((position + step) % count + count) % count)];
    play(app, "SELECT");
}

void GameModifiersModule::leave(App& app) {
    // The next screen is the options screen, sharing this screen's presentation.
    app.pending_module = make_options_screen(presentation_, 0);
}

void GameModifiersModule::handle_input(App& app, int step) {
    Settings& s = app.settings;
    const int row = cursor_;
    // Mode rows toggle in either direction.
    if (bool* mode = mode_of(s, row)) {
        *mode = !*mode;
        play(app, "SELECT");
        save_app_settings(app);
    } else if (row == 4 || row == 5) {
        float& value = row == 4 ? s.player_damage_multiplier : s.enemy_damage_multiplier;
        // Quarter steps: 1.0 stepped left is index 4 - 1 = 3, which is 0.75; values stay between 0
        // and 4.
        const int index = std::clamp(static_cast<int>(std::lround(value * 4.0f)) + step, 0, 16);
        value = static_cast<float>(index) * 0.25f;
        damage_text(app, index);
        play(app, "SELECT");
        save_app_settings(app);
    } else if (row == 6) {
        float& speed = s.gameplay_visual.note_speed;
        // Hundredth steps clamped to the range 0.5 to 2.0: 2.00 stepped right becomes 2.01, which
        // is clamped back to 2.0.
        speed = std::clamp(static_cast<float>(speed_key(speed) + step) * 0.01f, 0.5f, 2.0f);
        note_speed_text(app);
        play(app, "SELECT");
        save_app_settings(app);
    } else if (row == 7) {
        switch_page(app, true);
        play(app, "OK");
    } else if (float* angle = snap_angle_of(s, row)) {
        *angle = std::clamp(static_cast<float>(std::lround(*angle * 2.0f)) * 0.5f + static_cast<float>(step) * 0.5f,
                            5.0f, 80.0f);
        snap_angle_texts_around(app, *angle);
        play(app, "SELECT");
        save_app_settings(app);
    } else if (row == 14) {
        // Reset affects only the six snap angles. The modes, multipliers and speed are kept.
        s.aim_snap_angles = {31.5f, 31.5f, 31.5f};
        s.psp_aim_snap_angles = {60.0f, 60.0f, 60.0f};
        // The textures for the reset values and their neighbours are built now so render finds
        // them.
        for (int r = 8; r <= 13; ++r) snap_angle_texts_around(app, *snap_angle_of(s, r));
        play(app, "OK");
        save_app_settings(app);
    } else if (row == 15 && page_) {
        switch_page(app, false);
        play(app, "OK");
    } else if (row == 15) {
        play(app, "OK");
        leave(app);
    }
}

void GameModifiersModule::update(App& app, double dt) {
    presentation_->update(app, dt);
    // prepared_damage_texts_ runs from 0 to 16, so all 17 damage pairs are ready after 17 frames.
    if (prepared_damage_texts_ <= 16) damage_text(app, prepared_damage_texts_++);

    const Input& input = app.input;
    if (input.is_pressed(InputId::MenuUp)) move_cursor(app, -1);
    if (input.is_pressed(InputId::MenuDown)) move_cursor(app, 1);
    if (input.is_pressed(InputId::MenuLeft)) handle_input(app, -1);
    if (input.is_pressed(InputId::MenuRight)) handle_input(app, 1);
    // A click that also reports Confirm is handled by the pointer test below, so it does not act
    // twice.
    if (input.is_pressed(InputId::Confirm) && !input.left_clicked) handle_input(app, 1);
    // A Cancel that comes with a right click is skipped here.
    if (input.is_pressed(InputId::Cancel) && !input.right_clicked) {
        play(app, "OK");
        if (page_) {
            switch_page(app, false);
        } else {
            leave(app);
        }
    }
    // The hit test uses the window size recorded by the last render, or the one set in on_enter
    // before the first draw.
    if (!input.mouse_moved && !input.left_clicked) return;
    const SettingsCanvas canvas = fit_settings_canvas(layout_width_, layout_height_);
    const std::vector<int>& rows = page_rows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Rect hit = canvas.to_window(row_rect(i));
        const float x = input.mouse_x;
        const float y = input.mouse_y;
        if (x < hit.x || x > hit.x + hit.w || y < hit.y || y > hit.y + hit.h) continue;
        if (rows[static_cast<std::size_t>(i)] != cursor_) {
            cursor_ = rows[static_cast<std::size_t>(i)];
            play(app, "SELECT");
        }
        if (input.left_clicked) {
            // A click on an arrow steps that way. A click anywhere else on the row acts as a step
            // right.
            const int arrow = hit_test_value_arrows(hit, canvas.s, x, y);
            handle_input(app, arrow != 0 ? arrow : 1);
        }
        // Rows do not overlap, so the first hit ends the search.
        break;
    }
}

// Every handle is visited, including zero ones for pairs that were never built.
template <class F>
void GameModifiersModule::for_each_texture(F&& f) {
    f(heading_texture_);
    f(section_texture_);
    auto pair = [&f](TexturePair& p) {
        f(p[0]);
        f(p[1]);
    };
    for (TexturePair& p : label_textures_) pair(p);
    pair(on_textures_);
    pair(off_textures_);
    for (TexturePair& p : damage_textures_) pair(p);
    for (TexturePair& p : snap_textures_) pair(p);
    for (auto& [key, p] : note_speed_textures_) pair(p);
}

void GameModifiersModule::release_texts(App& app) {
    for_each_texture([&app](std::uint32_t& texture) {
        app.textures.release(texture);
        texture = 0;
    });
    note_speed_textures_.clear();
}

void GameModifiersModule::on_exit(App& app) {
    const auto entry = static_cast<std::size_t>(page_ ? snap_memory_entry : main_memory_entry);
    app.menu_memory.positions[entry] = {cursor_, 0};
    app.menu_memory.has_position[entry] = true;
    // While another owner holds the presentation, the textures go to its deferred list instead of
    // being released. The handles are zeroed either way, so nothing here refers to them again.
    if (presentation_.use_count() > 1) {
        auto& deferred = presentation_->deferred_textures;
        for_each_texture([&deferred](std::uint32_t& texture) {
            if (texture != 0 && std::find(deferred.begin(), deferred.end(), texture) == deferred.end()) {
                deferred.push_back(texture);
            }
            texture = 0;
        });
        note_speed_textures_.clear();
    } else {
        release_texts(app);
    }
    reset_font_set(fonts_);
    // The presentation's on_exit runs only when this screen is its last owner.
    if (presentation_.use_count() <= 1) presentation_->on_exit(app);
    save_app_settings(app);
}

void GameModifiersModule::render(App& app, Renderer& renderer) {
    layout_width_ = std::max(renderer.width(), 1);
    layout_height_ = std::max(renderer.height(), 1);
    const SettingsCanvas c = fit_settings_canvas(layout_width_, layout_height_);
    presentation_->draw_background(app, renderer);

    // Texts are rasterised at three times their size and drawn at a third.
    auto draw_text_texture = [&](std::uint32_t handle, float x, float y, bool right, bool centred, float max_width) {
        const GlTexture* texture = app.textures.get(handle);
        if (texture == nullptr) return;
        float w = static_cast<float>(texture->width) * c.s / 3.0f;
        float h = static_cast<float>(texture->height) * c.s / 3.0f;
        // Texts wider than max_width are shrunk evenly, keeping their aspect ratio.
        if (max_width > 0.0f && w > max_width * c.s) {
            h *= max_width * c.s / w;
            w = max_width * c.s;
        }
        const float left = centred ? c.x(x) - w / 2.0f : right ? c.x(x) - w : c.x(x);
        renderer.draw_texture(*texture, 0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height),
                              left, c.y(y) - h / 2.0f, w, h, white);
    };

    draw_text_texture(heading_texture_, 1230.0f, 61.0f, true, false, 0.0f);
    draw_text_texture(section_texture_, 132.0f, 142.0f, false, false, 0.0f);
    const GlTexture* section = app.textures.get(section_texture_);
    // The header rule starts 20 units after the section text's drawn width, which is a third of
    // its texture width. It starts at 278 when the section texture is missing.
    const float rule_from = section != nullptr ? 132.0f + 20.0f + static_cast<float>(section->width) / 3.0f : 278.0f;
    draw_header_rule(renderer, c, rule_from, 141.0f);

    const Settings& s = app.settings;
    const std::vector<int>& rows = page_rows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const int row = rows[static_cast<std::size_t>(i)];
        const bool selected = row == cursor_;
        const std::size_t variant = selected ? 1 : 0;
        const Rect r = row_rect(i);
        renderer.fill_rect(c.to_window(r),
                           selected ? Color{0.04f, 0.18f, 0.34f, 0.55f} : Color{0.0f, 0.02f, 0.06f, 0.26f});
        draw_text_texture(label_textures_[static_cast<std::size_t>(row)][variant], r.x + 22.0f, r.y + r.h / 2.0f,
                          false, false, 0.0f);
        // Rows 0 to 3 show ON or OFF instead of arrows.
        if (row <= 3) {
            const bool on = *mode_of(app.settings, row);
            draw_text_texture((on ? on_textures_ : off_textures_)[variant], r.x + r.w - 26.0f, r.y + r.h / 2.0f, true,
                              false, 0.0f);
            continue;
        }
        if (!is_value_row(row)) continue;
        draw_value_arrows(renderer, c.to_window(r), c.s, selected);
        std::uint32_t value = 0;
        if (row == 4 || row == 5) {
            value = damage_textures_[static_cast<std::size_t>(
                damage_index(row == 4 ? s.player_damage_multiplier : s.enemy_damage_multiplier))][variant];
        } else if (row == 6) {
            // The current speed's pair is built here if missing, so the note_speed_textures_
            // lookup just below can find it.
            note_speed_text(app);
            value = note_speed_textures_[speed_key(s.gameplay_visual.note_speed)][variant];
        } else {
            // Snap pairs are only looked up here, never built; handle_input and build_texts build
            // them beforehand.
            value = snap_textures_[static_cast<std::size_t>(snap_index(*snap_angle_of(app.settings, row)))][variant];
        }
        draw_text_texture(value, r.x + r.w - 116.0f, r.y + r.h / 2.0f, false, true, 132.0f);
    }
}

}  // namespace kest::modules
