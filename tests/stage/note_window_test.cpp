#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"
#include "support/stage_replay.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kest::stage;

TEST(NoteWindow, AChainsLastNotesLoseTheTrimAndTheChainGetsItsTail) {
    kest::SectionChart chart;
    chart.phrases = {{0, 5000, 1, 0, 0}, {5000, 1000, 0, 0, 0}, {6000, 1200, 0, 1, 0}};
    NoteWindow w;
    w.build(chart, 0);
    ASSERT_EQ(w.notes.size(), 1u);  // 1000 + 1200 <= 2500: both go, the first loses 300
    EXPECT_EQ(w.notes[0].length, 4700 + 4500);
    EXPECT_TRUE(w.notes[0].chain_last);
    EXPECT_EQ(w.notes[0].chain_length, 4700 + 4500);

    w.build(chart, 1);  // handheld: no tail, a wider window
    EXPECT_EQ(w.notes[0].length, 4700);
    EXPECT_EQ(w.window, 4000);
}

TEST(NoteWindow, AGuardInItsWindowHidesTheNotes) {
    kest::SectionChart chart;
    chart.phrases = {{10000, 4800, 1, 1, 0}};
    chart.guards = {{10000, 2}};
    NoteWindow w;
    w.build(chart, 0);
    const bool none[4] = {false, false, false, false};
    const bool pressed[4] = {false, false, true, false};
    EXPECT_EQ(w.evaluate(9000, true, false, false, false, false, none).state, window_guard_open);
    const WindowResult hit = w.evaluate(9500, true, false, false, false, false, pressed);
    EXPECT_EQ(hit.state, window_guard_open);
    EXPECT_GT(hit.quality, 0.0f);
    EXPECT_EQ(w.evaluate(9600, true, false, false, false, false, none).state, window_guard_done);
}

TEST(StemEvents, SerialsSkipZeroAndASecondOffIsNotRepeated) {
    kest::test::ChartBuilder b;
    b.section(kest::test::phase_attack, 96000);
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    runtime.stem_event_serial = UINT64_MAX;
    runtime.flush_stems(0);
    EXPECT_EQ(runtime.stem_events.front().serial, 1u);
    EXPECT_EQ(runtime.stem_event_serial, 4u);
}

TEST(StemEvents, PlayingAChainSwitchesThePlayersStemOnAndLettingGoOff) {
    kest::test::ChartBuilder b;
    const std::size_t s = b.section(kest::test::phase_attack, 192000);
    b.chart(s, 0).straight_trace(0, 180000).phrase(24000, 19200);
    kest::test::ReplayCase replay;
    replay.chart = b.build();
    replay.inputs = {{23999, kest::test::ReplayInput::aim, 0, 1.0f, 0.0f},
                     {24000, kest::test::ReplayInput::press},
                     {33600, kest::test::ReplayInput::release}};
    std::vector<StemEvent> player_events;
    replay.on_frame = [&](StageRuntime& runtime, std::int64_t) {
        for (const StemEvent& e : runtime.stem_events)
            if (e.side == 0) player_events.push_back(e);
        runtime.stem_events.clear();
    };
    kest::test::run_replay(replay);
    ASSERT_GE(player_events.size(), 2u);
    // Off while nothing is played, on at the press, off again once released.
    const auto on = std::find_if(player_events.begin(), player_events.end(),
                                 [](const StemEvent& e) { return e.kind == stem_event_on; });
    ASSERT_NE(on, player_events.end());
    EXPECT_EQ(on->sample, 24000);
    const auto off = std::find_if(on, player_events.end(), [](const StemEvent& e) { return e.kind == stem_event_off; });
    ASSERT_NE(off, player_events.end());
    EXPECT_GE(off->sample, 33600);
    EXPECT_LT(off->sample, 33600 + 1600);
}

}  // namespace
