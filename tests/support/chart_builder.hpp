#pragma once
// Builds stage charts for the runtime's tests and benchmarks, readable at the call site:
//
//     ChartBuilder b;
//     const std::size_t attack = b.section(phase_attack, 240000);
//     b.chart(attack, 0).straight_trace(0, 96000).phrase(12000, 9600).guard(60000, 1);
//
// Times are samples of the 48 kHz clock: sections by duration, items relative to their
// chart's start_sample, as the chart format stores them. Every player gets the same energy
// factors (standard_factors) unless a test sets its own. `chc()` writes the chart as a PS2
// CHC file through the CHC builder, for tests that go through the reader. Header-only: the
// benchmarks use it too.

#include "filetypes/chc/chart_data.hpp"
#include "support/chc_builder.hpp"

#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace kest::test {

inline constexpr std::uint32_t phase_intro = 0;
inline constexpr std::uint32_t phase_charge = 1;
inline constexpr std::uint32_t phase_attack = 2;
inline constexpr std::uint32_t phase_guard = 3;
inline constexpr std::uint32_t phase_harmony = 4;
inline constexpr std::uint32_t phase_end = 5;

inline EnergyDamageFactors standard_factors() {
    EnergyDamageFactors f;
    f.starting_energy = 1.0f;
    f.charge_gain_press = 0.05f;
    f.attack_damage_press = 0.1f;
    f.guard_gain = 0.02f;
    f.attack_miss_damage = 0.05f;
    f.guard_miss_damage = 0.05f;
    // Tails multiply the press factor by the hold in path units (a 0.2 s hold is 40 units):
    // release factors are small.
    f.charge_gain_release = 0.01f;
    f.attack_damage_release = 0.01f;
    return f;
}

// One chart of a section, adding items in the chart's own time base.
class ChartItems {
public:
    explicit ChartItems(SectionChart& chart) : chart_(chart) {}

    // One press window of one phrase.
    ChartItems& phrase(std::int32_t start, std::uint32_t duration, std::uint32_t animation = 0) {
        chart_.phrases.push_back({start, duration, 1, 1, animation});
        return *this;
    }
    // Phrases laid end to end from `start`, held as one press window.
    ChartItems& chain(std::int32_t start, std::initializer_list<std::uint32_t> durations) {
        std::size_t i = 0;
        for (std::uint32_t d : durations) {
            chart_.phrases.push_back({start, d, i == 0 ? 1u : 0u, i + 1 == durations.size() ? 1u : 0u, 0});
            start += static_cast<std::int32_t>(d);
            ++i;
        }
        return *this;
    }
    // A straight path heading along +x (the stick pushed right follows it) from `start`.
    ChartItems& straight_trace(std::int32_t start, std::uint32_t duration) {
        // The path heading is the stored angle plus pi.
        const float stored = -std::numbers::pi_v<float>;
        chart_.traces.push_back({start, duration, stored, 0});
        chart_.traces.push_back({start + static_cast<std::int32_t>(duration), 0, stored, 0});
        return *this;
    }
    ChartItems& guard(std::int32_t start, std::uint32_t button) {
        chart_.guards.push_back({start, button});
        return *this;
    }
    SectionChart& chart() { return chart_; }

private:
    SectionChart& chart_;
};

class ChartBuilder {
public:
    ChartBuilder() {
        clear_player_energy_factors(chart_.players);
        for (PlayerEnergyFactors& p : chart_.players)
            for (EnergyDamageFactors* block : {&p.intro, &p.charge, &p.battle, &p.harmony, &p.end})
                *block = standard_factors();
    }

    // A section of `duration` samples; its charts come in groups of `charts_per_player`, one
    // group per player (player 0 first). The section's cue is named "SEC<index>".
    std::size_t section(std::uint32_t phase, std::uint32_t duration, std::uint32_t charts_per_player = 1) {
        ChartSection s;
        s.battle_phase = phase;
        s.tempo = 120.0f;
        s.duration_samples = duration;
        s.charts_per_player = charts_per_player;
        chart_.sections.push_back(std::move(s));
        ChartCue cue;
        cue.index = static_cast<std::uint32_t>(chart_.cues.size());
        cue.audio_section_name = "SEC" + std::to_string(cue.index);
        chart_.cues.push_back(cue);
        return chart_.sections.size() - 1;
    }

    // Chart `slot` of `player`'s group in a section, created (empty, spanning the section)
    // together with any chart before it. Hold the result only until the next call.
    ChartItems chart(std::size_t section_index, std::uint32_t player, std::uint32_t slot = 0) {
        ChartSection& section = chart_.sections.at(section_index);
        const std::size_t index = static_cast<std::size_t>(player) * section.charts_per_player + slot;
        while (section.charts.size() <= index) {
            SectionChart c;
            c.end_sample = section.duration_samples;
            section.charts.push_back(c);
        }
        section.player_count = std::max<std::uint32_t>(section.player_count, player + 1);
        return ChartItems(section.charts[index]);
    }

    // Appends a branch condition to the section's program.
    ChartBuilder& condition(std::size_t section, std::uint32_t type, float argument, std::int32_t true_effect,
                            std::int32_t false_effect) {
        chart_.sections.at(section).conditions.push_back({type, argument, true_effect, false_effect});
        return *this;
    }

    ChartData& data() { return chart_; }
    const ChartData& build() const { return chart_; }
    std::string chc() const { return build_ps2_chc(chart_).bytes; }

private:
    ChartData chart_;
};

}  // namespace kest::test
