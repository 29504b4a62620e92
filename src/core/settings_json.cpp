/*
 * Moves settings between parsed JSON and JSON text, one field at a time. The field lists call a
 * SettingsReader or SettingsWriter once per key, and overload resolution on the field's type and
 * rule tag picks the matching reader or write_value below. Nested records recurse through visit
 * with a reader or writer over the inner object. The writer appends to one shared string and
 * tracks commas with its first_ flag.
 */
#include "core/settings_json.hpp"

#include "core/json_escape.hpp"
#include "core/json_number.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace kest {

namespace {

// For example, a stored 1e40 with range 0..1 gives 1.0f, where narrowing to float first would
// overflow.
float clamped_float(double number, float low, float high) {
    // Clamped as a double first: a number beyond the float range must not be narrowed.
    return static_cast<float>(std::clamp(number, static_cast<double>(low), static_cast<double>(high)));
}

void write_float(std::string& out, float value) {
    char buffer[64];
    // Fixed notation with six decimals writes 0.5f as "0.500000", never in exponent form.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

}  // namespace

void SettingsReader::operator()(std::string_view key, bool& value) const {
    const json::Value* member = object_.find(key);
    if (member && member->is_boolean()) value = member->boolean;
}

void SettingsReader::operator()(std::string_view key, int& value, IntRange range) const {
    const json::Value* member = object_.find(key);
    const std::optional<std::int32_t> number =
        member && member->is_number() ? json::truncate_to_low_32_bits(member->number) : std::nullopt;
    // An absent key with a current value of 20 and range 0..16 still gives 16. A stored 3.9 gives
    // 3.
    value = std::clamp(number.value_or(value), range.low, range.high);
}

void SettingsReader::operator()(std::string_view key, float& value, FloatRange range) const {
    const json::Value* member = object_.find(key);
    if (member && member->is_number()) {
        value = clamped_float(member->number, range.low, range.high);
        return;
    }
    // With `otherwise` set, note_speed absent gives 1.0 whatever the current value was.
    value = clamped_float(range.otherwise.value_or(value), range.low, range.high);
}

void SettingsReader::operator()(std::string_view key, float& value, NubScale) const {
    (*this)(key, value, FloatRange{0.25f, 2.0f});
    value = snap_nub_scale(value);
}

// Under style_name, an absent key keeps the name and a number gives "default". Under
// icon_set_name, an absent key gives the empty fallback.
void SettingsReader::operator()(std::string_view key, std::string& value, TextRule rule) const {
    const json::Value* member = object_.find(key);
    if (!member) {
        if (rule.absent_gives_fallback) value = rule.fallback;
    } else if (member->is_string()) {
        value = member->string;
    } else if (!rule.mistyped_keeps) {
        value = rule.fallback;
    }
}

void SettingsReader::operator()(std::string_view key, Color& color) const {
    const json::Value* member = object_.find(key);
    if (!member || !member->is_array() || member->array.size() != 4) return;
    // Pointers let one loop handle the components in the file's r, g, b, a order.
    float* components[] = {&color.r, &color.g, &color.b, &color.a};
    for (std::size_t i = 0; i < 4; ++i) {
        const json::Value& element = member->array[i];
        // A non-number element re-clamps the current component instead of skipping it.
        const double number = element.is_number() ? element.number : static_cast<double>(*components[i]);
        *components[i] = clamped_float(number, 0.0f, 1.0f);
    }
}

void SettingsReader::operator()(std::string_view key, std::unordered_map<std::string, InterfaceStyle>& styles) const {
    const json::Value* object = object_.find(key);
    if (!object || !object->is_object()) return;
    for (const auto& [id, member] : object->members) {
        if (!member.is_object()) continue;
        // Each entry read replaces any earlier one with a fresh style whose first font comes from
        // the file.
        InterfaceStyle style;
        const json::Value* fonts = member.find("fonts");
        if (fonts && fonts->is_array() && !fonts->array.empty() && fonts->array.front().is_string())
            style.fonts[0] = fonts->array.front().string;
        // Ids such as "menu" and "MENU" land on one key, and whichever is visited last wins.
        styles[ascii_upper(std::string(id))] = std::move(style);
    }
}

void SettingsWriter::write_value(bool value) { out_ += value ? "true" : "false"; }

void SettingsWriter::write_value(int value) { out_ += std::to_string(value); }

void SettingsWriter::write_value(float value) { write_float(out_, value); }

void SettingsWriter::write_value(const std::string& value) { write_json_string(out_, value); }

void SettingsWriter::write_value(const Color& color) {
    out_ += '[';
    write_float(out_, color.r);
    out_ += ", ";
    write_float(out_, color.g);
    out_ += ", ";
    write_float(out_, color.b);
    out_ += ", ";
    write_float(out_, color.a);
    out_ += ']';
}

void SettingsWriter::write_value(const std::unordered_map<std::string, InterfaceStyle>& styles) {
    out_ += '{';
    bool first = true;
    // Iteration order of the unordered map is unspecified, so the order of styles in the file can
    // differ between saves.
    for (const auto& [id, style] : styles) {
        if (!first) out_ += ',';
        first = false;
        write_json_string(out_, id);
        out_ += ":{\"fonts\":[";
        write_json_string(out_, style.fonts[0]);
        out_ += "]}";
    }
    out_ += '}';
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

}  // namespace kest
