// The bonus disc through the program's own screens, as a player meets it on a first start with
// both discs at hand: no game data, so the import screen; the synthetic bonus disc image and the
// synthetic PS2 disc image are chosen together (the bonus disc first: the importer still builds
// the PS2 data it depends on before it); then the main menu and stage select, which work with
// the bonus data present but list no tab entry for it, as its stage is a version of Stage 2 from
// no album page. The bonus stage is started the way stage select starts any stage (the loading
// screen with the stage's loading job), played perfectly to its end, and the result screen
// records it in the save profile on disk.
#include "gamedata/playable_stage_entry.hpp"
#include "gamedata/save_profiles.hpp"
#include "gamedata/stage_list.hpp"
#include "modules/import_module.hpp"
#include "modules/loading_module.hpp"
#include "modules/result_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_module.hpp"
#include "modules/stage_select_module.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/whole_game.hpp"
#include "support/xorriso.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t bonus_stage_id = 200020;

using WholeGameBonus = kest::test::WholeGameRun;

TEST_F(WholeGameBonus, FromBothDiscImagesToASavedBonusResult) {
    if (!kest::test::have_disc_tools()) GTEST_SKIP() << "needs xorriso and ffmpeg";
    const fs::path discs = harness.root.path() / "discs";
    kest::test::write_ps2_disc(harness.root.path() / "disc", {.movie = false});
    kest::test::write_bonus_disc(harness.root.path() / "bonus");
    fs::create_directories(discs);
    kest::test::master_iso(harness.root.path() / "disc", discs / "game.iso");
    kest::test::master_iso(harness.root.path() / "bonus", discs / "bonus.iso");

    ASSERT_TRUE(first_start());
    ASSERT_TRUE(import_through_screen({discs / "bonus.iso", discs / "game.iso"}));

    const fs::path game_data = harness.root.path() / "GAME_DATA";
    EXPECT_TRUE(fs::is_regular_file(game_data / "BONUS" / "ZEP" / "manifest.json"));
    std::ifstream content_file(game_data / "content.json");
    const nlohmann::json content = nlohmann::json::parse(content_file, nullptr, false);
    ASSERT_FALSE(content.is_discarded());
    EXPECT_EQ(content.value("bonus", nlohmann::json::array()), nlohmann::json::array({"ZEP"}));
    const std::vector<kest::gamedata::PlayableStageEntry> list =
        kest::gamedata::build_playable_stage_list(harness.app.game_data, 0);
    const auto bonus_at = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.id == bonus_stage_id; });
    ASSERT_NE(bonus_at, list.end());
    const kest::gamedata::PlayableStageEntry bonus = *bonus_at;
    EXPECT_EQ(bonus.edition_title, "Strumlord Extra");
    EXPECT_EQ(bonus.stage_number, 2);
    EXPECT_TRUE(bonus.not_in_album);
    EXPECT_TRUE(bonus.chart_exists);

    // The menus with the bonus data present: stage select reads it but no tab lists it.
    ASSERT_TRUE(open_stage_select());
    const auto* select = harness.current<kest::modules::StageSelectModule>();
    EXPECT_TRUE(std::any_of(select->all_entries.begin(), select->all_entries.end(),
                            [](const auto& e) { return e.id == bonus_stage_id; }));
    for (int tab = 0; tab < 4; ++tab) EXPECT_FALSE(kest::modules::matches_tab(bonus, tab)) << "tab " << tab;
    ASSERT_FALSE(select->entries.empty());
    for (const auto& listed : select->entries) {
        EXPECT_NE(listed.id, bonus_stage_id);
        EXPECT_EQ(listed.stage_number, 1);
    }

    // Started as stage select starts a stage: the loading screen with the stage's loading job.
    harness.app.pending_module = kest::modules::make_loading_module(kest::modules::make_stage_loading_task(
        bonus, [] { return kest::modules::make_stage_select_screen(1, 0); }));
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::LoadingModule>() != nullptr; }, 10));
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::LoadingModule>() == nullptr; },
                                     kest::test::whole_game_long_wait));
    auto* stage = harness.current<kest::modules::StageModule>();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->load_data.entry.id, bonus_stage_id);
    EXPECT_EQ(stage->load_data.entry.chart, bonus.chart);
    ASSERT_TRUE(stage->load_data.has_chart);
    ASSERT_FALSE(stage->load_data.chart.sections.empty());

    ASSERT_NO_FATAL_FAILURE(play_to_a_perfect_win(stage, "whole-game-bonus-stage"));
    const int difficulty = kest::gamedata::difficulty_rank(bonus.chart);

    // The result screen saves on arrival. A stage from no album page has no album step after
    // it, so confirming returns to stage select.
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::ResultModule>() != nullptr; }, 600));
    EXPECT_TRUE(harness.current<kest::modules::ResultModule>()->saved());
    ASSERT_TRUE(confirm_result());
    EXPECT_NE(harness.current<kest::modules::StageSelectModule>(), nullptr);

    // The profile keeps records by edition, difficulty and stage number, so the bonus stage's
    // clear is the PS2 Stage 2 record of its difficulty; the retail Stage 1 stays unplayed.
    const kest::gamedata::ChartRecord record = saved_record(0, difficulty, 2);
    EXPECT_TRUE(record.cleared);
    EXPECT_TRUE(record.no_miss);
    EXPECT_GT(record.best_score, 0u);
    EXPECT_GT(record.best_rank, 0);
    EXPECT_FALSE(saved_record(0, difficulty, 1).cleared);
}

}  // namespace
