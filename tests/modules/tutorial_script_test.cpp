#include "modules/stage_tutorial.hpp"
#include "modules/tutorial_script.hpp"

#include "support/chart_builder.hpp"
#include "support/recording_renderer.hpp"
#include "support/stage_replay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kest::modules {
namespace {

TEST(TutorialScript, LayoutsDifferOnlyInFiveWordPieces) {
    const TutorialScript western = build_tutorial_script(0);
    const TutorialScript japanese = build_tutorial_script(1);
    ASSERT_EQ(western.steps.size(), 205u);
    ASSERT_EQ(japanese.steps.size(), 205u);
    std::set<std::size_t> moved;
    for (std::size_t i = 0; i < western.steps.size(); ++i) {
        const TutorialStep& a = western.steps[i];
        const TutorialStep& b = japanese.steps[i];
        EXPECT_EQ(a.image, b.image) << i;
        EXPECT_EQ(a.start_sample, b.start_sample) << i;
        if (!(a.position == b.position)) moved.insert(i);
    }
    EXPECT_EQ(moved, (std::set<std::size_t>{162, 164, 165, 170, 171}));
    EXPECT_EQ(japanese.steps[162].position, (TutorialPoint{159, 118}));
    EXPECT_EQ(western.steps[162].position, (TutorialPoint{365, 114}));
    // Any value but 1 is the western layout.
    EXPECT_EQ(build_tutorial_script(7).steps[162].position, western.steps[162].position);

    EXPECT_EQ(western.offset_windows.size(), 8u);
    EXPECT_EQ(western.aim_windows.size(), 1u);
    EXPECT_EQ(western.auto_windows.size(), 4u);
    EXPECT_EQ(western.meter_windows.size(), 2u);
    ASSERT_EQ(western.meter_changes.size(), 20u);
    EXPECT_EQ(western.meter_changes[9].sample, 8862240 + 9 * 24000);
    EXPECT_EQ(western.meter_changes[10].delta, -0.1f);
    // The last text strip closes at 16,124,161; its balloon 4800 samples later.
    std::int64_t last = 0;
    for (const TutorialStep& step : western.steps) last = std::max(last, step.end_sample);
    EXPECT_EQ(western.steps[137].end_sample, 16124161);
    EXPECT_EQ(last, 16124161 + 4800);
}

TEST(TutorialScript, BalloonsWrapTheirTextStrips) {
    const TutorialScript script = build_tutorial_script(0);
    for (std::size_t k = 0; k < 46; ++k) {
        const TutorialStep& strip = script.steps[92 + k];
        const TutorialStep& right = script.steps[2 * k];
        const TutorialStep& left = script.steps[2 * k + 1];
        ASSERT_EQ(strip.kind, TutorialStepKind::Text) << k;
        for (const TutorialStep* balloon : {&right, &left}) {
            EXPECT_EQ(balloon->kind, TutorialStepKind::Balloon);
            EXPECT_EQ(balloon->image, "FUKIDASI.png");
            EXPECT_EQ(balloon->start_sample, strip.start_sample - 4800);
            EXPECT_EQ(balloon->end_sample, strip.end_sample + 4800);
            EXPECT_EQ(balloon->color.a, 0.0f);
        }
        EXPECT_EQ(left.follower, static_cast<std::int32_t>(2 * k));
        EXPECT_EQ(right.follower, -1);
    }
    EXPECT_EQ(script.steps[96].image, "05-1.png");
    EXPECT_EQ(script.steps[150].follower, 151);
    EXPECT_EQ(script.steps[151].offset, (TutorialPoint{38, 12}));
    EXPECT_EQ(script.steps[153].frames.size(), 8u);
    EXPECT_EQ(script.steps[157].keyframes.size(), 3u);
    EXPECT_EQ(script.steps[150].size, (TutorialSize{344, 249}));
}

class TutorialTimeline : public ::testing::Test {
protected:
    TutorialTimeline() { tutorial.rebuild_script(0); }
    // The frames a stage screen would run until the timeline reaches the clock.
    void catch_up(std::int64_t sample) {
        for (int frame = 0; frame < 100 && !tutorial.follow_clock(sample); ++frame) {
        }
    }
    StageTutorial tutorial;
};

TEST_F(TutorialTimeline, FirstClockReplaysEveryTickUpToIt) {
    EXPECT_TRUE(tutorial.follow_clock(1'200'000));
    EXPECT_EQ(tutorial.last_tick, 1500);
    EXPECT_EQ(tutorial.last_sample, 1'200'000);
    // Step 92 ("01.png") opens at 1,032,480: seen at the tick of 1,032,800, not at 1,032,000.
    EXPECT_TRUE(tutorial.step_states[92].visible);
    StageTutorial early;
    early.rebuild_script(0);
    early.follow_clock(1'032'000);
    EXPECT_FALSE(early.step_states[92].visible);
    early.follow_clock(1'032'800);
    EXPECT_TRUE(early.step_states[92].visible);
}

TEST_F(TutorialTimeline, BalloonFadesInHoldsAndFadesOut) {
    // The first balloon pair closes at 1,375,200.
    struct Row {
        std::int64_t sample;
        bool visible;
        float alpha;
    };
    const Row rows[] = {
        {1'028'000 + 800 * 9, true, 1.0f},  // its 10th tick: the window opens at 1,027,680
        {1'370'400, true, 1.0f},             // the fade-out phase starts here
        {1'371'200, true, 0.9f},
        {1'375'200, true, 0.4f},
        {1'376'000, false, 0.4f},
    };
    for (const Row& row : rows) {
        catch_up(row.sample);
        for (std::size_t step : {0u, 1u}) {
            EXPECT_EQ(tutorial.step_states[step].visible, row.visible) << row.sample << " step " << step;
            EXPECT_NEAR(tutorial.step_states[step].color.a, row.alpha, 1e-4) << row.sample << " step " << step;
        }
    }
}

TEST_F(TutorialTimeline, ClockGoingBackStartsOverInTheSameFrame) {
    catch_up(9'600'000);
    EXPECT_GT(tutorial.meter, 0.99f);
    EXPECT_TRUE(tutorial.follow_clock(1'200'000));
    EXPECT_EQ(tutorial.last_tick, 1500);
    EXPECT_EQ(tutorial.meter, 0.0f);
    EXPECT_TRUE(tutorial.step_states[92].visible);
    EXPECT_FALSE(tutorial.step_states[116].visible);
}

TEST_F(TutorialTimeline, LongReplayIsSpreadOverFrames) {
    // The clock stops at ten minutes: tick 36,000 is the last one ever replayed.
    int frames = 1;
    while (!tutorial.follow_clock(40'000'000)) ++frames;
    EXPECT_EQ(tutorial.last_tick, 36000);
    EXPECT_EQ(frames, 13);  // 36,001 ticks at 3000 a frame
    EXPECT_EQ(tutorial.last_sample, StageTutorial::max_clock_sample);
    // The meter filled in the first window and emptied exactly in the second.
    EXPECT_EQ(tutorial.meter, 0.0f);
    EXPECT_EQ(tutorial.change_index, 20u);
}

TEST_F(TutorialTimeline, MeterFillsToExactlyOne) {
    catch_up(9'200'000);
    EXPECT_EQ(tutorial.meter, 1.0f);
}

// A meter change is applied by the first tick at or after its sample: one on a tick's own
// sample shows in that tick's frame.
TEST(TutorialMeter, AChangeOnATickIsAppliedByThatTick) {
    struct Case {
        std::int64_t change;
        std::int64_t clock;
        float meter;
    };
    const Case cases[] = {{1600, 1599, 0.0f}, {1600, 1600, 0.5f}, {1599, 1600, 0.5f}, {1601, 1600, 0.0f},
                          {1601, 2400, 0.5f}};
    for (const Case& c : cases) {
        StageTutorial tutorial;
        tutorial.rebuild_script(0);
        tutorial.meter_changes = {{c.change, 0.5f}};
        ASSERT_TRUE(tutorial.follow_clock(c.clock));
        EXPECT_EQ(tutorial.meter, c.meter) << "change at " << c.change << ", clock " << c.clock;
    }
}

TEST_F(TutorialTimeline, OffsetWindowsArePassedByTheirEnds) {
    struct Row {
        std::int64_t sample;
        std::uint64_t index;
        bool on_screen;
    };
    const Row rows[] = {
        {1'000'000, 0, true},
        {1'590'400, 1, false},  // the second window ended first: current for one tick, off screen
        {1'591'200, 2, true},
        {2'000'000, 2, true},
        {8'000'000, 6, false},  // (0, 240): below the canvas
        {12'000'000, 8, true},  // all windows passed: centred again
    };
    for (const Row& row : rows) {
        catch_up(row.sample);
        EXPECT_EQ(tutorial.offset_index, row.index) << row.sample;
        EXPECT_EQ(tutorial.is_step_on_screen(), row.on_screen) << row.sample;
    }
    StageTutorial idle;
    EXPECT_TRUE(idle.is_step_on_screen());
    EXPECT_EQ(idle.playfield_offset(), (TutorialPoint{}));
}

TEST_F(TutorialTimeline, SlideComesInAndGoesBackWithItsFollower) {
    // Step 150 slides in over 14 ticks from (922, -196) to (296, 0) and drives step 151.
    catch_up(1'542'400);
    EXPECT_NEAR(tutorial.step_states[150].slide_progress, 0.99f, 1e-5);
    tutorial.follow_clock(1'542'400 + 13 * 800);
    EXPECT_EQ(tutorial.step_states[150].slide_progress, 0.0f);
    EXPECT_EQ(tutorial.step_states[150].position, (TutorialPoint{296, 0}));
    EXPECT_EQ(tutorial.step_states[151].position, (TutorialPoint{296, 0}));
    EXPECT_NEAR(tutorial.step_states[150].slide_speed, 0.15f, 1e-5);
    // It starts back at the tick of 2,152,800 and has five ticks left in its window.
    tutorial.follow_clock(2'157'120);
    EXPECT_EQ(tutorial.step_states[150].phase, 2u);
    EXPECT_NEAR(tutorial.step_states[150].slide_progress, 0.65f, 1e-4);
    EXPECT_EQ(tutorial.step_states[151].position, tutorial.step_states[150].position);
    tutorial.follow_clock(2'200'000);
    EXPECT_FALSE(tutorial.step_states[151].visible);
}

TEST_F(TutorialTimeline, FramesAndKeyframes) {
    // Step 147's first frame region differs from its own source and is drawn from its first
    // tick; step 157 moves from x 640 to 420 over its first 60,000 samples.
    catch_up(14'216'800);
    EXPECT_EQ(tutorial.step_states[147].source.x, 220.0f);
    tutorial.follow_clock(14'216'640 + 24'160);
    EXPECT_EQ(tutorial.step_states[147].source.x, 283.0f);
    catch_up(4'034'400 + 30'400);
    EXPECT_NEAR(tutorial.step_states[157].position.x, 640.0f - 220.0f * 30'400 / 60'000, 1e-3);
}

TEST_F(TutorialTimeline, OverlayDrawsMeterAndVisibleSteps) {
    // Every image at handle 1 (a 512 x 512 sheet) and a 1:1 canvas: the call list is the
    // script's own coordinates.
    for (const char* name : {"ITFC.png", "FUKIDASI.png", "26-1.png", "FONT.png"}) tutorial.images[name] = 1;
    const GlTexture sheet{7, 512, 512};
    const TextureLookup lookup = [&](std::uint32_t handle) { return handle == 1 ? &sheet : nullptr; };
    catch_up(8'863'000);  // the tick after the first meter change: t = 20.5
    test::RecordingRenderer target;
    tutorial.draw_overlay(target, VirtualCanvas{}, lookup);
    const auto& calls = target.calls();
    ASSERT_GE(calls.size(), 5u);
    // The fill: source read right to left, inset half a texel toward the inside.
    const std::vector<float> fill{281.5f, 0.5f, -5.0f, 16.0f, 436.0f - 20.5f, 138.0f, 20.5f, 17.0f, 1, 1, 1, 1};
    ASSERT_EQ(calls[3].args.size(), fill.size());
    for (std::size_t i = 0; i < fill.size(); ++i) EXPECT_NEAR(calls[3].args[i], fill[i], 1e-4) << i;
    EXPECT_NEAR(calls[4].args[4], 419.0f - 20.5f, 1e-4);  // the marker rides the fill's edge
    // The meter's middle piece samples a column of width 0.
    EXPECT_EQ(calls[1].args[2], 0.0f);

    tutorial.active = false;
    target.clear();
    tutorial.draw_overlay(target, VirtualCanvas{}, lookup);
    EXPECT_TRUE(target.calls().empty());
}

TEST(TutorialLayout, OnlyTheJpRegionFolderUsesLayoutOne) {
    EXPECT_EQ(tutorial_layout("/x/GAME_DATA/JP"), 1);
    for (const char* folder : {"/x/GAME_DATA/jp", "/x/GAME_DATA/US", "/x/GAME_DATA/EN", ""})
        EXPECT_EQ(tutorial_layout(folder), 0) << folder;
}

}  // namespace
}  // namespace kest::modules

namespace kest::modules {
namespace {

// The whole lesson played through the replay harness the way the stage screen drives it: each
// frame the runtime's clock is handed to the tutorial. Every step of the script must show from
// the first tick inside its window to the last one, the automatic windows must hold exactly
// their spans, and the run must end where the lesson hands over to the practice chart.
TEST(TutorialRun, EveryStepIsReachedAndLeftOnItsTicks) {
    test::ChartBuilder builder;
    builder.section(test::phase_intro, 16'200'000);
    builder.chart(0, 0).phrase(4'700'000, 9600).phrase(9'600'000, 9600);
    test::ReplayCase replay;
    replay.chart = builder.build();
    replay.entry.mode = 0;
    replay.entry.stage_number = 0;
    replay.inputs = test::perfect_inputs(replay.chart, {0});

    StageTutorial tutorial;
    tutorial.rebuild_script(0);
    const std::size_t count = tutorial.steps.size();
    std::vector<std::int64_t> first_seen(count, -1);
    std::vector<std::int64_t> last_seen(count, -1);
    std::int64_t auto_samples = 0;
    std::int64_t off_screen_samples = 0;
    replay.on_frame = [&](stage::StageRuntime& runtime, std::int64_t) {
        ASSERT_TRUE(tutorial.follow_clock(runtime.clock));
        for (std::size_t i = 0; i < count; ++i) {
            if (!tutorial.step_states[i].visible) continue;
            if (first_seen[i] < 0) first_seen[i] = tutorial.last_sample;
            last_seen[i] = tutorial.last_sample;
        }
        if (tutorial.in_auto_window()) auto_samples += 800;
        if (!tutorial.is_step_on_screen()) off_screen_samples += 800;
    };
    const test::ReplayResult result = test::run_replay(replay);
    EXPECT_EQ(result.digest.substr(0, 19), "path=0 finished=1 c");

    for (std::size_t i = 0; i < count; ++i) {
        const TutorialStep& step = tutorial.steps[i];
        const std::int64_t first_tick = (step.start_sample + 799) / 800 * 800;
        const std::int64_t last_tick = step.end_sample / 800 * 800;
        EXPECT_EQ(first_seen[i], first_tick) << "step " << i;
        EXPECT_EQ(last_seen[i], last_tick) << "step " << i;
        EXPECT_FALSE(tutorial.step_states[i].visible) << "step " << i;  // all closed at the end
    }
    // The four automatic windows, tick by tick (both ends included).
    std::int64_t expected_auto = 0;
    for (const SampleWindow& w : tutorial.auto_windows) expected_auto += (w.end / 800 - (w.start + 799) / 800 + 1) * 800;
    EXPECT_EQ(auto_samples, expected_auto);
    EXPECT_GT(off_screen_samples, 0);
    EXPECT_TRUE(tutorial.is_step_on_screen());
    EXPECT_EQ(tutorial.meter, 0.0f);
}

}  // namespace
}  // namespace kest::modules
