#pragma once
// What each row of the visual-profile editor edits, as data and small functions over the
// settings record, apart from the screen so the stepping, clamping and resets can be checked
// without a window.

#include "core/color.hpp"
#include "core/settings.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kest::modules {

enum class EditorSection : std::int32_t {
    main = 0,
    vision_cone = 1,
    centre_nub = 2,
    aim_arrow = 3,
    trace_line = 4,
    notes = 5,
    guards = 6,
    aiming = 7,
    menu_font = 8,
};

enum class EditorRow : std::int32_t {
    aiming = 0,
    menu_font,
    font_choice,
    vision_cone,
    centre_nub,
    aim_arrow,
    trace_line,
    notes,
    guards,
    save_profile,
    load_profile,
    trace_scale,
    note_style,
    note_size,
    centre_style,
    centre_nub_size,
    pressed_nub_size,
    cone_length,
    cone_angle,
    cone_inner_diameter,
    cone_border,
    aim_arrow_size,
    aim_arrow_width,
    wing_style,
    wing_arrow_spread,
    wing_size,
    wing_width,
    arrow_offset_x,
    wing_offset_x,
    trace_normal,
    trace_locked,
    trace_out_of_range,
    note_head,
    note_on_hit_hold,
    note_body,
    cone_normal_border,
    cone_normal_fill,
    cone_on_aim_border,
    cone_on_aim_fill,
    guard_accepts_d_pad,
    guard_note_size,
    face_button_style,
    hit_pop_size,
    hit_fade_duration,
    guard_rail_width,
    guard_rail_colour,
    reset_default,
    back,
};

// The rows of a section other than the font list, top to bottom.
std::span<const EditorRow> section_rows(EditorSection section);
const char* section_heading(EditorSection section);
// The App menu-memory entry that remembers the section's cursor and scroll.
int section_memory_slot(EditorSection section);
// Where Back and cancel lead inside the editor; `main` leaves the editor and `menu_font`
// returns to the section that opened it, so neither is answered here.
EditorSection parent_section(EditorSection section);
bool is_previewing_section(EditorSection section);

const char* row_label_key(EditorRow row);
// Numbers, the toggle and the skin choices: they step left and right and show value arrows.
bool is_stepped_row(EditorRow row);
bool is_number_row(EditorRow row);

// A number row stepped by `direction` (-1 or +1) and clamped; false for other rows.
bool step_number_row(Settings& settings, EditorRow row, int direction);
// The number's value text ("%.2f" or "%.1f"); empty for other rows.
std::string number_row_text(const Settings& settings, EditorRow row);

inline constexpr int colour_target_count = 11;
// 1 to 11 for a colour row, else 0.
int colour_target_of(EditorRow row);
// The settings colour of a target 1 to 11; null for any other number.
Color* colour_field(Settings& settings, int target);
const Color* colour_field(const Settings& settings, int target);

// The next skin of a list after a step. Without an empty choice an unmatched name moves as if
// it were the first entry; with one, position 0 is the empty name. An empty list gives the
// name unchanged without an empty choice and the empty name with one.
std::string step_skin_choice(const std::vector<std::string>& skins, const std::string& current, int direction,
                             bool empty_choice);
// The entry matching `name` ignoring ASCII case takes over its spelling; no match keeps it.
void canonicalise_skin_name(std::string& name, const std::vector<std::string>& skins);

// The section's reset row: its fields back to the settings' defaults. Skin textures are the
// screen's to reload.
void reset_section_defaults(Settings& settings, EditorSection section);

}  // namespace kest::modules
