#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"
#include "support/stage_replay.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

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

// A chain of phrases laid end to end from sample 0.
kest::SectionChart chain_of(std::initializer_list<std::uint32_t> durations) {
    kest::SectionChart chart;
    kest::test::ChartItems(chart).chain(0, durations);
    return chart;
}

// The chain's last notes go while each fits into what is left of the 2500-sample trim (a note
// exactly that long included); the note that does not fit loses the rest. The chain's first
// note is never dropped, and a lone note keeps everything up to the trim.
TEST(NoteWindow, TheEndTrimTakesEveryLastNoteThatFitsExactly) {
    struct Case {
        const char* name;
        kest::SectionChart chart;
        std::vector<std::int64_t> lengths;  // after the trim, the last with its 4500-sample tail
    };
    const Case cases[] = {
        {"last note one below the trim", chain_of({5000, 2499}), {4999 + 4500}},
        {"last note exactly the trim", chain_of({5000, 2500}), {5000 + 4500}},
        {"last note one above the trim", chain_of({5000, 2501}), {5000, 1 + 4500}},
        {"two last notes exactly the trim", chain_of({5000, 1000, 1500}), {5000 + 4500}},
        {"two last notes one above it", chain_of({5000, 1001, 1500}), {5000, 1 + 4500}},
        {"a lone note exactly the trim", chain_of({2500}), {2500 + 4500}},
        {"a lone note one above it", chain_of({2501}), {1 + 4500}},
    };
    for (const Case& c : cases) {
        NoteWindow w;
        w.build(c.chart, 0);
        std::vector<std::int64_t> lengths;
        for (const WindowNote& n : w.notes) lengths.push_back(n.length);
        EXPECT_EQ(lengths, c.lengths) << c.name;
        ASSERT_FALSE(w.notes.empty()) << c.name;
        EXPECT_TRUE(w.notes.back().chain_last) << c.name;
        std::int64_t sum = 0;
        for (const std::int64_t length : c.lengths) sum += length;
        EXPECT_EQ(w.notes.front().chain_length, sum) << c.name;
    }
}

// A chain's first note is in its window (3800 samples either side of its start) from the
// window's first to its last sample; a guard likewise. Evaluated fresh at each sample, without
// input.
TEST(NoteWindow, NotesAndGuardsAreInTheirWindowsAtBothEnds) {
    kest::SectionChart notes;
    notes.phrases = {{10000, 20000, 1, 1, 0}};
    kest::SectionChart guards;
    guards.guards = {{10000, 2}};
    struct Case {
        const kest::SectionChart* chart;
        std::int64_t at;
        std::int32_t state;
    };
    const Case cases[] = {
        {&notes, 6199, window_nothing},
        {&notes, 6200, window_chain_active},
        {&notes, 13800, window_chain_active},
        {&notes, 13801, window_no_chain_active},  // past its window: no chain is active
        {&guards, 6199, window_nothing},
        {&guards, 6200, window_guard_open},
        {&guards, 13800, window_guard_open},
        {&guards, 13801, window_nothing},
    };
    const bool none[4] = {false, false, false, false};
    for (const Case& c : cases) {
        NoteWindow w;
        w.build(*c.chart, 0);
        EXPECT_EQ(w.evaluate(c.at, true, false, false, false, false, none).state, c.state)
            << (c.chart == &notes ? "note " : "guard ") << c.at;
    }
    // Played by itself, a guard is hit on its own sample, not before.
    NoteWindow w;
    w.build(guards, 0);
    EXPECT_EQ(w.evaluate(9999, true, false, false, true, false, none).quality, 0.0f);
    const WindowResult hit = w.evaluate(10000, true, false, false, true, false, none);
    EXPECT_EQ(hit.state, window_guard_open);
    EXPECT_EQ(hit.quality, 1.0f);
    EXPECT_EQ(w.evaluate(10001, true, false, false, true, false, none).state, window_guard_done);
}

// A held chain is held through the last sample of its notes (its tail extension aside): the
// player's hold to that sample, and a chain played by itself ends exactly there.
TEST(NoteWindow, AHeldChainLastsToTheEndOfItsNotes) {
    kest::SectionChart chart;
    chart.phrases = {{10000, 20000, 1, 1, 0}};  // trimmed to 17500: its notes end at 27500
    const bool none[4] = {false, false, false, false};
    for (const bool automatic : {false, true}) {
        NoteWindow w;
        w.build(chart, 0);
        ASSERT_EQ(w.last_end, 27500);
        EXPECT_EQ(w.evaluate(10000, true, true, true, automatic, false, none).quality, 1.0f);
        EXPECT_TRUE(w.evaluate(27499, true, false, true, automatic, false, none).chain_held) << automatic;
        const WindowResult end = w.evaluate(27500, true, false, true, automatic, false, none);
        EXPECT_EQ(end.chain_held, !automatic) << automatic;
        if (automatic) {
            EXPECT_EQ(end.quality, 1.0f);
        }
        EXPECT_FALSE(w.evaluate(27501, true, false, true, automatic, false, none).chain_held) << automatic;
    }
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
