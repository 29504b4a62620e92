/*
 * Holds the tables behind the visual-profile editor's menus and the edits those menus make to
 * Settings. Each section maps, by its enum value, to a row list, a heading key, a memory slot and
 * a parent section, and each row maps to a label key. Numeric rows reach their float in
 * gameplay_visual through a member pointer that comes with a step, bounds and a print format.
 * Colour rows map to a target number from 1 to 11, which colour_field turns into a Color pointer.
 * Skin pickers cycle through a list of names, and section resets copy values from a
 * default-constructed Settings.
 */
#include "modules/visual_editor_rows.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace kest::modules {

namespace {

using R = EditorRow;

// The rows of each section in display order. Every list except the main and aiming lists ends with
// reset and back; those two end with back alone.
constexpr EditorRow main_rows[] = {R::menu_font, R::aiming,       R::trace_line,   R::notes,
                                   R::guards,    R::save_profile, R::load_profile, R::back};
constexpr EditorRow vision_cone_rows[] = {R::cone_length,        R::cone_angle,         R::cone_inner_diameter,
                                          R::cone_border,        R::cone_normal_border, R::cone_normal_fill,
                                          R::cone_on_aim_border, R::cone_on_aim_fill,   R::reset_default,
                                          R::back};
constexpr EditorRow centre_nub_rows[] = {R::centre_style, R::centre_nub_size, R::pressed_nub_size, R::reset_default,
                                         R::back};
constexpr EditorRow aim_arrow_rows[] = {R::wing_style,        R::aim_arrow_size, R::aim_arrow_width,
                                        R::arrow_offset_x,    R::wing_size,      R::wing_width,
                                        R::wing_arrow_spread, R::wing_offset_x,  R::reset_default,
                                        R::back};
constexpr EditorRow trace_line_rows[] = {R::trace_scale,        R::trace_normal,  R::trace_locked,
                                         R::trace_out_of_range, R::reset_default, R::back};
constexpr EditorRow notes_rows[] = {R::note_style, R::note_size,     R::note_head, R::note_on_hit_hold,
                                    R::note_body,  R::reset_default, R::back};
constexpr EditorRow guards_rows[] = {R::face_button_style, R::guard_note_size,   R::hit_pop_size,
                                     R::hit_fade_duration, R::guard_rail_width,  R::guard_rail_colour,
                                     R::guard_accepts_d_pad, R::reset_default,   R::back};
constexpr EditorRow aiming_rows[] = {R::vision_cone, R::aim_arrow, R::centre_nub, R::back};

// One section's row list, heading key, memory slot, and the section that back leads to.
struct SectionInfo {
    std::span<const EditorRow> rows;
    const char* heading;
    int memory_slot;
    EditorSection parent;
};

// Looks a section up by its enum value, so the array entries must follow the enum's order, and a
// value past the table returns the main section's entry. The font-choice entry has no rows.
const SectionInfo& info(EditorSection section) {
    static const std::array<SectionInfo, 9> sections = {{
        {main_rows, "@ui.interface.customize", 6, EditorSection::main},
        {vision_cone_rows, "@ui.vision_cone_upper", 8, EditorSection::aiming},
        {centre_nub_rows, "@ui.centre_nub_upper", 9, EditorSection::aiming},
        {aim_arrow_rows, "@ui.interface.aim_arrow_upper", 10, EditorSection::aiming},
        {trace_line_rows, "@ui.trace_line_upper", 11, EditorSection::main},
        {notes_rows, "@ui.notes_upper", 12, EditorSection::main},
        {guards_rows, "@ui.guards_upper", 13, EditorSection::main},
        {aiming_rows, "@ui.interface.aiming_upper", 7, EditorSection::main},
        {{}, "@ui.interface.choose_font", 14, EditorSection::main},
    }};
    const auto index = static_cast<std::size_t>(section);
    return sections[index < sections.size() ? index : 0];
}

// Label keys indexed by EditorRow value. The static_assert below checks only the count, so the
// order has to be kept matching the enum by hand.
constexpr const char* labels[] = {
    "@ui.interface.aiming",
    "@ui.interface.menu_font",
    "@ui.interface.language_default",
    "@ui.vision_cone",
    "@ui.centre_nub",
    "@ui.interface.aim_arrow",
    "@ui.trace_line",
    "@ui.notes",
    "@ui.guards",
    "@ui.save_visual_profile",
    "@ui.load_visual_profile",
    "@ui.trace_scale",
    "@ui.interface.note_style",
    "@ui.note_and_tube_size",
    "@ui.interface.centre_style",
    "@ui.centre_nub_size",
    "@ui.pressed_nub_size",
    "@ui.vision_cone_length",
    "@ui.vision_cone_angle",
    "@ui.vision_cone_inner_diameter",
    "@ui.vision_cone_border",
    "@ui.aim_arrow_size",
    "@ui.aim_arrow_width",
    "@ui.interface.wing_style",
    "@ui.wing_arrow_spread",
    "@ui.interface.wing_size",
    "@ui.interface.wing_width",
    "@ui.interface.arrow_offset_x",
    "@ui.interface.wing_offset_x",
    "@ui.trace_normal",
    "@ui.trace_locked",
    "@ui.trace_out_of_range",
    "@ui.note_head",
    "@ui.note_on_hit_hold",
    "@ui.note_body",
    "@ui.normal_border",
    "@ui.normal_fill",
    "@ui.on_aim_border",
    "@ui.on_aim_fill",
    "@ui.guard_accepts_d_pad",
    "@ui.guard_note_size",
    "@ui.face_button_style",
    "@ui.hit_pop_size",
    "@ui.hit_fade_duration",
    "@ui.guard_rail_width",
    "@ui.guard_rail_colour",
    "@ui.reset_default",
    "@ui.back",
};
static_assert(std::size(labels) == static_cast<std::size_t>(EditorRow::back) + 1);

// Describes one numeric row: the float member of GameplayVisualSettings it edits, its step, its
// inclusive bounds, whether it snaps to the 0.05 grid, and its printf format.
struct NumberRow {
    EditorRow row;
    float GameplayVisualSettings::*field;
    float step;
    float low;
    float high;
    bool quantised;
    const char* format;
};

using G = GameplayVisualSettings;
// Rows absent from this table, such as the colour and style rows, count as non-numeric for
// step_number_row, number_row_text and is_number_row.
constexpr NumberRow number_rows[] = {
    {R::trace_scale, &G::trace_scale, 0.05f, 0.4f, 2.0f, false, "%.2f"},
    {R::note_size, &G::note_scale, 0.05f, 0.5f, 1.8f, false, "%.2f"},
    {R::centre_nub_size, &G::center_nub_scale, 0.05f, 0.25f, 2.0f, true, "%.2f"},
    {R::pressed_nub_size, &G::pressed_nub_scale, 0.05f, 0.25f, 2.0f, true, "%.2f"},
    {R::cone_length, &G::cone_length, 5.0f, 60.0f, 240.0f, false, "%.1f"},
    {R::cone_angle, &G::cone_angle, 1.0f, 10.0f, 160.0f, false, "%.1f"},
    {R::cone_inner_diameter, &G::cone_inner_diameter, 1.0f, 0.0f, 40.0f, false, "%.1f"},
    {R::cone_border, &G::cone_line_width, 0.25f, 1.0f, 8.0f, false, "%.2f"},
    {R::aim_arrow_size, &G::cone_arrow_scale, 0.05f, 0.5f, 1.8f, false, "%.2f"},
    {R::aim_arrow_width, &G::cone_arrow_width_scale, 0.05f, 0.35f, 1.5f, false, "%.2f"},
    {R::wing_arrow_spread, &G::cone_wing_spread_scale, 0.05f, 0.45f, 1.6f, false, "%.2f"},
    {R::wing_size, &G::cone_wing_scale, 0.05f, 0.5f, 1.8f, false, "%.2f"},
    {R::wing_width, &G::cone_wing_width_scale, 0.05f, 0.35f, 1.5f, false, "%.2f"},
    {R::arrow_offset_x, &G::arrow_offset_x, 1.0f, -60.0f, 60.0f, false, "%.2f"},
    {R::wing_offset_x, &G::wing_offset_x, 1.0f, -60.0f, 60.0f, false, "%.2f"},
    {R::guard_note_size, &G::guard_note_scale, 0.05f, 0.5f, 1.5f, false, "%.2f"},
    {R::hit_pop_size, &G::guard_hit_pop_scale, 0.05f, 0.5f, 2.0f, false, "%.2f"},
    {R::hit_fade_duration, &G::guard_hit_fade_scale, 0.05f, 0.5f, 2.0f, false, "%.2f"},
    {R::guard_rail_width, &G::guard_rail_scale, 0.05f, 0.35f, 2.0f, false, "%.2f"},
};

// Linear search; returns null for rows without a number entry.
const NumberRow* find_number_row(EditorRow row) {
    for (const NumberRow& number : number_rows) {
        if (number.row == row) return &number;
    }
    return nullptr;
}

// Position i holds the row of colour target i + 1, matching the case numbers in colour_member:
// trace_normal is target 1 and guard_rail_colour is target 11.
constexpr EditorRow colour_rows[colour_target_count] = {
    R::trace_normal,       R::trace_locked,     R::trace_out_of_range, R::note_head,
    R::note_on_hit_hold,   R::note_body,        R::cone_normal_border, R::cone_normal_fill,
    R::cone_on_aim_border, R::cone_on_aim_fill, R::guard_rail_colour,
};

// Shared by both colour_field overloads, so S is either Settings or const Settings and the
// returned pointer keeps that constness. Targets 1 to 6 and 11 live in gameplay_visual, and 7 to
// 10 live directly in Settings. Any other target, including 0, gives a null pointer of the same
// type.
template <class S>
auto* colour_member(S& s, int target) {
    auto& v = s.gameplay_visual;
    switch (target) {
    case 1: return &v.trace_idle_color;
    case 2: return &v.trace_locked_color;
    case 3: return &v.trace_lost_color;
    case 4: return &v.note_color;
    case 5: return &v.held_note_color;
    case 6: return &v.note_body_color;
    case 7: return &s.view_cone_off_target_line_color;
    case 8: return &s.view_cone_off_target_fill_color;
    case 9: return &s.view_cone_on_target_line_color;
    case 10: return &s.view_cone_on_target_fill_color;
    case 11: return &v.guard_rail_color;
    default: return static_cast<decltype(&v.note_color)>(nullptr);
    }
}

// Copies one number back from a default Settings built on first use. The row must be in
// number_rows, as it is for every call here, because find_number_row's result is used directly.
void reset_number(Settings& settings, EditorRow row) {
    static const Settings defaults;
    const NumberRow* number = find_number_row(row);
    settings.gameplay_visual.*(number->field) = defaults.gameplay_visual.*(number->field);
}

// Each target must be from 1 to 11, because colour_field returns null for any other value and the
// result is written through.
void reset_colours(Settings& settings, std::initializer_list<int> targets) {
    static const Settings defaults;
    for (const int target : targets) *colour_field(settings, target) = *colour_field(defaults, target);
}

}  // namespace

// These four functions read one field of the section's table entry, so a section past the table
// gets the main section's values.
std::span<const EditorRow> section_rows(EditorSection section) { return info(section).rows; }
const char* section_heading(EditorSection section) { return info(section).heading; }
int section_memory_slot(EditorSection section) { return info(section).memory_slot; }
EditorSection parent_section(EditorSection section) { return info(section).parent; }

// True for the sections whose enum values lie from vision_cone to guards inclusive.
bool is_previewing_section(EditorSection section) {
    const auto value = static_cast<int>(section);
    return value >= static_cast<int>(EditorSection::vision_cone) && value <= static_cast<int>(EditorSection::guards);
}

// A row past the table gives an empty key instead of reading beyond the array.
const char* row_label_key(EditorRow row) {
    const auto index = static_cast<std::size_t>(row);
    return index < std::size(labels) ? labels[index] : "";
}

// Tests two spans of enum values, so it follows the enum's order rather than the tables above; any
// row added inside either span counts as stepped.
bool is_stepped_row(EditorRow row) {
    const auto value = static_cast<int>(row);
    return (value >= static_cast<int>(R::trace_scale) && value <= static_cast<int>(R::wing_offset_x)) ||
           (value >= static_cast<int>(R::guard_accepts_d_pad) && value <= static_cast<int>(R::guard_rail_width));
}

bool is_number_row(EditorRow row) { return find_number_row(row) != nullptr; }

// Adds step times direction, clamps to the bounds, then snaps quantised rows down to a multiple of
// 0.05. A centre nub size of 0.37 stepped up gives 0.42, then floor(8.4) times 0.05, which is
// 0.40. The 0.0001 stops a value like 0.45, whose float quotient can land just under 9, from
// dropping to 0.40. Returns false and changes nothing for rows without a number entry.
bool step_number_row(Settings& settings, EditorRow row, int direction) {
    const NumberRow* number = find_number_row(row);
    if (number == nullptr) return false;
    float& value = settings.gameplay_visual.*(number->field);
    value = std::clamp(value + number->step * static_cast<float>(direction), number->low, number->high);
    // Nub sizes stay on their 0.05 grid even when a profile carried a value off it.
    if (number->quantised) value = std::floor(value / 0.05f + 0.0001f) * 0.05f;
    return true;
}

// Prints the value with the row's format into a 32-byte buffer, so a cone length of 120 becomes
// "120.0". Rows that are not numeric give an empty string.
std::string number_row_text(const Settings& settings, EditorRow row) {
    const NumberRow* number = find_number_row(row);
    if (number == nullptr) return {};
    char text[32];
    std::snprintf(text, sizeof text, number->format, static_cast<double>(settings.gameplay_visual.*(number->field)));
    return text;
}

// Returns the 1-based target used by colour_field, or 0 when the row has no colour; colour_field
// maps 0 to null.
int colour_target_of(EditorRow row) {
    for (int i = 0; i < colour_target_count; ++i) {
        if (colour_rows[i] == row) return i + 1;
    }
    return 0;
}

Color* colour_field(Settings& settings, int target) { return colour_member(settings, target); }
const Color* colour_field(const Settings& settings, int target) { return colour_member(settings, target); }

// Without empty_choice, the names form a ring of n. With it, position 0 is the empty name and
// skins[i] sits at position i + 1, giving a ring of n + 1.
std::string step_skin_choice(const std::vector<std::string>& skins, const std::string& current, int direction,
                             bool empty_choice) {
    const int n = static_cast<int>(skins.size());
    const auto match = std::find(skins.begin(), skins.end(), current);
    const int index = static_cast<int>(match - skins.begin());  // n when unmatched
    if (!empty_choice) {
        // With no names to choose from, the current choice is kept.
        if (n == 0) return current;
        // An unmatched current name counts as index n. With three skins, a step of +1 from it
        // lands on (3 + 1 + 3) % 3 = 1, skins[1], and a step of -1 lands on skins[2]; from index
        // 0, a step of -1 wraps to the last skin.
        const int next = ((n + direction % n + index) % n + n) % n;
        return skins[static_cast<std::size_t>(next)];
    }
    // With no names, the only choice left is the empty one.
    if (n == 0) return {};
    const int position = current.empty() || match == skins.end() ? 0 : index + 1;
    // With two skins and current skins[1], position 2 plus 1 wraps to 0, the empty name. From
    // empty, a step of -1 gives ((0 - 1) % 3 + 3) % 3 = 2, which is skins[1].
    const int next = ((position + direction) % (n + 1) + (n + 1)) % (n + 1);
    return next == 0 ? std::string() : skins[static_cast<std::size_t>(next - 1)];
}

// Replaces name with the first list entry that equals it when ASCII case is ignored, so the list's
// spelling wins. With no match, name is left unchanged.
void canonicalise_skin_name(std::string& name, const std::vector<std::string>& skins) {
    const std::string folded = ascii_lower(name);
    for (const std::string& skin : skins) {
        if (ascii_lower(skin) == folded) {
            name = skin;
            return;
        }
    }
}

// Restores one section's settings from the defaults: the numbers its rows edit, its colour targets
// in colour_rows order (1 to 3 trace, 4 to 6 notes, 7 to 10 cone, 11 guard rail), and its style or
// icon-set choice. Sections with no case here, such as main and aiming, are left untouched.
void reset_section_defaults(Settings& settings, EditorSection section) {
    GameplayVisualSettings& v = settings.gameplay_visual;
    switch (section) {
    case EditorSection::vision_cone:
        for (const R row : {R::cone_inner_diameter, R::cone_length, R::cone_angle, R::cone_border}) {
            reset_number(settings, row);
        }
        reset_colours(settings, {7, 8, 9, 10});
        break;
    case EditorSection::centre_nub:
        // Cleared to the empty name, the same value step_skin_choice gives for its empty choice.
        v.centre_icon_set.clear();
        reset_number(settings, R::centre_nub_size);
        reset_number(settings, R::pressed_nub_size);
        break;
    case EditorSection::aim_arrow:
        for (const R row : {R::aim_arrow_size, R::aim_arrow_width, R::wing_arrow_spread, R::wing_size, R::wing_width,
                            R::arrow_offset_x, R::wing_offset_x}) {
            reset_number(settings, row);
        }
        v.aim_style = "default";
        break;
    case EditorSection::trace_line:
        reset_number(settings, R::trace_scale);
        reset_colours(settings, {1, 2, 3});
        break;
    case EditorSection::notes:
        v.note_style = "default";
        reset_number(settings, R::note_size);
        reset_colours(settings, {4, 5, 6});
        break;
    case EditorSection::guards:
        v.guard_icon_set.clear();
        for (const R row : {R::guard_note_size, R::hit_pop_size, R::hit_fade_duration, R::guard_rail_width}) {
            reset_number(settings, row);
        }
        reset_colours(settings, {11});
        // This option lives directly in Settings rather than in gameplay_visual, so it is set here
        // instead of through the number table.
        settings.guard_notes_accept_dpad = false;
        break;
    default:
        break;
    }
}

}  // namespace kest::modules
