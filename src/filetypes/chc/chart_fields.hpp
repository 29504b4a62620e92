#pragma once
// The fields of every chart record, listed once: the chart JSON reader and writer both walk
// these lists, so a field cannot be written but not read, or read under another key.
//
// visit(record, f) calls, in the order the JSON file stores them:
//   f(key, field)                 a stored field: a number, text, flag, record or list of records
//   f(key, field, optional_field) the same, but files written before it existed lack it
//   f.position(key)               the record's position in its list (written, never read)
//   f.derived(key, text)          a text computed from other fields (written, never read)
//   f.group(key, visit_members)   an object that only groups fields of the same record
// The record may be const (writing) or not (reading).

#include "core/record_fields.hpp"
#include "filetypes/chc/chart_data.hpp"

#include <string_view>

namespace kest {

struct OptionalField {};
inline constexpr OptionalField optional_field{};

template <RecordOf<AudioMixChannel> R, typename F>
void visit(R& channel, F&& f) {
    f("volume", channel.volume);
    f("pan", channel.pan);
}

template <RecordOf<FrameRange> R, typename F>
void visit(R& range, F&& f) {
    f("first_frame", range.first_frame);
    f("last_frame", range.last_frame);
}

template <RecordOf<ChartCue> R, typename F>
void visit(R& cue, F&& f) {
    f("index", cue.index);
    f("fallback_name", cue.fallback_name);
    f("audio_section_name", cue.audio_section_name);
    f("first_frame", cue.first_frame);
    f("last_frame", cue.last_frame);
    f("timeline_advance_samples", cue.timeline_advance_samples);
}

template <RecordOf<ChartTrace> R, typename F>
void visit(R& trace, F&& f) {
    f("start_sample", trace.start_sample);
    f("duration_samples", trace.duration_samples);
    f("stored_angle", trace.stored_angle);
    f("curve", trace.curve);
}

template <RecordOf<ChartPhrase> R, typename F>
void visit(R& phrase, F&& f) {
    f("start_sample", phrase.start_sample);
    f("duration_samples", phrase.duration_samples);
    f("phrase_start", phrase.phrase_start);
    f("phrase_end", phrase.phrase_end);
    f("animation", phrase.animation);
    f("reserved_14", phrase.reserved_14);
    f("reserved_18", phrase.reserved_18);
    f("reserved_1c", phrase.reserved_1c);
}

template <RecordOf<ChartGuard> R, typename F>
void visit(R& guard, F&& f) {
    f("start_sample", guard.start_sample);
    f("button", guard.button);
    f("reserved_08", guard.reserved_08);
    f("reserved_0c", guard.reserved_0c);
}

template <RecordOf<ChartAuxiliaryFragment> R, typename F>
void visit(R& fragment, F&& f) {
    f("start_sample", fragment.start_sample);
    f("duration_samples", fragment.duration_samples);
    f("reserved_08", fragment.reserved_08);
    f("reserved_0c", fragment.reserved_0c);
}

template <RecordOf<ChartTempoChange> R, typename F>
void visit(R& change, F&& f) {
    f("start_sample", change.start_sample);
    f("tempo", change.tempo);
    f("reserved_08", change.reserved_08);
    f("reserved_0c", change.reserved_0c);
}

template <RecordOf<BranchCondition> R, typename F>
void visit(R& condition, F&& f) {
    f("type", condition.type);
    f("argument", condition.argument);
    f("true_effect", condition.true_effect);
    f("false_effect", condition.false_effect);
}

template <RecordOf<SectionChart> R, typename F>
void visit(R& chart, F&& f) {
    f.position("index");
    f("file_offset", chart.file_offset);
    f("start_sample", chart.start_sample);
    f("end_sample", chart.end_sample);
    f("traces", chart.traces);
    f("phrases", chart.phrases);
    f("guards", chart.guards);
    f("auxiliary_fragments", chart.auxiliary_fragments, optional_field);
}

template <RecordOf<ChartSection> R, typename F>
void visit(R& section, F&& f) {
    f.position("index");
    f("file_offset", section.file_offset);
    f("battle_phase", section.battle_phase);
    f.derived("battle_phase_name", battle_phase_name(section.battle_phase));
    f("tempo", section.tempo);
    f("duration_samples", section.duration_samples);
    f("tempo_changes", section.tempo_changes);
    f("player_count", section.player_count);
    f("charts_per_player", section.charts_per_player);
    f("conditions", section.conditions);
    f("charts", section.charts);
}

template <RecordOf<EnergyDamageFactors> R, typename F>
void visit(R& factors, F&& f) {
    f("starting_energy", factors.starting_energy);
    f("charge_gain_press", factors.charge_gain_press);
    f("attack_damage_press", factors.attack_damage_press);
    f("guard_gain", factors.guard_gain);
    f("attack_miss_damage", factors.attack_miss_damage);
    f("guard_miss_damage", factors.guard_miss_damage);
    f("charge_gain_release", factors.charge_gain_release);
    f("attack_damage_release", factors.attack_damage_release);
}

template <RecordOf<PlayerEnergyFactors> R, typename F>
void visit(R& player, F&& f) {
    f("intro", player.intro);
    f("charge", player.charge);
    f("battle", player.battle);
    f("harmony", player.harmony);
    f("end", player.end);
}

template <RecordOf<ChartData> R, typename F>
void visit(R& chart, F&& f) {
    f("imc_path", chart.imc_path);
    f("gameplay_speed_factor", chart.gameplay_speed_factor);
    f.group("audio_mix", [&](auto&& g) {
        g("authored", chart.audio_mix_authored);
        g("channels", chart.audio_mix_channels);
    });
    f.group("result_frames", [&](auto&& g) {
        g("win_a", chart.win_a);
        g("win_b", chart.win_b);
        g("lose_pre", chart.lose_pre);
        g("lose_post", chart.lose_post);
    });
    f("cues", chart.cues);
    f("sections", chart.sections);
    f.group("energy_damage", [&](auto&& g) { g("players", chart.players); });
}

}  // namespace kest
