#include "convert/chart_json_writer.hpp"

#include "core/atomic_file.hpp"
#include "core/json_escape.hpp"
#include "filetypes/chc/chc_reader.hpp"

#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

// Layout of a "kest-chc" version 3 file. Line feeds only; every member on its own line except
// in the one-line objects (mix channels, frame ranges, tempo changes, conditions, fragments).
// Indentation: top level 2; members of audio_mix, result_frames and energy_damage 4; cue and
// section members 6 (their braces 4); chart members 10 (their braces 8); player braces 6;
// phase key lines 8 with the phase's factors at 10.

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

void write_string(std::ostream& out, std::string_view text) {
    out << '"' << escape_json_string(text, JsonEscapeMode::bytes) << '"';
}

std::string_view battle_phase_name(std::uint32_t phase) {
    static constexpr std::string_view names[] = {"Intro", "Charge", "Battle", "Guard", "Harmony", "End"};
    return phase < std::size(names) ? names[phase] : "Unknown";
}

// Writes the elements of an array, one per call of `write_element`, separated by ",\n"; the
// caller has written the key line and writes the closing bracket.
template <typename List, typename WriteElement>
void write_elements(std::ostream& out, const List& list, WriteElement write_element) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        write_element(list[i], i);
        out << (i + 1 < list.size() ? ",\n" : "\n");
    }
}

void write_frame_range(std::ostream& out, std::string_view key, const FrameRange& range) {
    out << "    \"" << key << "\": { \"first_frame\": ";
    write_float(out, range.first_frame);
    out << ", \"last_frame\": ";
    write_float(out, range.last_frame);
    out << " }";
}

void write_cue(std::ostream& out, const ChartCue& cue) {
    out << "    {\n";
    out << "      \"index\": " << cue.index << ",\n";
    out << "      \"fallback_name\": ";
    write_string(out, cue.fallback_name);
    out << ",\n      \"audio_section_name\": ";
    write_string(out, cue.audio_section_name);
    out << ",\n      \"first_frame\": ";
    write_float(out, cue.first_frame);
    out << ",\n      \"last_frame\": ";
    write_float(out, cue.last_frame);
    out << ",\n      \"timeline_advance_samples\": " << cue.timeline_advance_samples << "\n";
    out << "    }";
}

void write_chart(std::ostream& out, const SectionChart& chart, std::size_t index) {
    out << "        {\n";
    out << "          \"index\": " << index << ",\n";
    out << "          \"file_offset\": " << chart.file_offset << ",\n";
    out << "          \"start_sample\": " << chart.start_sample << ",\n";
    out << "          \"end_sample\": " << chart.end_sample << ",\n";

    out << "          \"traces\": [\n";
    write_elements(out, chart.traces, [&](const ChartTrace& trace, std::size_t) {
        out << "            { \"start_sample\": " << trace.start_sample
            << ", \"duration_samples\": " << trace.duration_samples << ", \"stored_angle\": ";
        write_float(out, trace.stored_angle);
        out << ", \"curve\": " << trace.curve << " }";
    });
    out << "          ],\n";

    out << "          \"phrases\": [\n";
    write_elements(out, chart.phrases, [&](const ChartPhrase& phrase, std::size_t) {
        out << "            { \"start_sample\": " << phrase.start_sample
            << ", \"duration_samples\": " << phrase.duration_samples << ", \"phrase_start\": " << phrase.phrase_start
            << ", \"phrase_end\": " << phrase.phrase_end << ", \"animation\": " << phrase.animation
            << ", \"reserved_14\": " << phrase.reserved_14 << ", \"reserved_18\": " << phrase.reserved_18
            << ", \"reserved_1c\": " << phrase.reserved_1c << " }";
    });
    out << "          ],\n";

    out << "          \"guards\": [\n";
    write_elements(out, chart.guards, [&](const ChartGuard& guard, std::size_t) {
        out << "            { \"start_sample\": " << guard.start_sample << ", \"button\": " << guard.button
            << ", \"reserved_08\": " << guard.reserved_08 << ", \"reserved_0c\": " << guard.reserved_0c << " }";
    });
    out << "          ],\n";

    out << "          \"auxiliary_fragments\": [\n";
    write_elements(out, chart.auxiliary_fragments, [&](const ChartAuxiliaryFragment& fragment, std::size_t) {
        out << "            { \"start_sample\": " << fragment.start_sample
            << ", \"duration_samples\": " << fragment.duration_samples << ", \"reserved_08\": " << fragment.reserved_08
            << ", \"reserved_0c\": " << fragment.reserved_0c << " }";
    });
    out << "          ]\n";
    out << "        }";
}

void write_section(std::ostream& out, const ChartSection& section, std::size_t index) {
    out << "    {\n";
    out << "      \"index\": " << index << ",\n";
    out << "      \"file_offset\": " << section.file_offset << ",\n";
    out << "      \"battle_phase\": " << section.battle_phase << ",\n";
    out << "      \"battle_phase_name\": \"" << battle_phase_name(section.battle_phase) << "\",\n";
    out << "      \"tempo\": ";
    write_float(out, section.tempo);
    out << ",\n      \"duration_samples\": " << section.duration_samples << ",\n";

    out << "      \"tempo_changes\": [\n";
    write_elements(out, section.tempo_changes, [&](const ChartTempoChange& change, std::size_t) {
        out << "        { \"start_sample\": " << change.start_sample << ", \"tempo\": ";
        write_float(out, change.tempo);
        out << ", \"reserved_08\": ";
        write_float(out, change.reserved_08);
        out << ", \"reserved_0c\": ";
        write_float(out, change.reserved_0c);
        out << " }";
    });
    out << "      ],\n";

    out << "      \"player_count\": " << section.player_count << ",\n";
    out << "      \"charts_per_player\": " << section.charts_per_player << ",\n";

    out << "      \"conditions\": [\n";
    write_elements(out, section.conditions, [&](const BranchCondition& condition, std::size_t) {
        out << "        { \"type\": " << condition.type << ", \"argument\": ";
        write_float(out, condition.argument);
        out << ", \"true_effect\": " << condition.true_effect << ", \"false_effect\": " << condition.false_effect
            << " }";
    });
    out << "      ],\n";

    out << "      \"charts\": [\n";
    write_elements(out, section.charts, [&](const SectionChart& chart, std::size_t i) { write_chart(out, chart, i); });
    out << "      ]\n";
    out << "    }";
}

// The JSON number grammar has no NaN or infinity, and our reader rejects files holding them:
// such a chart is refused by name rather than written as a file nothing can read.
class FiniteCheck {
public:
    void check(float value, const std::string& field) const {
        if (!std::isfinite(value)) throw std::runtime_error("Cannot write non-finite CHC JSON value: " + field);
    }

    void check_chart(const ChartData& chart) const {
        check(chart.gameplay_speed_factor, "gameplay_speed_factor");
        const std::pair<const FrameRange*, const char*> ranges[] = {
            {&chart.win_a, "win_a"}, {&chart.win_b, "win_b"}, {&chart.lose_pre, "lose_pre"}, {&chart.lose_post, "lose_post"}};
        for (const auto& [range, name] : ranges) {
            check(range->first_frame, std::string("result_frames.") + name + ".first_frame");
            check(range->last_frame, std::string("result_frames.") + name + ".last_frame");
        }
        for (std::size_t i = 0; i < chart.cues.size(); ++i) {
            check(chart.cues[i].first_frame, element("cues", i) + ".first_frame");
            check(chart.cues[i].last_frame, element("cues", i) + ".last_frame");
        }
        for (std::size_t i = 0; i < chart.sections.size(); ++i) check_section(chart.sections[i], element("sections", i));
        for (std::size_t p = 0; p < chart.players.size(); ++p) {
            const PlayerEnergyFactors& player = chart.players[p];
            const std::string prefix = element("energy_damage.players", p);
            check_factors(player.intro, prefix + ".intro");
            check_factors(player.charge, prefix + ".charge");
            check_factors(player.battle, prefix + ".battle");
            check_factors(player.harmony, prefix + ".harmony");
            check_factors(player.end, prefix + ".end");
        }
    }

private:
    static std::string element(std::string_view list, std::size_t index) {
        return std::string(list) + "[" + std::to_string(index) + "]";
    }

    void check_section(const ChartSection& section, const std::string& prefix) const {
        check(section.tempo, prefix + ".tempo");
        for (std::size_t i = 0; i < section.tempo_changes.size(); ++i) {
            const ChartTempoChange& change = section.tempo_changes[i];
            const std::string name = prefix + "." + element("tempo_changes", i);
            check(change.tempo, name + ".tempo");
            check(change.reserved_08, name + ".reserved_08");
            check(change.reserved_0c, name + ".reserved_0c");
        }
        for (std::size_t i = 0; i < section.conditions.size(); ++i)
            check(section.conditions[i].argument, prefix + "." + element("conditions", i) + ".argument");
        for (std::size_t c = 0; c < section.charts.size(); ++c) {
            const std::vector<ChartTrace>& traces = section.charts[c].traces;
            for (std::size_t i = 0; i < traces.size(); ++i)
                check(traces[i].stored_angle,
                      prefix + "." + element("charts", c) + "." + element("traces", i) + ".stored_angle");
        }
    }

    void check_factors(const EnergyDamageFactors& factors, const std::string& prefix) const {
        const std::pair<float, const char*> values[] = {
            {factors.starting_energy, "starting_energy"},       {factors.charge_gain_press, "charge_gain_press"},
            {factors.attack_damage_press, "attack_damage_press"}, {factors.guard_gain, "guard_gain"},
            {factors.attack_miss_damage, "attack_miss_damage"}, {factors.guard_miss_damage, "guard_miss_damage"},
            {factors.charge_gain_release, "charge_gain_release"},
            {factors.attack_damage_release, "attack_damage_release"}};
        for (const auto& [value, name] : values) check(value, prefix + "." + name);
    }
};

}  // namespace

void write_energy_damage_json(std::ostream& out, const EnergyDamageFactors& factors) {
    const std::pair<const char*, float> values[] = {
        {"starting_energy", factors.starting_energy},       {"charge_gain_press", factors.charge_gain_press},
        {"attack_damage_press", factors.attack_damage_press}, {"guard_gain", factors.guard_gain},
        {"attack_miss_damage", factors.attack_miss_damage}, {"guard_miss_damage", factors.guard_miss_damage},
        {"charge_gain_release", factors.charge_gain_release},
        {"attack_damage_release", factors.attack_damage_release}};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        out << "          \"" << values[i].first << "\": ";
        write_float(out, values[i].second);
        out << (i + 1 < std::size(values) ? ",\n" : "\n");
    }
    out << "        }";
}

void write_player_factors_json(std::ostream& out, const PlayerEnergyFactors& player) {
    const std::pair<const char*, const EnergyDamageFactors*> phases[] = {
        {"intro", &player.intro}, {"charge", &player.charge}, {"battle", &player.battle},
        {"harmony", &player.harmony}, {"end", &player.end}};
    out << "      {\n";
    for (std::size_t i = 0; i < std::size(phases); ++i) {
        out << "        \"" << phases[i].first << "\":         {\n";
        write_energy_damage_json(out, *phases[i].second);
        out << (i + 1 < std::size(phases) ? ",\n" : "\n");
    }
    out << "      }";
}

void write_chart_json(std::ostream& out, const ChartData& chart) {
    FiniteCheck{}.check_chart(chart);

    out << "{\n";
    out << "  \"format\": \"kest-chc\",\n";
    out << "  \"version\": 3,\n";
    out << "  \"imc_path\": ";
    write_string(out, chart.imc_path);
    out << ",\n  \"gameplay_speed_factor\": ";
    write_float(out, chart.gameplay_speed_factor);
    out << ",\n";

    out << "  \"audio_mix\": {\n";
    out << "    \"authored\": " << (chart.audio_mix_authored ? "true" : "false") << ",\n";
    out << "    \"channels\": [\n";
    write_elements(out, chart.audio_mix_channels, [&](const AudioMixChannel& channel, std::size_t) {
        out << "      { \"volume\": " << channel.volume << ", \"pan\": " << channel.pan << " }";
    });
    out << "    ]\n";
    out << "  },\n";

    out << "  \"result_frames\": {\n";
    write_frame_range(out, "win_a", chart.win_a);
    out << ",\n";
    write_frame_range(out, "win_b", chart.win_b);
    out << ",\n";
    write_frame_range(out, "lose_pre", chart.lose_pre);
    out << ",\n";
    write_frame_range(out, "lose_post", chart.lose_post);
    out << "\n  },\n";

    out << "  \"cues\": [\n";
    write_elements(out, chart.cues, [&](const ChartCue& cue, std::size_t) { write_cue(out, cue); });
    out << "  ],\n";

    out << "  \"sections\": [\n";
    write_elements(out, chart.sections,
                   [&](const ChartSection& section, std::size_t i) { write_section(out, section, i); });
    out << "  ],\n";

    out << "  \"energy_damage\": {\n";
    out << "    \"players\": [\n";
    write_elements(out, chart.players,
                   [&](const PlayerEnergyFactors& player, std::size_t) { write_player_factors_json(out, player); });
    out << "    ]\n";
    out << "  }\n";
    out << "}\n";
}

void convert_chc_to_json(ByteSpan chc_bytes, const std::filesystem::path& json_path) {
    const ChartData chart = filetypes::chc::read(chc_bytes);

    // Render first: a chart that cannot be written is refused before any folder is made.
    std::ostringstream text;
    write_chart_json(text, chart);

    if (json_path.has_parent_path()) std::filesystem::create_directories(json_path.parent_path());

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
