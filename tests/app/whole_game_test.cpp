// The whole game through the program's own screen factory, as a player meets it on a first
// start: no game data, so the import screen; a synthetic PS2 disc image (made by xorriso) is
// imported; then the main menu, stage select, the loading screen, the stage played to its end
// with a scripted perfect run, the result screen, and the save profile on disk holds the record.
// A few screens are compared loosely with golden pictures (tests/support/whole_game.hpp).
//
// The disc is played twice. In the exact run its bank lacks the chart's cues: the stage runs on
// its frame clock when its audio cannot start, so this run is exact and its score equals the
// headless replay's. In the audio-clocked run the bank holds the chart's cues, so the stage
// plays them and its clock follows what the audio device has played, that is real time: the
// scripted presses land a frame or a device buffer away from their notes, so that run asserts
// only what holds however fast the machine is.
#include "core/settings.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "gamedata/save_profiles.hpp"
#include "modules/import_module.hpp"
#include "modules/loading_module.hpp"
#include "modules/result_module.hpp"
#include "modules/stage_module.hpp"
#include "modules/stage_select_module.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/whole_game.hpp"
#include "support/xorriso.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class WholeGame : public kest::test::WholeGameRun {
protected:
    // From a first start to the disc's stage 1, imported through the import screen and chosen
    // through the main menu and stage select; null (with a failure) when a screen is missed.
    // `settings` are saved before the start (movies are always off: the disc has none).
    kest::modules::StageModule* import_and_enter_stage(const kest::test::Ps2DiscOptions& disc,
                                                       kest::Settings settings = {}) {
        const fs::path tree = harness.root.path() / "disc";
        kest::test::write_ps2_disc(tree, disc);
        const fs::path image = harness.root.path() / "discs" / "game.iso";
        fs::create_directories(image.parent_path());
        kest::test::master_iso(tree, image);

        // First start: no game data, so the import screen.
        if (const testing::AssertionResult started = first_start(settings); !started) return fail(started.message());
        if (const testing::AssertionResult imported = import_through_screen(image); !imported)
            return fail(imported.message());
        if (const testing::AssertionResult opened = open_stage_select(); !opened) return fail(opened.message());

        // The disc's one stage, through the loading screen.
        harness.press(SDLK_RETURN);
        if (!harness.frames_until([&] { return harness.current<kest::modules::StageSelectModule>() == nullptr; }, 60))
            return fail("stage select stayed");
        if (!harness.frames_until([&] { return harness.current<kest::modules::LoadingModule>() == nullptr; },
                                  kest::test::whole_game_long_wait))
            return fail("the loading screen stayed");
        auto* stage = harness.current<kest::modules::StageModule>();
        if (stage == nullptr) return fail("no stage screen");
        EXPECT_EQ(stage->load_data.entry.stage_number, 1);
        if (!stage->load_data.has_chart) return fail("the stage has no chart");
        return stage;
    }

private:
    static kest::modules::StageModule* fail(const std::string& why) {
        ADD_FAILURE() << why;
        return nullptr;
    }
};

TEST_F(WholeGame, FromADiscImageToASavedResult) {
    if (!kest::test::have_disc_tools()) GTEST_SKIP() << "needs xorriso and ffmpeg";
    auto* stage = import_and_enter_stage({.movie = false, .interface_sheets = true, .main_menu = true});
    ASSERT_NE(stage, nullptr);
    EXPECT_FALSE(stage->stage_audio.playing);
    EXPECT_EQ(stage->hud_status, "Converted ITFC.png loaded");

    ASSERT_NO_FATAL_FAILURE(play_to_a_perfect_win(stage, "whole-game-stage"));

    // Confirming through the result screen follows the album: the disc's stage page returns to
    // its movie page, which (movies off) leads to the stage again.
    const int difficulty = kest::gamedata::difficulty_rank(stage->load_data.entry.chart);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::ResultModule>() != nullptr; }, 600));
    auto* result = harness.current<kest::modules::ResultModule>();
    EXPECT_TRUE(result->saved());
    EXPECT_EQ(result->asset_warning(), "");
    harness.run_for(1.0);
    EXPECT_TRUE(looks_like("whole-game-result"));
    ASSERT_TRUE(confirm_result());
    ASSERT_NE(harness.current<kest::modules::LoadingModule>(), nullptr);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::LoadingModule>() == nullptr; },
                                     kest::test::whole_game_long_wait));
    const auto* again = harness.current<kest::modules::StageModule>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->load_data.entry.stage_number, 1);

    const kest::gamedata::ChartRecord record = saved_record(0, difficulty, 1);
    EXPECT_TRUE(record.cleared);
    EXPECT_TRUE(record.no_miss);
    EXPECT_GT(record.best_score, 0u);
    EXPECT_GT(record.best_rank, 0);
}

// Real time cannot be scripted exactly: a slow frame (a loaded machine, a sanitized build)
// moves the clock past a note's window before the press is seen. What holds on any machine is
// asserted: the audio plays and drives the clock to the stage's end, and the result screen
// saves a record that is the run's own. (On an idle machine the run wins without a miss; on
// one loaded four times over, a miss in a few runs.)
TEST_F(WholeGame, PlaysToTheStageAudiosClock) {
    if (!kest::test::have_disc_tools()) GTEST_SKIP() << "needs xorriso and ffmpeg";
    // A small window keeps frames short, so the clock moves in small steps between inputs.
    kest::Settings small_window;
    small_window.window_width = 480;
    small_window.window_height = 272;
    auto* stage = import_and_enter_stage({.movie = false, .stage_cues = true, .interface_sheets = true, .note_lead_in = 48000},
                                         small_window);
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(stage->stage_audio.playing) << stage->stage_audio.status;
    EXPECT_EQ(stage->hud_status, "Converted ITFC.png loaded");

    const kest::test::VirtualGamepad pad;
    ASSERT_TRUE(pad.ready()) << SDL_GetError();
    harness.frame(kest::test::whole_game_stage_step);
    ASSERT_TRUE(play_perfectly(stage, pad, every_section(*stage)));
    EXPECT_TRUE(stage->stage_audio.playing);
    EXPECT_FALSE(stage->stage_audio.failed) << stage->stage_audio.status;
    const auto summary = stage->runtime.result_summary();
    const int difficulty = kest::gamedata::difficulty_rank(stage->load_data.entry.chart);
    // A machine too slow to press within the windows can lose the stage to misses; that run
    // still shows the game's own answer: the lose menu on the stage screen and nothing saved.
    if (!stage->won) {
        harness.run_for(1.0);
        EXPECT_EQ(harness.current<kest::modules::StageModule>(), stage);
        EXPECT_GT(summary.miss, 0u);
        EXPECT_FALSE(saved_record(0, difficulty, 1).cleared);
        return;
    }

    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::ResultModule>() != nullptr; }, 600));
    EXPECT_TRUE(harness.current<kest::modules::ResultModule>()->saved());
    EXPECT_EQ(harness.current<kest::modules::ResultModule>()->asset_warning(), "");
    const kest::gamedata::ChartRecord record = saved_record(0, difficulty, 1);
    EXPECT_TRUE(record.cleared);
    EXPECT_EQ(record.no_miss, summary.miss == 0);
    EXPECT_EQ(record.best_score, kest::modules::final_result_score(summary));
    EXPECT_GT(record.best_rank, 0);
}

}  // namespace
