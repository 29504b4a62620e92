/*
 * Covers the stage-ending helpers: check_stage_end decides whether a run has ended and whether it
 * was won, make_stage_result_record builds the record that is handed on, and make_next_chain_stage
 * prepares the next stage of a chained run. The fixture writes two stages' charts, an audio bank
 * and an album under a temporary root, then opens a catalog on it. play replays a chart and calls
 * check_stage_end each frame, as the stage screen does, then builds the record from the summary
 * taken at the first ending.
 */
#include "modules/stage_ending.hpp"

#include "gamedata/save_profiles.hpp"
#include "support/chart_builder.hpp"
#include "support/log_capture.hpp"
#include "support/screen_harness.hpp"
#include "support/stage_replay.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kest::modules {
namespace {

namespace fs = std::filesystem;

// Two attack sections of three phrases each for player 0.
ChartData attack_chart() {
    // Each of the two sections is 192000 long and has one trace with phrases at 24000, 72000 and
    // 120000. Player 1's chart is left empty, so a perfect run by player 0 scores 2 × 3 = 6
    // greats.
    test::ChartBuilder builder;
    for (std::size_t s = 0; s < 2; ++s) {
        const std::size_t section = builder.section(test::phase_attack, 192000);
        builder.chart(section, 0).straight_trace(0, 192000).phrase(24000, 9600).phrase(72000, 9600).phrase(120000,
                                                                                                            9600);
        builder.chart(section, 1);
    }
    return builder.build();
}

class StageEnding : public ::testing::Test {
protected:
    StageEnding() {
        data.region();
        chart = attack_chart();
        data.chart(2, "ST02_N", chart);
        data.chart(3, "ST03_E", chart);
        data.audio_bank("STAGE02/AUDIO/PS2/ST02", {"SEC0", "SEC1"});
        data.album("PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 2 -c ST02_N\n"
                   "PAGE_MOD 30 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 30 0 -n 3 -c ST03_E\n");
        // The catalog is opened only after every file is written, so it sees both stages and the
        // bank.
        catalog.open(root.path(), gamedata::GameLanguage::english);
        load.entry.stage_number = 2;
        load.entry.chart = root.path() / "GAME_DATA/US/STAGE02/CHARTS/PS2/ST02_N.json";
        load.chart = chart;
        load.has_chart = true;
    }

    // Plays the stage to its end the way the stage screen checks it each frame, and returns
    // the record the stage hands over.
    std::pair<StageEndCheck, StageResultRecord> play(const std::vector<test::ReplayInput>& inputs,
                                                     float start_energy) {
        test::ReplayCase replay;
        replay.chart = chart;
        replay.entry = load.entry;
        replay.inputs = inputs;
        // The starting energy is set at the start, so a small value can make the first miss end
        // the run.
        replay.on_start = [start_energy](stage::StageRuntime& runtime) { runtime.set_player_energy(start_energy); };
        StageEndCheck end;
        stage::StageResultSummary summary;
        // Once the run has ended, later frames return at once, so end and summary keep the first
        // ending.
        replay.on_frame = [&](stage::StageRuntime& runtime, std::int64_t) {
            if (end.ended) return;
            end = check_stage_end(runtime);
            if (end.ended) {
                summary = runtime.result_summary();
                runtime.finished = true;  // the screen stops judging from here on
            }
        };
        test::run_replay(replay);
        // No played bank is passed, so the record lists only the catalog's own audio folder.
        return {end, make_stage_result_record(catalog, load, summary, {})};
    }

    test::TempRoot root;
    test::GameDataBuilder data{root};
    gamedata::GameDataCatalog catalog;
    ChartData chart;
    StageLoadData load;
};

TEST_F(StageEnding, PerfectRunIsWonAndSaved) {
    const auto [end, record] = play(test::perfect_inputs(chart, {0, 1}), 1.0f);
    EXPECT_TRUE(end.ended);
    EXPECT_TRUE(end.won);
    EXPECT_TRUE(record.summary.valid);
    EXPECT_EQ(record.summary.great, 6u);
    EXPECT_EQ(record.summary.miss, 0u);
    EXPECT_GT(record.summary.score, 0u);
    EXPECT_EQ(record.entry.stage_number, 2);
    EXPECT_TRUE(record.has_chart);
    EXPECT_EQ(record.chart, chart);
    // The catalog's stage audio is the only folder when the stage played no bank.
    ASSERT_EQ(record.audio_folders.size(), 1u);
    EXPECT_EQ(record.audio_folders[0].filename(), "ST02");

    // A fresh store on the same root records stage 2 as cleared with no misses, and this is what
    // unlocks stage 3.
    gamedata::SaveProfiles profiles;
    ASSERT_TRUE(profiles.open(root.path()));
    std::string error;
    EXPECT_TRUE(profiles.record_result(record.entry.stage_number, gamedata::difficulty_rank(record.entry.chart),
                                       record.summary.score, 1, record.summary.miss == 0, record.entry.platform,
                                       &error))
        << error;
    EXPECT_TRUE(profiles.is_stage_progress_unlocked(3));
}

TEST_F(StageEnding, PlayerOutOfEnergyLoses) {
    // Nearly empty and playing nothing: the first miss ends the run.
    const auto [end, record] = play({}, 0.01f);
    EXPECT_TRUE(end.ended);
    EXPECT_FALSE(end.won);
    EXPECT_GT(record.summary.miss, 0u);
    EXPECT_EQ(record.summary.final_energy, 0.0f);
    EXPECT_EQ(record.summary.score, 0u);
}

// Each row sets energies and the finished flag directly. A run ends when the player's energy is 0
// or the runtime is finished, and it is won only when finished with the player alive. An enemy at
// 0 alone does not end the run.
TEST(StageEndCheckTable, WhoWins) {
    struct Row {
        const char* name;
        float player;
        float enemy;
        bool finished;
        bool ended;
        bool won;
    };
    const Row rows[] = {
        {"playing", 0.5f, 0.5f, false, false, false},
        {"terminal section, both alive", 0.5f, 0.5f, true, true, true},
        {"player down", 0.0f, 0.5f, false, true, false},
        {"both down in one frame", 0.0f, 0.0f, false, true, false},
        {"enemy down only keeps playing", 0.5f, 0.0f, false, false, false},
    };
    for (const Row& row : rows) {
        stage::StageRuntime runtime;
        runtime.sides[0].active = runtime.sides[0].is_player = true;
        runtime.sides[0].energy = row.player;
        runtime.sides[1].active = true;
        runtime.sides[1].energy = row.enemy;
        runtime.finished = row.finished;
        const StageEndCheck end = check_stage_end(runtime);
        EXPECT_EQ(end.ended, row.ended) << row.name;
        EXPECT_EQ(end.won, row.won) << row.name;
    }
}

TEST_F(StageEnding, RecordListsThePlayedBankThenTheCatalogs) {
    const fs::path catalog_bank = root.path() / "GAME_DATA/US/STAGE02/AUDIO/PS2/ST02";
    const fs::path other = root.path() / "elsewhere";
    struct Row {
        fs::path played;
        std::vector<fs::path> folders;
    };
    // A bank elsewhere is listed before the catalog's folder; the same folder written with "."
    // collapses to one entry; an empty path leaves only the catalog's folder.
    const Row rows[] = {
        {other, {other, catalog_bank}},
        {catalog_bank.parent_path() / "." / "ST02", {catalog_bank}},  // the same folder once, lexically
        {{}, {catalog_bank}},
    };
    for (const Row& row : rows) {
        const StageResultRecord record = make_stage_result_record(catalog, load, {}, row.played);
        ASSERT_EQ(record.audio_folders.size(), row.folders.size()) << row.played;
        for (std::size_t i = 0; i < row.folders.size(); ++i)
            EXPECT_EQ(record.audio_folders[i].lexically_normal(), row.folders[i].lexically_normal());
    }
}

TEST_F(StageEnding, ChainedRunGoesOnWithTheCarriedEnergy) {
    struct Row {
        float carried;
        float expected;
    };
    // Carried energy is clamped to the range 0 to 1: 1.3 becomes 1.0, -0.2 becomes 0.0, and NaN
    // becomes 0.0.
    for (const Row& row : {Row{0.4f, 0.4f}, Row{1.3f, 1.0f}, Row{-0.2f, 0.0f}, Row{std::nanf(""), 0.0f}}) {
        const std::optional<StageLoadData> next = make_next_chain_stage(catalog, 0, 2, row.carried);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->mode, 1);
        EXPECT_EQ(next->carried_energy, row.expected) << row.carried;
        EXPECT_EQ(next->entry.stage_number, 2);
        EXPECT_TRUE(next->has_chart);
        EXPECT_EQ(next->chart, chart);

        // The chained stage starts with the carried energy.
        stage::StageRuntime runtime;
        // The runtime is loaded and given the carried energy the way a chained stage starts, so
        // its summary reports that energy.
        runtime.load(next->entry, &next->chart, false);
        runtime.set_player_energy(next->carried_energy);
        EXPECT_FLOAT_EQ(runtime.result_summary().final_energy, row.expected);
    }
    // Stage 3 has no Normal chart; stage 4 has nothing.
    EXPECT_FALSE(make_next_chain_stage(catalog, 0, 3, 1.0f).has_value());
    EXPECT_FALSE(make_next_chain_stage(catalog, 0, 4, 1.0f).has_value());
}

TEST_F(StageEnding, UnreadableChainedChartIsLogged) {
    // Writing truncated JSON over stage 2's chart makes the load fail, so no next stage is made
    // and the error is logged.
    data.chart_bytes(2, "ST02_N", "[1, 2");
    const test::LogCapture log;
    EXPECT_FALSE(make_next_chain_stage(catalog, 0, 2, 1.0f).has_value());
    EXPECT_NE(log.err().find("[Kest Runtime] True Strumel stage load failed: "), std::string::npos) << log.err();
}

}  // namespace
}  // namespace kest::modules
