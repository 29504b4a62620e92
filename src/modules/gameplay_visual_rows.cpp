// The rows of the visual-profile editor: labels, value texts, stepping, confirming, the
// section resets and the skin lists behind the style rows.

#include "core/localize.hpp"
#include "core/text.hpp"
#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "modules/gameplay_visual_module.hpp"
#include "modules/hex_colour.hpp"

#include <exception>

namespace kest::modules {

namespace {

// An empty name stands for the built-in set and is shown as the localised "original" text.
std::string original_or(const std::string& name) {
    return name.empty() ? std::string(ui::localize("@ui.original_upper")) : name;
}

}  // namespace

// A font_choice row past index 0 takes its label from font_entries_[index − 1], and an empty
// string when out of range; every other row, font_choice 0 included, uses the key for its kind.
std::string GameplayVisualModule::row_label(int index) const {
    const EditorRow kind = row_kind(index);
    if (kind == EditorRow::font_choice && index > 0) {
        const auto entry = static_cast<std::size_t>(index - 1);
        return entry < font_entries_.size() ? font_entries_[entry].label : std::string();
    }
    return row_label_key(kind);
}

std::string GameplayVisualModule::row_value_text(const App& app, int index) const {
    const Settings& settings = app.settings;
    const GameplayVisualSettings& v = settings.gameplay_visual;
    const EditorRow kind = row_kind(index);
    // Number rows and colour rows, shown as hex text of their field, are handled before the
    // switch.
    if (is_number_row(kind)) return number_row_text(settings, kind);
    if (const int target = colour_target_of(kind); target != 0) {
        return format_hex_colour(*colour_field(settings, target));
    }
    const auto style = settings.interface_styles.find(settings.ui_language);
    // Current font is the first font of the interface style for the UI language, or empty when no
    // style is found.
    const std::string current_font = style == settings.interface_styles.end() ? std::string() : style->second.fonts[0];
    switch (kind) {
    case EditorRow::guard_accepts_d_pad:
        return settings.guard_notes_accept_dpad ? "@ui.on_upper" : "@ui.off_upper";
    case EditorRow::note_style:
        return v.note_style == "default" ? std::string("@ui.original_upper") : v.note_style;
    case EditorRow::wing_style:
        return v.aim_style;
    case EditorRow::centre_style:
        return original_or(v.centre_icon_set);
    case EditorRow::face_button_style:
        return original_or(v.guard_icon_set);
    case EditorRow::menu_font:
        if (current_font.empty()) return "@ui.interface.language_default";
        return path_to_generic_utf8(path_from_utf8(current_font).filename());
    case EditorRow::font_choice: {
        // Font row 0 is the language default, marked selected when no font is set; the other rows
        // are marked when their key matches the current font.
        const bool chosen = index == 0 ? current_font.empty()
                                       : static_cast<std::size_t>(index - 1) < font_entries_.size() &&
                                             font_entries_[static_cast<std::size_t>(index - 1)].key == current_font;
        return chosen ? "@ui.interface.selected" : "";
    }
    default:
        return {};
    }
}

int GameplayVisualModule::colour_target_of_row(int index) const { return colour_target_of(row_kind(index)); }

Color* GameplayVisualModule::edited_colour(App& app) const { return colour_field(app.settings, colour_target_); }

void GameplayVisualModule::adjust_value(App& app, int direction) {
    GameplayVisualSettings& v = app.settings.gameplay_visual;
    const EditorRow kind = row_kind(cursor_);
    // step_number_row returns true when it handled the row, which ends the call after the sound.
    if (step_number_row(app.settings, kind, direction)) {
        play_se(app, "SELECT");
        return;
    }
    switch (kind) {
    case EditorRow::guard_accepts_d_pad:
        app.settings.guard_notes_accept_dpad = !app.settings.guard_notes_accept_dpad;
        break;
    case EditorRow::note_style:
        // Note and wing styles need a non-empty list; the centre and guard sets, shown through
        // original_or, pass true as the last argument and the other two pass false. Each change
        // reloads that style's textures.
        if (note_skins_.empty()) return;
        v.note_style = step_skin_choice(note_skins_, v.note_style, direction, false);
        reload_note_skin(app);
        break;
    case EditorRow::wing_style:
        if (arrow_skins_.empty()) return;
        v.aim_style = step_skin_choice(arrow_skins_, v.aim_style, direction, false);
        reload_arrow_skin(app);
        break;
    case EditorRow::centre_style:
        v.centre_icon_set = step_skin_choice(centre_skins_, v.centre_icon_set, direction, true);
        reload_centre_skin(app);
        break;
    case EditorRow::face_button_style:
        v.guard_icon_set = step_skin_choice(guard_icon_sets_, v.guard_icon_set, direction, true);
        reload_guard_icons(app);
        break;
    // Rows with nothing to change return without a sound.
    default:
        return;
    }
    play_se(app, "SELECT");
}

// Fixed rows are handled first. In a previewing section, colour rows open the picker and other
// rows step forward as if direction +1 was pressed. In other sections, rows switch sections or
// open the profile dialogs.
void GameplayVisualModule::activate_row(App& app) {
    const EditorRow kind = row_kind(cursor_);
    switch (kind) {
    case EditorRow::menu_font:
        open_font_list(app);
        play_se(app, "OK");
        return;
    case EditorRow::font_choice:
        choose_font(app, cursor_);
        return;
    case EditorRow::reset_default:
        // The defaults may name other skins, so the section's textures are reloaded after the
        // reset.
        reset_section_defaults(app.settings, section_);
        if (section_ == EditorSection::centre_nub) reload_centre_skin(app);
        if (section_ == EditorSection::aim_arrow) reload_arrow_skin(app);
        if (section_ == EditorSection::notes) reload_note_skin(app);
        if (section_ == EditorSection::guards) reload_guard_icons(app);
        play_se(app, "OK");
        return;
    case EditorRow::back:
        play_se(app, "OK");
        go_back(app);
        return;
    default:
        break;
    }
    if (is_previewing_section(section_)) {
        if (const int target = colour_target_of(kind); target != 0) {
            open_colour_picker(app, target);
            play_se(app, "OK");
        } else {
            adjust_value(app, 1);
        }
        return;
    }
    switch (kind) {
    case EditorRow::aiming:
        switch_section(EditorSection::aiming);
        break;
    case EditorRow::vision_cone:
        switch_section(EditorSection::vision_cone);
        break;
    case EditorRow::centre_nub:
        switch_section(EditorSection::centre_nub);
        break;
    case EditorRow::aim_arrow:
        switch_section(EditorSection::aim_arrow);
        break;
    case EditorRow::trace_line:
        switch_section(EditorSection::trace_line);
        break;
    case EditorRow::notes:
        switch_section(EditorSection::notes);
        break;
    case EditorRow::guards:
        switch_section(EditorSection::guards);
        break;
    case EditorRow::save_profile:
        // The argument is 1 for saving and 0 for loading; the dialogs return before the OK sound.
        open_profile_dialog(app, 1);
        return;
    case EditorRow::load_profile:
        open_profile_dialog(app, 0);
        return;
    default:
        return;
    }
    play_se(app, "OK");
}

void GameplayVisualModule::reload_note_skin(App& app) {
    // Handles are zeroed right after release, so a failed load leaves 0 and the previews fall
    // back. The error text goes to status_text_.
    app.textures.release(trace_texture_);
    app.textures.release(note_atlas_texture_);
    trace_texture_ = 0;
    note_atlas_texture_ = 0;
    GameplayVisualSettings& v = app.settings.gameplay_visual;
    try {
        note_skins_ = stage::list_note_skins(app.game_data.runtime_asset_dir());
        // The stored name is canonicalised against the fresh list before loading.
        canonicalise_skin_name(v.note_style, note_skins_);
        const std::filesystem::path data = app.game_data.game_data_dir;
        trace_texture_ = stage::load_trace_image(app.textures, data, "options/trace-preview", v.note_style);
        note_atlas_texture_ =
            stage::load_note_skin(app.textures, data, note_atlas_layout_, "options/note-preview", v.note_style);
    } catch (const std::exception& error) {
        status_text_ = error.what();
    }
}

// No exception is caught here, so listing or loading errors reach the caller.
void GameplayVisualModule::reload_centre_skin(App& app) {
    app.textures.release(centre_texture_);
    app.textures.release(centre_pressed_texture_);
    centre_texture_ = 0;
    centre_pressed_texture_ = 0;
    GameplayVisualSettings& v = app.settings.gameplay_visual;
    centre_skins_ = stage::list_centre_skins(app.game_data.runtime_asset_dir());
    canonicalise_skin_name(v.centre_icon_set, centre_skins_);
    const std::filesystem::path data = app.game_data.game_data_dir;
    centre_texture_ = stage::load_centre_icons(app.textures, data, "interface/centre", v, false);
    centre_pressed_texture_ = stage::load_centre_icons(app.textures, data, "interface/centre-pressed", v, true);
}

// The list and name are refreshed before the old handles are released and the new images loaded.
void GameplayVisualModule::reload_arrow_skin(App& app) {
    GameplayVisualSettings& v = app.settings.gameplay_visual;
    const std::filesystem::path assets = app.game_data.runtime_asset_dir();
    arrow_skins_ = stage::list_arrow_skins(assets);
    canonicalise_skin_name(v.aim_style, arrow_skins_);
    app.textures.release(aim_texture_);
    app.textures.release(wing_texture_);
    aim_texture_ = stage::load_arrow_images(app.textures, assets, "interface/aim", "AimArrow.png", v.aim_style);
    wing_texture_ = stage::load_arrow_images(app.textures, assets, "interface/wing", "WingArrow.png", v.aim_style);
}

// If listing fails, the list is cleared and the error is shown, but canonicalising and loading
// still run with the chosen name.
void GameplayVisualModule::reload_guard_icons(App& app) {
    GameplayVisualSettings& v = app.settings.gameplay_visual;
    const std::filesystem::path assets = app.game_data.runtime_asset_dir();
    try {
        guard_icon_sets_ = stage::list_guard_icon_sets(assets);
    } catch (const std::exception& error) {
        // A folder that fails part-way is not listed at all, so a chosen set is not lost.
        guard_icon_sets_.clear();
        status_text_ = error.what();
    }
    canonicalise_skin_name(v.guard_icon_set, guard_icon_sets_);
    stage::load_guard_icon_set(app.textures, assets, v.guard_icon_set, "options/custom-guard-icon-",
                               guard_icon_textures_);
}

}  // namespace kest::modules
