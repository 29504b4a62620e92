// The stage loading task: which loading pictures it asks for, and its work step run directly
// (without the loading screen) for the cancel, missing-chart and success paths.
#include "modules/stage_load_data.hpp"

#include "support/chc_builder.hpp"
#include "support/screen_harness.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kest::gamedata::PlayableStageEntry;
using kest::modules::KestModule;
using kest::modules::LoadingProgress;
using kest::modules::LoadingTask;
using kest::modules::StageLoadData;

// Fills only the stage number, mode and handheld flag. Every other field keeps its default, so
// tests that need a chart path or an existence flag set them afterwards.
PlayableStageEntry entry_for(int stage, int mode, bool handheld) {
    PlayableStageEntry entry;
    entry.stage_number = stage;
    entry.mode = mode;
    entry.portable_visuals = handheld;
    return entry;
}

// One row of the picture table. The first three fields feed entry_for, and the rest are what the
// task must report.
struct PictureCase {
    int stage;
    int mode;
    bool handheld;
    std::string image;
    std::vector<std::string> candidates;
    int stage_number;
};

TEST(StageLoadingTask, LoadingPicturesFollowStageModeAndEdition) {
    // Non-handheld mode 1 uses a two-digit LOADSTnn name with the number clamped to 0..99: -5
    // gives 00 and stage_number 0, and 150 gives 99. Mode 2 uses V_LOAD and keeps the stage
    // number. Handheld entries look first in the stage folder, with an unpadded number (LOAD_ST7),
    // or LOAD_VS for stage 99 and for mode 2. They then try the two UI folders and the standalone
    // picture, in that order.
    const std::vector<PictureCase> cases = {
        {7, 1, false, "LOADING/TEXTURES/STANDALONE/LOADST07.png", {}, 7},
        {-5, 1, false, "LOADING/TEXTURES/STANDALONE/LOADST00.png", {}, 0},
        {150, 1, false, "LOADING/TEXTURES/STANDALONE/LOADST99.png", {}, 99},
        {4, 2, false, "LOADING/TEXTURES/STANDALONE/V_LOAD.png", {}, 4},
        {7, 1, true, "STAGE07/TEXTURES/LOADING/LOAD_ST7.png",
         {"UI/LOADING/LOAD_ST7.png", "UI/LOAD/LOAD_ST7.png", "LOADING/TEXTURES/STANDALONE/LOADST07.png"}, 7},
        {10, 1, true, "STAGE10/TEXTURES/LOADING/LOAD_ST10.png",
         {"UI/LOADING/LOAD_ST10.png", "UI/LOAD/LOAD_ST10.png", "LOADING/TEXTURES/STANDALONE/LOADST10.png"}, 10},
        {99, 1, true, "STAGE99/TEXTURES/LOADING/LOAD_VS.png",
         {"UI/LOADING/LOAD_VS.png", "UI/LOAD/LOAD_VS.png", "LOADING/TEXTURES/STANDALONE/LOADST99.png"}, 99},
        {3, 2, true, "STAGE03/TEXTURES/LOADING/LOAD_VS.png",
         {"UI/LOADING/LOAD_VS.png", "UI/LOAD/LOAD_VS.png", "LOADING/TEXTURES/STANDALONE/V_LOAD.png"}, 3},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE("stage " + std::to_string(c.stage) + " mode " + std::to_string(c.mode));
        const LoadingTask task = kest::modules::make_stage_loading_task(entry_for(c.stage, c.mode, c.handheld), {});
        EXPECT_EQ(task.background_image, c.image);
        EXPECT_EQ(task.background_candidates, c.candidates);
        EXPECT_EQ(task.fallback_background, "LOADING/TEXTURES/STANDALONE/LOADING.png");
        EXPECT_EQ(task.stage_number, c.stage_number);
        // work and on_success are both set even though no factory was passed.
        EXPECT_TRUE(task.work);
        EXPECT_TRUE(task.on_success);
    }
}

// Runs the work step and, unless it threw, builds the next screen with a factory that keeps
// the load record it was given.
class WorkStep : public testing::Test {
protected:
    // The factory moves the record into received and returns an empty KestModule. So on_success
    // yields a non-null screen, and the test can inspect what the work step produced.
    LoadingTask task_for(const PlayableStageEntry& entry) {
        return kest::modules::make_stage_loading_task(entry, {}, [this](StageLoadData data) {
            received = std::make_unique<StageLoadData>(std::move(data));
            return std::unique_ptr<KestModule>(std::make_unique<KestModule>());
        });
    }
    // Writes a real chart file through the game-data builder and marks it as existing. The work
    // step needs both before it reads.
    PlayableStageEntry charted_entry() const {
        PlayableStageEntry entry = entry_for(1, 1, false);
        entry.chart = data.chart(1, "ST01_N", kest::test::make_test_chart(3, 1, 1));
        entry.chart_exists = true;
        return entry;
    }

    kest::test::TempRoot root;
    kest::test::GameDataBuilder data{root};
    // Shared with task.work, which raises progress_permille and reads cancel_requested.
    LoadingProgress progress;
    // Stays null until on_success runs the factory.
    std::unique_ptr<StageLoadData> received;
};

TEST_F(WorkStep, ReadsTheChartAndHandsTheRecordToTheStageScreen) {
    LoadingTask task = task_for(charted_entry());
    task.work(progress);
    // 1000 permille marks a read that ran to its end.
    EXPECT_EQ(progress.progress_permille, 1000);
    ASSERT_NE(task.on_success(), nullptr);
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(received->has_chart);
    EXPECT_EQ(received->chart, kest::test::make_test_chart(3, 1, 1));
    EXPECT_EQ(received->entry.stage_number, 1);
    // With nothing else requested, the record keeps mode 0, carried energy 1.0 and practice
    // section 0.
    EXPECT_EQ(received->mode, 0);
    EXPECT_FLOAT_EQ(received->carried_energy, 1.0f);
    EXPECT_EQ(received->practice_section, 0u);
}

TEST_F(WorkStep, CancelBeforeTheStartReadsNothing) {
    LoadingTask task = task_for(charted_entry());
    // Cancelling before the work starts leaves progress at 0 and skips the read. Yet on_success
    // still hands over a record, one without a chart.
    progress.cancel_requested = true;
    task.work(progress);
    EXPECT_EQ(progress.progress_permille, 0);
    task.on_success();
    EXPECT_FALSE(received->has_chart);
}

TEST_F(WorkStep, EntryWithoutAConvertedChartFails) {
    // The path names a file that was never written, and chart_exists stays false.
    PlayableStageEntry not_on_disk = entry_for(2, 1, false);
    not_on_disk.chart = root.path() / "GAME_DATA/US/STAGE02/CHARTS/PS2/ST02_N.json";
    // chart_exists is set but the path is empty.
    PlayableStageEntry no_path = entry_for(2, 1, false);
    no_path.chart_exists = true;
    // Both entries must fail in the work step itself, with the same message.
    for (const PlayableStageEntry& entry : {not_on_disk, no_path}) {
        LoadingTask task = task_for(entry);
        try {
            task.work(progress);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Selected stage has no converted chart JSON");
        }
    }
}

TEST_F(WorkStep, ReaderErrorsPassOutUnchanged) {
    PlayableStageEntry entry = entry_for(1, 1, false);
    // A file whose format tag the reader does not accept.
    entry.chart = data.chart_bytes(1, "ST01_N", R"({"format": "kest-something-else", "version": 3})");
    entry.chart_exists = true;
    LoadingTask task = task_for(entry);
    try {
        task.work(progress);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Unsupported CHC JSON format"), std::string::npos) << error.what();
    }
    // 280 permille is where the work step stood when the reader threw. The progress is neither
    // rolled back nor completed.
    EXPECT_EQ(progress.progress_permille, 280);
}

}  // namespace
