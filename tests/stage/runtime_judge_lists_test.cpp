/*
 * Checks the judging lists StageRuntime builds from a chart at load. These are press windows
 * grouped from phrases, time-ordered pending phrases and guards for the judged side, lead-in and
 * tail gating of active charts, and the focus shown per side. It also checks how duet modes choose
 * which side is judged and which the runtime plays by itself. Each test loads a runtime with a
 * pointer to its chart, moves the clock with advance_to and reads the lists. set_duet_mode is
 * applied after load and changes which phrases are pending.
 */
#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace kest::stage;
using kest::ChartPhrase;
using kest::test::ChartBuilder;
using kest::test::phase_attack;
using kest::test::phase_charge;

struct WindowCase {
    const char* name;
    std::vector<ChartPhrase> phrases;  // start, duration, phrase_start, phrase_end, animation
    std::vector<PressWindow> expected;  // start, end, total, kind
};

TEST(PressWindows, GroupPhrasesIntoChains) {
    // In the first chain, phrases at 0, 100 and 200, each 100 long, form one window 0..300 whose
    // total of 300 sums their durations. In the third case the window spans 50..500 yet totals
    // only 200, because gaps and zero-length phrases add nothing. In these cases the kind follows
    // the animation field without copying it: animation 3 gives kind 2.
    const WindowCase cases[] = {
        {"a chain and a single",
         {{0, 100, 1, 0, 0}, {100, 100, 0, 0, 0}, {200, 100, 0, 1, 0}, {400, 100, 1, 1, 3}},
         {{0, 300, 300, 0}, {400, 500, 100, 2}}},
        {"a new start emits the open window",
         {{0, 100, 1, 0, 1}, {150, 100, 1, 0, 0}},
         {{0, 100, 100, 1}, {150, 250, 100, 0}}},
        {"zero-length phrases neither start nor extend",
         {{0, 0, 1, 0, 0}, {50, 100, 1, 0, 0}, {300, 0, 0, 1, 0}, {400, 100, 0, 1, 0}},
         {{50, 500, 200, 0}}},
    };
    for (const WindowCase& c : cases) {
        kest::SectionChart chart;
        chart.phrases = c.phrases;
        const std::vector<PressWindow> windows = StageRuntime::press_windows(chart);
        ASSERT_EQ(windows.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(windows[i].start, c.expected[i].start) << c.name;
            EXPECT_EQ(windows[i].end, c.expected[i].end) << c.name;
            EXPECT_EQ(windows[i].total, c.expected[i].total) << c.name;
            EXPECT_EQ(windows[i].kind, c.expected[i].kind) << c.name;
        }
    }
}

TEST(JudgeLists, HoldTheJudgedSidesPhrasesAndGuardsInTimeOrder) {
    ChartBuilder b;
    const std::size_t s = b.section(phase_attack, 480000);
    // Phrases are added out of time order and the chart starts at 1000. The list must therefore
    // sort them, giving 11000 then 21000. The 4801-sample phrase is long-tailed and the 4800 one
    // is not, and the guard moves to 16000.
    b.chart(s, 0).phrase(20000, 4800).phrase(10000, 4801).guard(15000, 2);
    b.chart(s, 1).phrase(12000, 4800);  // the enemy's: not judged
    b.data().sections[0].charts[0].start_sample = 1000;
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    ASSERT_EQ(runtime.pending_phrases.size(), 2u);
    EXPECT_EQ(runtime.pending_phrases[0].start, 11000);
    EXPECT_TRUE(runtime.pending_phrases[0].long_tail);
    EXPECT_FALSE(runtime.pending_phrases[1].long_tail);
    EXPECT_EQ(runtime.pending_phrases[1].chart_start, 1000);
    ASSERT_EQ(runtime.pending_guards.size(), 1u);
    EXPECT_EQ(runtime.pending_guards[0].sample, 16000);
    EXPECT_EQ(runtime.pending_guards[0].button, 2);
    // Summarises the judged sides in Auto mode: S0 holds two phrases and one guard, S2 holds none.
    EXPECT_EQ(runtime.judge.label, "JUDGE duet=no side=Auto S0 P2/G1 S2 P0/G0");
}

// A chart spanning 1,500,000..1,600,000 of its section is active from 1,440,000 samples before
// its span until 96,000 after it, both ends included.
TEST(ActivePhrases, GatingKeepsAChartFromItsLeadInUntilItsTailHasPassed) {
    ChartBuilder b;
    const std::size_t s = b.section(phase_attack, 4800000);
    b.chart(s, 0).phrase(0, 4800);
    b.data().sections[0].charts[0].start_sample = 1500000;
    b.data().sections[0].charts[0].end_sample = 1600000;
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    // 1500000 - 1440000 = 60000 is the first active sample and 1600000 + 96000 = 1696000 the last.
    for (const auto& [position, active] : {std::pair{59999, false}, std::pair{60000, true},
                                           std::pair{1600000 + 96000, true}, std::pair{1600000 + 96001, false}}) {
        runtime.advance_to(position);
        ASSERT_EQ(runtime.active_phrases.size(), active ? 1u : 0u) << position;
        if (active) {
            // Positions inside an active chart are reported relative to its start sample.
            EXPECT_EQ(runtime.active_phrases[0].local_position, position - 1500000) << position;
        }
    }
}

// The chart whose trace lies under the position is the focus from the trace's first sample to
// its last, both included.
TEST(Focus, ATraceIsUnderThePositionFromItsFirstToItsLastSample) {
    ChartBuilder b;
    const std::size_t s = b.section(phase_attack, 480000);
    b.chart(s, 0).straight_trace(10000, 20000);
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    const TracePath& path = runtime.sections[0].charts[0].trace_path;
    ASSERT_GE(path.size(), 2u);
    const std::int64_t first = path.front().sample;
    const std::int64_t last = path.back().sample;
    for (const auto& [position, under] : {std::pair{first - 1, false}, std::pair{first, true}, std::pair{last, true},
                                          std::pair{last + 1, false}}) {
        // Restarts the section so each probe begins from the same state.
        runtime.start_section(0, 0);
        runtime.advance_to(position);
        EXPECT_EQ(runtime.focus[0].has_phrase, under) << position;
        EXPECT_EQ(runtime.focus[0].has_trace, under) << position;
    }
}

TEST(Focus, TheLaterOfTwoOverlappingWindowsIsTheFocusAndIsNewOnlyOnce) {
    ChartBuilder b;
    // Side 0 gets two charts, chart(s, 0, 0) and chart(s, 0, 1), and the second's phrase starts
    // inside the first's window.
    const std::size_t s = b.section(phase_charge, 480000, 2);
    b.chart(s, 0, 0).straight_trace(0, 96000).phrase(10000, 20000);
    b.chart(s, 0, 1).phrase(15000, 20000, 5);
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    // At 12000 only the first window (10000..30000) is open, and the straight trace gives a
    // heading of +x.
    runtime.advance_to(12000);
    EXPECT_TRUE(runtime.focus[0].has_trace);
    EXPECT_FLOAT_EQ(runtime.focus[0].direction_x, 1.0f);
    EXPECT_EQ(runtime.focus[0].window_start, 10000);
    // At 16000 the later window, from chart 1, takes the focus. As the second window seen, its
    // serial is one past the first.
    runtime.advance_to(16000);
    const SideFocus f = runtime.focus[0];
    EXPECT_TRUE(f.has_window);
    EXPECT_EQ(f.chart_index, 1u);
    EXPECT_EQ(f.window_start, 15000);
    EXPECT_EQ(f.window_kind, 3);
    EXPECT_TRUE(f.new_window);
    EXPECT_EQ(f.window_serial, StageRuntime::first_window_serial + 1);
    EXPECT_EQ(f.phase, static_cast<std::int32_t>(StagePhase::Charge));
    // 800 samples later the window is no longer new but keeps the same id.
    runtime.advance_to(16800);
    EXPECT_FALSE(runtime.focus[0].new_window);
    EXPECT_EQ(runtime.focus[0].window_id, f.window_id);
}

// A duet stage with one attack window per side: side 0 at 10000..30000 (long), side 2 at
// 50000..54800 (exactly the long-tail limit).
kest::ChartData duet_chart() {
    ChartBuilder b;
    const std::size_t s = b.section(phase_attack, 480000);
    b.chart(s, 0).phrase(10000, 20000);
    b.chart(s, 2).phrase(50000, 4800);
    return b.build();
}

kest::gamedata::PlayableStageEntry duet_entry() {
    kest::gamedata::PlayableStageEntry e;
    e.mode = 2;
    e.duet = true;
    e.players = 3;
    return e;
}

TEST(DuetPartner, PlaysThePartnerSidesWindowsByItself) {
    const kest::ChartData chart = duet_chart();
    StageRuntime runtime;
    runtime.load(duet_entry(), &chart, false);
    runtime.set_duet_mode(duet_partner);  // side 2 judged, side 0 played by the runtime
    ASSERT_EQ(runtime.pending_phrases.size(), 1u);
    EXPECT_EQ(runtime.pending_phrases[0].side, 2u);

    runtime.advance_to(10000);
    EXPECT_TRUE(runtime.partner_window_open[0]);
    EXPECT_FLOAT_EQ(runtime.sides[1].energy, 0.9f);  // the press: 0.1 damage to the enemy
    // At the window's end the runtime applies the tail. The 24500 is the 20000-sample length plus
    // 4500, and the partner still scores nothing.
    runtime.advance_to(30000);
    EXPECT_FALSE(runtime.partner_window_open[0]);
    // The tail: quality 20000 / 24500, hold 20000 / 240, times the press and release damage.
    const float tail = 20000.0f / 240.0f * (20000.0f / 24500.0f) * 0.1f * 0.01f;
    EXPECT_NEAR(runtime.sides[1].energy, 0.9f - tail, 1e-6f);
    EXPECT_EQ(runtime.score, 0u);  // the partner scores nothing
}

TEST(DuetPartner, AShortPartnerWindowRaisesNoTailAndBothModeRaisesNothing) {
    const kest::ChartData chart = duet_chart();
    StageRuntime runtime;
    runtime.load(duet_entry(), &chart, false);  // Auto: side 2 is the partner
    // Side 2's window of exactly 4800 samples takes its press damage. Being no longer than the
    // limit, it raises no tail by 60000.
    runtime.advance_to(50000);
    EXPECT_FLOAT_EQ(runtime.sides[1].energy, 0.9f);
    runtime.advance_to(60000);
    EXPECT_FLOAT_EQ(runtime.sides[1].energy, 0.9f);

    // Reloading starts the run over. In both mode neither side is played automatically, so the
    // enemy stays at 1.0 and both sides' phrases wait for input.
    runtime.load(duet_entry(), &chart, false);
    runtime.set_duet_mode(duet_both);
    runtime.advance_to(60000);
    EXPECT_EQ(runtime.sides[1].energy, 1.0f);
    EXPECT_EQ(runtime.pending_phrases.size(), 2u);
}

TEST(DuetPartner, CombinedModeSkipsSideTwoChartsThatOverlapSideZero) {
    ChartBuilder b;
    const std::size_t s = b.section(phase_attack, 480000);
    b.chart(s, 0).phrase(1000, 4800);
    b.chart(s, 2).phrase(2000, 4800);
    b.data().sections[0].charts[0].end_sample = 100000;
    b.data().sections[0].charts[2].start_sample = 100000;  // touches, does not overlap
    kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load(duet_entry(), &chart, false);
    runtime.set_duet_mode(duet_combined);
    // Charts that only touch are kept, so both phrases stay pending.
    EXPECT_EQ(runtime.pending_phrases.size(), 2u);
    // Moving side 2's start one sample earlier makes the charts overlap. The runtime must be
    // reloaded to rebuild its lists, and after that one phrase remains.
    chart.sections[0].charts[2].start_sample = 99999;
    runtime.load(duet_entry(), &chart, false);
    runtime.set_duet_mode(duet_combined);
    EXPECT_EQ(runtime.pending_phrases.size(), 1u);
}

}  // namespace
