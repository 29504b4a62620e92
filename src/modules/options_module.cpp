/*
 * Runs the options screen: a cursor over six pages of rows, each page a fixed list of item ids.
 * update turns keys and mouse input into cursor moves, value changes through adjust_value, and
 * page links or screen changes through activate_item, writing app settings and renderer or audio
 * state in place. Every screen change goes through leave_to, which first applies any pending game
 * language and stays on this screen if that reload fails. on_exit stores the cursor in menu memory
 * and saves settings. It then either hands the textures to a still-shared presentation or releases
 * them and the presentation together.
 */
#include "modules/options_module.hpp"

#include "core/language.hpp"
#include "core/localize.hpp"
#include "core/log.hpp"
#include "core/rect.hpp"
#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "modules/settings_file.hpp"
#include "modules/settings_screen_drawing.hpp"
#include "render/gl_functions.hpp"
#include "render/truetype_text.hpp"
#include "render/ui_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

namespace kest::modules {

namespace {

// The rows of each page, top to bottom, as item ids, and the menu-memory entry that keeps the
// page's cursor.
const std::vector<int> page_items[OptionsModule::page_count] = {
    {0, 3, 9, 4, 5, 6, 7, 8, 12}, {13, 14, 17, 18, 15, 16, 12}, {19, 20, 21, 22, 12},
    {23, 24, 25, 12},             {1, 12},                      {10, 2, 11, 12},
};
// Menu-memory slot for each page, in the same order as page_items.
constexpr int page_memory_entry[OptionsModule::page_count] = {1, 3, 4, 5, 2, 24};
// The gap after the third row leaves room for the gameplay header, drawn at y 352.
constexpr float main_page_row_y[9] = {168, 213, 258, 389, 434, 479, 524, 569, 640};

// Indexed by item id. Every entry is a localization key except "MSAA", which option_label returns
// unchanged.
constexpr const char* item_labels[OptionsModule::item_count] = {
    "@ui.options.languages",   "@ui.options.ui_language",
    "@ui.options.game_language", "@ui.play_movies",
    "@ui.graphics",            "@ui.audio",
    "@ui.controller",          "@ui.interface.title",
    "@ui.game_modifiers",      "@ui.options.game_data",
    "@ui.options.import_game_data", "@ui.chart_style",
    "@ui.back",                "@ui.rendering_resolution",
    "MSAA",                    "@ui.lighting",
    "@ui.bloom",               "@ui.texture_filtering",
    "@ui.anisotropy",          "@ui.output",
    "@ui.instrument_routing",  "@ui.instrument_muting",
    "@ui.options.background_fx", "@ui.input_device",
    "@ui.controller_orientation", "@ui.mouse_controls",
};

// A current value not in this list counts as index 3, which is 100%.
constexpr int resolution_steps[] = {25, 50, 75, 100, 110, 125, 150, 175, 200};
// An anisotropy value not in this list counts as index 2, which is 4x.
constexpr int anisotropy_steps[] = {1, 2, 4, 8, 16};

// A non-negative modulo for negative values too: wrap(-1, 9) = 8.
int wrap(int value, int count) { return ((value % count) + count) % count; }

template <std::size_t N>
int position_or(const int (&list)[N], int value, int fallback) {
    const auto* found = std::find(std::begin(list), std::end(list), value);
    return found == std::end(list) ? fallback : static_cast<int>(found - std::begin(list));
}

// The localized text of a key, or `fallback` when the key has no translation (the lookup
// then answers with the key itself).
std::string localized_or(const char* key, const char* fallback) {
    const std::string text = ui::localize(key);
    return text == key ? fallback : text;
}

// Gives 0 before the renderer exists, and step_msaa then offers only Off.
int device_max_samples(const App& app) {
    if (!app.renderer.is_initialized()) return 0;
    GLint max_samples = 0;
    gl_functions().GetIntegerv(GL_MAX_SAMPLES, &max_samples);
    return max_samples;
}

void set_gl_multisample(const App& app, bool on) {
    // Before initialization no GL call is made; the settings still change.
    if (!app.renderer.is_initialized()) return;
    if (on) {
        gl_functions().Enable(GL_MULTISAMPLE);
    } else {
        gl_functions().Disable(GL_MULTISAMPLE);
    }
}

// Where a controller card lies on the controller page, in canvas units.
Rect controller_card(int k) { return {126.0f + 352.0f * static_cast<float>(k), 366.0f, 324.0f, 306.0f}; }

}  // namespace

OptionsModule::OptionsModule(std::shared_ptr<OptionsPresentation> presentation, int entry)
    : presentation_(std::move(presentation)), entry_(entry) {}

OptionsModule::~OptionsModule() = default;

// Valid only while page_ is in 0..5.
const std::vector<int>& OptionsModule::items_for_page() const { return page_items[page_]; }

int OptionsModule::current_item() const {
    const std::vector<int>& items = items_for_page();
    // A cursor outside the page reads as Back (item 12).
    return cursor_ >= 0 && cursor_ < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(cursor_)] : 12;
}

std::string OptionsModule::option_label(int item) {
    if (item < 0 || item >= item_count) return {};
    if (item == 14) return "MSAA";
    // Only the game-data label has an English fallback; the other untranslated labels show their
    // raw key.
    if (item == 9) return localized_or("@ui.options.game_data", "Game Data");
    return ui::localize(item_labels[item]);
}

bool OptionsModule::is_row_disabled(const App& app, int row) const {
    const std::vector<int>& items = items_for_page();
    // Rows outside the page count as disabled. Only MSAA (disabled above 100% resolution) and
    // anisotropy (disabled unless filtering mode is 3) can be switched off.
    if (row < 0 || row >= static_cast<int>(items.size())) return true;
    const int item = items[static_cast<std::size_t>(row)];
    if (item == 14) return app.settings.render_resolution_percent > 100;
    if (item == 18) return app.settings.texture_filtering_mode != 3;
    return false;
}

Rect OptionsModule::row_rect(int page, int row) {
    // Page 0 uses the table, with the row clamped to 0..8. Other pages stack rows 45 units apart
    // from y 178, so row 2 gives y 268.
    const float y = page == 0 ? main_page_row_y[std::clamp(row, 0, 8)] : 178.0f + 45.0f * static_cast<float>(row);
    return {126.0f, y, 1028.0f, 43.0f};
}

int OptionsModule::remembered_cursor(const App& app, int page) const {
    const int entry = page_memory_entry[page];
    // Without a stored position the cursor starts at the top. A stored position is clamped to the
    // page's row count.
    if (!app.menu_memory.has_position[static_cast<std::size_t>(entry)]) return 0;
    const int rows = static_cast<int>(page_items[page].size());
    return std::clamp(app.menu_memory.positions[static_cast<std::size_t>(entry)][0], 0, rows - 1);
}

void OptionsModule::on_enter(App& app) {
    // The pointer is hit-tested in update, which runs before the first draw: lay out for the
    // window as it is, not for the default size.
    layout_width_ = std::max(app.renderer.width(), 1);
    layout_height_ = std::max(app.renderer.height(), 1);
    // Entry 1 opens directly on page 5; any other entry opens the main page.
    page_ = entry_ == 1 ? 5 : 0;
    cursor_ = remembered_cursor(app, page_);
    selected_game_language_ = static_cast<int>(app.game_data.language);
    app.settings.chart_style = app.game_data.default_platform(app.settings.chart_style);
    // If the remembered row is disabled, the cursor moves one row down, wrapping to the top.
    if (is_row_disabled(app, cursor_)) cursor_ = (cursor_ + 1) % static_cast<int>(items_for_page().size());
    notice_.clear();
    game_language_reloaded_ = false;

    // A presentation shared from the previous screen is reused; one is created only when none was
    // passed.
    if (!presentation_) presentation_ = std::make_shared<OptionsPresentation>();
    presentation_->on_enter(app);
    // The result is ignored, so a missing font only leaves the text handles at 0.
    load_assets(app);
    if (presentation_->entered) {
        presentation_->submenu_music_requested = true;
        if (!presentation_->submenu_audio_loaded) presentation_->load_submenu_audio(app);
        presentation_->update(app, 0.0);
    }
}

void OptionsModule::play(App& app, const char* cue) { presentation_->play_se(app, cue); }

// The leaving page's cursor is written to its memory slot before page_ changes, so returning to
// that page restores it.
void OptionsModule::set_page(App& app, int page) {
    const auto entry = static_cast<std::size_t>(page_memory_entry[page_]);
    app.menu_memory.positions[entry] = {cursor_, 0};
    app.menu_memory.has_position[entry] = true;
    page_ = page;
    cursor_ = remembered_cursor(app, page_);
}

// Walks in the direction of delta, wrapping and skipping disabled rows. On page 1 with MSAA
// disabled, moving down from row 0 lands on row 2. If the walk returns to the start, nothing
// changes and no sound plays.
void OptionsModule::move_cursor(App& app, int delta) {
    const int rows = static_cast<int>(items_for_page().size());
    int c = cursor_;
    // Back ends every page and is never disabled, so the walk always stops.
    do {
        c = wrap(c + delta, rows);
    } while (is_row_disabled(app, c) && c != cursor_);
    if (c == cursor_) return;
    cursor_ = c;
    play(app, "SELECT");
}

// Converts window coordinates to canvas units by undoing the canvas offset and scale. On page 3, a
// hit on any controller card maps to row 1, the orientation row. Disabled rows never match, and -1
// means nothing was hit.
int OptionsModule::row_at(const App& app, float x, float y) const {
    const SettingsCanvas canvas = fit_settings_canvas(layout_width_, layout_height_);
    const float vx = (x - canvas.ox) / canvas.s;
    const float vy = (y - canvas.oy) / canvas.s;
    if (page_ == 3) {
        for (int k = 0; k < 3; ++k) {
            if (contains(controller_card(k), vx, vy)) return 1;
        }
    }
    const int rows = static_cast<int>(items_for_page().size());
    for (int row = 0; row < rows; ++row) {
        if (!is_row_disabled(app, row) && contains(row_rect(page_, row), vx, vy)) return row;
    }
    return -1;
}

void OptionsModule::select_row(App& app, int row) {
    // Returns silently for an invalid, disabled or unchanged row, so hovering over the current row
    // makes no sound.
    if (row < 0 || row >= static_cast<int>(items_for_page().size()) || is_row_disabled(app, row) || row == cursor_) {
        return;
    }
    cursor_ = row;
    play(app, "SELECT");
}

// The choices are Off plus each of 2, 4 and 8 the device supports. With a maximum of 4 they are
// {0, 2, 4}, and stepping +1 from 4 wraps to Off. A current value not in the list counts as Off.
void OptionsModule::step_msaa(App& app, int delta) {
    Settings& s = app.settings;
    std::vector<int> choices{0};
    const int max_samples = device_max_samples(app);
    for (const int n : {2, 4, 8}) {
        if (n <= max_samples) choices.push_back(n);
    }
    const int count = static_cast<int>(choices.size());
    const int current = s.msaa_enabled ? s.msaa_samples : 0;
    const auto found = std::find(choices.begin(), choices.end(), current);
    const int p = found == choices.end() ? 0 : static_cast<int>(found - choices.begin());
    const int chosen = choices[static_cast<std::size_t>(wrap(count + delta + p, count))];
    s.msaa_enabled = chosen > 0;
    // Turning MSAA off keeps msaa_samples, so the previous count comes back when it is turned on
    // again.
    if (chosen > 0) s.msaa_samples = chosen;
    app.renderer.msaa_samples = std::clamp(s.msaa_samples, 0, 16);
    app.renderer.msaa_enabled = s.msaa_enabled;
    set_gl_multisample(app, s.msaa_enabled);
}

void OptionsModule::change_interface_language(App& app, int delta) {
    // If the current id is not in the list, stepping starts from index 0.
    const std::vector<ui::LanguageEntry> languages = ui::language_state().languages;
    if (languages.empty()) return;
    const int count = static_cast<int>(languages.size());
    const std::string current = ui::language_state().language_id;
    int p = 0;
    for (int i = 0; i < count; ++i) {
        if (languages[static_cast<std::size_t>(i)].id == current) p = i;
    }
    const ui::LanguageEntry& next = languages[static_cast<std::size_t>(wrap(p + delta + count, count))];
    std::string error;
    if (!ui::load_language(app.root, next.id, &error)) {
        log_err("[Kest UI] Language change failed: " + error);
        // On failure the error is logged and the settings stay unchanged.
        return;
    }
    Settings& s = app.settings;
    s.ui_language = ui::language_state().language_id;
    // The new language's directories become the extra game-data directories; settings are saved
    // and every texture is rebuilt in the new language.
    app.game_data.extra_dirs = ui::language_state().language_dirs;
    ui::set_custom_font(s.interface_styles[s.ui_language].fonts[0]);
    save_app_settings(app);
    load_assets(app);
}

void OptionsModule::step_controller(App& app, int delta) {
    const std::vector<ControllerInfo> controllers = app.input.list_controllers();
    if (controllers.empty()) return;
    const int count = static_cast<int>(controllers.size());
    const Input& input = app.input;
    // With no device open the id is -1, which matches no listed id, so stepping starts from index
    // 0.
    const int open_id = input.gamepad ? static_cast<int>(input.gamepad_id)
                                      : (input.joystick ? static_cast<int>(input.joystick_id) : -1);
    int p = 0;
    for (int i = 0; i < count; ++i) {
        if (controllers[static_cast<std::size_t>(i)].id == open_id) p = i;
    }
    const ControllerInfo& next = controllers[static_cast<std::size_t>(wrap(p + delta + count, count))];
    // The device name is stored only when the selection succeeded; the sound plays either way.
    if (app.input.select_controller(next.id)) app.settings.input_device_name = next.name;
    play(app, "SELECT");
}

void OptionsModule::adjust_value(App& app, int delta) {
    if (delta == 0) return;
    Settings& s = app.settings;
    const int item = current_item();
    // Only enabled value rows change.
    if (!is_value_item(item) || is_row_disabled(app, cursor_)) return;
    switch (item) {
    case 1:
        change_interface_language(app, delta);
        break;
    case 2: {
        const std::vector<gamedata::GameLanguage> languages = app.game_data.available_languages();
        // Cycles the pending game language through the available ones. leave_to or on_exit applies
        // it later.
        if (languages.empty()) return;
        const int count = static_cast<int>(languages.size());
        int p = 0;
        for (int i = 0; i < count; ++i) {
            if (static_cast<int>(languages[static_cast<std::size_t>(i)]) == selected_game_language_) {
                p = i;
                break;
            }
        }
        selected_game_language_ = static_cast<int>(languages[static_cast<std::size_t>(wrap(p + delta, count))]);
        break;
    }
    case 3:
        s.play_movies = !s.play_movies;
        break;
    case 11:
        // Tries the other style first, then the current one, and keeps the first that has charts
        // in any stage 0..99. The style therefore toggles only when the other platform has charts.
        // An exception while listing counts as no charts.
        for (const int platform : {1 - s.chart_style, s.chart_style}) {
            bool has_charts = false;
            try {
                for (unsigned stage = 0; stage < 100 && !has_charts; ++stage) {
                    has_charts = !app.game_data.chart_files(stage, platform).empty();
                }
            } catch (const std::exception& error) {
                log_err(std::string("[Kest UI] Could not list the charts: ") + error.what());
            }
            if (has_charts) {
                s.chart_style = platform;
                break;
            }
        }
        break;
    case 13: {
        const int p = position_or(resolution_steps, s.render_resolution_percent, 3);
        // From 100% (index 3), a delta of -1 gives 75% and +1 gives 110%.
        s.render_resolution_percent = resolution_steps[wrap(p + delta + 9, 9)];
        // Multisampling is suspended above 100% resolution, while msaa_enabled keeps the user's
        // choice.
        const bool multisample = s.msaa_enabled && s.render_resolution_percent <= 100;
        app.renderer.msaa_enabled = multisample;
        set_gl_multisample(app, multisample);
        break;
    }
    case 14:
        step_msaa(app, delta);
        break;
    case 15:
        s.per_pixel_lighting = !s.per_pixel_lighting;
        break;
    case 16:
        s.bloom_preset = wrap(s.bloom_preset + delta + 4, 4);
        break;
    case 17:
        s.texture_filtering_mode = wrap(s.texture_filtering_mode + delta + 4, 4);
        app.renderer.texture_filter_mode = s.texture_filtering_mode;
        // Changing the mode re-clamps the renderer's current anisotropy into 1..max, with max
        // never below 1.
        app.renderer.anisotropy =
            std::clamp(app.renderer.anisotropy, 1.0f, std::max(1.0f, app.renderer.max_anisotropy));
        break;
    case 18: {
        const int p = position_or(anisotropy_steps, static_cast<int>(s.texture_anisotropy), 2);
        const int chosen = anisotropy_steps[wrap(p + delta, 5)];
        s.texture_anisotropy = static_cast<float>(chosen);
        // The renderer's value is clamped to the device maximum, while the setting keeps the
        // chosen step.
        app.renderer.anisotropy =
            std::clamp(static_cast<float>(chosen), 1.0f, std::max(1.0f, app.renderer.max_anisotropy));
        break;
    }
    case 19:
        s.stereo_audio = !s.stereo_audio;
        app.audio.stereo_output = s.stereo_audio;
        break;
    case 20:
        s.instrument_routing = wrap(s.instrument_routing + delta + 3, 3);
        app.audio.instrument_routing = std::max(s.instrument_routing, 0);
        break;
    case 21:
        s.instrument_playback = wrap(s.instrument_playback + delta + 2, 2);
        break;
    case 22:
        s.background_fx_enabled = !s.background_fx_enabled;
        app.audio.background_fx = s.background_fx_enabled;
        break;
    case 23:
        // Plays its own sound only when a controller was there to choose.
        step_controller(app, delta);
        return;
    case 24:
        s.controller_orientation = std::clamp(wrap(s.controller_orientation + delta + 3, 3), 0, 2);
        app.input.set_controller_orientation(s.controller_orientation);
        break;
    case 25:
        s.mouse_controls_enabled = !s.mouse_controls_enabled;
        break;
    default:
        return;
    }
    // One confirmation sound follows every value change except the controller step.
    play(app, "SELECT");
}

void OptionsModule::activate_item(App& app) {
    const int item = current_item();
    if (is_row_disabled(app, cursor_)) return;
    // A value row acts like a right press; the other rows open pages or screens.
    if (is_value_item(item)) {
        adjust_value(app, 1);
        return;
    }
    switch (item) {
    case 0:
    case 4:
    case 5:
    case 6:
    case 9: {
        // Item to page: 0 goes to 4, 4 to 1, 5 to 2, 6 to 3 and 9 to 5.
        const int target = item == 0 ? 4 : item == 4 ? 1 : item == 5 ? 2 : item == 6 ? 3 : 5;
        set_page(app, target);
        play(app, "OK");
        break;
    }
    case 7:
        play(app, "OK");
        leave_to(app, make_visual_profile_editor_screen(presentation_));
        break;
    case 8:
        play(app, "OK");
        leave_to(app, make_game_modifiers_screen(presentation_));
        break;
    case 10: {
        play(app, "OK");
        ScreenRequest request;
        request.kind = ScreenRequest::Kind::import_screen;
        request.import_origin = 2;
        request.quit_on_cancel = false;
        leave_to(app, make_screen(request));
        break;
    }
    case 12:
        play(app, "OK");
        // Back on a subpage returns to page 0; on page 0 it leaves to the main menu.
        go_back(app);
        break;
    default:
        break;
    }
}

void OptionsModule::go_back(App& app) {
    if (page_ != 0) {
        set_page(app, 0);
    } else {
        leave_to(app, make_main_menu_screen(presentation_));
    }
}

bool OptionsModule::apply_game_language(App& app) {
    const int previous = static_cast<int>(app.game_data.language);
    // Nothing is pending, so the screen may leave.
    if (selected_game_language_ == previous) return true;
    std::string message;
    if (app.reload_game_data_language(selected_game_language_, message)) {
        // Marks the reload so that on_exit takes the full release path.
        game_language_reloaded_ = true;
        return true;
    }
    log_err("[Kest UI] Language change failed: " + message);
    // Reopen the game data of the language that worked, so the menus keep their images and
    // music instead of running on a closed catalog.
    std::string ignored;
    app.reload_game_data_language(previous, ignored);
    selected_game_language_ = static_cast<int>(app.game_data.language);
    notice_ = message;
    return false;
}

void OptionsModule::leave_to(App& app, std::unique_ptr<KestModule> next) {
    // When the language cannot be applied, next is dropped and this screen stays active.
    if (!apply_game_language(app)) {
        // The presentation was left running for the next screen: it stays with this one.
        play(app, "CANCEL");
        return;
    }
    app.pending_module = std::move(next);
}

void OptionsModule::update(App& app, double dt) {
    presentation_->update(app, dt);
    const Input& input = app.input;
    // Up and down both act if both are pressed in the same update.
    if (input.is_pressed(InputId::MenuUp)) move_cursor(app, -1);
    if (input.is_pressed(InputId::MenuDown)) move_cursor(app, 1);
    if (input.is_pressed(InputId::MenuLeft)) adjust_value(app, -1);
    if (input.is_pressed(InputId::MenuRight)) adjust_value(app, 1);
    // Hovering moves the cursor only onto enabled rows.
    if (input.mouse_moved) {
        const int row = row_at(app, input.mouse_x, input.mouse_y);
        if (row >= 0) select_row(app, row);
    }
    if (input.left_clicked) {
        const SettingsCanvas canvas = fit_settings_canvas(layout_width_, layout_height_);
        const float vx = (input.mouse_x - canvas.ox) / canvas.s;
        const float vy = (input.mouse_y - canvas.oy) / canvas.s;
        int card = -1;
        // Cards are tested only on page 3.
        for (int k = 0; page_ == 3 && k < 3; ++k) {
            if (contains(controller_card(k), vx, vy)) card = k;
        }
        if (card >= 0) {
            // A card click moves the cursor to the orientation row and sets the orientation
            // directly. Clicking the current card only moves the cursor.
            select_row(app, 1);
            if (card != app.settings.controller_orientation) {
                app.settings.controller_orientation = card;
                app.input.set_controller_orientation(card);
                play(app, "OK");
            }
        } else if (const int row = row_at(app, input.mouse_x, input.mouse_y); row >= 0) {
            select_row(app, row);
            const int item = items_for_page()[static_cast<std::size_t>(row)];
            const int arrow = is_value_item(item) ? hit_test_value_arrows(canvas.to_window(row_rect(page_, row)),
                                                                          canvas.s, input.mouse_x, input.mouse_y)
                                                  : 0;
            // A non-zero arrow hit steps the value by that amount; a click elsewhere on the row
            // acts like Confirm.
            if (arrow != 0) {
                adjust_value(app, arrow);
            } else {
                activate_item(app);
            }
        }
    } else if (input.is_pressed(InputId::Confirm)) {
        activate_item(app);
    }
    // Skipped when a screen change is already pending from this update, so one update cannot leave
    // twice.
    if (input.is_pressed(InputId::Cancel) && !input.right_clicked && !app.pending_module) {
        go_back(app);
        play(app, "OK");
    }
}

void OptionsModule::on_exit(App& app) {
    // Stores the cursor of the current page, as set_page does when the page changes.
    const auto entry = static_cast<std::size_t>(page_memory_entry[page_]);
    app.menu_memory.positions[entry] = {cursor_, 0};
    app.menu_memory.has_position[entry] = true;

    const bool language_changed = selected_game_language_ != static_cast<int>(app.game_data.language);
    if (!language_changed && !game_language_reloaded_) {
        save_app_settings(app);
        // A use count of two or more means another owner, such as the next screen, holds the
        // presentation. The textures are then queued on it, and the presentation keeps running.
        if (presentation_.use_count() >= 2) {
            release_textures_deferred();
        } else {
            release_textures(app);
            presentation_->on_exit(app);
        }
        return;
    }
    // Left some other way (the program is closing) with a new game language chosen: apply it
    // now, falling back to the one that worked.
    if (language_changed) apply_game_language(app);
    save_app_settings(app);
    // After a game-language change, textures are released at once even when the presentation is
    // shared.
    release_textures(app);
    // The next screen enters the presentation again and so reloads its images and music from
    // the new game data.
    presentation_->on_exit(app);
}

}  // namespace kest::modules
