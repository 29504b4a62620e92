#include "convert/chart_json_writer.hpp"

#include "core/atomic_file.hpp"
#include "core/json_escape.hpp"
#include "filetypes/chc/chart_fields.hpp"
#include "filetypes/chc/chc_reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Layout of a "kest-chc" version 3 file. Line feeds only. Small records sit on one line
// ({ "key": value, ... }: mix channels, frame ranges, traces, phrases, guards, fragments, tempo
// changes, conditions); every other object has one member per line, two blanks deeper than
// its braces. An object in a list has its opening brace on a line of its own; an object that
// is a member's value has it on the key's line, indented as if on its own line (so "intro":
// is followed by nine blanks at the factors' depth). Lists open on the key's line and close
// at the key's depth; groups ("audio_mix", "result_frames", "energy_damage") open on the key's
// line and close at its depth.

namespace kest::convert {

namespace {

// Floats are widened to double and written as printf's "%.9g" would, which is enough
// digits for every float to read back exactly; to_chars keeps it independent of the locale.
void write_float(std::ostream& out, float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                      std::chars_format::general, 9);
    out.write(text, result.ptr - text);
}

template <typename T>
constexpr bool one_line_record =
    std::is_same_v<T, AudioMixChannel> || std::is_same_v<T, FrameRange> || std::is_same_v<T, ChartTrace> ||
    std::is_same_v<T, ChartPhrase> || std::is_same_v<T, ChartGuard> || std::is_same_v<T, ChartAuxiliaryFragment> ||
    std::is_same_v<T, ChartTempoChange> || std::is_same_v<T, BranchCondition>;

template <typename T>
struct is_list : std::false_type {};
template <typename T>
struct is_list<std::vector<T>> : std::true_type {};
template <typename T, std::size_t N>
struct is_list<std::array<T, N>> : std::true_type {};

void indent(std::ostream& out, int depth) {
    for (int i = 0; i < depth; ++i) out << ' ';
}

template <typename T>
void write_value(std::ostream& out, const T& value, int depth);

// Writes the members of one object: one-line objects separate them with ", ", the others put
// each on its own line at `depth`.
class MemberWriter {
public:
    MemberWriter(std::ostream& out, int depth, bool one_line, std::size_t position)
        : out_(out), depth_(depth), one_line_(one_line), position_(position) {}

    template <typename T>
    void operator()(std::string_view key, const T& value, OptionalField = {}) {
        begin(key);
        write_value(out_, value, depth_);
    }
    void position(std::string_view key) {
        begin(key);
        out_ << position_;
    }
    void derived(std::string_view key, std::string_view text) {
        begin(key);
        out_ << '"' << text << '"';
    }
    template <typename Members>
    void group(std::string_view key, Members members) {
        begin(key);
        out_ << "{\n";
        MemberWriter inner(out_, depth_ + 2, false, 0);
        members(inner);
        out_ << '\n';
        indent(out_, depth_);
        out_ << '}';
    }

private:
    void begin(std::string_view key) {
        if (!first_) out_ << (one_line_ ? ", " : ",\n");
        first_ = false;
        if (!one_line_) indent(out_, depth_);
        out_ << '"' << key << "\": ";
    }

    std::ostream& out_;
    int depth_;
    bool one_line_;
    std::size_t position_;
    bool first_ = true;
};

// An object whose braces sit at `depth`; the opening brace is indented as if on its own line.
template <typename Record>
void write_record(std::ostream& out, const Record& record, int depth, std::size_t position) {
    if constexpr (one_line_record<Record>) {
        out << "{ ";
        visit(record, MemberWriter(out, 0, true, position));
        out << " }";
    } else {
        indent(out, depth);
        out << "{\n";
        visit(record, MemberWriter(out, depth + 2, false, position));
        out << '\n';
        indent(out, depth);
        out << '}';
    }
}

template <typename List>
void write_list(std::ostream& out, const List& list, int depth) {
    out << "[\n";
    for (std::size_t i = 0; i < list.size(); ++i) {
        using Element = typename List::value_type;
        if constexpr (one_line_record<Element>) indent(out, depth + 2);
        write_record(out, list[i], depth + 2, i);
        out << (i + 1 < list.size() ? ",\n" : "\n");
    }
    indent(out, depth);
    out << ']';
}

template <typename T>
void write_value(std::ostream& out, const T& value, int depth) {
    if constexpr (std::is_same_v<T, bool>) {
        out << (value ? "true" : "false");
    } else if constexpr (std::is_same_v<T, float>) {
        write_float(out, value);
    } else if constexpr (std::is_integral_v<T>) {
        out << value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        out << '"' << escape_json_string(value, JsonEscapeMode::bytes) << '"';
    } else if constexpr (is_list<T>::value) {
        write_list(out, value, depth);
    } else {
        write_record(out, value, depth, 0);
    }
}

// The JSON number grammar has no NaN or infinity, and our reader rejects files holding them:
// such a chart is refused by name rather than written as a file nothing can read.
class FiniteCheck {
public:
    explicit FiniteCheck(std::string prefix) : prefix_(std::move(prefix)) {}

    template <typename T>
    void operator()(std::string_view key, const T& value, OptionalField = {}) const {
        const std::string name = prefix_ + std::string(key);
        if constexpr (std::is_same_v<T, float>) {
            if (!std::isfinite(value)) throw std::runtime_error("Cannot write non-finite CHC JSON value: " + name);
        } else if constexpr (is_list<T>::value) {
            for (std::size_t i = 0; i < value.size(); ++i) check_record(value[i], name + "[" + std::to_string(i) + "]");
        } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
            check_record(value, name);
        }
    }
    void position(std::string_view) const {}
    void derived(std::string_view, std::string_view) const {}
    template <typename Members>
    void group(std::string_view key, Members members) const {
        members(FiniteCheck(prefix_ + std::string(key) + "."));
    }

private:
    template <typename Record>
    static void check_record(const Record& record, const std::string& name) {
        visit(record, FiniteCheck(name + "."));
    }

    std::string prefix_;
};

}  // namespace

void write_player_factors_json(std::ostream& out, const PlayerEnergyFactors& player) {
    write_record(out, player, 6, 0);
}

void write_chart_json(std::ostream& out, const ChartData& chart) {
    visit(chart, FiniteCheck(""));

    out << "{\n";
    out << "  \"format\": \"kest-chc\",\n";
    out << "  \"version\": 3,\n";
    visit(chart, MemberWriter(out, 2, false, 0));
    out << "\n}\n";
}

void convert_chc_to_json(ByteSpan chc_bytes, const std::filesystem::path& json_path) {
    const ChartData chart = filetypes::chc::read(chc_bytes);

    // Render first: a chart that cannot be written is refused before any folder is made.
    std::ostringstream text;
    write_chart_json(text, chart);

    if (json_path.has_parent_path()) create_folders(json_path.parent_path());

    // Through "<name>.tmp", so a failed write never leaves half a chart under the name the
    // game reads.
    const std::string document = text.str();
    switch (write_file_atomically(json_path, ByteSpan(document))) {
    case AtomicWriteResult::written:
        return;
    case AtomicWriteResult::create_failed:
        throw std::runtime_error("Could not create CHC JSON file: " + json_path.string());
    case AtomicWriteResult::write_failed:
        break;
    }
    throw std::runtime_error("Could not write CHC JSON file: " + json_path.string());
}

}  // namespace kest::convert
