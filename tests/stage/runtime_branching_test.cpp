/*
 * Drives StageRuntime through charts built by ChartBuilder: each section's condition program picks
 * the next section from the two sides' energy, a random draw and which sides are active, and the
 * clock carries play across sections, around the practice loop and through a mode that plays every
 * branch of a split. Each case loads a chart, sets runtime fields directly, then calls
 * evaluate_branch, start_section or advance_to and reads the outcome, position, flags or log. A
 * condition is written as type, argument, the section taken when it holds and the one taken when
 * it fails; a value of -n instead moves n conditions forward, -1 being the very next one.
 */
#include "stage/stage_runtime.hpp"
#include "support/log_capture.hpp"
#include "support/chart_builder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kest::stage;
using kest::BranchCondition;
using kest::test::ChartBuilder;
using kest::test::phase_attack;

// Quiet NaN as a condition argument: every ordered comparison with it is false.
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

// n empty attack sections of `length` samples.
ChartBuilder sections_of(int n, std::uint32_t length = 480000) {
    ChartBuilder b;
    for (int i = 0; i < n; ++i) b.section(phase_attack, length);
    return b;
}

// expected holds whether the run ends first and the next section second; when the run ends the
// second is the section count or the value the program jumped to.
struct BranchCase {
    const char* name;
    std::vector<BranchCondition> program;  // of section 0 in a chart of 6 sections
    float player;
    float enemy;
    float random;
    BranchOutcome expected;
};

TEST(BranchProgram, DecidesTheNextSectionFromMetersSidesAndTheDraw) {
    // Types seen here: 0 always holds, 1 and 2 hold when the player's or enemy's energy is below
    // the argument, 3 when the draw is above it, 6 when the enemy's energy is above the player's;
    // 4 and 5 refer to sides that are inactive here and then hold exactly when the argument is
    // non-zero, NaN counting as non-zero. Types 9 and 12 are skipped.
    const BranchCase cases[] = {
        {"no conditions: the next section", {}, 1, 1, 0, {false, 1}},
        {"random above 0.5 taken", {{3, 0.5f, -1, 4}, {0, 0, 2, 0}}, 1, 1, 0.7f, {false, 2}},
        {"random above 0.5 not taken", {{3, 0.5f, -1, 4}, {0, 0, 2, 0}}, 1, 1, 0.3f, {false, 4}},
        {"player below", {{1, 0.5f, 3, 2}}, 0.4f, 1, 0, {false, 3}},
        {"player not below", {{1, 0.5f, 3, 2}}, 0.6f, 1, 0, {false, 2}},
        {"enemy below", {{2, 0.5f, 3, 2}}, 1, 0.2f, 0, {false, 3}},
        {"enemy ahead", {{6, 0, 5, 1}}, 0.2f, 0.8f, 0, {false, 5}},
        {"NaN argument compares false", {{1, nan_value, 3, 2}}, 0.1f, 1, 0, {false, 2}},
        {"side 2 inactive, argument set", {{4, 1.0f, 3, 2}}, 1, 1, 0, {false, 3}},
        {"side 2 inactive, NaN counts as set", {{4, nan_value, 3, 2}}, 1, 1, 0, {false, 3}},
        {"side 3 inactive, argument 0", {{5, 0.0f, 3, 2}}, 1, 1, 0, {false, 2}},
        {"unknown type skipped", {{9, 0, 3, 3}, {0, 0, 4, 0}}, 1, 1, 0, {false, 4}},
        // Every comparison is strict: a value equal to the argument is not below or above it.
        {"player at the argument is not below", {{1, 0.5f, 3, 2}}, 0.5f, 0.1f, 0, {false, 2}},
        {"enemy at the argument is not below", {{2, 0.5f, 3, 2}}, 0.1f, 0.5f, 0, {false, 2}},
        {"random at 0.5 is not above", {{3, 0.5f, -1, 4}, {0, 0, 2, 0}}, 1, 1, 0.5f, {false, 4}},
        {"enemy level with the player is not ahead", {{6, 0, 5, 1}}, 0.5f, 0.5f, 0, {false, 1}},
        {"side 3 inactive, argument set", {{5, 1.0f, 3, 2}}, 1, 1, 0, {false, 3}},
        {"side 2 inactive, argument 0", {{4, 0.0f, 3, 2}}, 1, 1, 0, {false, 2}},
        {"a skip of two passes one condition", {{0, 0, -2, 0}, {0, 0, 4, 0}, {0, 0, 5, 0}}, 1, 1, 0, {false, 5}},
        {"only unknown types end the run", {{9, 0, 3, 3}, {12, 0, 1, 1}}, 1, 1, 0, {true, 6}},
        {"skip past the end ends the run", {{0, 0, -3, 0}}, 1, 1, 0, {true, 6}},
        {"effect past the sections ends the run", {{0, 0, 9, 0}}, 1, 1, 0, {true, 9}},
    };
    for (const BranchCase& c : cases) {
        ChartBuilder b = sections_of(6);
        // Only section 0 gets the program; the other five have no conditions.
        b.data().sections[0].conditions = c.program;
        const kest::ChartData chart = b.build();
        StageRuntime runtime;
        runtime.load({}, &chart, false);
        runtime.sides[0].energy = c.player;
        runtime.sides[1].energy = c.enemy;
        runtime.branch_random = c.random;
        // load already leaves an outcome behind; clearing the flag lets evaluate_branch work it
        // out again from the energies and draw set here.
        runtime.branch_evaluated = false;
        runtime.evaluate_branch();
        EXPECT_EQ(runtime.branch_outcome, c.expected) << c.name;
    }
}

TEST(BranchProgram, TheLastSectionWithoutConditionsEndsTheRun) {
    const kest::ChartData chart = sections_of(2).build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    // With no conditions a section leads to the next one; from the last section that is 2, one
    // past the end, so the run ends.
    EXPECT_EQ(runtime.branch_outcome, (BranchOutcome{false, 1}));
    runtime.start_section(1, 0);
    EXPECT_EQ(runtime.branch_outcome, (BranchOutcome{true, 2}));
}

TEST(BranchProgram, SuccessorsListEveryReachableSectionOnce) {
    ChartBuilder b = sections_of(8);
    // Random to 3 else the next condition, player below to 5 else the next, then an unconditional
    // jump to 7 before the unknown type is reached, so the successors are 3, 5 and 7.
    b.data().sections[0].conditions = {{3, 0.5f, 3, -1}, {1, 0.5f, 5, -1}, {0, 0, 7, 2}, {9, 0, 0, 0}};
    // An exponential number of paths through forward skips: the walk must stay linear.
    for (int i = 0; i < 60; ++i) b.data().sections[1].conditions.push_back({1, 0.5f, -1, -1});
    // Every one of the 60 conditions goes on to the next either way, so all 2^60 paths end at this
    // jump to 6.
    b.data().sections[1].conditions.push_back({0, 0, 6, 0});
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    EXPECT_EQ(runtime.section_successors(0), (std::vector<std::uint64_t>{3, 5, 7}));
    EXPECT_EQ(runtime.section_successors(1), (std::vector<std::uint64_t>{6}));
    // A section without conditions has the next index as its successor; the last section and an
    // index past the end have none.
    EXPECT_EQ(runtime.section_successors(6), (std::vector<std::uint64_t>{7}));
    EXPECT_TRUE(runtime.section_successors(7).empty());
    EXPECT_TRUE(runtime.section_successors(8).empty());
}

TEST(StageClock, DisplayMovesOneTickPerShortFrameAndAtMostTwelvePerStall) {
    const kest::ChartData chart = sections_of(1, 48000 * 60).build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    // Side 1 loses half its energy while display_energy still shows 1 until the clock moves.
    runtime.apply_meter_delta(1, -0.5f);
    EXPECT_EQ(runtime.sides[1].display_energy, 1.0f);
    // One tick takes 0.01 off the display.
    runtime.advance_to(480);  // 10 ms
    EXPECT_FLOAT_EQ(runtime.sides[1].display_energy, 0.99f);
    runtime.advance_to(480 + 48000);  // a stall of one second
    // A second holds far more than twelve ticks, yet only twelve more apply: 0.99 - 0.12 = 0.87.
    EXPECT_FLOAT_EQ(runtime.sides[1].display_energy, 0.87f);
    EXPECT_EQ(runtime.sides[1].damage_flash, 8);

    // A sample before the section start: position 0, no display movement.
    runtime.start_section(0, 100000);
    const float display = runtime.sides[1].display_energy;
    // Sample 5 lies before the start at 100000, so the clock stays at the start.
    runtime.advance_to(5);
    EXPECT_EQ(runtime.position, 0);
    EXPECT_EQ(runtime.clock, 100000);
    EXPECT_EQ(runtime.sides[1].display_energy, display);
}

TEST(StageClock, OneCallCrossesSeveralSectionsWritingOneLineEach) {
    const kest::ChartData chart = sections_of(3, 1000).build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    const kest::test::LogCapture log;
    // 2500 samples cross two 1000-sample sections in one call; each line gives how far the target
    // lies past that section's start, 2500 and then 1500, and the remaining 500 become the third
    // section's position.
    runtime.advance_to(2500);
    EXPECT_EQ(log.err(),
              "[StageTransition] section=0 sample=2500 duration=1000 next=1 terminal=0\n"
              "[StageTransition] section=1 sample=1500 duration=1000 next=2 terminal=0\n");
    EXPECT_EQ(runtime.current_section, 2u);
    EXPECT_EQ(runtime.position, 500);
    EXPECT_EQ(runtime.section_start, 2000);
    runtime.advance_to(3000);
    // 3000 reaches the end of the third and last section; current_section then reads 3, one past
    // the last.
    EXPECT_TRUE(runtime.finished);
    EXPECT_EQ(runtime.current_section, 3u);
}

TEST(StageClock, AShortSectionFreezesItsDecisionOnEntry) {
    const kest::ChartData chart = sections_of(2, 100000).build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    // A 100000-sample section decides at its first sample.
    EXPECT_TRUE(runtime.branch_decided);
    EXPECT_EQ(runtime.decision_sample, 0);

    const kest::ChartData longer = sections_of(2, 200000).build();
    runtime.load({}, &longer, false);
    EXPECT_FALSE(runtime.branch_decided);
    // The 200000-sample section decides at 56000, 144000 samples before its end.
    EXPECT_EQ(runtime.decision_sample, 56000);
    runtime.advance_to(56000);
    EXPECT_TRUE(runtime.branch_decided);

    // Entered on its decision sample or later by one call that crosses into it, a section
    // decides in that call.
    for (const auto& [into, decided] : {std::pair{55999, false}, std::pair{56000, true}}) {
        runtime.load({}, &longer, false);
        // The target is 200000 plus `into`, so one call crosses section 0 and lands that far into
        // section 1, just before or on its decision sample.
        runtime.advance_to(200000 + into);
        ASSERT_EQ(runtime.current_section, 1u);
        EXPECT_EQ(runtime.branch_decided, decided) << into;
    }
}

TEST(StageClock, ZeroLengthSectionsEndTheRunAtOnce) {
    const kest::ChartData chart = sections_of(2, 0).build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    // Both sections are empty, so the first advance passes through both and ends the run.
    runtime.advance_to(10);
    EXPECT_TRUE(runtime.finished);
}

TEST(StageClock, ThePracticeLoopNeverEnds) {
    const kest::ChartData chart = sections_of(3, 10000).build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    // Section 1 is looped, and with loop_restores_energy set each entry takes the energies from
    // loop_energies.
    runtime.loop_section = 1;
    runtime.loop_enabled = runtime.loop_restores_energy = true;
    runtime.loop_energies = {0.7f, 0.6f, 0.0f, 0.0f};
    runtime.branch_evaluated = false;
    runtime.evaluate_branch();
    runtime.branch_decided = false;
    runtime.start_section(1, 0);
    // Lowered after entry so the check below can see the restore.
    runtime.sides[0].energy = 0.1f;
    // 800-sample steps up to 200000 run through the 10000-sample section about 20 times.
    for (std::int64_t t = 800; t < 200000; t += 800) runtime.advance_to(t);
    EXPECT_FALSE(runtime.finished);
    EXPECT_EQ(runtime.current_section, 1u);
    EXPECT_EQ(runtime.sides[0].energy, 0.7f);  // restored on every entry
    EXPECT_GT(runtime.visits[1], 15);
}

// Plays through and returns the sections entered, in order.
std::vector<std::uint64_t> walk(StageRuntime& runtime) {
    // Starts with the section already entered by load.
    std::vector<std::uint64_t> path{runtime.current_section};
    // 8000-sample steps up to ten minutes' worth of samples, so a chart that never ends still
    // stops the walk.
    for (std::int64_t t = 0; !runtime.finished && t < 48000 * 600; t += 8000) {
        runtime.advance_to(t);
        // The section index left current once the run has ended is not recorded.
        if (!runtime.finished && runtime.current_section != path.back()) path.push_back(runtime.current_section);
    }
    return path;
}

TEST(AllSections, ARandomSplitPlaysEachBranchBeforeMovingOnFromTheJoin) {
    // 0 -> 1 splits at random into 3 or 5; both lead to 7; 2, 4 and 6 are fillers reached
    // from nowhere, 8 ends.
    ChartBuilder b = sections_of(9, 20000);
    b.data().sections[0].conditions = {{0, 0, 1, 0}};
    b.data().sections[1].conditions = {{3, 0.5f, 3, 5}};
    b.data().sections[3].conditions = {{0, 0, 7, 0}};
    b.data().sections[5].conditions = {{0, 0, 7, 0}};
    b.data().sections[7].conditions = {{0, 0, 8, 0}};
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    // Only the third flag is set; with it the walk below plays both branches of the split.
    runtime.set_modifiers(false, false, true, 1.0f, 1.0f);
    EXPECT_EQ(walk(runtime), (std::vector<std::uint64_t>{0, 1, 3, 5, 7, 8}));
    // Once both branches are played nothing remains in alternatives.
    EXPECT_TRUE(runtime.alternatives.empty());

    // Without the mode the draw decides, and one branch is played.
    runtime.load({}, &chart, false);
    const std::vector<std::uint64_t> plain = walk(runtime);
    // Without it a single draw picks 3 or 5: 0, 1, one of them, 7 and 8.
    EXPECT_EQ(plain.size(), 5u);
}

TEST(AllSections, PrefersALowerUnvisitedSuccessorAndFallsBackToTheNearestUnvisited) {
    // 0 chooses 2 (the player is not below 0.5) though 1 is reachable; 1 leads on to 2 (or 3
    // when the player is low); 2 always goes back to 1.
    ChartBuilder b = sections_of(5, 20000);
    b.data().sections[0].conditions = {{1, 0.5f, 1, 2}};
    b.data().sections[1].conditions = {{1, 0.5f, 3, 2}};
    b.data().sections[2].conditions = {{0, 0, 1, 0}};
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    runtime.set_modifiers(false, false, true, 1.0f, 1.0f);
    // 2 wants the visited 1: the nearest unvisited section beyond it is 3.
    EXPECT_EQ(walk(runtime), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(runtime.finished);
}

TEST(AllSections, TheMergeSectionOfALargeGraphIsWhereTheBranchesJoin) {
    // A ladder of 200 sections: every even section splits into the next two, which join at
    // the following even section.
    ChartBuilder b = sections_of(201, 20000);
    for (int i = 0; i + 2 < 201; i += 2) {
        b.data().sections[static_cast<std::size_t>(i)].conditions = {{3, 0.5f, i + 1, i + 2}};
        b.data().sections[static_cast<std::size_t>(i + 1)].conditions = {{0, 0, i + 2, 0}};
    }
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    runtime.set_modifiers(false, false, true, 1.0f, 1.0f);
    // The split at section 0 is pending as soon as the mode is set: its candidates are 1 and 2,
    // and since 1 leads straight to 2, the branches join at 2 itself.
    ASSERT_TRUE(runtime.pending_alternatives.has_value());
    EXPECT_EQ(runtime.pending_alternatives->candidates, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(runtime.pending_alternatives->merge_section, 2u);
}

}  // namespace
