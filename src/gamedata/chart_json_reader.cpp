/*
 * Reads a chart JSON file into a ChartData. check_format accepts only the "kest-chc" format at
 * version 3. read_record then passes the root object, with a MemberReader, to visit for the chart;
 * the reader takes each required member by key and recurses through read_value into nested
 * records, lists and fixed arrays. A missing key, a wrong length or an out-of-range number throws,
 * so a partly filled chart is never returned. Mix values are clamped afterwards, and a chart
 * without sections is refused.
 */
#include "gamedata/chart_json_reader.hpp"

#include "core/json.hpp"
#include "core/json_number.hpp"
#include "filetypes/chc/chart_fields.hpp"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace kest::gamedata {

namespace {

constexpr std::string_view chart_format = "kest-chc";
constexpr std::int64_t chart_version = 3;

void check_format(const json::Value& root, const std::filesystem::path& path) {
    if (json::as_string(json::require(root, "format")) != chart_format)
        throw std::runtime_error("Unsupported CHC JSON format: " + path.string());
    const json::Value& version = json::require(root, "version");
    // Truncated like every integer of the file, so 3.9 is still version 3.
    const std::optional<std::int64_t> number =
        version.is_number() ? json::truncate_to_int64(version.number) : std::nullopt;
    // A version that is not a number, the string "3" included, gives nullopt and fails this test.
    if (number != chart_version)
        throw std::runtime_error("Unsupported CHC JSON version: " + path.string());
}

// The fixed-length lists and the text their wrong length fails with.
std::string_view fixed_list_error(std::string_view key) {
    // Any key other than "channels" is reported with the player factor text.
    return key == "channels" ? "Invalid CHC audio channel count" : "CHC JSON must contain four player factor records";
}

template <typename T>
void read_value(const json::Value& value, std::string_view key, T& field);

// Reads the members of one object. Integers are truncated toward zero and range-checked by
// their key, numbers narrow to the nearest float, and a flag is set only by the literal true.
class MemberReader {
public:
    explicit MemberReader(const json::Value& object) : object_(object) {}

    template <typename T>
    void operator()(std::string_view key, T& field) const {
        read_value(json::require(object_, key), key, field);
    }
    template <typename T>
    void operator()(std::string_view key, T& field, OptionalField) const {
        // An optional member that the object leaves out keeps the field's value from before the
        // read.
        if (const json::Value* value = object_.find(key)) read_value(*value, key, field);
    }
    // Position and derived entries carry nothing to read here, so they are skipped.
    void position(std::string_view) const {}
    void derived(std::string_view, std::string_view) const {}
    template <typename Members>
    void group(std::string_view key, Members members) const {
        // A group's members sit in a nested object under `key`, which must be present.
        members(MemberReader(json::require(object_, key)));
    }

private:
    const json::Value& object_;
};

template <typename Record>
void read_record(const json::Value& object, Record& record) {
    visit(record, MemberReader(object));
}

template <typename T>
void read_value(const json::Value& value, std::string_view key, T& field) {
    if constexpr (std::is_same_v<T, bool>) {
        // Anything but the literal true, a number or a string included, means false.
        field = value.is_boolean() && value.boolean;
    } else if constexpr (std::is_same_v<T, float>) {
        field = static_cast<float>(json::as_number(value));
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        const double number = json::as_number(value);
        // The bounds are tested on the untruncated number, so -0.5 or 4294967295.5 throws even
        // though truncation would fit; 3.7 passes and stores 3.
        if (number < 0.0 || number > 4294967295.0)
            throw std::runtime_error("CHC JSON field is outside uint32 range: " + std::string(key));
        field = static_cast<std::uint32_t>(number);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        const double number = json::as_number(value);
        // In the same way, -2147483648.5 throws while -7.9 stores -7.
        if (number < -2147483648.0 || number > 2147483647.0)
            throw std::runtime_error("CHC JSON field is outside int32 range: " + std::string(key));
        field = static_cast<std::int32_t>(number);
    } else if constexpr (std::is_same_v<T, std::string>) {
        field = json::as_string(value);
    } else if constexpr (requires { field.push_back(field.front()); }) {
        const json::Array& elements = json::as_array(value).array;
        field.clear();
        field.reserve(elements.size());
        for (const json::Value& element : elements) read_record(element, field.emplace_back());
    } else if constexpr (requires { std::tuple_size<T>::value; }) {
        const json::Array& elements = json::as_array(value).array;
        if (elements.size() != field.size()) throw std::runtime_error(std::string(fixed_list_error(key)));
        for (std::size_t i = 0; i < field.size(); ++i) read_record(elements[i], field[i]);
    } else {
        read_record(value, field);
    }
}

}  // namespace

ChartData load_chart_json(const std::filesystem::path& path) {
    const json::Value root = json::read_file(path);
    check_format(root, path);

    ChartData chart;
    // Optional members that the file leaves out keep what they hold before read_record, so the
    // players' factors are cleared first.
    clear_player_energy_factors(chart.players);
    read_record(root, chart);
    // The CHC reader keeps mix values in range; a hand-edited file is held to the same.
    for (AudioMixChannel& channel : chart.audio_mix_channels) {
        channel.volume = clamp_mix_value(channel.volume);
        channel.pan = clamp_mix_value(channel.pan);
    }
    // An empty sections array passes read_value like any list, so it is refused here.
    if (chart.sections.empty()) throw std::runtime_error("CHC JSON contains no sections: " + path.string());
    return chart;
}

}  // namespace kest::gamedata
