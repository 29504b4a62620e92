#include "core/settings_json.hpp"

#include "core/json_escape.hpp"
#include "core/json_number.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace kest {

namespace {

float clamped_float(double number, float low, float high) {
    // Clamped as a double first: a number beyond the float range must not be narrowed.
    return static_cast<float>(std::clamp(number, static_cast<double>(low), static_cast<double>(high)));
}

// A string member: `absent` decides what an absent key does, a present key of another kind
// gives `fallback`.
enum class WhenAbsent { keep, use_fallback };

void read_name(const json::Value& object, std::string_view key, std::string& value, std::string_view fallback,
               WhenAbsent when_absent) {
    const json::Value* member = object.find(key);
    if (!member) {
        if (when_absent == WhenAbsent::use_fallback) value = fallback;
        return;
    }
    value = member->is_string() ? member->string : std::string(fallback);
}

constexpr std::pair<std::string_view, Color Settings::*> view_cone_colors[] = {
    {"view_cone_on_target_line_color", &Settings::view_cone_on_target_line_color},
    {"view_cone_off_target_line_color", &Settings::view_cone_off_target_line_color},
    {"view_cone_on_target_fill_color", &Settings::view_cone_on_target_fill_color},
    {"view_cone_off_target_fill_color", &Settings::view_cone_off_target_fill_color},
};

void write_key(std::string& out, std::string_view indent, std::string_view key) {
    out += indent;
    out += '"';
    out += key;
    out += "\": ";
}

// The members of an object nested in a top-level member: one per line, four blanks of indent,
// a comma after each but the last.
class NestedObjectWriter {
public:
    explicit NestedObjectWriter(std::string& out) : out_(out) {}

    void member(std::string_view key, float value) {
        begin(key);
        write_float(out_, value);
    }
    void member(std::string_view key, std::string_view value) {
        begin(key);
        write_json_string(out_, value);
    }
    void member(std::string_view key, const Color& value) {
        begin(key);
        write_rgba(out_, value);
    }

private:
    void begin(std::string_view key) {
        if (!first_) out_ += ",\n";
        first_ = false;
        write_key(out_, "    ", key);
    }

    std::string& out_;
    bool first_ = true;
};

void write_snap_angles(std::string& out, std::string_view key, const AimSnapAngles& angles) {
    write_key(out, "  ", key);
    out += "{\n";
    NestedObjectWriter object(out);
    object.member("easy", angles.easy);
    object.member("normal", angles.normal);
    object.member("master", angles.master);
    out += "\n  }";
}

void read_snap_angles(const json::Value& root, std::string_view key, AimSnapAngles& angles) {
    const json::Value* object = root.find(key);
    if (!object || !object->is_object()) return;
    read_float(*object, "easy", angles.easy, 5.0f, 80.0f);
    read_float(*object, "normal", angles.normal, 5.0f, 80.0f);
    read_float(*object, "master", angles.master, 5.0f, 80.0f);
}

}  // namespace

void read_bool(const json::Value& object, std::string_view key, bool& value) {
    const json::Value* member = object.find(key);
    if (member && member->is_boolean()) value = member->boolean;
}

void read_int(const json::Value& object, std::string_view key, int& value, int low, int high) {
    const json::Value* member = object.find(key);
    const double number = member && member->is_number() ? member->number : static_cast<double>(value);
    value = static_cast<int>(json::truncate_and_clamp(number, low, high));
}

void read_float(const json::Value& object, std::string_view key, float& value, float low, float high) {
    const json::Value* member = object.find(key);
    const double number = member && member->is_number() ? member->number : static_cast<double>(value);
    value = clamped_float(number, low, high);
}

void read_rgba(const json::Value& object, std::string_view key, Color& color) {
    const json::Value* member = object.find(key);
    if (!member || !member->is_array() || member->array.size() != 4) return;
    float* components[] = {&color.r, &color.g, &color.b, &color.a};
    for (std::size_t i = 0; i < 4; ++i) {
        const json::Value& element = member->array[i];
        const double number = element.is_number() ? element.number : static_cast<double>(*components[i]);
        *components[i] = clamped_float(number, 0.0f, 1.0f);
    }
}

void read_interface_styles(const json::Value& root, Settings& settings) {
    const json::Value* styles = root.find("interface_styles");
    if (!styles || !styles->is_object()) return;
    for (const auto& [id, member] : styles->members) {
        if (!member.is_object()) continue;
        InterfaceStyle style;
        const json::Value* fonts = member.find("fonts");
        if (fonts && fonts->is_array() && !fonts->array.empty() && fonts->array.front().is_string())
            style.fonts[0] = fonts->array.front().string;
        settings.interface_styles[ascii_upper(id)] = std::move(style);
    }
}

void read_gameplay_visual(const json::Value& root, GameplayVisualSettings& visual) {
    const json::Value* object = root.find("gameplay_visual");
    if (!object || !object->is_object()) return;
    const json::Value& v = *object;
    read_float(v, "trace_scale", visual.trace_scale, 0.4f, 2.0f);
    read_float(v, "note_scale", visual.note_scale, 0.5f, 1.8f);
    // A profile without a note speed plays at the normal speed, not at the last one used.
    visual.note_speed = 1.0f;
    read_float(v, "note_speed", visual.note_speed, 0.5f, 2.0f);
    read_float(v, "guard_note_scale", visual.guard_note_scale, 0.5f, 1.5f);
    read_float(v, "guard_hit_pop_scale", visual.guard_hit_pop_scale, 0.5f, 2.0f);
    read_float(v, "guard_hit_fade_scale", visual.guard_hit_fade_scale, 0.5f, 2.0f);
    read_float(v, "guard_rail_scale", visual.guard_rail_scale, 0.35f, 2.0f);
    read_name(v, "aim_style", visual.aim_style, "default", WhenAbsent::keep);
    read_name(v, "guard_icon_set", visual.guard_icon_set, "", WhenAbsent::use_fallback);
    read_name(v, "centre_icon_set", visual.centre_icon_set, "", WhenAbsent::use_fallback);
    read_name(v, "note_style", visual.note_style, "default", WhenAbsent::keep);
    read_float(v, "center_nub_scale", visual.center_nub_scale, 0.25f, 2.0f);
    read_float(v, "pressed_nub_scale", visual.pressed_nub_scale, 0.25f, 2.0f);
    visual.center_nub_scale = snap_nub_scale(visual.center_nub_scale);
    visual.pressed_nub_scale = snap_nub_scale(visual.pressed_nub_scale);
    read_float(v, "cone_inner_diameter", visual.cone_inner_diameter, 0.0f, 40.0f);
    read_float(v, "cone_length", visual.cone_length, 60.0f, 240.0f);
    read_float(v, "cone_angle", visual.cone_angle, 10.0f, 160.0f);
    read_float(v, "cone_line_width", visual.cone_line_width, 1.0f, 8.0f);
    read_float(v, "cone_arrow_scale", visual.cone_arrow_scale, 0.5f, 1.8f);
    read_float(v, "cone_arrow_width_scale", visual.cone_arrow_width_scale, 0.35f, 1.5f);
    read_float(v, "cone_wing_spread_scale", visual.cone_wing_spread_scale, 0.45f, 1.6f);
    read_float(v, "cone_wing_scale", visual.cone_wing_scale, 0.5f, 1.8f);
    read_float(v, "cone_wing_width_scale", visual.cone_wing_width_scale, 0.35f, 1.5f);
    read_float(v, "arrow_offset_x", visual.arrow_offset_x, -60.0f, 60.0f);
    read_float(v, "wing_offset_x", visual.wing_offset_x, -60.0f, 60.0f);
    read_rgba(v, "trace_idle_color", visual.trace_idle_color);
    read_rgba(v, "trace_locked_color", visual.trace_locked_color);
    read_rgba(v, "trace_lost_color", visual.trace_lost_color);
    read_rgba(v, "note_color", visual.note_color);
    read_rgba(v, "held_note_color", visual.held_note_color);
    read_rgba(v, "note_body_color", visual.note_body_color);
    read_rgba(v, "guard_rail_color", visual.guard_rail_color);
}

void read_aim_snap_angles(const json::Value& root, Settings& settings) {
    read_snap_angles(root, "aim_snap_angles", settings.aim_snap_angles);
    read_snap_angles(root, "psp_aim_snap_angles", settings.psp_aim_snap_angles);
}

void read_view_cone_colors(const json::Value& root, Settings& settings) {
    for (const auto& [key, member] : view_cone_colors) read_rgba(root, key, settings.*member);
}

float snap_nub_scale(float scale) {
    const float clamped = std::clamp(scale, 0.25f, 2.0f);
    // The small bias keeps a value that lies on a step from rounding down to the step below.
    return std::floor(clamped / 0.05f + 0.0001f) * 0.05f;
}

void write_json_string(std::string& out, std::string_view text) {
    out += '"';
    out += escape_json_string(text, JsonEscapeMode::minimal);
    out += '"';
}

void write_float(std::string& out, float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

void write_rgba(std::string& out, const Color& color) {
    out += '[';
    write_float(out, color.r);
    out += ", ";
    write_float(out, color.g);
    out += ", ";
    write_float(out, color.b);
    out += ", ";
    write_float(out, color.a);
    out += ']';
}

void write_interface_styles(std::string& out, const std::unordered_map<std::string, InterfaceStyle>& styles) {
    write_key(out, "  ", "interface_styles");
    out += '{';
    bool first = true;
    for (const auto& [id, style] : styles) {
        if (!first) out += ',';
        first = false;
        write_json_string(out, id);
        out += ":{\"fonts\":[";
        write_json_string(out, style.fonts[0]);
        out += "]}";
    }
    out += '}';
}

void write_gameplay_visual(std::string& out, const GameplayVisualSettings& visual) {
    write_key(out, "  ", "gameplay_visual");
    out += "{\n";
    NestedObjectWriter object(out);
    object.member("trace_scale", visual.trace_scale);
    object.member("note_scale", visual.note_scale);
    object.member("note_speed", visual.note_speed);
    object.member("guard_note_scale", visual.guard_note_scale);
    object.member("guard_hit_pop_scale", visual.guard_hit_pop_scale);
    object.member("guard_hit_fade_scale", visual.guard_hit_fade_scale);
    object.member("guard_rail_scale", visual.guard_rail_scale);
    object.member("aim_style", visual.aim_style);
    object.member("guard_icon_set", visual.guard_icon_set);
    object.member("centre_icon_set", visual.centre_icon_set);
    object.member("note_style", visual.note_style);
    object.member("center_nub_scale", visual.center_nub_scale);
    object.member("pressed_nub_scale", visual.pressed_nub_scale);
    object.member("cone_inner_diameter", visual.cone_inner_diameter);
    object.member("cone_length", visual.cone_length);
    object.member("cone_angle", visual.cone_angle);
    object.member("cone_line_width", visual.cone_line_width);
    object.member("cone_arrow_scale", visual.cone_arrow_scale);
    object.member("cone_arrow_width_scale", visual.cone_arrow_width_scale);
    object.member("cone_wing_spread_scale", visual.cone_wing_spread_scale);
    object.member("cone_wing_scale", visual.cone_wing_scale);
    object.member("cone_wing_width_scale", visual.cone_wing_width_scale);
    object.member("arrow_offset_x", visual.arrow_offset_x);
    object.member("wing_offset_x", visual.wing_offset_x);
    object.member("trace_idle_color", visual.trace_idle_color);
    object.member("trace_locked_color", visual.trace_locked_color);
    object.member("trace_lost_color", visual.trace_lost_color);
    object.member("note_color", visual.note_color);
    object.member("held_note_color", visual.held_note_color);
    // The file has always carried the rail colour before the body colour.
    object.member("guard_rail_color", visual.guard_rail_color);
    object.member("note_body_color", visual.note_body_color);
    out += "\n  }";
}

void write_aim_snap_angles(std::string& out, const Settings& settings) {
    write_snap_angles(out, "aim_snap_angles", settings.aim_snap_angles);
    out += ",\n";
    write_snap_angles(out, "psp_aim_snap_angles", settings.psp_aim_snap_angles);
}

void write_view_cone_colors(std::string& out, const Settings& settings) {
    bool first = true;
    for (const auto& [key, member] : view_cone_colors) {
        if (!first) out += ",\n";
        first = false;
        write_key(out, "  ", key);
        write_rgba(out, settings.*member);
    }
}

}  // namespace kest
