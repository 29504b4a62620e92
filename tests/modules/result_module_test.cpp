// The result screen in a real App: its numbers, the animation's phases and skips, the saved
// record, the unlocked items and the notices, and where the story goes next.
#include "modules/result_module.hpp"

#include "modules/loading_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_module.hpp"
#include "modules/stage_select_module.hpp"
#include "core/settings.hpp"
#include "render/gl_functions.hpp"
#include "support/chc_builder.hpp"
#include "support/render_fixture.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

namespace kest::modules {
namespace {

namespace fs = std::filesystem;

// Builds a stage summary from its counts. valid defaults to true, so only the invalid-result test
// passes false.
stage::StageResultSummary summary(std::uint32_t score, std::uint32_t great, std::uint32_t good, std::uint32_t ok,
                                  std::uint32_t miss, float energy, bool valid = true) {
    stage::StageResultSummary s;
    s.score = score;
    s.great = great;
    s.good = good;
    s.ok = ok;
    s.miss = miss;
    s.final_energy = energy;
    s.valid = valid;
    return s;
}

// Percentages are each judgement's share of all judgements. In "shortfall to the first largest",
// three equal judgements give 33 each, 99 in all, and the missing 1 goes to the first: 34, 33, 33.
// In "sum above 100 stays", 1, 1, 1 and 3 of 6 round to 17, 17, 17 and 50, which sum to 101 and
// are kept.
TEST(ResultRanking, PercentagesPointsAndRank) {
    const struct {
        const char* name;
        stage::StageResultSummary summary;
        std::array<std::int32_t, 4> percentages;
        std::int32_t rank;
    } cases[] = {
        // 500 + 2 * (25 * 67 + 15 * 33) + 50000 / 15 = 8173, no miss
        {"best", summary(50000, 10, 5, 0, 0, 0.5f), {67, 33, 0, 0}, 5},
        {"shortfall to the first largest", summary(0, 1, 1, 1, 0, 0.0f), {34, 33, 33, 0}, 2},
        {"sum above 100 stays", summary(0, 1, 1, 1, 3, 0.0f), {17, 17, 17, 50}, 4},
        {"no judgements: energy alone", summary(0, 0, 0, 0, 0, 1.0f), {0, 0, 0, 0}, 4},
        // 0 + 2 * (25 * 90 + 0) + 4860 / 10 ... one miss keeps it from 5
        {"4800 points with a miss", summary(3000, 9, 0, 0, 1, 0.0f), {90, 0, 0, 10}, 1},
        {"3000 points", summary(0, 6, 0, 0, 4, 0.0f), {60, 0, 0, 40}, 2},
        {"2000 points", summary(0, 4, 0, 0, 6, 0.0f), {40, 0, 0, 60}, 3},
        // Each threshold at its value and one below: energy 1000 + 2 * 15 * 100 + score.
        {"exactly 4800 without a miss", summary(800, 0, 1, 0, 0, 1.0f), {0, 100, 0, 0}, 5},
        {"4799 without a miss", summary(799, 0, 1, 0, 0, 1.0f), {0, 100, 0, 0}, 1},
        {"exactly 4000", summary(0, 0, 1, 0, 0, 1.0f), {0, 100, 0, 0}, 1},
        {"3999", summary(0, 0, 1, 0, 0, 0.999f), {0, 100, 0, 0}, 2},
        // 1000 + 2 * 5 * 100 + score
        {"exactly 3000", summary(1000, 0, 0, 1, 0, 1.0f), {0, 0, 100, 0}, 2},
        {"2999", summary(999, 0, 0, 1, 0, 1.0f), {0, 0, 100, 0}, 3},
        {"exactly 2000", summary(0, 0, 0, 1, 0, 1.0f), {0, 0, 100, 0}, 3},
        {"1999", summary(0, 0, 0, 1, 0, 0.999f), {0, 0, 100, 0}, 4},
        {"halves round up", summary(0, 1, 1, 0, 6, 0.0f), {13, 13, 0, 75}, 4},
    };
    // The cases show these rank steps: 5 for 4800 points with no miss, 1 from 4000, 2 from 3000, 3
    // from 2000, and 4 below that.
    for (const auto& c : cases) {
        const ResultRanking ranking = compute_result_ranking(c.summary);
        EXPECT_EQ(ranking.percentages, c.percentages) << c.name;
        EXPECT_EQ(ranking.rank, c.rank) << c.name;
    }
    // The expected sum adds the score, 100 per great, 50 per good and 1 per ok, plus energy times
    // 10000. Here that is 50000 + 1000 + 250 + 2 + 5000.
    EXPECT_EQ(final_result_score(summary(50000, 10, 5, 2, 0, 0.5f)), 50000u + 1000 + 250 + 2 + 5000);
    // 0xFFFFFF00 plus 1000 plus 10000 would wrap a 32-bit value; the result must stop at the
    // largest one instead.
    EXPECT_EQ(final_result_score(summary(0xFFFFFF00u, 10, 0, 0, 0, 1.0f)), 0xFFFFFFFFu) << "saturates";
}

// A stage record as the stage screen hands it over: stage 1 Normal of the home-console
// edition, from album page 20.
StageResultRecord record_of(const stage::StageResultSummary& s, const fs::path& chart = "STAGE01/CHARTS/PS2/ST01_N.json") {
    StageResultRecord record;
    record.entry.id = 20;
    record.entry.stage_number = 1;
    record.entry.chart = chart;
    record.entry.platform = 0;
    record.chart = test::make_test_chart(2, 1, 1);
    record.has_chart = true;
    record.summary = s;
    return record;
}

// The factory builds the result screen from the stored record whatever screen is requested. It
// only runs when the harness starts, and by then both members exist.
struct ResultHarness {
    explicit ResultHarness(StageResultRecord record)
        : harness([this](const ScreenRequest&) { return make_result_screen(std::move(this->record)); }),
          record(std::move(record)) {
        harness.data.region();
        // A small window keeps the many frames of these tests quick on a software renderer.
        Settings settings;
        settings.window_width = 320;
        settings.window_height = 242;
        save_settings(settings, settings_file_path(harness.root.path()));
    }
    // Null once the current screen is not the result screen.
    ResultModule* screen() const { return harness.current<ResultModule>(); }
    // One Return press and one frame to handle it.
    void confirm() {
        harness.press(SDLK_RETURN);
        harness.frame();
    }

    test::ScreenHarness harness;
    StageResultRecord record;
};

// A picture of 32-pixel cells in six colours, some cells see-through and some half so, so that
// where and in which order the pieces are drawn and blended shows.
void patterned_png(const test::ScreenHarness& harness, const fs::path& relative, std::uint32_t width,
                   std::uint32_t height) {
    static constexpr std::uint8_t colours[6][3] = {{230, 60, 40}, {40, 160, 230}, {250, 220, 60},
                                                   {60, 200, 90}, {150, 70, 200}, {245, 245, 245}};
    const fs::path path = harness.root.path() / harness.data.region_folder() / relative;
    fs::create_directories(path.parent_path());
    // Casting to size_t before multiplying keeps the width times height times 4 product out of
    // 32-bit arithmetic.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            // Colours step by one per cell across and by two per cell down. Cell (2, 1) gives (2 +
            // 2) % 6 = 4.
            const std::uint8_t* colour = colours[(x / 32 + 2 * (y / 32)) % 6];
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            // The alpha cycles along diagonals: sum 0 is clear, 1 is half (128), and 2 and 3 are
            // opaque. Cell (1, 0) gives 128.
            const std::uint32_t cell = (x / 32 + y / 32) % 4;
            p[3] = cell == 0 ? 0 : cell == 1 ? 128 : 255;
        }
    }
    convert::write_png_rgba(path, width, height, ByteSpan(pixels.data(), pixels.size()));
}

// The home-console screen as players see it, drawn in a 640 x 360 window over a magenta its
// black must hide, matched to the byte with pictures of it made before its drawing
// was made cheaper: the rings growing in, and the stamp falling over the finished count.
TEST(ResultScreen, ThePicturesStayTheSame) {
    ResultHarness h(record_of(summary(1000, 3, 2, 1, 0, 0.5f)));
    // Overwrites the harness's small window with 640 x 360 before start.
    Settings settings;  // four samples a pixel, as the program draws by default
    settings.window_width = 640;
    settings.window_height = 360;
    save_settings(settings, settings_file_path(h.harness.root.path()));
    h.harness.root.write(h.harness.data.region_folder() / "UI/RESULT/PS2/atlas.json",
                         R"({"format": "kest-result-atlas", "version": 1, "platform": "PS2",
        "textures": {"common": "UI/RESULT/RSLT_ALL.png", "stage": "UI/RESULT/RSLT_S{stage2}.png", "no_miss": ""},
        "rects": {"background": [0,0,640,448], "common_base": [0,0,462,427], "stage_emblem": [0,0,236,236],
          "stage_title": [240,0,230,191], "stat_panel": [0,240,262,262], "punctuation": [470,100,5,22],
          "percent": [480,100,32,17], "score_label": [0,430,318,47], "digit": [400,448,24,32], "digit_stride": 24,
          "no_miss": [0,0,1,1], "stat_labels": [[470,0,94,22],[470,22,94,22],[470,44,94,22],[470,66,94,22]],
          "ranks": [[270,240,80,60],[350,240,80,60],[430,240,80,60],[270,304,80,60],[350,304,80,60],
                    [430,304,80,60]]}})");
    patterned_png(h.harness, "UI/RESULT/RSLT_ALL.png", 1024, 512);
    patterned_png(h.harness, "UI/RESULT/RSLT_S01.png", 512, 512);
    patterned_png(h.harness, "STAGE01/TEXTURES/STAGE01/ITFC.png", 320, 64);
    patterned_png(h.harness, "LOADING/TEXTURES/STANDALONE/NOMISS.png", 256, 64);
    ASSERT_TRUE(h.harness.start()) << h.harness.start_errors;
    ResultModule* result = h.screen();
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(result->asset_warning().empty()) << result->asset_warning();
    Renderer& renderer = h.harness.app.renderer;
    // Clears to opaque magenta, draws only the result screen, and reads the frame back. Any pixel
    // the screen leaves undrawn shows as magenta in the comparison.
    const auto picture = [&] {
        renderer.begin_frame();
        const auto& gl = gl_functions();
        gl.ClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        result->render(h.harness.app, renderer);
        return test::read_frame(renderer);
    };

    // 55 frames keep the screen in phase 0, where the rings are still growing.
    h.harness.frames(55);
    ASSERT_EQ(result->phase(), 0);
    EXPECT_TRUE(test::matches_golden("modules", "result-rings-growing", picture(), 0, 0));

    // Confirms until phase 8, at most 12 times, then lets 10 frames of the stamp animation run.
    for (int i = 0; i < 12 && result->phase() < 8; ++i) h.confirm();
    ASSERT_EQ(result->phase(), 8);
    h.harness.frames(10);
    EXPECT_TRUE(test::matches_golden("modules", "result-stamp-falling", picture(), 0, 0));
}

// Runs at most 600 frames and records each phase change. With no miss, every phase 0 to 10 must
// appear in order, badge phase 9 included.
TEST(ResultScreen, RunsThroughEveryPhaseAndEndsOnTheFinalScore) {
    ResultHarness h(record_of(summary(1000, 3, 2, 1, 0, 0.05f)));
    ASSERT_TRUE(h.harness.start()) << h.harness.start_errors;
    ResultModule* result = h.screen();
    ASSERT_NE(result, nullptr);
    std::vector<std::int32_t> phases{result->phase()};
    for (int i = 0; i < 600 && result->phase() < 10; ++i) {
        h.harness.frame();
        if (result->phase() != phases.back()) phases.push_back(result->phase());
    }
    EXPECT_EQ(phases, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << "no miss: the badge phase";
    EXPECT_EQ(result->display_score(), final_result_score(h.record.summary));
    // 3 greats, 2 goods and 1 ok, plus energy 0.05 times 10000: 1000 + 300 + 100 + 1 + 500.
    EXPECT_EQ(result->display_score(), 1000u + 300 + 100 + 1 + 500);
    EXPECT_EQ(result->energy_percent(), 0);
    EXPECT_EQ(result->badge_y(), 192.0f);
}

TEST(ResultScreen, ConfirmCompletesEachPhase) {
    // The frame of a confirm runs its tick first, then completes the phase: the score of a
    // counting phase ends the same however far the counting had come.
    const struct {
        // skip_in is the phase the confirm lands in, frames_in_phase how long it counts first,
        // next the phase it must reach, and score_added the score the phase adds in all.
        std::int32_t skip_in;
        int frames_in_phase;
        std::int32_t next;
        std::int64_t score_added;
    } cases[] = {
        {0, 5, 1, 0},
        {1, 5, 2, 0},
        {2, 5, 3, 0},
        {3, 40, 4, 120 * 100},
        {4, 3, 5, 7 * 50},
        {5, 0, 6, 2},
        {6, 0, 7, 0},
        {7, 3, 8, 50 * 100},
        {8, 5, 10, 0},  // a miss: no badge phase
    };
    for (const auto& c : cases) {
        ResultHarness h(record_of(summary(0, 120, 7, 2, 3, 0.5f)));
        ASSERT_TRUE(h.harness.start()) << h.harness.start_errors;
        ResultModule* result = h.screen();
        ASSERT_NE(result, nullptr);
        // Confirm walks up to the phase before, frames do the last step: never past it.
        for (int i = 0; i < 400 && result->phase() < c.skip_in; ++i) {
            if (result->phase() < c.skip_in - 1) {
                h.confirm();
            } else {
                h.harness.frame();
            }
        }
        ASSERT_EQ(result->phase(), c.skip_in);
        // The score as the phase begins: the confirm must bring it up by the whole phase's amount,
        // however much had already been counted.
        const std::uint32_t before_phase = result->display_score();
        h.harness.frames(c.frames_in_phase);
        ASSERT_EQ(result->phase(), c.skip_in) << "still counting";
        h.confirm();
        EXPECT_EQ(result->phase(), c.next) << "skipped in " << c.skip_in;
        EXPECT_EQ(std::int64_t(result->display_score()) - before_phase, c.score_added) << "skipped in " << c.skip_in;
        // Every skip leaves the counter at zero for the phase it opens.
        EXPECT_EQ(result->counter(), 0);
    }
}

TEST(ResultScreen, TicksFollowElapsedTime) {
    ResultHarness h(record_of(summary(0, 1, 0, 0, 0, 1.0f)));
    ASSERT_TRUE(h.harness.start()) << h.harness.start_errors;
    ResultModule* result = h.screen();
    // A 60 ms frame gives three ticks, one per 20 ms. A frame of zero length then adds none.
    h.harness.frame(0.06);
    EXPECT_EQ(result->phase_ticks(), 3);
    h.harness.frame(0.0);
    EXPECT_EQ(result->phase_ticks(), 3);
}

TEST(ResultScreen, AValidResultIsSavedAndItsUnlocksAreAnnounced) {
    ResultHarness h(record_of(summary(40000, 50, 10, 0, 0, 1.0f)));
    ASSERT_TRUE(h.harness.start()) << h.harness.start_errors;
    ResultModule* result = h.screen();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->saved());
    // The first save slot's record at the indices that this stage entry fills.
    const auto& record = h.harness.app.save_profiles.slots[0].charts[0][1][1];
    EXPECT_TRUE(record.cleared);
    EXPECT_EQ(record.best_score, final_result_score(h.record.summary)) << "the score the screen ends on";
    EXPECT_EQ(record.best_rank, result->rank());
    EXPECT_TRUE(fs::exists(h.harness.root.save() / "profiles.json"));

    // Clearing stage 1 on Normal unlocks item 3 and reaches stage 2 (item 16).
    ASSERT_EQ(result->notices().size(), 2u);
    EXPECT_EQ(result->notices()[0].item, 3);
    EXPECT_EQ(result->notices()[1].item, 16);
    for (const ResultNotice& notice : result->notices()) EXPECT_NE(notice.text_texture, 0u) << notice.item;
    EXPECT_NE(result->status_textures()[0], 0u);

    // Phase 10 shows each notice for 3 s, then the autosave notice; confirm moves on at once.
    for (int i = 0; i < 200 && result->phase() < 10; ++i) h.harness.frame(0.1);
    ASSERT_EQ(result->phase(), 10);
    EXPECT_EQ(result->notice_index(), 0);
    // Three seconds of 0.1 s frames pass the first notice on its own.
    h.harness.run_for(3.0, 0.1);
    EXPECT_EQ(result->notice_index(), 1);
    h.confirm();
    // Index 2 is one past both unlock notices.
    EXPECT_EQ(result->notice_index(), 2) << "the autosave notice";
    h.confirm();
    EXPECT_EQ(result->notice_index(), 3);
    EXPECT_EQ(result->phase(), 10) << "waits for confirm";
    h.confirm();
    EXPECT_EQ(result->phase(), 11);
    // Time for the screen change to finish.
    h.harness.run_for(0.35);
    // No album: stage select, Normal tab.
    const auto* next = h.harness.current<StageSelectModule>();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->initial_tab, 1);
}

TEST(ResultScreen, AFailedSaveAnnouncesItAndUnlocksNothing) {
    ResultHarness h(record_of(summary(40000, 50, 10, 0, 0, 1.0f)));
    // A folder where the profiles file should be: the save cannot replace it.
    fs::create_directories(h.harness.root.save() / "profiles.json" / "blocked");
    ASSERT_TRUE(h.harness.start());
    ResultModule* result = h.screen();
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->saved());
    EXPECT_TRUE(result->notices().empty());
    EXPECT_NE(result->status_textures()[1], 0u) << "the save-failed text";
    // The failure is also logged with this prefix, which start_errors collects.
    EXPECT_NE(h.harness.start_errors.find("[Kest Save] "), std::string::npos) << h.harness.start_errors;
}

TEST(ResultScreen, AnInvalidResultIsNotSavedAndRetriesTheStage) {
    // valid is false: nothing is saved or unlocked, and the screen leads back to the stage.
    ResultHarness h(record_of(summary(100, 1, 0, 0, 5, 0.0f, false)));
    ASSERT_TRUE(h.harness.start()) << h.harness.start_errors;
    ResultModule* result = h.screen();
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->saved());
    EXPECT_TRUE(result->notices().empty());
    EXPECT_FALSE(h.harness.app.save_profiles.slots[0].charts[0][1][1].cleared);
    // At most 12 confirms to reach phase 10.
    for (int i = 0; i < 12 && result->phase() < 10; ++i) h.confirm();
    ASSERT_EQ(result->phase(), 10);
    h.confirm();
    EXPECT_EQ(result->phase(), 11);
    h.harness.run_for(0.35);
    EXPECT_NE(h.harness.current<StageModule>(), nullptr);
}

// The record's entry id 20 matches album page 20. With PAGE_RET 20 2 30, the next page is another
// stage, so the loading screen follows. An album holding only page 20 ends at stage select. An
// entry not in the album, on the ST01_H chart, goes to stage select on tab 2.
TEST(ResultScreen, WhereTheStoryGoesNext) {
    const struct {
        const char* name;
        std::string album;
        bool not_in_album;
        const char* chart;
        bool to_stage_select;  // else the loading screen
        int difficulty_tab;
    } cases[] = {
        {"extra stage on Master", "", true, "STAGE01/CHARTS/PS2/ST01_H.json", true, 2},
        {"next album stage", "PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 1 -c ST01_N\nPAGE_RET 20 2 30\n"
                             "PAGE_MOD 30 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 30 0 -n 2 -c ST02_N\n",
         false, "STAGE01/CHARTS/PS2/ST01_N.json", false, 0},
        {"album ends", "PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 1 -c ST01_N\n", false,
         "STAGE01/CHARTS/PS2/ST01_N.json", true, 1},
    };
    for (const auto& c : cases) {
        StageResultRecord record = record_of(summary(100, 1, 0, 0, 0, 1.0f), c.chart);
        record.entry.not_in_album = c.not_in_album;
        ResultHarness h(std::move(record));
        if (!c.album.empty()) h.harness.data.album(c.album);
        h.harness.data.chart(1, "ST01_N", test::make_test_chart(2, 1, 1));
        h.harness.data.chart(2, "ST02_N", test::make_test_chart(2, 1, 1));
        ASSERT_TRUE(h.harness.start()) << h.harness.start_errors;
        ResultModule* result = h.screen();
        ASSERT_NE(result, nullptr);
        // Confirms until the result screen is gone, at most 20 times.
        for (int i = 0; i < 20 && h.screen(); ++i) h.confirm();
        h.harness.run_for(0.35);
        if (c.to_stage_select) {
            const auto* next = h.harness.current<StageSelectModule>();
            ASSERT_NE(next, nullptr) << c.name;
            EXPECT_EQ(next->initial_tab, c.difficulty_tab) << c.name;
        } else {
            EXPECT_NE(h.harness.current<LoadingModule>(), nullptr) << c.name;
        }
    }
}

// No atlas is written in any case, so the warning names the atlas that was looked for. Stage 12
// with portable visuals asks for PSP_DUET; stage 11 without them and stage 10 with them both ask
// for PS2.
TEST(ResultScreen, TheHandheldDuetStagesUseTheirOwnAtlas) {
    const struct {
        int stage;
        bool portable_visuals;
        const char* warning;
    } cases[] = {
        {12, true, "Result atlas missing: UI/RESULT/PSP_DUET/atlas.json"},
        {11, false, "Result atlas missing: UI/RESULT/PS2/atlas.json"},
        {10, true, "Result atlas missing: UI/RESULT/PS2/atlas.json"},
    };
    for (const auto& c : cases) {
        StageResultRecord record = record_of(summary(100, 1, 0, 0, 0, 1.0f));
        record.entry.stage_number = c.stage;
        record.entry.portable_visuals = c.portable_visuals;
        ResultHarness h(std::move(record));
        ASSERT_TRUE(h.harness.start());
        EXPECT_EQ(h.screen()->asset_warning(), c.warning) << c.stage;
    }
}

// The first block has no atlas at all: the warning names it, and 2 s still carry the screen to
// phase 3 or later. The second block gives an atlas and both of its textures, but no ITFC picture,
// so the warning names only ITFC.
TEST(ResultScreen, MissingImagesAreNamedAndTheAnimationStillRuns) {
    {
        ResultHarness h(record_of(summary(100, 1, 0, 0, 0, 1.0f)));
        ASSERT_TRUE(h.harness.start());
        EXPECT_EQ(h.screen()->asset_warning(), "Result atlas missing: UI/RESULT/PS2/atlas.json");
        h.harness.run_for(2.0);
        EXPECT_GE(h.screen()->phase(), 3);
    }
    {
        ResultHarness h(record_of(summary(100, 1, 0, 0, 0, 1.0f)));
        h.harness.root.write(h.harness.data.region_folder() / "UI/RESULT/PS2/atlas.json",
                             R"({"format": "kest-result-atlas", "version": 1, "platform": "PS2",
            "textures": {"common": "UI/RESULT/RSLT_ALL.png", "stage": "UI/RESULT/RSLT_S{stage2}.png", "no_miss": ""},
            "rects": {"background": [0,0,640,448], "common_base": [0,0,462,427], "stage_emblem": [0,0,236,236],
              "stage_title": [0,0,230,191], "stat_panel": [0,0,262,262], "punctuation": [0,0,5,22], "percent": [0,0,32,17],
              "score_label": [0,0,318,47], "digit": [0,448,24,32], "digit_stride": 24, "no_miss": [0,0,1,1],
              "stat_labels": [[0,0,94,22],[0,0,94,22],[0,0,94,22],[0,0,94,22]],
              "ranks": [[0,0,64,64],[0,0,64,64],[0,0,64,64],[0,0,64,64],[0,0,64,64],[0,0,64,64]]}})");
        h.harness.data.png("UI/RESULT/RSLT_ALL.png", 512, 512, 0x204080FFu);
        h.harness.data.png("UI/RESULT/RSLT_S01.png", 512, 512, 0x802040FFu);
        ASSERT_TRUE(h.harness.start());
        ResultModule* result = h.screen();
        EXPECT_EQ(result->asset_warning(), "Result assets: ITFC");
        EXPECT_NE(result->common_texture(), 0u);
        EXPECT_NE(result->stage_texture(), 0u);
        // Every phase draws without the gauge.
        for (int i = 0; i < 12 && result->phase() < 10; ++i) h.confirm();
        EXPECT_EQ(result->phase(), 10);
    }
}

}  // namespace
}  // namespace kest::modules
