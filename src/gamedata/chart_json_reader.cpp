#include "gamedata/chart_json_reader.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace kest::gamedata {

namespace {

constexpr std::string_view chart_format = "kest-chc";
constexpr std::int64_t chart_version = 3;

const std::vector<json::Value>& array_member(const json::Value& object, std::string_view key) {
    return json::as_array(json::require(object, key)).array;
}

const std::string& string_member(const json::Value& object, std::string_view key) {
    return json::as_string(json::require(object, key));
}

void check_format(const json::Value& root, const std::filesystem::path& path) {
    if (string_member(root, "format") != chart_format)
        throw std::runtime_error("Unsupported CHC JSON format: " + path.string());
    const json::Value& version = json::require(root, "version");
    // Truncated like every integer of the file, so 3.9 is still version 3.
    const bool representable = version.is_number() && version.number >= -9223372036854775808.0 &&
                               version.number < 9223372036854775808.0;
    if (!representable || static_cast<std::int64_t>(version.number) != chart_version)
        throw std::runtime_error("Unsupported CHC JSON version: " + path.string());
}

void read_audio_mix(const json::Value& mix, ChartData& chart) {
    // Anything but the literal true, a number or a string included, means "not authored".
    const json::Value& authored = json::require(mix, "authored");
    chart.audio_mix_authored = authored.is_boolean() && authored.boolean;
    const std::vector<json::Value>& channels = array_member(mix, "channels");
    if (channels.size() != chart.audio_mix_channels.size())
        throw std::runtime_error("Invalid CHC audio channel count");
    for (std::size_t i = 0; i < channels.size(); ++i) {
        chart.audio_mix_channels[i].volume = clamp_mix_value(json_i32(channels[i], "volume"));
        chart.audio_mix_channels[i].pan = clamp_mix_value(json_i32(channels[i], "pan"));
    }
}

void read_result_frames(const json::Value& frames, ChartData& chart) {
    chart.win_a = read_frame_range_json(json::require(frames, "win_a"));
    chart.win_b = read_frame_range_json(json::require(frames, "win_b"));
    chart.lose_pre = read_frame_range_json(json::require(frames, "lose_pre"));
    chart.lose_post = read_frame_range_json(json::require(frames, "lose_post"));
}

void read_players(const json::Value& energy_damage, ChartData& chart) {
    const std::vector<json::Value>& players = array_member(energy_damage, "players");
    if (players.size() != chart.players.size())
        throw std::runtime_error("CHC JSON must contain four player factor records");
    for (std::size_t i = 0; i < players.size(); ++i) chart.players[i] = read_player_factors_json(players[i]);
}

}  // namespace

std::uint32_t json_u32(const json::Value& object, std::string_view key) {
    const double value = json::as_number(json::require(object, key));
    if (value < 0.0 || value > 4294967295.0)
        throw std::runtime_error("CHC JSON field is outside uint32 range: " + std::string(key));
    return static_cast<std::uint32_t>(value);
}

std::int32_t json_i32(const json::Value& object, std::string_view key) {
    const double value = json::as_number(json::require(object, key));
    if (value < -2147483648.0 || value > 2147483647.0)
        throw std::runtime_error("CHC JSON field is outside int32 range: " + std::string(key));
    return static_cast<std::int32_t>(value);
}

float json_number(const json::Value& object, std::string_view key) {
    return static_cast<float>(json::as_number(json::require(object, key)));
}

FrameRange read_frame_range_json(const json::Value& object) {
    FrameRange range;
    range.first_frame = json_number(object, "first_frame");
    range.last_frame = json_number(object, "last_frame");
    return range;
}

EnergyDamageFactors read_energy_damage_json(const json::Value& object) {
    EnergyDamageFactors factors;
    factors.starting_energy = json_number(object, "starting_energy");
    factors.charge_gain_press = json_number(object, "charge_gain_press");
    factors.attack_damage_press = json_number(object, "attack_damage_press");
    factors.guard_gain = json_number(object, "guard_gain");
    factors.attack_miss_damage = json_number(object, "attack_miss_damage");
    factors.guard_miss_damage = json_number(object, "guard_miss_damage");
    factors.charge_gain_release = json_number(object, "charge_gain_release");
    factors.attack_damage_release = json_number(object, "attack_damage_release");
    return factors;
}

PlayerEnergyFactors read_player_factors_json(const json::Value& object) {
    PlayerEnergyFactors player;
    player.intro = read_energy_damage_json(json::require(object, "intro"));
    player.charge = read_energy_damage_json(json::require(object, "charge"));
    player.battle = read_energy_damage_json(json::require(object, "battle"));
    player.harmony = read_energy_damage_json(json::require(object, "harmony"));
    player.end = read_energy_damage_json(json::require(object, "end"));
    return player;
}

ChartCue read_chart_cue_json(const json::Value& object) {
    ChartCue cue;
    cue.index = json_u32(object, "index");
    cue.fallback_name = string_member(object, "fallback_name");
    cue.audio_section_name = string_member(object, "audio_section_name");
    cue.first_frame = json_number(object, "first_frame");
    cue.last_frame = json_number(object, "last_frame");
    cue.timeline_advance_samples = json_u32(object, "timeline_advance_samples");
    return cue;
}

ChartTempoChange read_tempo_change_json(const json::Value& object) {
    ChartTempoChange change;
    change.start_sample = json_u32(object, "start_sample");
    change.tempo = json_number(object, "tempo");
    change.reserved_08 = json_number(object, "reserved_08");
    change.reserved_0c = json_number(object, "reserved_0c");
    return change;
}

SectionChart read_section_chart_json(const json::Value& object) {
    SectionChart chart;
    chart.file_offset = json_u32(object, "file_offset");
    chart.start_sample = json_u32(object, "start_sample");
    chart.end_sample = json_u32(object, "end_sample");

    const std::vector<json::Value>& traces = array_member(object, "traces");
    chart.traces.reserve(traces.size());
    for (const json::Value& element : traces) {
        ChartTrace& trace = chart.traces.emplace_back();
        trace.start_sample = json_i32(element, "start_sample");
        trace.duration_samples = json_u32(element, "duration_samples");
        trace.stored_angle = json_number(element, "stored_angle");
        trace.curve = json_u32(element, "curve");
    }

    const std::vector<json::Value>& phrases = array_member(object, "phrases");
    chart.phrases.reserve(phrases.size());
    for (const json::Value& element : phrases) {
        ChartPhrase& phrase = chart.phrases.emplace_back();
        phrase.start_sample = json_i32(element, "start_sample");
        phrase.duration_samples = json_u32(element, "duration_samples");
        phrase.phrase_start = json_u32(element, "phrase_start");
        phrase.phrase_end = json_u32(element, "phrase_end");
        phrase.animation = json_u32(element, "animation");
        phrase.reserved_14 = json_u32(element, "reserved_14");
        phrase.reserved_18 = json_u32(element, "reserved_18");
        phrase.reserved_1c = json_u32(element, "reserved_1c");
    }

    const std::vector<json::Value>& guards = array_member(object, "guards");
    chart.guards.reserve(guards.size());
    for (const json::Value& element : guards) {
        ChartGuard& guard = chart.guards.emplace_back();
        guard.start_sample = json_i32(element, "start_sample");
        guard.button = json_u32(element, "button");
        guard.reserved_08 = json_u32(element, "reserved_08");
        guard.reserved_0c = json_u32(element, "reserved_0c");
    }

    // Older files have no auxiliary fragments at all.
    if (const json::Value* auxiliary = object.find("auxiliary_fragments")) {
        const std::vector<json::Value>& fragments = json::as_array(*auxiliary).array;
        chart.auxiliary_fragments.reserve(fragments.size());
        for (const json::Value& element : fragments) {
            ChartAuxiliaryFragment& fragment = chart.auxiliary_fragments.emplace_back();
            fragment.start_sample = json_i32(element, "start_sample");
            fragment.duration_samples = json_u32(element, "duration_samples");
            fragment.reserved_08 = json_u32(element, "reserved_08");
            fragment.reserved_0c = json_u32(element, "reserved_0c");
        }
    }
    return chart;
}

ChartSection read_chart_section_json(const json::Value& object) {
    ChartSection section;
    section.file_offset = json_u32(object, "file_offset");
    section.battle_phase = json_u32(object, "battle_phase");
    section.tempo = json_number(object, "tempo");
    section.duration_samples = json_u32(object, "duration_samples");
    section.player_count = json_u32(object, "player_count");
    section.charts_per_player = json_u32(object, "charts_per_player");

    const std::vector<json::Value>& tempo_changes = array_member(object, "tempo_changes");
    section.tempo_changes.reserve(tempo_changes.size());
    for (const json::Value& element : tempo_changes) section.tempo_changes.push_back(read_tempo_change_json(element));

    const std::vector<json::Value>& conditions = array_member(object, "conditions");
    section.conditions.reserve(conditions.size());
    for (const json::Value& element : conditions) {
        BranchCondition& condition = section.conditions.emplace_back();
        condition.type = json_u32(element, "type");
        condition.argument = json_number(element, "argument");
        condition.true_effect = json_i32(element, "true_effect");
        condition.false_effect = json_i32(element, "false_effect");
    }

    const std::vector<json::Value>& charts = array_member(object, "charts");
    section.charts.reserve(charts.size());
    for (const json::Value& element : charts) section.charts.push_back(read_section_chart_json(element));
    return section;
}

ChartData load_chart_json(const std::filesystem::path& path) {
    const json::Value root = json::read_file(path);
    check_format(root, path);

    ChartData chart;
    clear_player_energy_factors(chart.players);
    chart.imc_path = string_member(root, "imc_path");
    chart.gameplay_speed_factor = json_number(root, "gameplay_speed_factor");
    read_audio_mix(json::require(root, "audio_mix"), chart);
    read_result_frames(json::require(root, "result_frames"), chart);

    const std::vector<json::Value>& cues = array_member(root, "cues");
    chart.cues.reserve(cues.size());
    for (const json::Value& element : cues) chart.cues.push_back(read_chart_cue_json(element));

    const std::vector<json::Value>& sections = array_member(root, "sections");
    chart.sections.reserve(sections.size());
    for (const json::Value& element : sections) chart.sections.push_back(read_chart_section_json(element));

    read_players(json::require(root, "energy_damage"), chart);
    if (chart.sections.empty()) throw std::runtime_error("CHC JSON contains no sections: " + path.string());
    return chart;
}

}  // namespace kest::gamedata
