/*
 * Exercises how StageRuntime turns timing offsets and energy events into meter changes and score:
 * grade_timing grades one offset against a window, apply_meter_delta scales, clamps and labels a
 * single change, and apply_energy_event picks a factor block by phase code, applies energy only in
 * matching phases and adds score. Each test builds a chart with ChartBuilder and hands
 * StageRuntime::load a pointer to it, so the chart has to outlive every later call on that
 * runtime. The table tests run their rows in order on one runtime, resetting modifiers and energy
 * before each row so no row inherits the last one's meter.
 */
#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

using namespace kest::stage;
using kest::test::ChartBuilder;
using kest::test::phase_attack;
using kest::test::phase_charge;

// Both samples sit a million past zero, so only their difference matters. Quality is 1 - |offset|
// / window: 700 / 3800 leaves about 0.816 (great), 760 leaves exactly 0.8 (good, not above 0.8),
// and 1900 leaves 0.5 (ok). The window's edge still grades ok at 0, while one sample beyond on
// either side, or a zero window, is a miss.
TEST(TimingGrade, GradesTheOffsetAgainstTheWindowInFloat) {
    struct Case {
        std::int64_t offset;
        std::int64_t window;
        const char* label;
        float quality;
    };
    const Case cases[] = {
        {700, 3800, "great", 1.0f - 700.0f / 3800.0f},
        {760, 3800, "good", 0.8f},  // exactly 0.8f is not above it
        {1900, 3800, "ok", 0.5f},
        {3800, 3800, "ok", 0.0f},
        {3801, 3800, "miss", 0.0f},
        {-3801, 3800, "miss", 0.0f},
        {0, 0, "miss", 0.0f},
    };
    for (const Case& c : cases) {
        const TimingGrade g = grade_timing(1000000 + c.offset, 1000000, c.window);
        EXPECT_STREQ(g.label, c.label) << c.offset;
        // Exact equality, because the expected qualities are computed in float the same way, so
        // any change of precision in grade_timing shows up here.
        EXPECT_EQ(g.quality, c.quality) << c.offset;
    }
}

class EnergyTest : public ::testing::Test {
protected:
    // Rebuilds the chart before each load: one 480000-sample section in the given phase, with a
    // press damage above 1 for player 0's battle block and a release gain for the charge block.
    void load(std::uint32_t phase) {
        ChartBuilder b;
        b.section(phase, 480000);
        b.data().players[0].battle.attack_damage_press = 5.0f;
        b.data().players[0].charge.charge_gain_release = 0.5f;
        chart = b.build();
        runtime.load({}, &chart, false);
    }
    // Kept by the fixture because the runtime holds only a pointer to it.
    kest::ChartData chart;
    StageRuntime runtime;
};

TEST_F(EnergyTest, MeterDeltasScaleClampAndReportWhatHappened) {
    load(phase_attack);
    struct Case {
        const char* name;
        std::uint64_t side;
        float start;
        float delta;
        float multiplier;
        bool no_death;
        float expected;
        const char* label;
    };
    // Worked rows: doubled damage gives 1.0 - 0.3 * 2 = 0.4. Under the no-death modifier a player
    // stops at 0.01 while the enemy still reaches 0. A -5 against a maximum of 1 becomes -0.05,
    // leaving 0.95.
    const Case cases[] = {
        {"gain clamped at the maximum", 0, 0.98f, 0.05f, 1.0f, false, 1.0f, "applied"},
        {"damage doubled for a player", 0, 1.0f, -0.3f, 2.0f, false, 0.4f, "applied"},
        {"no damage at multiplier 0", 0, 1.0f, -0.3f, 0.0f, false, 1.0f, "clamped_no_change"},
        {"no death floor", 0, 0.2f, -0.5f, 1.0f, true, 0.01f, "applied"},
        {"no floor for the enemy", 1, 0.2f, -0.5f, 1.0f, true, 0.0f, "applied"},
        {"a hundred-scale delta is cut to a hundredth", 1, 1.0f, -5.0f, 1.0f, false, 0.95f, "applied"},
        {"zero delta", 0, 0.5f, 0.0f, 1.0f, false, 0.5f, "zero_delta"},
        {"side out of range", 4, 0.5f, 0.1f, 1.0f, false, 0.5f, "side_oob"},
        {"inactive side", 2, 1.0f, 0.1f, 1.0f, false, 1.0f, "side_inactive"},
    };
    for (const Case& c : cases) {
        runtime.set_modifiers(c.no_death, false, false, c.multiplier, 1.0f);
        // Side 4 is out of range, so no energy is set or read for it.
        if (c.side < 4) runtime.set_side_energy(c.side, c.start);
        const MeterChange m = runtime.apply_meter_delta(c.side, c.delta);
        EXPECT_STREQ(m.label, c.label) << c.name;
        if (c.side < 4) {
            EXPECT_FLOAT_EQ(runtime.sides[c.side].energy, c.expected) << c.name;
            // For the inactive side the applied amount is checked as 0, since its meter must not
            // move.
            EXPECT_FLOAT_EQ(m.applied, c.expected - (c.side == 2 ? c.expected : c.start)) << c.name;
        }
    }
    EXPECT_STREQ(runtime.apply_meter_delta(0, std::numeric_limits<float>::infinity()).label, "nonfinite_delta");

    // Once the maximum was raised, large deltas count in full.
    runtime.set_modifiers(false, false, false, 1.0f, 1.0f);
    // An energy of 2 raises the maximum, so the press factor of 5 is no longer cut to a hundredth.
    // It empties the meter, flashes the damage and records the full -2 actually taken.
    runtime.set_side_energy(1, 2.0f);
    runtime.apply_energy_event({event_attack_press, 0, 1.0f, 0.0f, current_phase, current_factor_phase, true});
    EXPECT_EQ(runtime.sides[1].energy, 0.0f);
    EXPECT_EQ(runtime.sides[1].damage_flash, 10);
    EXPECT_FLOAT_EQ(runtime.sides[1].pending_delta, -2.0f);
}

TEST_F(EnergyTest, EventsApplyOnlyInTheirPhasesButChargeEventsScoreWithoutChargeGain) {
    load(phase_attack);
    // In an attack section a charge press is skipped whole, giving no energy and no score. rfind
    // at position 0 checks that the energy line starts with the SKIP prefix.
    runtime.apply_energy_event({event_charge_press, 0, 1.0f, 0.0f, current_phase, current_factor_phase, true});
    EXPECT_EQ(runtime.sides[0].energy, 1.0f);
    EXPECT_EQ(runtime.score, 0u);
    EXPECT_EQ(runtime.judge.energy_line.rfind("SKIP charge_press mode=Attack phase=2 src=0 side=", 0), 0u)
        << runtime.judge.energy_line;

    load(phase_charge);
    // With charge gain off the event still scores quality times 100 (0.9 gives 90) but leaves the
    // meter alone.
    runtime.charge_gain_enabled = false;
    runtime.set_side_energy(0, 0.5f);
    runtime.apply_energy_event({event_charge_press, 0, 0.9f, 0.0f, current_phase, current_factor_phase, true});
    EXPECT_EQ(runtime.sides[0].energy, 0.5f);
    EXPECT_EQ(runtime.score, 90u);
    runtime.charge_gain_enabled = true;
    runtime.apply_energy_event({event_charge_press, 0, 1.0f, 0.0f, current_phase, current_factor_phase, true});
    EXPECT_FLOAT_EQ(runtime.sides[0].energy, 0.55f);
    EXPECT_EQ(runtime.judge.energy_line.rfind("APPLY charge_press mode=Charge phase=1 src=0 side=0/applied", 0), 0u)
        << runtime.judge.energy_line;
}

TEST_F(EnergyTest, ScoresGuardsAndTailsAndSaturates) {
    load(phase_charge);
    // A guard scores 100 per unit of quality; with these values the tail event adds 5000 and
    // relabels the judgement.
    runtime.apply_energy_event({event_guard_ok, 0, 0.9f, 0.0f, current_phase, current_factor_phase, true});
    EXPECT_EQ(runtime.score, 90u);
    runtime.apply_energy_event({event_charge_tail, 0, 1.0f, 200.0f, current_phase, current_factor_phase, true});
    EXPECT_EQ(runtime.score, 5090u);
    EXPECT_EQ(runtime.judge.label, "tail");
    // Side 2 of a duet scores for player 0 with player 0's factors; an inactive or enemy side
    // scores nothing.
    runtime.apply_energy_event({event_guard_ok, 1, 1.0f, 0.0f, current_phase, current_factor_phase, true});
    EXPECT_EQ(runtime.score, 5090u);
    // This is 95 below the maximum, so adding 100 would wrap; the score saturates at 4294967295
    // instead.
    runtime.score = 4294967200u;
    runtime.apply_energy_event({event_guard_ok, 0, 1.0f, 0.0f, current_phase, current_factor_phase, true});
    EXPECT_EQ(runtime.score, 4294967295u);
}

TEST_F(EnergyTest, ADuetPartnerEventUsesTheFactorsOfItsParity) {
    ChartBuilder b;
    b.section(phase_attack, 480000);
    b.data().players[0].battle.guard_gain = 0.3f;
    b.data().players[2].battle.guard_gain = 0.0f;
    chart = b.build();
    kest::gamedata::PlayableStageEntry e;
    e.mode = 2;
    e.duet = true;
    e.players = 3;
    // A duet entry, so side 2 exists as side 0's partner.
    runtime.load(e, &chart, false);
    runtime.set_side_energy(0, 0.5f);
    // Side 2's guard uses player 0's gain of 0.3, not player 2's 0, raising side 0 from 0.5 to 0.8
    // and scoring 100.
    runtime.apply_energy_event({event_guard_ok, 2, 1.0f, 0.0f, current_phase, current_factor_phase, true});
    EXPECT_FLOAT_EQ(runtime.sides[0].energy, 0.8f);
    EXPECT_EQ(runtime.score, 100u);
}

// Each phase code reads its own block: 0 intro, 1 charge, 4 harmony, 5 end, and the battle
// block for 2, 3 and any other code. Every block gets its own factors here, so a code that
// reads its neighbour's block shows.
TEST(EnergyFactorBlocks, EachPhaseCodeReadsItsOwnBlock) {
    ChartBuilder b;
    b.section(kest::test::phase_harmony, 480000);
    kest::PlayerEnergyFactors& f = b.data().players[0];
    const std::pair<kest::EnergyDamageFactors*, float> blocks[] = {
        {&f.intro, 0.11f}, {&f.charge, 0.12f}, {&f.battle, 0.13f}, {&f.harmony, 0.14f}, {&f.end, 0.15f}};
    // Every block gets a distinct value in three fields at once, so starting energy, guard gain
    // and press damage all point back to the block that was read.
    for (auto [block, value] : blocks) {
        block->starting_energy = value;
        block->guard_gain = value;
        block->attack_damage_press = value;
    }
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    // A harmony stage starts each side at the harmony block's energy.
    EXPECT_FLOAT_EQ(runtime.sides[0].energy, 0.14f);

    // Codes 2, 3 and 6 all resolve to the battle block's 0.13.
    const std::pair<std::int32_t, float> gains[] = {{0, 0.11f}, {1, 0.12f}, {2, 0.13f}, {3, 0.13f},
                                                    {4, 0.14f}, {5, 0.15f}, {6, 0.13f}};
    for (auto [code, gain] : gains) {
        runtime.set_side_energy(0, 0.5f);
        // The factor phase is the code under test here, in place of current_factor_phase.
        runtime.apply_energy_event({event_guard_ok, 0, 1.0f, 0.0f, current_phase, code, true});
        EXPECT_FLOAT_EQ(runtime.sides[0].energy, 0.5f + gain) << "phase code " << code;
    }

    // A press in the harmony section hurts the opponent by the harmony block's press factor.
    runtime.set_side_energy(1, 1.0f);
    runtime.apply_energy_event({event_attack_press, 0, 1.0f, 0.0f, current_phase, current_factor_phase, true});
    EXPECT_FLOAT_EQ(runtime.sides[1].energy, 1.0f - 0.14f);
    EXPECT_FLOAT_EQ(runtime.judge.press_factor, 0.14f);
}

TEST(EnergyFactorBlocks, TheFirstSectionsPhaseChoosesTheStartingEnergy) {
    // Guard and the unknown code 9 both fall back to the battle block. The second section, always
    // harmony, never changes the starting energy.
    const std::pair<std::uint32_t, float> cases[] = {{kest::test::phase_intro, 0.11f},  {kest::test::phase_charge, 0.12f},
                                                     {kest::test::phase_attack, 0.13f}, {kest::test::phase_guard, 0.13f},
                                                     {kest::test::phase_harmony, 0.14f}, {kest::test::phase_end, 0.15f},
                                                     {9, 0.13f}};
    for (auto [phase, energy] : cases) {
        ChartBuilder b;
        b.section(phase, 96000);
        b.section(kest::test::phase_harmony, 96000);
        // Player 1's factors set side 1's starting energy.
        kest::PlayerEnergyFactors& f = b.data().players[1];
        f.intro.starting_energy = 0.11f;
        f.charge.starting_energy = 0.12f;
        f.battle.starting_energy = 0.13f;
        f.harmony.starting_energy = 0.14f;
        f.end.starting_energy = 0.15f;
        const kest::ChartData chart = b.build();
        StageRuntime runtime;
        runtime.load({}, &chart, false);
        EXPECT_FLOAT_EQ(runtime.sides[1].energy, energy) << "first phase " << phase;
    }
}

TEST_F(EnergyTest, AnAppliedChangeRedrawsTheUndecidedBranch) {
    load(phase_attack);
    // An applied change redraws branch_random. After next_section the value stays as it is.
    const float before = runtime.branch_random;
    runtime.apply_meter_delta(0, -0.1f);
    EXPECT_NE(runtime.branch_random, before);
    runtime.next_section();
    const float frozen = runtime.branch_random;
    runtime.apply_meter_delta(0, -0.1f);
    EXPECT_EQ(runtime.branch_random, frozen);
}

}  // namespace
