#pragma once
// The chart of one stage in memory. The CHC reader fills it from a disc chart, the chart JSON
// writer stores it as "kest-chc" version 3 and the game reads that JSON back into it: this is
// the one shape of a chart in the whole program.
//
// Sample positions and durations count samples of the 48 kHz stage clock; frames are
// stage-sequence frames at 30 per second; angles are radians.

#include "core/audio_mix.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

struct FrameRange {
    float first_frame = 0.0f;
    float last_frame = 0.0f;

    bool operator==(const FrameRange&) const = default;
};

struct ChartCue {
    std::uint32_t index = 0;
    std::string fallback_name;       // used when audio_section_name is empty
    std::string audio_section_name;  // the audio-bank cue played for this section
    float first_frame = 0.0f;
    float last_frame = 0.0f;
    std::uint32_t timeline_advance_samples = 0;

    bool operator==(const ChartCue&) const = default;
};

// The start_sample of a trace, phrase, guard or auxiliary fragment is a signed offset from
// its chart's start_sample.

struct ChartTrace {
    std::int32_t start_sample = 0;
    std::uint32_t duration_samples = 0;
    float stored_angle = 0.0f;  // the path heading is stored_angle + pi
    std::uint32_t curve = 0;    // non-zero: the turn to the next fragment spans the whole fragment

    bool operator==(const ChartTrace&) const = default;
};

struct ChartPhrase {
    std::int32_t start_sample = 0;
    std::uint32_t duration_samples = 0;
    std::uint32_t phrase_start = 0;
    std::uint32_t phrase_end = 0;
    std::uint32_t animation = 0;
    std::uint32_t reserved_14 = 0;
    std::uint32_t reserved_18 = 0;
    std::uint32_t reserved_1c = 0;

    bool operator==(const ChartPhrase&) const = default;
};

struct ChartGuard {
    std::int32_t start_sample = 0;
    std::uint32_t button = 0;  // direction: 0 up, 1 right, 2 down, 3 left
    std::uint32_t reserved_08 = 0;
    std::uint32_t reserved_0c = 0;

    bool operator==(const ChartGuard&) const = default;
};

struct ChartAuxiliaryFragment {
    std::int32_t start_sample = 0;
    std::uint32_t duration_samples = 0;
    std::uint32_t reserved_08 = 0;
    std::uint32_t reserved_0c = 0;

    bool operator==(const ChartAuxiliaryFragment&) const = default;
};

// Unlike the reserved words of the other records, these two are floats.
struct ChartTempoChange {
    std::uint32_t start_sample = 0;
    float tempo = 0.0f;
    float reserved_08 = 0.0f;
    float reserved_0c = 0.0f;

    bool operator==(const ChartTempoChange&) const = default;
};

struct BranchCondition {
    std::uint32_t type = 0;
    float argument = 0.0f;
    std::int32_t true_effect = 0;
    std::int32_t false_effect = 0;

    bool operator==(const BranchCondition&) const = default;
};

struct SectionChart {
    std::uint32_t file_offset = 0;  // of the chart's "CHCH" record in the CHC file
    std::uint32_t start_sample = 0;
    std::uint32_t end_sample = 0;
    std::vector<ChartTrace> traces;  // in order along the path
    std::vector<ChartPhrase> phrases;
    std::vector<ChartGuard> guards;
    std::vector<ChartAuxiliaryFragment> auxiliary_fragments;

    bool operator==(const SectionChart&) const = default;
};

struct ChartSection {
    std::uint32_t file_offset = 0;  // of the section's "CHLS" record in the CHC file
    // 0 Intro, 1 Charge, 2 Battle, 3 Guard, 4 Harmony, 5 End; other codes are kept as read.
    std::uint32_t battle_phase = 0;
    float tempo = 0.0f;
    std::uint32_t duration_samples = 0;
    std::vector<ChartTempoChange> tempo_changes;
    std::vector<BranchCondition> conditions;  // the program that chooses the next section
    std::uint32_t player_count = 0;
    std::uint32_t charts_per_player = 0;
    std::vector<SectionChart> charts;  // grouped by player, in file order

    bool operator==(const ChartSection&) const = default;
};

struct EnergyDamageFactors {
    float starting_energy = 0.0f;
    float charge_gain_press = 0.0f;
    float attack_damage_press = 0.0f;
    float guard_gain = 0.0f;
    float attack_miss_damage = 0.0f;
    float guard_miss_damage = 0.0f;
    float charge_gain_release = 0.0f;
    float attack_damage_release = 0.0f;

    bool operator==(const EnergyDamageFactors&) const = default;
};

// One factor block per battle phase; the stage picks the block by the section's phase.
struct PlayerEnergyFactors {
    EnergyDamageFactors intro;
    EnergyDamageFactors charge;
    EnergyDamageFactors battle;
    EnergyDamageFactors harmony;
    EnergyDamageFactors end;

    bool operator==(const PlayerEnergyFactors&) const = default;
};

inline constexpr std::size_t chart_audio_channel_count = 8;
inline constexpr std::size_t chart_player_count = 4;

using AudioMix = std::array<AudioMixChannel, chart_audio_channel_count>;
using PlayerFactorTable = std::array<PlayerEnergyFactors, chart_player_count>;

struct ChartData {
    std::string imc_path;  // the audio bank, as the chart file names it
    float gameplay_speed_factor = 240.0f;  // samples of stage time per unit of trace-path length
    bool audio_mix_authored = false;
    AudioMix audio_mix_channels{};
    std::vector<ChartCue> cues;          // in file order
    std::vector<ChartSection> sections;  // in file order; a section's number is its position
    FrameRange win_a;
    FrameRange win_b;
    FrameRange lose_pre;
    FrameRange lose_post;
    PlayerFactorTable players{};

    bool operator==(const ChartData&) const = default;
};

// Sets all 160 factors to 0. Every construction of a chart runs it on its factor block first.
void clear_player_energy_factors(PlayerFactorTable& players);

// A mix value as stored, clamped into 0..32767.
std::int32_t clamp_mix_value(std::int64_t value);

// The name of a section's battle phase: "Intro" ... "End", "Unknown" for any other code.
std::string_view battle_phase_name(std::uint32_t phase);

}  // namespace kest
