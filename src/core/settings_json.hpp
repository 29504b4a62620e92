#pragma once
// The reader and writer that the settings file and the visual-profile files share; both walk
// the field lists of core/settings_fields.hpp.
//
// Reading: an absent key or a value of the wrong kind keeps the current value, numbers are
// clamped to their ranges (see the rules in settings_fields.hpp). Writing: floats in fixed
// notation with six decimals, lines ending in a single line feed, two blanks of indent at the
// top level and two more inside each nested object, the interface styles on one line.

#include "core/json.hpp"
#include "core/settings_fields.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

namespace kest {

// Reads the members of one object into fields, by key.
class SettingsReader {
public:
    explicit SettingsReader(const json::Value& object) : object_(object) {}

    void operator()(std::string_view key, bool& value) const;
    void operator()(std::string_view key, int& value, IntRange range) const;
    void operator()(std::string_view key, float& value, FloatRange range) const;
    void operator()(std::string_view key, float& value, NubScale) const;
    void operator()(std::string_view key, std::string& value, TextRule rule) const;
    // Used only when the value is an array of exactly four elements; each number sets its
    // component, any other element keeps it, and every component is clamped to 0..1.
    void operator()(std::string_view key, Color& color) const;
    // Entries are added or overwritten (under the upper-cased id), never removed.
    void operator()(std::string_view key, std::unordered_map<std::string, InterfaceStyle>& styles) const;
    // A nested object; left untouched when the key is absent or not an object.
    template <typename Record>
    void operator()(std::string_view key, Record& record) const {
        const json::Value* member = object_.find(key);
        if (member && member->is_object()) visit(record, SettingsReader(*member));
    }

private:
    const json::Value& object_;
};

// Appends the members of one object, one per line at `depth` blanks, a comma after each but
// the last. The caller writes the object's braces.
class SettingsWriter {
public:
    SettingsWriter(std::string& out, int depth) : out_(out), depth_(depth) {}

    template <typename T, typename... Rule>
    void operator()(std::string_view key, const T& value, const Rule&...) {
        if (!first_) out_ += ",\n";
        first_ = false;
        out_.append(static_cast<std::size_t>(depth_), ' ');
        out_ += '"';
        out_ += key;
        out_ += "\": ";
        write_value(value);
    }

private:
    void write_value(bool value);
    void write_value(int value);
    void write_value(float value);
    void write_value(const std::string& value);
    void write_value(const Color& color);
    void write_value(const std::unordered_map<std::string, InterfaceStyle>& styles);
    template <typename Record>
    void write_value(const Record& record) {
        out_ += "{\n";
        SettingsWriter members(out_, depth_ + 2);
        visit(record, members);
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth_), ' ');
        out_ += '}';
    }

    std::string& out_;
    int depth_;
    bool first_ = true;
};

// A nub scale clamped to 0.25..2.0 and snapped down to a step of 0.05.
float snap_nub_scale(float scale);

// `text` as a JSON string, quotes included, escaping only what JSON requires.
void write_json_string(std::string& out, std::string_view text);

}  // namespace kest
