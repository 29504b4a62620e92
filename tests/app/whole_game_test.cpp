// The whole game through the program's own screen factory, as a player meets it on a first
// start: no game data, so the import screen; a synthetic PS2 disc image (made by xorriso) is
// imported; then the main menu, stage select, the loading screen, the stage played to its end
// with a scripted perfect run, the result screen, and the save profile on disk holds the record.
// A few screens are compared loosely with golden pictures (tests/support/whole_game.hpp).
#include "core/settings.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "gamedata/save_profiles.hpp"
#include "modules/import_module.hpp"
#include "modules/loading_module.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/result_module.hpp"
#include "modules/stage_module.hpp"
#include "modules/stage_select_module.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/run_program.hpp"
#include "support/stage_replay.hpp"
#include "support/whole_game.hpp"
#include "support/xorriso.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Between the first two notes: the trace, the next note and the HUD on screen.
constexpr std::int64_t stage_shot_sample = 3000;

using WholeGame = kest::test::WholeGameRun;

TEST_F(WholeGame, FromADiscImageToASavedResult) {
    if (!kest::test::have_program("xorriso") || !kest::test::have_program("ffmpeg")) {
        GTEST_SKIP() << "needs xorriso and ffmpeg";
    }
    const fs::path tree = harness.root.path() / "disc";
    kest::test::write_ps2_disc(tree, {.movie = false});
    const fs::path image = harness.root.path() / "discs" / "game.iso";
    fs::create_directories(image.parent_path());
    kest::test::master_iso(tree, image);
    kest::Settings settings;
    settings.play_movies = false;
    ASSERT_TRUE(kest::save_settings(settings, kest::settings_file_path(harness.root.path())));

    // First start: no game data, so the import screen.
    harness.app.file_dialogs.reset();
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    ASSERT_NE(harness.current<kest::modules::ImportModule>(), nullptr);
    ASSERT_TRUE(import_through_screen(image));

    // The main menu's first item is the stage list, opened on the Normal tab.
    harness.press(SDLK_RETURN);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::MainMenuModule>() != nullptr; }, 60));
    harness.run_for(0.3);
    harness.press(SDLK_RETURN);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::StageSelectModule>() != nullptr; }, 60));
    harness.run_for(0.3);

    // The disc's one stage, through the loading screen.
    harness.press(SDLK_RETURN);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::StageSelectModule>() == nullptr; }, 60));
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::LoadingModule>() == nullptr; },
                                     kest::test::whole_game_long_wait));
    auto* stage = harness.current<kest::modules::StageModule>();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->load_data.entry.stage_number, 1);
    ASSERT_TRUE(stage->load_data.has_chart);

    const kest::test::VirtualGamepad pad;
    ASSERT_TRUE(pad.ready()) << SDL_GetError();
    harness.frame(kest::test::whole_game_stage_step);  // the App opens the pad as it arrives
    std::vector<std::size_t> order(stage->load_data.chart.sections.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    ASSERT_TRUE(play_perfectly(stage, pad, order, "whole-game-stage", stage_shot_sample));
    EXPECT_TRUE(stage_shot_taken);
    EXPECT_TRUE(stage->won);
    const auto summary = stage->runtime.result_summary();
    EXPECT_EQ(summary.miss, 0u);
    EXPECT_GT(summary.great, 0u);
    // The screen, fed through SDL's input, judges exactly as the headless runtime does when
    // given the same perfect inputs.
    kest::test::ReplayCase replay;
    replay.chart = stage->load_data.chart;
    replay.entry = stage->load_data.entry;
    replay.inputs = kest::test::perfect_inputs(replay.chart, order);
    const kest::stage::StageRuntime& runtime = stage->runtime;
    char judged[96];
    std::snprintf(judged, sizeof judged, " score=%u counts=%u/%u/%u/%u ", runtime.score, runtime.judgement_counts[0],
                  runtime.judgement_counts[1], runtime.judgement_counts[2], runtime.judgement_counts[3]);
    EXPECT_NE(kest::test::run_replay(replay).digest.find(judged), std::string::npos) << judged;
    const int difficulty = kest::gamedata::difficulty_rank(stage->load_data.entry.chart);

    // The result screen saves on arrival; confirming through it follows the album: the disc's
    // stage page returns to its movie page, which (movies off) leads to the stage again.
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::ResultModule>() != nullptr; }, 600));
    auto* result = harness.current<kest::modules::ResultModule>();
    EXPECT_TRUE(result->saved());
    harness.run_for(1.0);
    EXPECT_TRUE(looks_like("whole-game-result"));
    ASSERT_TRUE(harness.frames_until(
        [&] {
            harness.press(SDLK_RETURN);
            return harness.current<kest::modules::ResultModule>() == nullptr;
        },
        2000));
    ASSERT_NE(harness.current<kest::modules::LoadingModule>(), nullptr);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::LoadingModule>() == nullptr; },
                                     kest::test::whole_game_long_wait));
    const auto* again = harness.current<kest::modules::StageModule>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->load_data.entry.stage_number, 1);

    kest::gamedata::SaveProfiles saved;
    std::string error;
    ASSERT_TRUE(saved.open(harness.root.path(), &error)) << error;
    const kest::gamedata::ChartRecord& record = saved.slots[0].charts[0][static_cast<std::size_t>(difficulty)][1];
    EXPECT_TRUE(record.cleared);
    EXPECT_TRUE(record.no_miss);
    EXPECT_GT(record.best_score, 0u);
    EXPECT_GT(record.best_rank, 0);
}

}  // namespace
