/*
 * Tests for StageRuntime and its side sets. Each test builds a small chart with ChartBuilder,
 * loads it with a playable stage entry and a mirror flag, then drives the runtime through
 * advance_to, start_section, set_modifiers or the energy setters and checks its public fields
 * directly. load has to come first, since it fills the sides, section lengths, pending phrases and
 * guards that the later calls read. Thrown failures are checked by the message that error_of
 * catches.
 */
#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace kest::stage;
using kest::test::ChartBuilder;
using kest::test::phase_attack;
using kest::test::phase_charge;

kest::gamedata::PlayableStageEntry single_entry() { return {}; }

// Duet entry whose player count decides how many sides load makes active; with 3 players, sides 0
// to 2 are active and side 3 is not.
kest::gamedata::PlayableStageEntry duet_entry(int players) {
    kest::gamedata::PlayableStageEntry e;
    e.mode = 2;
    e.duet = true;
    e.players = players;
    return e;
}

// Five attack sections of one second with a phrase each.
kest::ChartData five_sections() {
    ChartBuilder b;
    // Each section is 48000 samples long, so the five end together at 240000. Each section's
    // single phrase at 4800 is why a fresh section start leaves exactly one pending phrase.
    for (int i = 0; i < 5; ++i) b.chart(b.section(phase_attack, 48000), 0).straight_trace(0, 40000).phrase(4800, 9600);
    return b.build();
}

TEST(StageSides, DuetSetsClampTheirCountAndOnlySideZeroIsThePlayer) {
    struct Case {
        int count;
        int active;
    };
    // Counts of 0 and -3 are raised to one active side and 7 is cut to four, while 3 is kept as it
    // is.
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{3, 3}, Case{7, 4}}) {
        const StageSides sides = StageRuntime::make_duet_sides(c.count);
        for (int i = 0; i < 4; ++i) {
            const StageSide& s = sides[static_cast<std::size_t>(i)];
            EXPECT_EQ(s.name, "P" + std::to_string(i + 1));
            EXPECT_EQ(s.active, i < c.active) << c.count;
            EXPECT_EQ(s.role, i < c.active ? role_duet : role_none);
            EXPECT_EQ(s.is_player, i == 0);
            EXPECT_EQ(s.display_energy, i < c.active ? 1.0f : 0.0f);
            // Every side starts with energy 1, inactive ones too; only the display energy drops to
            // 0 for inactive sides.
            EXPECT_EQ(s.energy, 1.0f);
        }
    }
    const StageSides d = StageRuntime::make_default_sides();
    EXPECT_EQ(d[0].name, "PLAYER");
    EXPECT_EQ(d[1].role, role_enemy);
    EXPECT_FALSE(d[2].active);
    EXPECT_EQ(d[3].display_energy, 0.0f);
}

TEST(StageRuntimeLoad, StartsSectionZeroWithEachSideStartingEnergyFromItsOwnFactorRecord) {
    ChartBuilder b;
    b.chart(b.section(phase_charge, 96000), 0).phrase(0, 100);
    b.data().players[0].charge.starting_energy = 0.5f;
    b.data().players[2].charge.starting_energy = 0.25f;
    const kest::ChartData chart = b.build();

    StageRuntime runtime;
    runtime.load(duet_entry(3), &chart, false);
    ASSERT_TRUE(runtime.loaded());
    EXPECT_EQ(runtime.sides[0].energy, 0.5f);
    EXPECT_EQ(runtime.sides[2].energy, 0.25f);  // record 2, not the parity's record 0
    EXPECT_EQ(runtime.sides[3].energy, 1.0f);   // inactive: untouched
    EXPECT_EQ(runtime.current_section, 0u);
    EXPECT_EQ(runtime.lead_in_samples, 1440000);
    EXPECT_TRUE(runtime.window_gating);
    EXPECT_EQ(runtime.section_lengths.size(), 1u);

    // A null chart leaves the runtime unloaded; a chart whose trace cannot be sampled too,
    // and the error comes out of load.
    runtime.load(single_entry(), nullptr, false);
    EXPECT_FALSE(runtime.loaded());
    kest::ChartData bad = chart;
    // A zero speed factor makes trace sampling throw, and error_of returns the thrown message.
    bad.gameplay_speed_factor = 0.0f;
    bad.sections[0].charts[0].traces = {{0, 4800, 0.0f, 0}, {4800, 0, 0.0f, 0}};
    EXPECT_EQ(kest::test::error_of([&] { runtime.load(single_entry(), &bad, false); }),
              "Cannot build trace samples: invalid speed factor");
    // A failed load leaves the chart pointer null instead of keeping the chart loaded before it.
    EXPECT_FALSE(runtime.loaded());
    EXPECT_EQ(runtime.chart, nullptr);
}

TEST(StageRuntimeLoad, TimingProfileComesFromPortableVisualsOrThePlatform) {
    const kest::ChartData chart = five_sections();
    StageRuntime runtime;
    kest::gamedata::PlayableStageEntry e;
    e.platform = 1;
    runtime.load(e, &chart, false);
    // Either platform 1 or portable visuals is enough to give timing profile 1.
    EXPECT_EQ(runtime.timing_profile, 1);
    e.platform = 0;
    e.portable_visuals = true;
    runtime.load(e, &chart, false);
    EXPECT_EQ(runtime.timing_profile, 1);
}

TEST(StageRuntimeLoad, MirroringFlipsThePathAroundTheVerticalAxis) {
    const kest::ChartData chart = five_sections();
    StageRuntime plain;
    StageRuntime mirrored;
    plain.load(single_entry(), &chart, false);
    mirrored.load(single_entry(), &chart, true);
    const TracePath& a = plain.sections[0].charts[0].trace_path;
    const TracePath& m = mirrored.sections[0].charts[0].trace_path;
    ASSERT_EQ(a.size(), m.size());
    ASSERT_GE(a.size(), 2u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(m[i].x, -a[i].x);
        EXPECT_EQ(m[i].y, a[i].y);
        // 3.1415927f is pi in float, so each heading becomes pi minus itself, mirroring it across
        // the vertical axis; x changes sign and y is kept.
        EXPECT_EQ(m[i].angle, 3.1415927f - a[i].angle);
    }
}

TEST(StageRuntimeStart, RestartsAnySectionKeepingTheScoreAndRefusesOneBeyond) {
    const kest::ChartData chart = five_sections();
    StageRuntime runtime;
    runtime.load(single_entry(), &chart, false);
    runtime.score = 1234;
    // Sections are numbered 0 to 4, so 5 is one past the end; the runtime stays on section 0.
    EXPECT_EQ(kest::test::error_of([&] { runtime.start_section(5, 0); }), "StageRuntime start section out of range");
    EXPECT_EQ(runtime.current_section, 0u);

    runtime.advance_to(500000);
    ASSERT_TRUE(runtime.finished);
    // The second argument becomes both the clock and the section start (192000 = 4 × 48000).
    // Position goes back to 0 and finished is cleared, while the score survives and visits[4]
    // counts this one start.
    runtime.start_section(4, 192000);
    EXPECT_FALSE(runtime.finished);
    EXPECT_EQ(runtime.current_section, 4u);
    EXPECT_EQ(runtime.clock, 192000);
    EXPECT_EQ(runtime.section_start, 192000);
    EXPECT_EQ(runtime.position, 0);
    EXPECT_EQ(runtime.score, 1234u);
    EXPECT_EQ(runtime.visits[4], 1);
    EXPECT_EQ(runtime.pending_phrases.size(), 1u);
}

TEST(StageRuntimeModifiers, ClampMultipliersAndRaiseAnEmptyPlayerUnderNoDeath) {
    const kest::ChartData chart = five_sections();
    StageRuntime runtime;
    runtime.load(single_entry(), &chart, false);
    // Both multipliers are clamped to 0..4, so 5 becomes 4 and -1 becomes 0.
    runtime.set_modifiers(false, false, false, 5.0f, -1.0f);
    EXPECT_EQ(runtime.player_damage_multiplier, 4.0f);
    EXPECT_EQ(runtime.enemy_damage_multiplier, 0.0f);

    runtime.set_side_energy(0, 0.0f);
    runtime.set_modifiers(false, false, false, 1.0f, 1.0f);
    EXPECT_EQ(runtime.sides[0].energy, 0.0f);
    // With no-death on, an empty player is raised to 0.01 in both energy and display energy.
    // visits[0] stays at 1, so the section is not restarted.
    runtime.set_modifiers(true, false, false, 1.0f, 1.0f);
    EXPECT_EQ(runtime.sides[0].energy, 0.01f);
    EXPECT_EQ(runtime.sides[0].display_energy, 0.01f);
    EXPECT_EQ(runtime.visits[0], 1);
}

TEST(StageRuntimeEnergy, PlayerEnergyRaisesTheMaximumAndTakesNaNAsZero) {
    const kest::ChartData chart = five_sections();
    StageRuntime runtime;
    runtime.load(single_entry(), &chart, false);
    // A value above the maximum raises the maximum; a lower value at 240 leaves it at 2.5.
    runtime.set_player_energy(2.5f);
    EXPECT_EQ(runtime.sides[0].energy, 2.5f);
    EXPECT_EQ(runtime.sides[0].max_energy, 2.5f);
    EXPECT_EQ(runtime.sides[1].energy, 1.0f);
    runtime.set_player_energy(0.4f);
    EXPECT_EQ(runtime.sides[0].energy, 0.4f);
    EXPECT_EQ(runtime.sides[0].max_energy, 2.5f);
    runtime.set_player_energy(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(runtime.sides[0].settled_energy, 0.0f);
}

TEST(StageRuntimeSummary, ClampsTheFirstActivePlayersEnergyOrFallsBackToAnyActiveSide) {
    const kest::ChartData chart = five_sections();
    StageRuntime runtime;
    runtime.load(single_entry(), &chart, false);
    // The summary clamps 1.7 to 1.0 and reports the counts given here, which sum to 1 + 2 + 3 + 4
    // = 10.
    runtime.set_player_energy(1.7f);
    runtime.judgement_counts = {1, 2, 3, 4};
    StageResultSummary s = runtime.result_summary();
    EXPECT_EQ(s.final_energy, 1.0f);
    EXPECT_EQ(s.great + s.good + s.ok + s.miss, 10u);
    EXPECT_TRUE(s.valid);
    runtime.sides[0].active = false;
    runtime.sides[1].energy = 0.3f;
    // With side 0 inactive, the summary takes the energy of the next active side, 0.3; with no
    // active side it reports 0.
    EXPECT_EQ(runtime.result_summary().final_energy, 0.3f);
    runtime.sides[1].active = false;
    EXPECT_EQ(runtime.result_summary().final_energy, 0.0f);
}

TEST(StageRuntimeSections, SamplesLeftPreferALengthOverrideAndStopAtZero) {
    const kest::ChartData chart = five_sections();
    StageRuntime runtime;
    runtime.load(single_entry(), &chart, false);
    // At position 10000 in a 48000-sample section, 38000 samples are left. An override of 60000
    // gives 50000 left. An override of 0 falls back to 48000, and a position of 50000 past that
    // end clamps to 0.
    runtime.advance_to(10000);
    EXPECT_EQ(runtime.samples_left_in_section(), 38000);
    runtime.section_lengths[0] = 60000;
    EXPECT_EQ(runtime.samples_left_in_section(), 50000);
    runtime.section_lengths[0] = 0;
    runtime.position = 50000;
    EXPECT_EQ(runtime.samples_left_in_section(), 0);
}

TEST(StageRuntimeSections, GuardRunsEndWhereAPhraseStartsBetweenTwoGuards) {
    ChartBuilder b;
    const std::size_t s = b.section(phase_attack, 480000);
    b.chart(s, 0).guard(10000, 0).guard(20000, 1).phrase(30000, 4800).guard(40000, 2).guard(50000, 3);
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load(single_entry(), &chart, false);
    struct Case {
        std::int64_t position;
        bool in_run;
    };
    // 5000 lies before the first guard. 10000 and 20000 are inside the run, and the phrase at
    // 30000 breaks it. 45000 lies between the guards at 40000 and 50000. 50000 is the last guard
    // and still counts, and 50001 is past it. first_guard and last_guard stay the whole section's
    // 10000 and 50000 at every position.
    for (const Case c : {Case{5000, false}, Case{10000, true}, Case{20000, true}, Case{30000, false},
                         Case{45000, true}, Case{50000, true}, Case{50001, false}}) {
        runtime.advance_to(c.position);
        const StagePhaseState state = runtime.current_phase_state();
        EXPECT_EQ(state.in_guard_run, c.in_run) << c.position;
        EXPECT_EQ(state.outside_guard_run, !c.in_run);
        EXPECT_EQ(state.phase, StagePhase::Attack);
        EXPECT_EQ(state.first_guard, 10000);
        EXPECT_EQ(state.last_guard, 50000);
    }
    // Phrase and guard positions come back together in one list, in position order.
    const std::vector<std::int64_t> notes = runtime.current_section_notes();
    EXPECT_EQ(notes, (std::vector<std::int64_t>{10000, 20000, 30000, 40000, 50000}));
}

TEST(StageRuntimeSections, ASectionWithoutChartsPerPlayerHasNothingToJudge) {
    ChartBuilder b;
    const std::size_t s = b.section(phase_attack, 96000);
    b.chart(s, 0).guard(1000, 0).phrase(2000, 4800);
    // With zero charts per player, the notes on the chart are never picked up, even though the
    // builder placed them.
    b.data().sections[0].charts_per_player = 0;
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load(single_entry(), &chart, false);
    EXPECT_TRUE(runtime.pending_phrases.empty());
    EXPECT_TRUE(runtime.pending_guards.empty());
    EXPECT_TRUE(runtime.current_section_notes().empty());
    EXPECT_FALSE(runtime.current_phase_state().has_guards);
}

}  // namespace
