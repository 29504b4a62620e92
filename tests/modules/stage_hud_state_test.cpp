/*
 * Checks the HUD's time-driven state: the pop, drop-in and pulse curves sampled frame by frame,
 * the meter snapshot built from a stage runtime, the low-energy flash timer, and the phase banner
 * and title steps. Curve rows give expected values at whole frames at 60 per second. `frame_time`
 * samples inside each frame so floor-style frame counting lands on the intended frame.
 */
#include "modules/stage_hud_state.hpp"

#include "support/chart_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kest::modules {
namespace {

using stage::StagePhase;

// Times in the middle of frame n, so the step count is n whatever the rounding of n / 60.
float frame_time(int n) { return static_cast<float>(n) / 60.0f + 0.002f; }

// Slides in 10 units and 0.1 alpha per frame over frames 0–10, holds through 70, and slides out to
// −100 by 80. From frame 81 on it is invisible, as is any negative time.
TEST(HudPopCurve, FramesSlideInHoldAndSlideOut) {
    struct Row {
        int frame;
        float offset;
        float alpha;
        bool visible;
    };
    // Frame 71 is the first step of the slide-out: offset −10 and alpha 0.9, mirroring frame 1's
    // slide-in.
    const Row rows[] = {
        {0, 100.0f, 0.0f, true},  {1, 90.0f, 0.1f, true},  {5, 50.0f, 0.5f, true},    {10, 0.0f, 1.0f, true},
        {11, 0.0f, 1.0f, true},   {40, 0.0f, 1.0f, true},  {70, 0.0f, 1.0f, true},    {71, -10.0f, 0.9f, true},
        {80, -100.0f, 0.0f, true}, {81, 0.0f, 0.0f, false}, {200, 0.0f, 0.0f, false},
    };
    for (const Row& row : rows) {
        const PopCurve c = hud_pop_curve(frame_time(row.frame));
        EXPECT_EQ(c.visible, row.visible) << "frame " << row.frame;
        EXPECT_NEAR(c.offset_x, row.offset, 1e-3) << "frame " << row.frame;
        EXPECT_NEAR(c.alpha, row.alpha, 1e-3) << "frame " << row.frame;
    }
    EXPECT_FALSE(hud_pop_curve(-0.01f).visible);
    // Exactly 0 is the first frame: the 0.0001 guard does not push it to frame 1.
    const PopCurve start = hud_pop_curve(0.0f);
    EXPECT_TRUE(start.visible);
    EXPECT_EQ(start.offset_x, 100.0f);
    EXPECT_EQ(start.alpha, 0.0f);
}

// Frames 0–5 fall with increments of 1, 2, 3, 4, 5 from −20, and alpha equals (20 + offset) / 20,
// e.g. −14 gives 0.3. Frames 6–10 squash and rebound, and from 11 the sprite rests at scale 1.
TEST(HudDropInCurve, FramesFallSquashAndSettle) {
    struct Row {
        int frame;
        float scale_x, scale_y, offset_y, alpha;
    };
    const Row rows[] = {
        {0, 0.1f, 2.0f, -20.0f, 0.0f},   {1, 0.1f, 2.0f, -19.0f, 0.05f}, {2, 0.1f, 2.0f, -17.0f, 0.15f},
        {3, 0.1f, 2.0f, -14.0f, 0.3f},   {4, 0.1f, 2.0f, -10.0f, 0.5f},  {5, 0.1f, 2.0f, -5.0f, 0.75f},
        {6, 0.8f, 0.674f, 0.0f, 1.0f},   {7, 1.56f, 0.294f, 0.0f, 1.0f}, {8, 1.9f, 0.1f, 0.0f, 1.0f},
        {9, 1.7f, 0.3f, 0.0f, 1.0f},     {10, 1.4f, 0.6f, 0.0f, 1.0f},   {11, 1.0f, 1.0f, 0.0f, 1.0f},
        {59, 1.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const Row& row : rows) {
        const DropInCurve c = hud_drop_in_curve(frame_time(row.frame));
        EXPECT_NEAR(c.scale_x, row.scale_x, 1e-3) << "frame " << row.frame;
        EXPECT_NEAR(c.scale_y, row.scale_y, 1e-3) << "frame " << row.frame;
        EXPECT_NEAR(c.offset_y, row.offset_y, 1e-3) << "frame " << row.frame;
        EXPECT_NEAR(c.alpha, row.alpha, 1e-3) << "frame " << row.frame;
    }
    // Unlike the pop curve, a negative time does not hide the sprite; it gives the frame-0 values.
    const DropInCurve negative = hud_drop_in_curve(-3.0f);
    EXPECT_EQ(negative.scale_x, 0.1f);
    EXPECT_EQ(negative.scale_y, 2.0f);
    EXPECT_EQ(negative.offset_y, -20.0f);
    EXPECT_EQ(negative.alpha, 0.0f);
}

// The input is an integer time counted in steps of 800. Each row samples the middle of a step
// (step × 800 + 400), and the sprite stays visible for steps 0 to 32.
TEST(HudPulseScale, StepsWidenRiseDropHoldAndFade) {
    struct Row {
        int step;
        float scale_x, scale_y, alpha;
    };
    const Row rows[] = {
        {0, 1.3f, 0.65f, 0.8f},  {1, 0.13f, 0.65f, 0.8f}, {4, 1.3f, 0.65f, 0.8f},  {5, 1.3f, 0.78f, 0.8f},
        {6, 1.3f, 1.04f, 0.8f},  {7, 1.3f, 1.43f, 0.8f},  {8, 1.3f, 2.47f, 0.8f},  {9, 1.3f, 2.21f, 0.8f},
        {10, 1.3f, 1.82f, 0.8f}, {11, 1.3f, 1.3f, 0.8f},  {19, 1.3f, 1.3f, 0.8f},  {20, 1.3f, 1.3f, 0.8f},
        {21, 1.3f, 1.3f, 0.79f}, {22, 1.3f, 1.3f, 0.77f}, {25, 1.3f, 1.3f, 0.65f}, {32, 1.3f, 1.3f, 0.02f},
    };
    for (const Row& row : rows) {
        // Worked step sequence: step 1 narrows x to 0.13, y climbs from 0.65 to 2.47 over steps
        // 5–8, falls back to 1.3 by step 11, holds, and alpha fades from 0.8 after step 20.
        const PulseCurve c = hud_pulse_scale(static_cast<std::int64_t>(row.step) * 800 + 400);
        EXPECT_TRUE(c.visible) << "step " << row.step;
        EXPECT_NEAR(c.scale_x, row.scale_x, 2e-3) << "step " << row.step;
        EXPECT_NEAR(c.scale_y, row.scale_y, 2e-3) << "step " << row.step;
        EXPECT_NEAR(c.alpha, row.alpha, 6e-3) << "step " << row.step;
    }
    // 799 is the last unit of step 0, so it still has step 0's shape.
    const PulseCurve first = hud_pulse_scale(799);
    EXPECT_TRUE(first.visible);
    EXPECT_NEAR(first.scale_y, 0.65f, 1e-6);
    // 33 × 800 is the first unit after step 32, and the pulse is gone there.
    EXPECT_FALSE(hud_pulse_scale(33 * 800).visible);
    EXPECT_FALSE(hud_pulse_scale(-1).visible);
}

stage::StageRuntime runtime_with_two_sides() {
    stage::StageRuntime runtime;
    runtime.sides[0].active = true;
    runtime.sides[0].is_player = true;
    runtime.sides[0].role = stage::role_player;
    runtime.sides[1].active = true;
    runtime.sides[1].role = stage::role_enemy;
    return runtime;
}

// The chart has one Attack section, so the position 5000 falls inside it and the snapshot reports
// Attack.
TEST(HudMeterSnapshot, RatiosJudgementAndPhase) {
    test::ChartBuilder builder;
    builder.section(test::phase_attack, 96000);
    builder.chart(0, 0);
    const ChartData chart = builder.build();
    stage::StageRuntime runtime;
    runtime.load({}, &chart, false);
    runtime.sides[1].role = stage::role_enemy;
    runtime.sides[0].smoothed_energy = 0.5f;
    runtime.sides[0].max_energy = 2.0f;
    runtime.sides[0].display_energy = 3.0f;
    runtime.sides[0].display_max = 1.0f;
    runtime.sides[1].max_energy = 0.0f;
    runtime.score = 1234;
    runtime.position = 5000;
    runtime.judge.judgement = "GOOD";
    runtime.judge.judgement_sample = 4000;

    const HudMeterSnapshot snapshot = make_hud_meter_snapshot(runtime);
    EXPECT_EQ(snapshot.score, 1234u);
    EXPECT_EQ(snapshot.phase, StagePhase::Attack);
    EXPECT_EQ(snapshot.judgement, hud_judgement_good);
    // The age is position minus judgement sample: 5000 − 4000 = 1000.
    EXPECT_EQ(snapshot.judgement_age, 1000);
    // The ratio is smoothed over max energy: 0.5 / 2.0 = 0.25.
    EXPECT_FLOAT_EQ(snapshot.sides[0].energy_ratio, 0.25f);
    // 3.0 over a display max of 1.0 clamps to 1.
    EXPECT_FLOAT_EQ(snapshot.sides[0].display_ratio, 1.0f);
    EXPECT_TRUE(snapshot.sides[1].is_enemy);
    // A zero maximum gives a ratio of 0 rather than a division by zero.
    EXPECT_EQ(snapshot.sides[1].energy_ratio, 0.0f);

    // A word the HUD has no sprite for still carries its age.
    runtime.judge.judgement = "PERFECT";
    const HudMeterSnapshot other = make_hud_meter_snapshot(runtime);
    EXPECT_EQ(other.judgement, hud_judgement_none);
    EXPECT_EQ(other.judgement_age, 1000);

    runtime.judge.judgement.clear();
    // With no judgement word the age is −1, telling the drawer there is nothing to show.
    EXPECT_EQ(make_hud_meter_snapshot(runtime).judgement_age, -1);
    EXPECT_EQ(make_hud_meter_snapshot(stage::StageRuntime{}).phase, StagePhase::None);
}

// Alpha rises 0.1 per frame to 1 at frame 10, falls back to 0 at frame 20, then starts over. Side
// 1 has a zero maximum and flashes in step with side 0.
TEST(HudLowEnergyFlash, TriangleOverTwentyFramesWhileLow) {
    stage::StageRuntime runtime = runtime_with_two_sides();
    runtime.sides[0].smoothed_energy = 0.05f;
    runtime.sides[1].max_energy = 0.0f;  // no meter counts as empty
    StageHudState hud;
    const double frame = 1.0 / 60.0;
    struct Row {
        int frames;
        float alpha;
    };
    const Row rows[] = {{0, 0.0f}, {1, 0.1f}, {5, 0.5f}, {10, 1.0f}, {15, 0.5f}, {19, 0.1f}, {20, 0.0f}, {21, 0.1f}};
    // `done` carries over between rows, so each row advances only the frames beyond the previous
    // row's count.
    int done = 0;
    hud.update_low_energy_flash(runtime, false, 0.0);  // enters the flash at 0
    for (const Row& row : rows) {
        for (; done < row.frames; ++done) hud.update_low_energy_flash(runtime, false, frame);
        EXPECT_NEAR(hud.low_energy_flash_alpha(0), row.alpha, 1e-5) << row.frames;
        EXPECT_NEAR(hud.low_energy_flash_alpha(1), row.alpha, 1e-5) << row.frames;
    }
    // NaN, a pause and the end all hold the timer.
    const double before = hud.low_energy_timer[0];
    // A NaN step, a true second argument and a paused runtime must each leave the timer where it
    // was.
    hud.update_low_energy_flash(runtime, false, std::numeric_limits<double>::quiet_NaN());
    hud.update_low_energy_flash(runtime, true, frame);
    runtime.paused = true;
    hud.update_low_energy_flash(runtime, false, frame);
    EXPECT_EQ(hud.low_energy_timer[0], before);
    // Leaving the low state stops the flash; an inactive side never flashes.
    runtime.paused = false;
    runtime.sides[0].smoothed_energy = 0.5f;
    hud.update_low_energy_flash(runtime, false, frame);
    EXPECT_FALSE(hud.low_energy_flashing[0]);
    EXPECT_EQ(hud.low_energy_flash_alpha(0), 0.0f);
    EXPECT_FALSE(hud.low_energy_flashing[2]);
    // An index beyond the sides gives alpha 0.
    EXPECT_EQ(hud.low_energy_flash_alpha(9), 0.0f);
}

// The first banner step from None starts settled at 99 with no previous phase. A change to another
// phase restarts the time at 0 and remembers the old phase.
TEST(HudPhaseSteps, BannerAndTitleFollowThePhase) {
    StageHudState hud;
    hud.step_phase_banner(StagePhase::Intro, false, false, 0.1);
    EXPECT_EQ(hud.banner_phase, StagePhase::Intro);
    EXPECT_EQ(hud.banner_time, 99.0f);
    EXPECT_EQ(hud.banner_previous_phase, StagePhase::None);
    hud.step_phase_banner(StagePhase::Charge, false, false, 0.1);
    EXPECT_EQ(hud.banner_previous_phase, StagePhase::Intro);
    EXPECT_EQ(hud.banner_time, 0.0f);
    // The two further Charge steps differ only in the second argument, and together they add 0.1.
    hud.step_phase_banner(StagePhase::Charge, false, false, 0.1);
    hud.step_phase_banner(StagePhase::Charge, true, false, 0.1);
    EXPECT_FLOAT_EQ(hud.banner_time, 0.1f);

    struct Row {
        StagePhase phase;
        double seconds;  // frame time after the step
        std::int32_t title;
    };
    // Intro never pops; Charge pops 1; Attack waits for that pop (81 frames) to end; Guard
    // after Attack keeps the Attack title; Harmony pops; End after Harmony keeps it.
    const Row rows[] = {
        {StagePhase::Intro, 0.5, 0},   {StagePhase::Charge, 0.5, 1}, {StagePhase::Attack, 0.5, 1},
        {StagePhase::Attack, 1.0, 1},  {StagePhase::Attack, 2.0, 2}, {StagePhase::Guard, 0.5, 2},
        {StagePhase::Harmony, 2.0, 4}, {StagePhase::End, 2.0, 4},
    };
    // The second column is passed directly to `step_phase_title`. Charge's pop lasts 81 frames,
    // which is 1.35 s, so Attack at 1.0 still shows title 1 and at 2.0 shows 2.
    StageHudState titles;
    for (const Row& row : rows) {
        titles.step_phase_title(row.phase, row.seconds);
        EXPECT_EQ(titles.phase_title, row.title) << static_cast<int>(row.phase);
    }
    // Guard straight after Charge pops the Guard title.
    StageHudState guard;
    // Title numbers in these tests: Charge 1, Attack 2, Guard 3, Harmony 4, End 5; Intro leaves 0.
    guard.step_phase_title(StagePhase::Charge, 2.0);
    guard.step_phase_title(StagePhase::Guard, 0.0);
    EXPECT_EQ(guard.phase_title, 3);
    // Each pair holds both ways: Attack after Guard keeps Guard's title, Harmony after End
    // keeps End's.
    guard.step_phase_title(StagePhase::Attack, 2.0);
    EXPECT_EQ(guard.phase_title, 3);
    guard.step_phase_title(StagePhase::End, 2.0);
    EXPECT_EQ(guard.phase_title, 5);
    guard.step_phase_title(StagePhase::Harmony, 2.0);
    EXPECT_EQ(guard.phase_title, 5);
}

// Below a tenth of the meter a side is low; a tenth itself is not.
TEST(HudLowEnergyFlash, ATenthOfTheMeterIsNotLow) {
    // Each energy gets a fresh `StageHudState` so the first row's flash cannot carry into the
    // second. The cut is strict: 0.1 of a 1.0 meter is not low, 0.099 is.
    stage::StageRuntime runtime = runtime_with_two_sides();
    for (const float energy : {0.1f, 0.099f}) {
        runtime.sides[0].smoothed_energy = energy;
        runtime.sides[0].max_energy = 1.0f;
        StageHudState hud;
        hud.update_low_energy_flash(runtime, false, 0.0);
        EXPECT_EQ(hud.low_energy_flashing[0], energy < 0.1f) << energy;
    }
}

}  // namespace
}  // namespace kest::modules
