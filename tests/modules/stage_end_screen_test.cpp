// The end of a stage through the real App: a won stage hands its result to the result screen
// after 120 frames at 30 per second, a chained run starts the next stage with the energy left,
// a lost stage offers retry or quit, and the tutorial goes from the lesson to the practice run
// and on to its practice-again menu.
#include "modules/stage_module.hpp"

#include "host/app.hpp"
#include "modules/result_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_select_module.hpp"
#include "support/chart_builder.hpp"
#include "support/log_capture.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

namespace kest::modules {
namespace {

constexpr double frame_30 = 1.0 / 30.0;

ChartData short_chart() {
    test::ChartBuilder b;
    const std::size_t attack = b.section(test::phase_attack, 96000);
    b.chart(attack, 0).straight_trace(0, 72000).phrase(12000, 9600);
    const std::size_t end = b.section(test::phase_end, 48000);
    b.chart(end, 0).straight_trace(0, 24000);
    return b.build();
}

class StageEndScreen : public ::testing::Test {
protected:
    void SetUp() override {
        harness.data.region();
        harness.data.chart(2, "ST02_N", short_chart());
        harness.data.chart(0, "ST00B", short_chart());
        harness.data.album("PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 2 -c ST02_N\n");
        ASSERT_TRUE(harness.start()) << harness.start_errors;
    }

    StageLoadData stage_one(std::int32_t mode) const {
        StageLoadData data;
        data.entry.stage_number = 1;
        data.entry.mode = 1;
        data.entry.chart = "ST01_N.json";
        data.entry.tempo = 120.0f;
        data.chart = short_chart();
        data.has_chart = true;
        data.mode = mode;
        return data;
    }

    StageModule* enter(StageLoadData data) {
        harness.app.pending_module = std::make_unique<StageModule>(std::move(data));
        harness.frame(frame_30);
        return harness.current<StageModule>();
    }

    // Frames of 1/30 s until the stage has ended; false when it never does.
    bool play_to_end(StageModule* stage) {
        return harness.frames_until([&] { return harness.current<StageModule>() != stage || stage->ended; }, 2000,
                                    frame_30);
    }

    test::ScreenHarness harness{make_screen};
};

TEST_F(StageEndScreen, WonStageHandsItsRecordToTheResultScreenAfter120Frames) {
    StageModule* stage = enter(stage_one(0));
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(play_to_end(stage));
    ASSERT_EQ(harness.current<StageModule>(), stage);
    EXPECT_TRUE(stage->won);
    // The end frame counts 0, so the 121st update from it (the 120th after it) asks for the
    // result screen.
    harness.frames(119, frame_30);
    EXPECT_EQ(harness.current<StageModule>(), stage);
    harness.frame(frame_30);
    EXPECT_NE(harness.current<ResultModule>(), nullptr);
}

TEST_F(StageEndScreen, ChainedRunStartsTheNextStageWithTheEnergyLeft) {
    StageModule* stage = enter(stage_one(1));
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(play_to_end(stage));
    const float left = stage->runtime.result_summary().final_energy;
    harness.frames(125, frame_30);
    StageModule* next = harness.current<StageModule>();
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next, stage);
    EXPECT_EQ(next->load_data.entry.stage_number, 2);
    EXPECT_EQ(next->load_data.mode, 1);
    EXPECT_FLOAT_EQ(next->load_data.carried_energy, left);
    EXPECT_FALSE(next->runtime.charge_gain_enabled);
}

TEST_F(StageEndScreen, LostStageQuitsThroughTheLoseMenu) {
    StageModule* stage = enter(stage_one(0));
    ASSERT_NE(stage, nullptr);
    stage->runtime.sides[0].energy = 0.0f;
    harness.frame(frame_30);
    ASSERT_TRUE(stage->ended);
    EXPECT_FALSE(stage->won);
    // Input before the lose menu's delay (150 frames) is ignored.
    harness.press(SDLK_ESCAPE);
    harness.frame(frame_30);
    EXPECT_FALSE(stage->lose_menu_confirmed);
    harness.frames(150, frame_30);
    harness.press(SDLK_ESCAPE);  // cancel: selects quit and confirms it
    harness.frame(frame_30);
    ASSERT_TRUE(stage->lose_menu_confirmed);
    EXPECT_FALSE(stage->retry_chosen);
    harness.frames(8, frame_30);
    EXPECT_NE(harness.current<StageSelectModule>(), nullptr);
}

TEST_F(StageEndScreen, TutorialLessonLeadsToPracticeAndItsMenu) {
    StageLoadData lesson = stage_one(0);
    lesson.entry.mode = 0;
    lesson.entry.stage_number = 0;
    lesson.entry.chart = "ST00A.json";
    StageModule* stage = enter(std::move(lesson));
    ASSERT_NE(stage, nullptr);
    EXPECT_TRUE(stage->tutorial.active);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<StageModule>() != stage; }, 2000, frame_30));
    StageModule* practice = harness.current<StageModule>();
    ASSERT_NE(practice, nullptr);
    EXPECT_FALSE(practice->is_tutorial_chart());
    EXPECT_FALSE(practice->tutorial.active);
    // The practice never ends as a stage; its end opens the menu.
    ASSERT_TRUE(harness.frames_until([&] { return practice->tutorial_menu_open; }, 2000, frame_30));
    EXPECT_FALSE(practice->ended);
    EXPECT_TRUE(practice->runtime.paused);
    harness.press(SDLK_RIGHT);
    harness.frame(frame_30);
    EXPECT_FALSE(practice->tutorial_menu_selection);
    harness.press(SDLK_LEFT);
    harness.frame(frame_30);
    EXPECT_TRUE(practice->tutorial_menu_selection);
    // Without menu sounds the choice is carried out on the next frame: the practice again.
    harness.press(SDLK_RETURN);
    harness.frames(2, frame_30);
    StageModule* again = harness.current<StageModule>();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, practice);
    EXPECT_EQ(again->load_data.entry.chart.filename(), "ST00B.json");
}

}  // namespace
}  // namespace kest::modules
