// Judging tables: one phrase or one guard, a few timed inputs, and what the HUD would show
// frame by frame. Each row reads as a play: the inputs, then the judgements in order.

#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"
#include "support/stage_replay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kest::stage;
using kest::test::ChartBuilder;
using kest::test::ReplayCase;
using kest::test::ReplayInput;

// The phrase every press table aims at: 9600 samples from 24000, on a path heading along +x.
constexpr std::int64_t phrase_start = 24000;
constexpr std::uint32_t phrase_length = 9600;
constexpr std::int64_t guard_sample = 60000;

kest::ChartData one_phrase(bool traced = true) {
    ChartBuilder b;
    const std::size_t s = b.section(kest::test::phase_attack, 192000);
    auto items = b.chart(s, 0);
    if (traced) items.straight_trace(0, 180000);
    items.phrase(static_cast<std::int32_t>(phrase_start), phrase_length);
    return b.build();
}

kest::ChartData one_guard(std::uint32_t button) {
    ChartBuilder b;
    const std::size_t s = b.section(kest::test::phase_attack, 192000);
    b.chart(s, 0).guard(static_cast<std::int32_t>(guard_sample), button);
    return b.build();
}

ReplayInput aim_at(std::int64_t sample, float degrees) {
    const float r = degrees * std::numbers::pi_v<float> / 180.0f;
    return {sample, ReplayInput::aim, 0, std::cos(r), std::sin(r)};
}

// Runs the replay and writes what judging showed, in order: each new judgement event by name
// (a hold's end with its quality), and each new judgement word with its detail.
std::string judged(ReplayCase replay, std::int32_t timing_profile = 0) {
    std::string out;
    std::uint64_t events = 0;
    std::string shown;
    auto append = [&](const std::string& text) { out += (out.empty() ? "" : " | ") + text; };
    replay.on_start = [&](StageRuntime& runtime) { runtime.timing_profile = timing_profile; };
    replay.on_frame = [&](StageRuntime& runtime, std::int64_t) {
        const JudgeRecord& j = runtime.judge;
        if (j.event_count != events) {
            events = j.event_count;
            if (j.event_kind == judge_event_phrase_end) {
                char text[64];
                std::snprintf(text, sizeof text, "phrase_end %.3f", static_cast<double>(j.event_quality));
                append(text);
            } else {
                append(j.event_name);
            }
        }
        const std::string now = j.judgement + " " + j.detail + " @" + std::to_string(j.judgement_sample);
        if (!j.judgement.empty() && now != shown) {
            shown = now;
            append(j.judgement + " " + j.detail);
        }
    };
    kest::test::run_replay(replay);
    return out;
}

struct PressCase {
    const char* name;
    std::int64_t offset;  // press sample minus the phrase start
    std::int32_t timing_profile;
    const char* expected;
    std::int64_t frame_samples = 800;
};

// The grade is 1 - |offset| / window: great above 0.8, good above 0.5, ok above 0; the window
// is 3800 samples (4000 in the handheld profile). The tail counts from the phrase's start
// however late the press came: held to the end it earns 9600 / (9600 + 4500).
const PressCase press_cases[] = {
    {"OnTime", 0, 0, "phrase_press | GREAT press 0ms | phrase_end 0.681"},
    {"Late759", 759, 0, "phrase_press | GREAT press +16ms | phrase_end 0.681"},
    {"Late760", 760, 0, "phrase_press | GOOD press +16ms | phrase_end 0.681"},
    {"Early760", -760, 0, "phrase_press | GOOD press -16ms | phrase_end 0.681"},
    {"Late1899", 1899, 0, "phrase_press | GOOD press +40ms | phrase_end 0.681"},
    {"Late1900", 1900, 0, "phrase_press | OK press +40ms | phrase_end 0.681"},
    {"Early3799", -3799, 0, "phrase_press | OK press -79ms | phrase_end 0.681"},
    {"Late3799", 3799, 0, "phrase_press | OK press +79ms | phrase_end 0.681"},
    // On the window's edge the grade is 0: the press is taken for the phrase but misses (seen
    // with short frames, since the timeout follows in the same 800-sample frame).
    {"Late3800", 3800, 0, "MISS aim +79ms | phrase_miss | MISS timeout +83ms", 200},
    // The window's first sample, at the end of a frame, belongs to it in the same way.
    {"Early3800", -3800, 0, "MISS aim -79ms | phrase_miss | MISS timeout +83ms", 200},
    // Beyond it the press finds nothing; the phrase times out in the first frame past its window.
    {"Late3801", 3801, 0, "phrase_miss | MISS timeout +83ms"},
    {"Early3801", -3801, 0, "phrase_miss | MISS timeout +83ms"},
    {"HandheldLate799", 799, 1, "phrase_press | GREAT press +17ms | phrase_end 0.681"},
    {"HandheldLate800", 800, 1, "phrase_press | GOOD press +17ms | phrase_end 0.681"},
    {"HandheldLate3801", 3801, 1, "phrase_press | OK press +79ms | phrase_end 0.681"},
    {"HandheldLate4001", 4001, 1, "phrase_miss | MISS timeout +100ms"},
};

class PressTiming : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressTiming, APressGradesByItsOwnSample) {
    const PressCase& c = GetParam();
    ReplayCase replay;
    replay.chart = one_phrase();
    replay.frame_samples = c.frame_samples;
    replay.inputs = {aim_at(0, 0.0f), {phrase_start + c.offset, ReplayInput::press}};
    EXPECT_EQ(judged(replay, c.timing_profile), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Judging, PressTiming, ::testing::ValuesIn(press_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HoldCase {
    const char* name;
    std::vector<ReplayInput> inputs;  // after the press, aim along the path
    const char* expected;
    std::int64_t press_offset = 0;  // the press's sample minus the phrase start
};

// A hold earns (release - start) / (length + 4500) of its tail, counted at the release's own
// sample; the path's end caps it. Turning the stick off the path (the press cone plus 10
// degrees) ends the hold at the frame that sees it.
const HoldCase hold_cases[] = {
    {"HeldPastTheEnd", {}, "phrase_press | GREAT press 0ms | phrase_end 0.681"},
    {"ReleasedAtTheEnd", {{phrase_start + phrase_length, ReplayInput::release}},
     "phrase_press | GREAT press 0ms | phrase_end 0.681"},
    {"ReleasedHalfway", {{phrase_start + 4800, ReplayInput::release}},
     "phrase_press | GREAT press 0ms | phrase_end 0.340"},
    // 4850 / 14100, not the 5600 of the frame's end.
    {"ReleasedMidFrame", {{phrase_start + 4850, ReplayInput::release}},
     "phrase_press | GREAT press 0ms | phrase_end 0.344"},
    // Pressed and let go inside one frame: 300 / 14100, not the whole tail (the frame's last
    // event is the hold's end, shown with the press's word).
    {"TapInOneFrame", {{phrase_start + 300, ReplayInput::release}}, "phrase_end 0.021 | GREAT press +2ms", 100},
    // Let go on the press's own sample the hold ends there (100 / 14100); a release one sample
    // before the press is an earlier one and leaves the new hold running to the end.
    {"LetGoOnThePressSample", {{phrase_start + 100, ReplayInput::release}}, "phrase_end 0.007 | GREAT press +2ms", 100},
    {"LetGoJustAfterThePress", {{phrase_start + 101, ReplayInput::release}}, "phrase_end 0.007 | GREAT press +2ms", 100},
    {"LetGoJustBeforeThePress", {{phrase_start + 99, ReplayInput::release}},
     "phrase_press | GREAT press +2ms | phrase_end 0.681", 100},
    {"AimInsideTheHoldCone", {aim_at(phrase_start + 4000, 40.0f)}, "phrase_press | GREAT press 0ms | phrase_end 0.681"},
    {"AimOffThePath", {aim_at(phrase_start + 4000, 45.0f)}, "phrase_press | GREAT press 0ms | phrase_end 0.284"},
    {"StickLetGo", {aim_at(phrase_start + 4000, 0.0f), {phrase_start + 4000, ReplayInput::aim, 0, 0.1f, 0.0f}},
     "phrase_press | GREAT press 0ms | phrase_end 0.284"},
};

class HoldAndRelease : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldAndRelease, TheTailEarnsWhatWasHeld) {
    const HoldCase& c = GetParam();
    ReplayCase replay;
    replay.chart = one_phrase();
    // A press 100 samples after the phrase start lies inside the frame after it, so a release
    // near it falls in the same frame; on the same sample the press comes first.
    replay.inputs = {aim_at(0, 0.0f), {phrase_start + c.press_offset, ReplayInput::press}};
    replay.inputs.insert(replay.inputs.end(), c.inputs.begin(), c.inputs.end());
    std::stable_sort(replay.inputs.begin(), replay.inputs.end(),
                     [](const ReplayInput& a, const ReplayInput& b) { return a.sample < b.sample; });
    EXPECT_EQ(judged(replay), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Judging, HoldAndRelease, ::testing::ValuesIn(hold_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AimCase {
    const char* name;
    float degrees;  // the stick's angle off the path's heading at the press
    float magnitude;
    bool traced;
    const char* expected;
};

// The default press cone is 31.5 degrees either side of the path's heading; outside it, or
// with the stick near its centre, a press on time misses. A phrase without a path takes any aim.
const AimCase aim_cases[] = {
    {"AlongThePath", 0.0f, 1.0f, true, "phrase_press | GREAT press 0ms | phrase_end 0.681"},
    {"InsideTheCone", 31.0f, 1.0f, true, "phrase_press | GREAT press 0ms | phrase_end 0.681"},
    {"BelowTheHeading", -31.0f, 1.0f, true, "phrase_press | GREAT press 0ms | phrase_end 0.681"},
    {"OutsideTheCone", 32.0f, 1.0f, true, "MISS aim 0ms | phrase_miss | MISS timeout +83ms"},
    {"AgainstThePath", 180.0f, 1.0f, true, "MISS aim 0ms | phrase_miss | MISS timeout +83ms"},
    {"StickCentred", 0.0f, 0.1f, true, "MISS aim 0ms | phrase_miss | MISS timeout +83ms"},
    {"NoPath", 180.0f, 0.0f, false, "phrase_press | GREAT press 0ms | phrase_end 0.681"},
};

class AimAtThePress : public ::testing::TestWithParam<AimCase> {};

TEST_P(AimAtThePress, OnlyAPressAlongThePathCounts) {
    const AimCase& c = GetParam();
    ReplayCase replay;
    replay.chart = one_phrase(c.traced);
    ReplayInput aim = aim_at(0, c.degrees);
    aim.aim_x *= c.magnitude;
    aim.aim_y *= c.magnitude;
    // Back along the path right after the press, so only the press itself is in question.
    replay.inputs = {aim, {phrase_start, ReplayInput::press}, aim_at(phrase_start + 1, 0.0f)};
    EXPECT_EQ(judged(replay), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Judging, AimAtThePress, ::testing::ValuesIn(aim_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A wider cone lets a press further off the path through, but caps its grade by how far off
// it was: at 40 degrees in a 45-degree cone a press on time is only "good".
TEST(AimAtThePress, AWiderConeCapsTheGradeOfAnOffPathPress) {
    const kest::ChartData chart = one_phrase();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    StageInputFrame frame;
    frame.aim_tolerance = 45.0f;
    frame.aim_magnitude = 1.0f;
    const float r = 40.0f * std::numbers::pi_v<float> / 180.0f;
    frame.aim_x = std::cos(r);
    frame.aim_y = std::sin(r);
    runtime.advance_to(phrase_start - 800);
    runtime.judge_input(frame);
    runtime.advance_to(phrase_start);
    frame.pressed = frame.held = true;
    frame.events = {{input_press, 0, 1.0f}};
    runtime.judge_input(frame);
    EXPECT_EQ(runtime.judge.judgement, "GOOD");
    EXPECT_EQ(runtime.judge.detail, "press 0ms");
    EXPECT_EQ(runtime.judgement_counts[1], 1u);
}

struct GuardCase {
    const char* name;
    std::uint32_t button;  // 0 square/left, 1 cross/down, 2 circle/right, 3 triangle/up
    std::vector<ReplayInput> inputs;
    const char* expected;
};

ReplayInput guard_at(std::int64_t offset, std::int32_t direction) {
    return {guard_sample + offset, ReplayInput::guard_press, direction};
}

// A guard takes only its own direction, within 3800 samples either side, graded like a press.
const GuardCase guard_cases[] = {
    {"SquareOnTime", 0, {guard_at(0, 0)}, "guard_success | GREAT guard 0ms"},
    {"CrossOnTime", 1, {guard_at(0, 1)}, "guard_success | GREAT guard 0ms"},
    {"CircleLate", 2, {guard_at(1000, 2)}, "guard_success | GOOD guard +21ms"},
    {"TriangleEarly", 3, {guard_at(-3000, 3)}, "guard_success | OK guard -63ms"},
    {"WrongDirection", 1, {guard_at(0, 3)}, "guard_miss | MISS guard +83ms"},
    {"WrongThenRight", 2, {guard_at(-400, 0), guard_at(400, 2)}, "guard_success | GREAT guard +8ms"},
    // Both ends of the window take the guard, graded 0 ("OK"); one sample further misses it.
    {"OnTheWindowsLastSample", 0, {guard_at(3800, 0)}, "guard_success | OK guard +79ms"},
    {"OnTheWindowsFirstSample", 3, {guard_at(-3800, 3)}, "guard_success | OK guard -79ms"},
    {"OutsideTheWindow", 0, {guard_at(3801, 0)}, "guard_miss | MISS guard +83ms"},
    {"BeforeTheWindow", 0, {guard_at(-3801, 0)}, "guard_miss | MISS guard +83ms"},
    {"NoPress", 3, {}, "guard_miss | MISS guard +83ms"},
    {"SecondPressFindsNothing", 1, {guard_at(0, 1), guard_at(800, 1)}, "guard_success | GREAT guard 0ms"},
};

class GuardDirections : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardDirections, AGuardIsHitByItsOwnDirectionInItsWindow) {
    const GuardCase& c = GetParam();
    ReplayCase replay;
    replay.chart = one_guard(c.button);
    replay.inputs = c.inputs;
    EXPECT_EQ(judged(replay), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Judging, GuardDirections, ::testing::ValuesIn(guard_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A guard's grade counts great above 0.8, good above 0.5, ok above 0; a hit on the window's
// very edge grades 0 and counts as a miss, though the guard is taken.
TEST(GuardDirections, AHitCountsByItsGradeAndTheEdgeOfTheWindowCountsAsAMiss) {
    struct Case {
        std::int64_t offset;
        std::size_t count;  // great, good, ok, miss
    };
    for (const Case& c : {Case{759, 0}, Case{-760, 1}, Case{1899, 1}, Case{1900, 2}, Case{3799, 2}, Case{3800, 3},
                          Case{-3800, 3}}) {
        ReplayCase replay;
        replay.chart = one_guard(0);
        replay.frame_samples = 200;
        replay.inputs = {guard_at(c.offset, 0)};
        const kest::test::ReplayResult result = kest::test::run_replay(replay);
        static const char* const expected[] = {"counts=1/0/0/0", "counts=0/1/0/0", "counts=0/0/1/0", "counts=0/0/0/1"};
        EXPECT_NE(result.digest.find(expected[c.count]), std::string::npos) << c.offset << ": " << result.digest;
    }
}

// The press tables' phrase and a square guard after it, in one chart.
kest::ChartData phrase_and_guard() {
    ChartBuilder b;
    const std::size_t s = b.section(kest::test::phase_attack, 192000);
    b.chart(s, 0).straight_trace(0, 180000).phrase(static_cast<std::int32_t>(phrase_start), phrase_length).guard(
        static_cast<std::int32_t>(guard_sample), 0);
    return b.build();
}

// What the HUD is told about the next phrase and guard: in their windows from 3800 samples
// before to 3800 after, both ends included; neither times out before its window's last sample.
TEST(JudgeRecord, TheNextPhraseAndGuardAreInTheirWindowsAtBothEnds) {
    const kest::ChartData chart = phrase_and_guard();
    struct Case {
        std::int64_t position;
        bool phrase_in_window;
        bool guard_in_window;
    };
    const Case cases[] = {{phrase_start - 3801, false, false}, {phrase_start - 3800, true, false},
                          {phrase_start + 3800, true, false},  {guard_sample - 3801, false, false},
                          {guard_sample - 3800, false, true},  {guard_sample + 3800, false, true},
                          {guard_sample + 3801, false, false}};
    for (const Case& c : cases) {
        StageRuntime runtime;
        runtime.load({}, &chart, false);
        runtime.advance_to(c.position);
        runtime.judge_input(StageInputFrame{});
        EXPECT_EQ(runtime.judge.first_waiting_in_window, c.phrase_in_window) << c.position;
        EXPECT_EQ(runtime.judge.first_open_guard_in_window, c.guard_in_window) << c.position;
        // Unpressed, each stays open through the last sample of its window.
        EXPECT_EQ(runtime.pending_phrases[0].state == phrase_waiting, c.position <= phrase_start + 3800) << c.position;
        EXPECT_EQ(runtime.pending_guards[0].state == guard_open, c.position <= guard_sample + 3800) << c.position;
    }
}

// A press or guard mark stays 16800 samples (0.35 s) after its press, that last sample included.
TEST(JudgeRecord, MarksLiveForTheirLifetime) {
    const kest::ChartData chart = phrase_and_guard();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    StageInputFrame idle;
    idle.aim_x = idle.aim_magnitude = 1.0f;
    for (const bool guard : {false, true}) {
        const std::int64_t at = guard ? guard_sample : phrase_start;
        auto marks = [&] { return guard ? runtime.guard_marks.size() : runtime.press_marks.size(); };
        StageInputFrame press = idle;
        if (guard) press.guard_pressed[0] = true;
        else press.pressed = true;
        runtime.advance_to(at);
        runtime.judge_input(press);
        ASSERT_EQ(marks(), 1u) << (guard ? "guard" : "press");
        for (const auto& [later, count] : {std::pair{16800, 1u}, std::pair{16801, 0u}}) {
            runtime.advance_to(at + later);
            runtime.judge_input(idle);
            EXPECT_EQ(marks(), count) << (guard ? "guard " : "press ") << later;
        }
    }
}

// Two phrases 1600 samples apart, both pressed in one frame: each press takes the nearest
// phrase not yet taken, so both grade, each by its own sample.
TEST(PressTiming, TwoPressesInOneFrameTakeOnePhraseEach) {
    ChartBuilder b;
    const std::size_t s = b.section(kest::test::phase_attack, 192000);
    b.chart(s, 0).straight_trace(0, 180000).phrase(24000, 800).phrase(24600, 800);
    StageRuntime runtime;
    const kest::ChartData chart = b.build();
    runtime.load({}, &chart, false);
    StageInputFrame frame;
    frame.aim_x = frame.aim_magnitude = 1.0f;
    runtime.advance_to(24000);
    runtime.judge_input(frame);
    runtime.advance_to(24800);
    frame.pressed = true;
    frame.events = {{input_press, 0, 0.0f}, {input_release, 0, 0.5f}, {input_press, 0, 0.75f}};
    runtime.judge_input(frame);
    EXPECT_EQ(runtime.pending_phrases[0].state, phrase_done);  // let go at 24400
    EXPECT_EQ(runtime.pending_phrases[1].state, phrase_holding);
    EXPECT_EQ(runtime.pending_phrases[1].hold_start, 24600);
    EXPECT_EQ(runtime.judgement_counts[0], 2u);  // both presses great
    EXPECT_EQ(runtime.judge.detail, "press 0ms");
}

// A press or guard press exactly midway between two of its targets takes the earlier; one
// sample off the middle, the nearer.
TEST(PressTiming, MidwayBetweenTwoTargetsThePressTakesTheEarlier) {
    ChartBuilder b;
    const std::size_t s = b.section(kest::test::phase_attack, 192000);
    b.chart(s, 0).straight_trace(0, 180000).phrase(24000, 800).phrase(25600, 800).guard(60000, 0).guard(61600, 0);
    const kest::ChartData chart = b.build();
    for (const auto& [offset, taken] : {std::pair{799, 0u}, std::pair{800, 0u}, std::pair{801, 1u}}) {
        StageRuntime runtime;
        runtime.load({}, &chart, false);
        StageInputFrame frame;
        frame.aim_x = frame.aim_magnitude = 1.0f;
        runtime.advance_to(24000);
        runtime.judge_input(frame);
        StageInputFrame press = frame;
        press.pressed = press.held = true;
        press.events = {{input_press, 0, 1.0f}};
        runtime.advance_to(24000 + offset);
        runtime.judge_input(press);
        EXPECT_EQ(runtime.pending_phrases[taken].state, phrase_holding) << offset;
        EXPECT_EQ(runtime.pending_phrases[1 - taken].state, phrase_waiting) << offset;

        runtime.advance_to(60000);
        runtime.judge_input(frame);
        StageInputFrame guard = frame;
        guard.guard_pressed[0] = true;
        guard.events = {{input_guard, 0, 1.0f}};
        runtime.advance_to(60000 + offset);
        runtime.judge_input(guard);
        EXPECT_EQ(runtime.pending_guards[taken].state, guard_hit) << offset;
        EXPECT_EQ(runtime.pending_guards[1 - taken].state, guard_open) << offset;
    }
}

// Automatic presses (the tutorial's demonstrations, the only-aim modifier) take every phrase
// and guard of the frame's interval, both ends included: an item on the last sample of a frame
// is played in that frame, and one on the first sample of a section, which no earlier frame
// covered, in the section's first frame.
TEST(AutomaticPresses, TakeItemsOnBothEndsOfTheFrame) {
    ChartBuilder b;
    const std::size_t first = b.section(kest::test::phase_attack, 96000);
    b.chart(first, 0).straight_trace(0, 90000).phrase(0, 9600).guard(0, 1).phrase(24000, 9600).guard(60000, 2);
    const std::size_t second = b.section(kest::test::phase_attack, 96000);
    b.chart(second, 0).straight_trace(0, 90000).phrase(0, 9600).guard(0, 3);
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    StageInputFrame frame;
    frame.auto_play = true;

    // "<section> <phrase|guard> <sample>" -> the clock of the frame that played it.
    std::map<std::string, std::int64_t> played;
    auto note = [&](const char* kind, std::int64_t sample) {
        played.emplace(std::to_string(runtime.current_section) + " " + kind + " " + std::to_string(sample), runtime.clock);
    };
    for (std::int64_t t = 800; t <= 100000; t += 800) {
        runtime.advance_to(t);
        runtime.judge_input(frame);
        for (const PendingPhrase& p : runtime.pending_phrases)
            if (p.state != phrase_waiting) note("phrase", p.start);
        for (const PendingGuard& g : runtime.pending_guards)
            if (g.state != guard_open) note("guard", g.sample);
    }
    const std::map<std::string, std::int64_t> expected = {
        {"0 phrase 0", 800},      {"0 guard 0", 800},      {"0 phrase 24000", 24000},
        {"0 guard 60000", 60000}, {"1 phrase 0", 96000},   {"1 guard 0", 96000},
    };
    EXPECT_EQ(played, expected);
    EXPECT_EQ(runtime.judgement_counts[3], 0u) << "nothing missed";
}

}  // namespace
