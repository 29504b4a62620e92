// The loading screen in the real App with a fake clock: a synthetic stage loads on the worker
// thread and the screen hands over to the stage screen; a broken chart shows its error until
// the player acknowledges it; cancelling returns at once; the minimum time applies to success
// only. These tests share state with the worker thread and are run under ThreadSanitizer too.
#include "modules/loading_module.hpp"
#include "modules/stage_module.hpp"

#include "modules/screen_factory.hpp"
#include "support/chc_builder.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

using kest::ScreenRequest;
using kest::gamedata::PlayableStageEntry;
using kest::modules::KestModule;
using kest::modules::LoadingModule;
using kest::modules::LoadingTask;
using kest::modules::StageLoadData;

// A screen that names where the loading screen went.
class Destination : public KestModule {
public:
    explicit Destination(std::string name) : name(std::move(name)) {}
    const std::string name;
};

kest::modules::ScreenBuilder go_to(std::string name) {
    return [name] { return std::make_unique<Destination>(name); };
}

class LoadingScreen : public testing::Test {
protected:
    LoadingScreen() {
        harness.data.region();
        EXPECT_TRUE(harness.start()) << harness.start_errors;
    }

    PlayableStageEntry stage_entry(std::string_view chart_bytes = {}) const {
        PlayableStageEntry entry;
        entry.stage_number = 1;
        entry.chart = chart_bytes.empty() ? harness.data.chart(1, "ST01_N", kest::test::make_test_chart(2, 1, 1))
                                          : harness.data.chart_bytes(1, "ST01_N", chart_bytes);
        entry.chart_exists = true;
        return entry;
    }

    void show(LoadingTask task) {
        harness.app.pending_module = kest::modules::make_loading_module(std::move(task));
        harness.frame();
        screen = harness.current<LoadingModule>();
        ASSERT_NE(screen, nullptr);
    }

    // Frames until the worker has ended.
    void wait_for_worker() {
        ASSERT_TRUE(harness.frames_until([this] { return screen->done(); }, 2000, 0.0));
    }

    const Destination* destination() const { return harness.current<Destination>(); }

    kest::test::ScreenHarness harness{kest::modules::make_screen};
    LoadingModule* screen = nullptr;
};

TEST_F(LoadingScreen, LoadsTheStageAndHandsOverAfterTheMinimumTime) {
    std::unique_ptr<StageLoadData> loaded;
    show(kest::modules::make_stage_loading_task(stage_entry(), go_to("stage select"), [&](StageLoadData data) {
        loaded = std::make_unique<StageLoadData>(std::move(data));
        return std::make_unique<Destination>("stage");
    }));
    wait_for_worker();
    EXPECT_FALSE(screen->failed());
    EXPECT_EQ(screen->progress().progress_permille, 1000);
    harness.run_for(2.0);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(harness.current<LoadingModule>(), screen) << "a success stays 2.1 s on screen";
    harness.run_for(0.15);
    ASSERT_NE(destination(), nullptr);
    EXPECT_EQ(destination()->name, "stage");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->has_chart);
    EXPECT_EQ(loaded->chart.sections.size(), 2u);
}

TEST_F(LoadingScreen, TheProgramsSeamGivesTheStageScreen) {
    show(kest::modules::make_stage_loading_task(stage_entry(), go_to("stage select")));
    wait_for_worker();
    harness.run_for(2.2);
    const auto* stage = harness.current<kest::modules::StageModule>();
    ASSERT_NE(stage, nullptr);
    EXPECT_TRUE(stage->load_data.has_chart);
    EXPECT_TRUE(stage->sections_ready);
    EXPECT_EQ(stage->runtime.sections.size(), 2u);
}

TEST_F(LoadingScreen, BrokenChartShowsTheErrorUntilAcknowledged) {
    show(kest::modules::make_stage_loading_task(stage_entry("{\"format\": \"kest-chc\", \"version\": 2}"),
                                                go_to("stage select")));
    wait_for_worker();
    harness.run_for(5.0);
    ASSERT_EQ(harness.current<LoadingModule>(), screen) << "a failure waits for the player";
    EXPECT_TRUE(screen->failed());
    EXPECT_NE(screen->error().find("Unsupported CHC JSON version"), std::string::npos) << screen->error();
    EXPECT_EQ(screen->progress().status_text(), "Press confirm or back to return.");
    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_NE(destination(), nullptr);
    EXPECT_EQ(destination()->name, "stage select");
}

TEST_F(LoadingScreen, CancelLeavesAsSoonAsTheWorkerEnds) {
    // The worker holds on after it sees the request until the test lets it go, so the screen
    // is still there to be looked at in the frame after the key.
    std::atomic<bool> release{false};
    LoadingTask task;
    task.work = [&](kest::modules::LoadingProgress& progress) {
        while (!progress.cancel_requested) std::this_thread::yield();
        while (!release) std::this_thread::yield();
    };
    task.on_success = go_to("next");
    task.on_cancel = go_to("back");
    show(std::move(task));
    harness.press(SDLK_ESCAPE);
    harness.frame();
    ASSERT_EQ(harness.current<LoadingModule>(), screen) << "the screen waits for its worker";
    EXPECT_EQ(screen->progress().status_text(), "Stopping...");
    release = true;
    ASSERT_TRUE(harness.frames_until([this] { return destination() != nullptr; }, 2000, 0.0));
    EXPECT_EQ(destination()->name, "back");
}

TEST_F(LoadingScreen, WithoutWorkOrFactoryTheScreenStays) {
    LoadingTask task;  // no work: succeeds at once, without a thread
    show(std::move(task));
    EXPECT_TRUE(screen->done());
    harness.run_for(3.0);
    EXPECT_EQ(harness.current<LoadingModule>(), screen) << "no success factory: nowhere to go";
}

TEST_F(LoadingScreen, BackgroundPicturesAreTriedInOrder) {
    harness.data.png("UI/LOAD/LOAD_ST7.png", 482, 290);
    harness.data.png("LOADING/TEXTURES/STANDALONE/LOADING.png", 342, 241);
    PlayableStageEntry entry;
    entry.stage_number = 7;
    entry.portable_visuals = true;
    show(kest::modules::make_stage_loading_task(entry, go_to("back")));
    EXPECT_EQ(screen->background_layout(), LoadingModule::handheld);
    EXPECT_TRUE(screen->has_lettering());
    harness.frames(3);  // draws the handheld layout with its lettering

    PlayableStageEntry plain;
    plain.stage_number = 3;
    show(kest::modules::make_stage_loading_task(plain, go_to("back")));
    EXPECT_EQ(screen->background_layout(), LoadingModule::lettering) << "the fallback picture";
    harness.frames(3);
}

}  // namespace
