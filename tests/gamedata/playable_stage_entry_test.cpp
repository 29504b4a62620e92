/*
 * Checks the chart-name helpers and the texts and ordering that PlayableStageEntry derives from
 * its fields. A chart's difficulty and rank come from the suffix of its file stem, and that rank
 * feeds both chart_path_less and stage_entry_less. finish() looks at the files on disk and then
 * builds title, list_label and summary from the entry's fields, so it is called again after fields
 * change.
 */
#include "gamedata/playable_stage_entry.hpp"

#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

namespace fs = std::filesystem;
using kest::gamedata::PlayableStageEntry;

// One row per file name: the expected difficulty name, its rank and the upper-cased suffix.
struct ChartNameCase {
    const char* chart;
    const char* difficulty;
    int rank;
    const char* suffix;
};

// Prints the chart in quotes, so a failing row names its file, including the empty one.
void PrintTo(const ChartNameCase& c, std::ostream* out) { *out << '"' << c.chart << '"'; }

class ChartName : public testing::TestWithParam<ChartNameCase> {};

TEST_P(ChartName, DifficultyRankAndSuffix) {
    const ChartNameCase& c = GetParam();
    EXPECT_EQ(kest::gamedata::difficulty_name_of_chart(c.chart), c.difficulty);
    EXPECT_EQ(kest::gamedata::difficulty_rank(c.chart), c.rank);
    EXPECT_EQ(kest::gamedata::chart_difficulty_suffix(c.chart), c.suffix);
}

// The suffix is read case-insensitively, with or without an underscore. A doubled underscore (XE)
// names no difficulty, while X_E still ends in E. Only the final extension is dropped, so
// ST01_E.backup gives E.BACKUP and Normal. AB01_E and STx1_E still read as Easy but give an empty
// suffix, while E.json alone and the empty name are Normal. Ranks run Easy 0, Normal 1, Master 2,
// Multi 3.
INSTANTIATE_TEST_SUITE_P(
    Names, ChartName,
    testing::Values(ChartNameCase{"STAGE01/CHARTS/PS2/ST01_N.json", "Normal", 1, "N"},
                    ChartNameCase{"ST01_E.json", "Easy", 0, "E"}, ChartNameCase{"st01_e.json", "Easy", 0, "E"},
                    ChartNameCase{"ST01E.json", "Easy", 0, "E"}, ChartNameCase{"ST01_H.json", "Master", 2, "H"},
                    ChartNameCase{"ST01H.json", "Master", 2, "H"}, ChartNameCase{"ST11_M.json", "Multi", 3, "M"},
                    ChartNameCase{"ST11M.json", "Multi", 3, "M"}, ChartNameCase{"ST01.json", "Normal", 1, ""},
                    ChartNameCase{"ST01__XE.json", "Normal", 1, "XE"}, ChartNameCase{"ST01_X_E.json", "Easy", 0, "X_E"},
                    ChartNameCase{"E.json", "Normal", 1, ""}, ChartNameCase{"AB01_E.json", "Easy", 0, ""},
                    ChartNameCase{"STx1_E.json", "Easy", 0, ""}, ChartNameCase{"", "Normal", 1, ""},
                    ChartNameCase{"ST01_E.backup.json", "Normal", 1, "E.BACKUP"}));

TEST(PlayableStageEntry, ChartPathOrderPutsDifficultyFirst) {
    // Rank comes before path: Easy (0) sorts before Normal (1) even though Z follows A. Equal
    // ranks fall back to the path, so A comes before B.
    EXPECT_TRUE(kest::gamedata::chart_path_less("Z/ST01_E.json", "A/ST01_N.json"));
    EXPECT_TRUE(kest::gamedata::chart_path_less("A/ST01_N.json", "B/ST01.json"));
    EXPECT_FALSE(kest::gamedata::chart_path_less("B/ST01.json", "A/ST01_N.json"));
}

TEST(PlayableStageEntry, TwoDigitNumber) {
    EXPECT_EQ(kest::gamedata::two_digit_number(0), "00");
    EXPECT_EQ(kest::gamedata::two_digit_number(9), "09");
    EXPECT_EQ(kest::gamedata::two_digit_number(10), "10");
    EXPECT_EQ(kest::gamedata::two_digit_number(100), "100");
    EXPECT_EQ(kest::gamedata::two_digit_number(-1), "??");
}

TEST(PlayableStageEntry, DefaultEntry) {
    PlayableStageEntry entry;
    EXPECT_EQ(entry.mode, 1);
    EXPECT_EQ(entry.tutorial_variant, 1);
    EXPECT_EQ(entry.stage_number, -1);
    EXPECT_EQ(entry.players, 1);
    EXPECT_EQ(entry.animation_marker_frames, 150.0f);
    entry.finish();
    EXPECT_FALSE(entry.chart_exists);
    EXPECT_EQ(entry.title, "Stage ?? - Normal");
    // The list label is the title, the chart's file name in brackets (empty here) and the page id,
    // which is 0 by default.
    EXPECT_EQ(entry.list_label, "Stage ?? - Normal [] page 0");
    EXPECT_EQ(entry.summary, "Single | tempo 0 | -l 150 | CHC missing");
}

TEST(PlayableStageEntry, TitlesByMode) {
    PlayableStageEntry entry;
    entry.stage_number = 3;
    entry.chart = "STAGE03/CHARTS/PS2/ST03_H.json";
    // stage_title pads the stage to two digits and takes Master from the _H suffix.
    EXPECT_EQ(kest::gamedata::stage_title(entry), "Stage 03 - Master");
    entry.mode = 0;
    EXPECT_EQ(kest::gamedata::stage_title(entry), "Stage 03 - Tutorial");
    entry.mode = 2;
    // In mode 2, both the player count and the edition title go into the title.
    entry.players = 2;
    entry.edition_title = "Strumlord Portable";
    EXPECT_EQ(kest::gamedata::stage_title(entry), "Strumlord Portable - Stage 03 - Multiplayer 2P");
    // The list label keeps only the chart's file name, not its folders.
    entry.id = 100011;
    EXPECT_EQ(kest::gamedata::stage_list_label(entry),
              "Strumlord Portable - Stage 03 - Multiplayer 2P [ST03_H.json] page 100011");
}

TEST(PlayableStageEntry, FinishReadsTheFileSystemAndFillsTheTexts) {
    kest::test::TempRoot root;
    PlayableStageEntry entry;
    entry.id = 12;
    entry.mode = 2;
    entry.players = 2;
    entry.stage_number = 11;
    // Only the chart is written to disk, so chart_exists turns true while the sequence file, never
    // written, stays missing.
    entry.chart = root.write("GAME_DATA/EN/STAGE11/CHARTS/PSP/ST11_M.json", "{}");
    entry.sequence_json = root.game_data() / "EN/STAGE11/SEQUENCES/ST11.json";
    entry.audio_json = root.game_data() / "EN/STAGE11/AUDIO/PSP/ST11";
    entry.tempo = 120.5f;
    entry.animation_marker_frames = 120.0f;
    entry.play_immediately = entry.show_chart = entry.stereo = entry.duet = entry.portable_visuals = true;
    // billboard_sky and not_in_album are set but add nothing to the summary text below.
    entry.billboard_sky = entry.not_in_album = true;
    entry.platform = 1;
    entry.chart_is_json = true;
    entry.edition_title = "Strumlord Portable";
    entry.finish();

    EXPECT_TRUE(entry.chart_exists);
    EXPECT_FALSE(entry.sequence_exists);
    EXPECT_EQ(entry.title, "Strumlord Portable - Stage 11 - Multiplayer 2P");
    EXPECT_EQ(entry.list_label, entry.title + " [ST11_M.json] page 12");
    // The flags follow the edition, mode and tempo in a fixed order. The tempo keeps its decimal,
    // while -l shows 120 marker frames without one.
    EXPECT_EQ(entry.summary, "Strumlord Portable | Multi 2P | tempo 120.5 | -l 120 | play-now | chart | stereo | "
                             "duet | portable visuals | CHC JSON | runtime audio");

    // A second finish() with changed fields: the unknown mode 7 reads Unknown, clearing
    // chart_is_json drops CHC JSON, and setting model_dir adds glTF models.
    entry.model_dir = root.game_data() / "EN/STAGE11/MODELS";
    entry.chart_is_json = false;
    entry.mode = 7;
    entry.finish();
    EXPECT_EQ(entry.summary, "Strumlord Portable | Unknown | tempo 120.5 | -l 120 | play-now | chart | stereo | "
                             "duet | portable visuals | runtime audio | glTF models");
}

TEST(PlayableStageEntry, CopiesAreIndependent) {
    PlayableStageEntry entry;
    entry.chart = "A/ST01_E.json";
    entry.title = "one";
    // The copy owns its own path and strings, so changing it leaves the original as it was.
    PlayableStageEntry copy = entry;
    copy.chart = "B/ST02.json";
    copy.title = "two";
    EXPECT_EQ(entry.chart, fs::path("A/ST01_E.json"));
    EXPECT_EQ(entry.title, "one");
}

TEST(PlayableStageEntry, ListOrder) {
    auto make = [](int stage, const char* chart, int mode, int id) {
        PlayableStageEntry entry;
        entry.stage_number = stage;
        entry.chart = chart;
        entry.mode = mode;
        entry.id = id;
        return entry;
    };
    std::vector<PlayableStageEntry> entries{
        make(2, "ST02_E.json", 1, 1),  make(1, "ST01_M.json", 2, 9),  make(1, "ST01_H.json", 1, 5),
        make(1, "ST01_N.json", 2, 3),  make(1, "ST01_N.json", 1, 7),  make(1, "ST01_N.json", 1, 4),
        make(1, "B/ST01.json", 1, 4),  make(1, "A/ST01.json", 1, 4),  make(1, "ST01_E.json", 0, 99),
    };
    // The expected order is by stage, then chart difficulty rank, then path, then mode, then id.
    // Stage 1's Easy tutorial comes first, and the stage 2 Easy chart comes last despite its low
    // rank.
    std::sort(entries.begin(), entries.end(), kest::gamedata::stage_entry_less);
    std::vector<std::string> order;
    for (const auto& entry : entries)
        order.push_back(entry.chart.string() + "/" + std::to_string(entry.mode) + "/" + std::to_string(entry.id));
    EXPECT_EQ(order, (std::vector<std::string>{"ST01_E.json/0/99", "A/ST01.json/1/4", "B/ST01.json/1/4",
                                               "ST01_N.json/1/4", "ST01_N.json/1/7", "ST01_N.json/2/3",
                                               "ST01_H.json/1/5", "ST01_M.json/2/9", "ST02_E.json/1/1"}));
}

}  // namespace
