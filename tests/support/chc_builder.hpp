/*
 * Turns a ChartData into the bytes of a CHC file in one of two layouts, and builds beside them the
 * chart a reader should return for those bytes. Each builder first copies the input into the
 * result's expected chart. It then streams the song head, frame ranges, cues, sections and charts
 * through one ByteWriter using the detail helpers. The section and chart helpers write into the
 * expected copy's sections and charts, so each one's file offset is set from the writer's position
 * just before its bytes. The extra layout also rewrites the expected copy where it stores less:
 * whole frames, fixed defaults and emptied tables. make_test_chart supplies fixed input that both
 * builders can take.
 */
#pragma once
// Builds CHC chart files from a ChartData, in the PS2 layout or the bonus disc's, following
// the format's record tables. The result carries the chart the reader must return for those
// bytes (record offsets filled in, values as the layout stores them), so a test compares the
// reader's output with it field by field. Header-only: the benchmarks use it too.

#include "filetypes/chc/chart_data.hpp"
#include "support/byte_writer.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace kest::test {

// Only build_ps2_chc reads these options; build_extra_chc always writes header word 0 and no
// slack.
struct ChcOptions {
    // PS2 header word; 0x1500 and above announce the audio mix.
    std::uint32_t header_word = 0x1500;
    // PS2: write no section count, so the first "CHLS" follows the cues directly (the reader
    // then takes one section per cue).
    bool omit_section_count = false;
    // Bytes left unread between the last fragment of every chart and the end of its body.
    std::uint32_t chart_slack = 0;
};

// Both builders copy `bytes` out of the writer as their last step.
struct ChcFile {
    std::string bytes;
    ChartData expected;  // what the reader must return for `bytes`
};

namespace detail {

// `chart` is taken by reference because its file_offset is overwritten with the record's start.
// The builders pass charts of the expected copy, so the offsets land in ChcFile::expected.
inline void write_chc_chart(ByteWriter& out, SectionChart& chart, std::uint32_t slack) {
    chart.file_offset = static_cast<std::uint32_t>(out.size());
    const std::size_t start = out.size();
    out.text("CHCH");
    out.zeros(4);
    // Placeholder for the body size, patched once the whole record, slack included, has been
    // written.
    const std::size_t body_size_at = out.size();
    out.u32(0);
    out.zeros(24);
    out.u32(chart.start_sample);
    out.u32(chart.end_sample);
    out.u32(static_cast<std::uint32_t>(chart.traces.size()));
    for (const ChartTrace& t : chart.traces) {
        // A negative start is stored as its two's-complement word, for example -2400 becomes
        // 0xFFFFF6A0.
        out.u32(static_cast<std::uint32_t>(t.start_sample));
        out.u32(t.duration_samples);
        out.f32(t.stored_angle);
        out.u32(t.curve);
    }
    out.u32(static_cast<std::uint32_t>(chart.phrases.size()));
    for (const ChartPhrase& p : chart.phrases) {
        out.u32(static_cast<std::uint32_t>(p.start_sample));
        // Each phrase record is 32 bytes: the start followed by these seven words in this order.
        for (std::uint32_t word : {p.duration_samples, p.phrase_start, p.phrase_end, p.animation, p.reserved_14,
                                   p.reserved_18, p.reserved_1c})
            out.u32(word);
    }
    out.u32(static_cast<std::uint32_t>(chart.guards.size()));
    for (const ChartGuard& g : chart.guards) {
        out.u32(static_cast<std::uint32_t>(g.start_sample));
        out.u32(g.button);
        out.u32(g.reserved_08);
        out.u32(g.reserved_0c);
    }
    out.u32(static_cast<std::uint32_t>(chart.auxiliary_fragments.size()));
    for (const ChartAuxiliaryFragment& a : chart.auxiliary_fragments) {
        out.u32(static_cast<std::uint32_t>(a.start_sample));
        out.u32(a.duration_samples);
        out.u32(a.reserved_08);
        out.u32(a.reserved_0c);
    }
    // The slack is counted in the body size, so a reader has to skip it to reach the next record.
    out.zeros(slack);
    // The body size leaves out the 44-byte head (tag, 4 zeros, size, 24 zeros, start, end). A
    // chart with no fragments and no slack gets 16, the four counts. Each trace, guard or
    // auxiliary record adds 16 and each phrase adds 32.
    out.patch_u32(body_size_at, static_cast<std::uint32_t>(out.size() - (start + 44)));
}

// Sets section.file_offset before writing. Each layout then appends its own section body after
// these 48 bytes.
inline void write_section_head(ByteWriter& out, ChartSection& section) {
    section.file_offset = static_cast<std::uint32_t>(out.size());
    out.text("CHLS");
    out.zeros(32);
    out.u32(section.battle_phase);
    out.f32(section.tempo);
    out.u32(section.duration_samples);
}

// This 36-byte head is shared by both layouts: the index and two 16-byte name fields. Each layout
// appends its own frame fields after it.
inline void write_cue_head(ByteWriter& out, const ChartCue& cue) {
    out.u32(cue.index);
    out.fixed_text(cue.fallback_name, 16);
    out.fixed_text(cue.audio_section_name, 16);
}

// 292 bytes in all: tag, header word, 28 zero bytes and a 256-byte path field.
inline void write_song_head(ByteWriter& out, std::uint32_t header_word, const std::string& imc_path) {
    out.text("SNGS");
    out.u32(header_word);
    out.zeros(28);
    out.fixed_text(imc_path, 256);
}

}  // namespace detail

// The PS2 layout. `chart` gives the content; its mix is written as it is (the reader clamps)
// and the file offsets are ignored.
inline ChcFile build_ps2_chc(const ChartData& chart, const ChcOptions& options = {}) {
    ChcFile file;
    // Starts from the input, so every field the layout stores unchanged already matches. Only the
    // mix and the offsets are rewritten below.
    file.expected = chart;
    ChartData& expected = file.expected;
    ByteWriter out;
    detail::write_song_head(out, options.header_word, chart.imc_path);
    // Four ranges as float pairs, 32 bytes, written exactly as given.
    for (const FrameRange* range : {&chart.win_a, &chart.win_b, &chart.lose_pre, &chart.lose_post}) {
        out.f32(range->first_frame);
        out.f32(range->last_frame);
    }
    // Below 0x1500 the mix words are still written, but the expected chart gets default channels
    // because the reader ignores them.
    expected.audio_mix_authored = options.header_word >= 0x1500;
    for (std::size_t i = 0; i < chart.audio_mix_channels.size(); ++i) {
        const AudioMixChannel& channel = chart.audio_mix_channels[i];
        out.u32(static_cast<std::uint32_t>(channel.volume));
        out.u32(static_cast<std::uint32_t>(channel.pan));
        // The file holds the raw values; only the expected copy is clamped, which is why the
        // header comment says the reader clamps.
        expected.audio_mix_channels[i] = expected.audio_mix_authored
                                             ? AudioMixChannel{clamp_mix_value(channel.volume), clamp_mix_value(channel.pan)}
                                             : AudioMixChannel{};
    }
    out.f32(chart.gameplay_speed_factor);
    out.u32(static_cast<std::uint32_t>(chart.cues.size()));
    for (const ChartCue& cue : chart.cues) {
        detail::write_cue_head(out, cue);
        out.f32(cue.first_frame);
        out.f32(cue.last_frame);
        out.u32(cue.timeline_advance_samples);
    }
    // With the count omitted, the expected chart still keeps every section, so it matches the
    // reader only when the chart has one section per cue.
    if (!options.omit_section_count) out.u32(static_cast<std::uint32_t>(chart.sections.size()));
    // Iterates the expected sections, not the input's, so that the writers' file offsets are
    // recorded in the result.
    for (ChartSection& section : expected.sections) {
        detail::write_section_head(out, section);
        out.u32(static_cast<std::uint32_t>(section.tempo_changes.size()));
        for (const ChartTempoChange& change : section.tempo_changes) {
            out.u32(change.start_sample);
            out.f32(change.tempo);
            out.f32(change.reserved_08);
            out.f32(change.reserved_0c);
        }
        out.u32(static_cast<std::uint32_t>(section.conditions.size()));
        for (const BranchCondition& condition : section.conditions) {
            out.u32(condition.type);
            out.f32(condition.argument);
            out.u32(static_cast<std::uint32_t>(condition.true_effect));
            out.u32(static_cast<std::uint32_t>(condition.false_effect));
        }
        out.u32(section.player_count);
        out.u32(section.charts_per_player);
        // Writes every chart in the section, whatever player_count and charts_per_player claim.
        for (SectionChart& section_chart : section.charts) detail::write_chc_chart(out, section_chart, options.chart_slack);
    }
    out.u32(20);
    // Each player adds five phases of eight floats, 160 bytes, in the order intro, charge, battle,
    // harmony, end.
    for (const PlayerEnergyFactors& player : chart.players) {
        for (const EnergyDamageFactors* phase : {&player.intro, &player.charge, &player.battle, &player.harmony, &player.end})
            for (float value : {phase->starting_energy, phase->charge_gain_press, phase->attack_damage_press,
                                phase->guard_gain, phase->attack_miss_damage, phase->guard_miss_damage,
                                phase->charge_gain_release, phase->attack_damage_release})
                out.f32(value);
    }
    file.bytes.assign(out.data().begin(), out.data().end());
    return file;
}

// The bonus disc's layout: whole frame numbers, 96-byte cues, one chart per player, no speed
// factor, mix or factors (the expected chart gets the layout's defaults), no tempo changes or
// conditions.
inline ChcFile build_extra_chc(const ChartData& chart) {
    ChcFile file;
    ChartData& expected = file.expected;
    expected = chart;
    // The bonus layout stores no speed factor, mix or factors, so the expected chart carries the
    // values the reader must fill in instead.
    expected.gameplay_speed_factor = 240.0f;
    expected.audio_mix_authored = false;
    expected.audio_mix_channels = AudioMix{};
    // In field order from starting_energy to attack_damage_release, the same order build_ps2_chc
    // writes the factors in.
    const EnergyDamageFactors defaults{0.5f, 0.03f, 0.04f, 0.04f, 0.05f, 0.05f, 1.0f, 1.0f};
    expected.players.fill(PlayerEnergyFactors{defaults, defaults, defaults, defaults, defaults});

    ByteWriter out;
    detail::write_song_head(out, 0, chart.imc_path);
    // Frames are truncated to whole numbers and the expected range gets the same value back, for
    // example 359.5 becomes 359.
    for (FrameRange* range : {&expected.win_a, &expected.win_b, &expected.lose_pre}) {
        const auto first = static_cast<std::uint32_t>(range->first_frame);
        const auto last = static_cast<std::uint32_t>(range->last_frame);
        out.u32(first);
        out.u32(last);
        *range = FrameRange{static_cast<float>(first), static_cast<float>(last)};
    }
    // Only three ranges are stored, so the expected lose_post repeats lose_pre.
    expected.lose_post = expected.lose_pre;
    out.u32(static_cast<std::uint32_t>(chart.cues.size()));
    // Each cue is 96 bytes: the 36-byte head, three words and 48 zero bytes. Its frames are
    // truncated like the ranges.
    for (ChartCue& cue : expected.cues) {
        detail::write_cue_head(out, cue);
        const auto first = static_cast<std::uint32_t>(cue.first_frame);
        const auto last = static_cast<std::uint32_t>(cue.last_frame);
        out.u32(first);
        out.u32(last);
        out.u32(cue.timeline_advance_samples);
        out.zeros(48);
        cue.first_frame = static_cast<float>(first);
        cue.last_frame = static_cast<float>(last);
    }
    out.u32(static_cast<std::uint32_t>(chart.sections.size()));
    // Tempo changes and conditions are dropped, and the player count is taken from the number of
    // charts. The expected section is made to match what this layout can carry.
    for (ChartSection& section : expected.sections) {
        section.tempo_changes.clear();
        section.conditions.clear();
        section.player_count = static_cast<std::uint32_t>(section.charts.size());
        section.charts_per_player = 1;
        detail::write_section_head(out, section);
        out.u32(0);
        out.u32(section.player_count);
        // Always written with no slack.
        for (SectionChart& section_chart : section.charts) detail::write_chc_chart(out, section_chart, 0);
    }
    file.bytes.assign(out.data().begin(), out.data().end());
    return file;
}

// A chart of `section_count` sections with `player_count` players (one chart each), every
// chart holding `fragments` fragments of every kind with varied values; conditions chain each
// section to the next. Deterministic, so fixtures and benchmarks are stable.
inline ChartData make_test_chart(int section_count, int player_count, int fragments) {
    ChartData chart;
    // The factors are cleared here and then every player's factors are overwritten at the end.
    clear_player_energy_factors(chart.players);
    chart.imc_path = "SOUND/STAGE01.IMC";
    chart.gameplay_speed_factor = 240.0f;
    for (std::size_t i = 0; i < chart.audio_mix_channels.size(); ++i)
        chart.audio_mix_channels[i] = {static_cast<std::int32_t>(30000 - 1000 * i), static_cast<std::int32_t>(4096 * i)};
    chart.win_a = {120.0f, 239.0f};
    chart.win_b = {240.0f, 359.5f};
    chart.lose_pre = {360.0f, 419.0f};
    chart.lose_post = {420.0f, 480.25f};
    for (int s = 0; s < section_count; ++s) {
        ChartCue cue;
        cue.index = static_cast<std::uint32_t>(s);
        cue.fallback_name = "SEC" + std::to_string(s);
        // Odd sections get an empty audio section name, so both the named and the empty case are
        // covered.
        cue.audio_section_name = s % 2 == 0 ? "AUDIO_" + std::to_string(s) : "";
        cue.first_frame = 100.0f * static_cast<float>(s);
        cue.last_frame = 100.0f * static_cast<float>(s) + 99.0f;
        cue.timeline_advance_samples = 160000u * static_cast<std::uint32_t>(s);
        chart.cues.push_back(cue);

        ChartSection section;
        section.battle_phase = static_cast<std::uint32_t>(s % 6);
        section.tempo = 120.0f + 0.1f * static_cast<float>(s);
        section.duration_samples = 192000;
        section.tempo_changes.push_back({0, section.tempo, 0.0f, 1.5f});
        // Each section except the last gets one condition pointing at the next section, with false
        // effect -1.
        if (s + 1 < section_count) section.conditions.push_back({1, 0.5f, s + 1, -1});
        section.player_count = static_cast<std::uint32_t>(player_count);
        section.charts_per_player = 1;
        for (int p = 0; p < player_count; ++p) {
            SectionChart c;
            c.start_sample = 192000u * static_cast<std::uint32_t>(s);
            c.end_sample = c.start_sample + 192000u;
            for (int f = 0; f < fragments; ++f) {
                // Later players start earlier. Player 1's fragment 0 starts at -2400, and its
                // auxiliary fragment at -2500, so negative starts are always exercised when there
                // are at least two players.
                const std::int32_t at = 4800 * f - 2400 * p;
                const auto id = static_cast<std::uint32_t>(f);
                // The angle cycles through -1.5 to 1.5 in steps of 0.25 over 13 fragments. The
                // curve is 1 on every third fragment.
                c.traces.push_back({at, 4800u + 240u * id, 0.25f * static_cast<float>(f % 13) - 1.5f, id % 3 == 0 ? 1u : 0u});
                c.phrases.push_back({at, 2400u, id, id + 1, id % 4, 0x14, 0x18, 0x1C});
                c.guards.push_back({at + 1200, id % 4, 8, 12});
                c.auxiliary_fragments.push_back({at - 100, 960u, id, 0xFFFFFFFFu});
            }
            section.charts.push_back(std::move(c));
        }
        chart.sections.push_back(std::move(section));
    }
    for (std::size_t p = 0; p < chart.players.size(); ++p) {
        // Player p's base is 0.1·(p+1). Its last factor is -0.0f, which compares equal to 0.0f but
        // has the sign bit set.
        const float base = 0.1f * static_cast<float>(p + 1);
        for (EnergyDamageFactors* phase : {&chart.players[p].intro, &chart.players[p].charge, &chart.players[p].battle,
                                           &chart.players[p].harmony, &chart.players[p].end})
            *phase = {base + 0.5f, 0.03f, 0.04f, 0.04f, base * 0.05f, 0.05f, 1.0f, -0.0f};
    }
    return chart;
}

}  // namespace kest::test
