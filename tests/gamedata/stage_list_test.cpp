/*
 * Checks that the catalog turns a temporary converted game-data tree into a playable stage list,
 * and that it answers story-order queries on an album. The GameTree fixture writes the US region
 * manifest in SetUp. Each test then adds album.json and empty placeholder charts, audio and
 * sequences, and calls open() so the catalog reads the finished tree. AlbumFlow reuses that
 * fixture with one fixed album of movies, a save step, stages, a loop and a menu. The standalone
 * tests pin down lenient option parsing and the ordering of movie candidates.
 */
#include "gamedata/album_flow.hpp"
#include "gamedata/album_json.hpp"
#include "gamedata/stage_list.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace kest::gamedata;

// A small converted tree: region folder US with an album, a few charts per stage, audio and
// models for some stages, handheld charts for stage 11 and a bonus stage.
class GameTree : public testing::Test {
protected:
    kest::test::TempRoot root;
    // The catalog holds only what the last open() read, so a test that changes the tree after
    // opening calls open() again, as BonusStageAndNoAlbum does.
    GameDataCatalog catalog;

    void SetUp() override { root.write("GAME_DATA/US/manifest.json", "{}"); }

    void album(std::string_view text) {
        // The album text is parsed and written back as album.json, so the catalog reads the JSON
        // form, never the text.
        write_album_json(parse_album_txt(text), root.game_data() / "US" / "album.json");
    }
    void file(const std::string& relative) { root.write("GAME_DATA/" + relative, "{}"); }
    // ASSERT_TRUE inside a void helper returns only from open(), so a failed open is reported
    // while the test body still goes on.
    void open() { ASSERT_TRUE(catalog.open(root.path(), GameLanguage::english)); }

    // Platform 0 reads the PS2 chart and audio folders and platform 1 the PSP ones, as the file
    // paths in these tests show.
    std::vector<std::string> labels(int platform) {
        std::vector<std::string> out;
        for (const auto& entry : build_playable_stage_list(catalog, platform))
            out.push_back(std::to_string(entry.id) + " " + entry.chart.filename().string() + " " + entry.difficulty);
        return out;
    }
};

// Page 40 has no chart and page 41 no -n, so both are dropped, and the movie page 50 is not a
// stage. Lower-case "st02_h" still finds ST02_H.json, and "-n 02" reads as stage 2.
TEST_F(GameTree, ListOrderDifficultiesAndMissingCharts) {
    album("PAGE_MOD 30 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 30 0 -n 2 -c st02_h -s STAGE02 -t 140.5\n"
          "PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 02 -c ST02_E -p -w\n"
          "PAGE_MOD 21 MODULE_TYPE_MULTI_PLYR_GAME\nPAGE_ARG 21 0 -n 2 -y 2 -c WHATEVER_E\n"
          "PAGE_MOD 10 MODULE_TYPE_TUTORIAL\nPAGE_ARG 10 0 -n 0 -c ST00A\n"
          "PAGE_MOD 40 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 40 0 -n 3 -c ST03_N\n"  // no chart on disk
          "PAGE_MOD 41 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 41 0 -c ST01_N\n"        // no stage number
          "PAGE_MOD 50 MODULE_TYPE_MOVIE\nPAGE_ARG 50 0 -m OP.MP4\n");
    // ST02_M.json is listed for the multi-player page 21 even though its -c names WHATEVER_E.
    for (const char* chart : {"STAGE02/CHARTS/PS2/ST02_E.json", "STAGE02/CHARTS/PS2/ST02_H.json",
                              "STAGE02/CHARTS/PS2/ST02_M.json", "STAGE00/CHARTS/PS2/ST00A.json",
                              "STAGE01/CHARTS/PS2/ST01_N.json"})
        file(std::string("US/") + chart);
    file("US/STAGE02/AUDIO/PS2/ST02/audio.json");
    file("US/STAGE02/SEQUENCES/STAGE02.json");
    // The MODELS folder is left empty, yet model_dir is still expected to point at it.
    fs::create_directories(root.game_data() / "US/STAGE02/MODELS");
    open();

    // Entries are expected by stage, stage 0 before stage 2, then by difficulty (Easy, Master,
    // Multi), not by page id: 10, 20, 30, 21.
    EXPECT_EQ(labels(0), (std::vector<std::string>{"10 ST00A.json A", "20 ST02_E.json Easy",
                                                   "30 ST02_H.json Master", "21 ST02_M.json Multi"}));
    const auto list = build_playable_stage_list(catalog, 0);
    const PlayableStageEntry& master = list[2];
    EXPECT_EQ(master.stage_number, 2);
    EXPECT_FLOAT_EQ(master.tempo, 140.5f);
    EXPECT_FLOAT_EQ(master.animation_marker_frames, 150.0f);
    EXPECT_TRUE(master.chart_exists);
    EXPECT_TRUE(master.sequence_exists);
    EXPECT_EQ(master.audio_json, root.game_data() / "US/STAGE02/AUDIO/PS2/ST02");
    EXPECT_EQ(master.model_dir, root.game_data() / "US/STAGE02/MODELS");
    // Mode follows the page type: the single-player page 30 gives 1, the multi-player page 21
    // gives 2, the tutorial page 10 gives 0.
    EXPECT_EQ(master.mode, 1);
    // The -p and -w flags of page 20 come out as play_immediately and stereo.
    EXPECT_EQ(list[1].play_immediately, true);
    EXPECT_EQ(list[1].stereo, true);
    EXPECT_EQ(list[3].players, 2);
    EXPECT_EQ(list[3].mode, 2);
    EXPECT_EQ(list[0].mode, 0);
    // audio_json names the folder holding audio.json. Stage 0 has no such folder, so its path
    // stays empty.
    EXPECT_TRUE(list[0].audio_json.empty());
}

// Stage 11 has no album page, yet its PSP charts are listed with ids 100000 + 11*10 + a difficulty
// digit: E 0, N 1, H 3, M 4, which gives 100110 to 100114.
TEST_F(GameTree, HandheldChartStyleAndAudioFallback) {
    album("PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 2 -c ST02_N\n");
    file("US/STAGE02/CHARTS/PSP/ST02_N.json");
    file("US/STAGE02/AUDIO/PS2/ST02/audio.json");  // no PSP audio: falls back on platform 1
    for (const char* suffix : {"E", "N", "H", "M"}) file(std::string("US/STAGE11/CHARTS/PSP/ST11_") + suffix + ".json");
    open();

    const auto psp = build_playable_stage_list(catalog, 1);
    // The count is five: the album's stage-2 chart plus the four stage-11 charts.
    ASSERT_EQ(psp.size(), 5u);
    EXPECT_EQ(psp[0].id, 20);
    EXPECT_EQ(psp[0].platform, 1);
    EXPECT_EQ(psp[0].audio_json, root.game_data() / "US/STAGE02/AUDIO/PS2/ST02");
    EXPECT_EQ(labels(1), (std::vector<std::string>{"20 ST02_N.json Normal", "100110 ST11_E.json Easy",
                                                   "100111 ST11_N.json Normal", "100113 ST11_H.json Master",
                                                   "100114 ST11_M.json Multi"}));
    EXPECT_EQ(psp[4].mode, 2);
    EXPECT_EQ(psp[4].players, 2);
    EXPECT_EQ(psp[4].edition_title, "Strumlord Portable");
    EXPECT_TRUE(psp[4].duet && psp[4].portable_visuals && psp[4].not_in_album);
    // The PS2 list has no stage-2 chart, but still the handheld-only stages.
    EXPECT_EQ(build_playable_stage_list(catalog, 0).size(), 4u);
}

// Without album.json even the chart on disk yields nothing. After the album is written, the
// BONUS/ZEP charts add entries with id 200000 + page id.
TEST_F(GameTree, BonusStageAndNoAlbum) {
    open();
    EXPECT_TRUE(build_playable_stage_list(catalog, 0).empty());  // no album.json: nothing at all
    album("PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 2 -c ST02_N\n");
    file("US/STAGE02/CHARTS/PS2/ST02_N.json");
    file("BONUS/ZEP/STAGE02/CHARTS/PS2/ST02_N.json");
    // The upper-case .JSON extension is accepted, while notes.txt is expected to be ignored.
    file("BONUS/ZEP/STAGE02/CHARTS/PS2/ST02_E.JSON");
    file("BONUS/ZEP/STAGE02/CHARTS/PS2/notes.txt");
    open();
    // Easy comes before Normal, and within Normal the region entry comes before the bonus one.
    EXPECT_EQ(labels(0), (std::vector<std::string>{"200020 ST02_E.JSON Easy", "20 ST02_N.json Normal",
                                                   "200020 ST02_N.json Normal"}));
    const auto bonus = build_playable_stage_list(catalog, 0)[0];
    EXPECT_EQ(bonus.edition_title, "Strumlord Extra");
    EXPECT_FLOAT_EQ(bonus.tempo, 153.0f);
    // Bonus audio is looked up under the bonus folder, not under US.
    EXPECT_EQ(bonus.audio_json, root.game_data() / "BONUS/ZEP/STAGE02/AUDIO/PS2/ST02");
}

TEST(AlbumOptions, LenientNumbers) {
    struct Case {
        const char* text;
        int as_int;
    };
    // -2147483647 - 1 keeps the value an int; the literal 2147483648 does not fit an int, so
    // -2147483648 would have a wider type. Leading digits are read up to the first other
    // character, a '+' sign or a value outside int gives the fallback, and INT_MIN is still
    // accepted.
    for (const Case& c : {Case{"", -1}, Case{"07", 7}, Case{"12ab", 12}, Case{"x1", -1}, Case{"+3", -1},
                          Case{"-4", -4}, Case{"-2147483648", -2147483647 - 1}, Case{"2147483648", -1}, Case{"-", -1}}) {
        EXPECT_EQ(album_option_int(c.text, -1), c.as_int) << c.text;
    }
    EXPECT_FLOAT_EQ(album_option_float("120.25", 0), 120.25f);
    EXPECT_FLOAT_EQ(album_option_float("word", 0), 0.0f);
    // 1e60 overflows a float and so gives the fallback. Leading spaces and trailing letters are
    // tolerated, as " 2.5x" shows.
    EXPECT_FLOAT_EQ(album_option_float("1e60", 0), 0.0f);
    EXPECT_FLOAT_EQ(album_option_float(" 2.5x", 0), 2.5f);
    EXPECT_FLOAT_EQ(album_option_float("", 150), 150.0f);
    EXPECT_EQ(album_option_value({"-c", "A", "-n"}, "-n", "none"), "none");
    // The value is the token right after the first matching flag, even when it looks like a flag
    // itself. A flag in last place has none, which gives the default.
    EXPECT_EQ(album_option_value({"-c", "-n", "-n", "5"}, "-n", "none"), "-n");
}

// Story order on a small album: movies, save steps, stages and menus.
class AlbumFlow : public GameTree {
protected:
    void SetUp() override {
        // The base SetUp runs first so the manifest exists before the album is written and opened.
        GameTree::SetUp();
        // Graph: 1→3→5(save)→20 stage→(return code 2)→25→26 title. Pages 28 and 32 both lead to
        // stage 30. Pages 40 and 41 loop into each other, and menu 12 returns to 1 and 3.
        album("PAGE_MOD 1 MODULE_TYPE_MOVIE\nPAGE_ARG 1 0 -m INTRO.MP4\nPAGE_RET 1 0 3\n"
              "PAGE_MOD 3 MODULE_TYPE_MOVIE\nPAGE_ARG 3 0 Movies/op.mp4\nPAGE_RET 3 0 5\n"
              "PAGE_MOD 5 MODULE_TYPE_SAVELOAD\nPAGE_RET 5 0 20\n"
              "PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 1 -c ST01_N\nPAGE_RET 20 2 25\n"
              "PAGE_MOD 25 MODULE_TYPE_MOVIE\nPAGE_ARG 25 0 -m ED.MP4\nPAGE_RET 25 0 26\n"
              "PAGE_MOD 26 MODULE_TYPE_TITLE\n"
              "PAGE_MOD 28 MODULE_TYPE_MOVIE\nPAGE_ARG 28 0 -m M28.MP4\nPAGE_RET 28 0 30\n"
              "PAGE_MOD 32 MODULE_TYPE_MOVIE\nPAGE_ARG 32 0 -m M32.MP4\nPAGE_RET 32 0 30\n"
              "PAGE_MOD 30 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 30 0 -n 3 -c ST03_N\n"
              "PAGE_MOD 40 MODULE_TYPE_SINGLELOADER\nPAGE_RET 40 0 41\n"
              "PAGE_MOD 41 MODULE_TYPE_SINGLELOADER\nPAGE_RET 41 0 40\n"
              "PAGE_MOD 12 MODULE_TYPE_ALBUMMENU\nPAGE_RET 12 0 1\nPAGE_RET 12 1 3\n");
        // Only stage 1 has a chart, so stage 30 resolves to no playable stage.
        file("US/STAGE01/CHARTS/PS2/ST01_N.json");
        // The import writes movie names in upper case and keeps their subfolders.
        root.write("GAME_DATA/US/MOVIES/OP.MP4", "mp4");
        open();
    }
};

TEST_F(AlbumFlow, Queries) {
    // Page 3's bare "Movies/op.mp4" argument marks it as the opening movie.
    EXPECT_EQ(first_album_module(catalog), 3);  // the opening movie, though page 1 is lower
    EXPECT_EQ(next_album_module(catalog, 20, 2), 25);
    EXPECT_EQ(next_album_module(catalog, 20, 0), 25);  // the only return, whatever its code
    EXPECT_EQ(next_album_module(catalog, 12, 2), std::nullopt);
    EXPECT_EQ(next_album_module(catalog, 99, 0), std::nullopt);
    EXPECT_EQ(movie_module_before(catalog, 20), 3);     // through the save step
    // Pages 28 and 32 both return to 30, and 28, below the target, wins.
    EXPECT_EQ(movie_module_before(catalog, 30), 28);    // below the target beats nearer above
    EXPECT_EQ(movie_module_before(catalog, 26), 25);     // a return naming the target directly
    EXPECT_EQ(movie_module_before(catalog, 12), std::nullopt);
}

TEST_F(AlbumFlow, ResolveTable) {
    struct Case {
        int page;
        bool movies;
        int kind;
        int module_id;
    };
    // With movies on, page 3 resolves to itself as a movie (kind 2). With them off it walks 3→5→20
    // to the stage (kind 1). Page 25 without movies reaches title 26 (kind 3). Page 30 has no
    // chart and page 99 is unknown, so both give kind 0 with their own id. The 40↔41 loop stops
    // with kind 0 at 41.
    for (const Case& c : {Case{3, true, 2, 3}, Case{3, false, 1, 20}, Case{1, false, 1, 20}, Case{25, false, 3, 26},
                          Case{12, true, 3, 12}, Case{30, true, 0, 30}, Case{99, true, 0, 99}, Case{40, true, 0, 41}}) {
        const ModuleAction action = resolve_album_module(catalog, c.page, 0, c.movies);
        EXPECT_EQ(action.kind, c.kind) << "page " << c.page << " movies " << c.movies;
        EXPECT_EQ(action.module_id, c.module_id) << "page " << c.page << " movies " << c.movies;
    }
    const ModuleAction stage = resolve_album_module(catalog, 3, 0, false);
    // The stage reached from page 3 carries page 20's chart.
    EXPECT_EQ(stage.stage.chart.filename(), "ST01_N.json");
    // The album names "Movies/op.mp4"; the converted file is MOVIES/OP.MP4.
    EXPECT_EQ(resolve_album_module(catalog, 3, 0, true).movie, root.game_data() / "US/MOVIES/OP.MP4");
    EXPECT_TRUE(resolve_album_module(catalog, 1, 0, true).movie.empty());  // INTRO.MP4 is not there
}

// Without an album, every query gives nullopt, and resolving hands back kind 0 with the page
// unchanged.
TEST(AlbumFlowWithoutAlbum, AnswersNone) {
    kest::test::TempRoot root;
    root.write("GAME_DATA/US/manifest.json", "{}");
    GameDataCatalog catalog;
    catalog.open(root.path(), GameLanguage::english);
    EXPECT_EQ(first_album_module(catalog), std::nullopt);
    EXPECT_EQ(next_album_module(catalog, 1, 0), std::nullopt);
    EXPECT_EQ(movie_module_before(catalog, 1), std::nullopt);
    const ModuleAction action = resolve_album_module(catalog, 7, 0, true);
    EXPECT_EQ(action.kind, 0);
    EXPECT_EQ(action.module_id, 7);
}

TEST(AlbumFlowRules, MovieFilesAndCandidates) {
    AlbumPage page;
    page.arguments = {"-x", "clip.mp4", "-m"};
    // The first argument ending in ".mp4" is taken, wherever it stands. A bare "mp4" or an .mp3
    // file does not count.
    EXPECT_EQ(album_movie_file(page), "clip.mp4");
    page.arguments = {"op.mp4"};
    EXPECT_TRUE(is_opening_movie(page));
    page.arguments = {"mp4", "x.mp3"};
    EXPECT_EQ(album_movie_file(page), "");
    const MovieCandidate premovie{50, false, true}, via_one{10, true, false}, below{20, false, false};
    // Candidates are ranked by the third field set, then the second, then by page. Below the
    // target comes first, nearest first (29 before 31), and above the target comes next, nearest
    // first (31 before 40).
    EXPECT_TRUE(movie_candidate_less(premovie, via_one, 30));
    EXPECT_TRUE(movie_candidate_less(via_one, below, 30));
    EXPECT_TRUE(movie_candidate_less(MovieCandidate{29, false, false}, MovieCandidate{31, false, false}, 30));
    EXPECT_TRUE(movie_candidate_less(MovieCandidate{31, false, false}, MovieCandidate{40, false, false}, 30));
}

}  // namespace
