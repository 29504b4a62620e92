// The whole game with the handheld disc, as a player meets it on a first start: no game data, so
// the import screen, where the synthetic PS2 disc image and the synthetic handheld disc image
// (both made by xorriso) are picked together, the handheld one's sound converted by the FFmpeg
// stand-in; then the main menu, stage select, the handheld-only stage 11 through the loading
// screen, played to its end with a scripted perfect run, the result screen in its duet layout,
// and the save profile on disk holds the record under the handheld edition.
#include "gamedata/playable_stage_entry.hpp"
#include "gamedata/save_profiles.hpp"
#include "modules/import_module.hpp"
#include "modules/loading_module.hpp"
#include "modules/result_module.hpp"
#include "modules/stage_module.hpp"
#include "modules/stage_select_module.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/psp_disc_builder.hpp"
#include "support/whole_game.hpp"
#include "support/xorriso.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int handheld_stage = 11;

using WholeGameHandheld = kest::test::WholeGameRun;

TEST_F(WholeGameHandheld, FromBothDiscImagesToASavedHandheldResult) {
    if (!kest::test::have_disc_tools()) GTEST_SKIP() << "needs xorriso and ffmpeg";
    const fs::path discs = harness.root.path() / "discs";
    fs::create_directories(discs);
    kest::test::write_ps2_disc(harness.root.path() / "ps2", {.movie = false});
    kest::test::write_psp_disc(harness.root.path() / "psp", {.stage11_sheets = true});
    kest::test::master_iso(harness.root.path() / "ps2", discs / "console.iso");
    kest::test::master_iso(harness.root.path() / "psp", discs / "handheld.iso");
    kest::test::write_fake_atrac_decoder(harness.root.path());

    // First start: no game data, so the import screen; both discs go in one import.
    ASSERT_TRUE(first_start());
    // Picked handheld first: the import still takes the PS2 disc first, as the handheld one
    // adds to its game data.
    ASSERT_TRUE(import_through_screen({discs / "handheld.iso", discs / "console.iso"}));
    ASSERT_TRUE(open_stage_select());

    // Stage 11 is on the handheld disc alone; the Normal tab lists it after the PS2 stage
    // whatever the chart style, so the player moves down to it.
    auto* select = harness.current<kest::modules::StageSelectModule>();
    const auto selected = [&]() -> const kest::gamedata::PlayableStageEntry* {
        if (select->cursor < 0 || select->cursor >= static_cast<int>(select->entries.size())) return nullptr;
        return &select->entries[static_cast<std::size_t>(select->cursor)];
    };
    ASSERT_TRUE(harness.frames_until(
        [&] {
            if (selected() != nullptr && selected()->stage_number == handheld_stage) return true;
            harness.press(SDLK_DOWN);
            return false;
        },
        static_cast<int>(select->entries.size()) * 2 + 2));
    harness.press(SDLK_RETURN);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::StageSelectModule>() == nullptr; }, 60));
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::LoadingModule>() == nullptr; },
                                     kest::test::whole_game_long_wait));
    auto* stage = harness.current<kest::modules::StageModule>();
    ASSERT_NE(stage, nullptr);
    const kest::gamedata::PlayableStageEntry entry = stage->load_data.entry;
    EXPECT_EQ(entry.stage_number, handheld_stage);
    EXPECT_EQ(entry.platform, 1);
    EXPECT_TRUE(entry.portable_visuals);
    EXPECT_EQ(stage->hud_status, "PSP HUD loaded");
    ASSERT_TRUE(stage->load_data.has_chart);

    ASSERT_NO_FATAL_FAILURE(play_to_a_perfect_win(stage, "whole-game-handheld-stage"));
    const int difficulty = kest::gamedata::difficulty_rank(entry.chart);

    // The result screen saves on arrival, in the duet layout of the handheld's stages.
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::ResultModule>() != nullptr; }, 600));
    auto* result = harness.current<kest::modules::ResultModule>();
    EXPECT_TRUE(result->saved());
    EXPECT_TRUE(result->no_miss());
    EXPECT_TRUE(result->atlas().is_duet());
    EXPECT_EQ(result->asset_warning(), "");
    // Counted up to the rank and the no-miss badge.
    ASSERT_TRUE(harness.frames_until([&] { return result->phase() >= 10; }, 3000));
    EXPECT_TRUE(looks_like("whole-game-handheld-result"));
    // The handheld stages are in no album, so confirming leads back to the list.
    ASSERT_TRUE(confirm_result());
    EXPECT_NE(harness.current<kest::modules::StageSelectModule>(), nullptr);

    const kest::gamedata::ChartRecord record = saved_record(1, difficulty, handheld_stage);
    EXPECT_TRUE(record.cleared);
    EXPECT_TRUE(record.no_miss);
    EXPECT_GT(record.best_score, 0u);
    EXPECT_GT(record.best_rank, 0);
    // Stage 11 has no PS2 chart: nothing is recorded under the home-console edition.
    EXPECT_FALSE(saved_record(0, difficulty, handheld_stage).cleared);
}

}  // namespace
