// Replays of whole stages, kept with their digests. Each digest was checked by hand against
// the chart when it was recorded; a change here means judging, energy or branching changed.

#include "support/chart_builder.hpp"
#include "support/stage_replay.hpp"
#include "filetypes/chc/chc_reader.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kest::test;

// Charge, then an attack that goes to the end (3) when the enemy is below 0.95 at the
// decision point and to a second attack (2) otherwise.
kest::ChartData branching_stage() {
    ChartBuilder b;
    const std::size_t charge = b.section(phase_charge, 192000);
    b.chart(charge, 0).straight_trace(0, 180000).phrase(24000, 9600).chain(72000, {4800, 4800}).phrase(120000, 9600);
    const std::size_t attack = b.section(phase_attack, 192000);
    b.chart(attack, 0).straight_trace(0, 180000).phrase(24000, 9600).phrase(72000, 9600).guard(160000, 1);
    b.condition(attack, 2, 0.95f, 3, 2);
    const std::size_t second = b.section(phase_attack, 96000);
    b.chart(second, 0).straight_trace(0, 90000).phrase(24000, 9600);
    b.condition(second, 0, 0.0f, 3, 0);
    b.section(phase_end, 96000);
    return b.build();
}

// Six presses (five phrases and the guard) grade great; the five hold ends grade good, since a
// hold of 9600 samples earns 9600 / (9600 + 4500) of its tail. The enemy falls to 0.746, below
// 0.95 at the decision point, so the run goes from 1 straight to the end.
TEST(StageReplay, PerfectPlayGradesEveryPressGreatAndTakesTheBranch) {
    ReplayCase replay;
    replay.chart = branching_stage();
    replay.inputs = perfect_inputs(replay.chart, {0, 1, 3});
    const ReplayResult result = run_replay(replay);
    EXPECT_EQ(result.digest,
              "path=0,1,3 finished=1 clock=480000 score=645 counts=6/5/0/0 energy=0:1.000,1:0.746");
}

// Six phrases and one guard time out; only the three attack misses and the guard miss cost
// the player (0.05 each), and the enemy stays full, so the run takes section 2 as well.
TEST(StageReplay, NoInputMissesEverythingAndTakesTheLongWay) {
    ReplayCase replay;
    replay.chart = branching_stage();
    const ReplayResult result = run_replay(replay);
    EXPECT_EQ(result.digest, "path=0,1,2,3 finished=1 clock=576000 score=0 counts=0/0/0/7 energy=0:0.800,1:1.000");
}

TEST(StageReplay, AReplayIsTheSameEveryTime) {
    ReplayCase replay;
    replay.chart = branching_stage();
    replay.inputs = perfect_inputs(replay.chart, {0, 1, 3});
    replay.inputs.resize(replay.inputs.size() / 2);
    EXPECT_EQ(run_replay(replay).digest, run_replay(replay).digest);
}

TEST(StageReplay, ChartsReadFromChcBytesReplayLikeTheChartTheyWereWrittenFrom) {
    ChartBuilder b;
    const std::size_t s = b.section(phase_attack, 96000);
    b.chart(s, 0).straight_trace(0, 90000).phrase(24000, 9600);
    ReplayCase direct;
    direct.chart = b.build();
    direct.inputs = perfect_inputs(direct.chart, {0});
    ReplayCase read = direct;
    const std::string bytes = b.chc();
    read.chart = kest::filetypes::chc::read(std::string_view(bytes));
    EXPECT_EQ(run_replay(read).digest, run_replay(direct).digest);
}

}  // namespace
