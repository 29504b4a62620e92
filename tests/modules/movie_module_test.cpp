// The movie screen in a real App: the opening movie plays frame by frame and then the album
// continues; confirm skips once 0.2 s have passed; a movie that cannot be played shows its
// error for a quarter of a second; the next stage goes through the loading screen.
#include "modules/movie_module.hpp"

#include "modules/loading_module.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_select_module.hpp"
#include "support/chc_builder.hpp"
#include "support/movie_builder.hpp"
#include "support/run_program.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

namespace kest::modules {
namespace {

namespace fs = std::filesystem;

#define SKIP_WITHOUT_FFMPEG() \
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed"

// An album whose opening movie (page 3) leads to page 5, and the movie file itself.
void opening_movie(test::ScreenHarness& harness, const std::string& page_5, const test::TestMovie& movie) {
    harness.data.region();
    harness.data.album("PAGE_MOD 3 MODULE_TYPE_MOVIE\nPAGE_ARG 3 0 -m OP.MP4\nPAGE_RET 3 0 5\n" + page_5);
    const fs::path file = harness.root.path() / harness.data.region_folder() / "MOVIES" / "OP.MP4";
    fs::create_directories(file.parent_path());
    ASSERT_EQ(test::write_test_movie(file, movie), "");
}

bool switched_from_movie(const test::ScreenHarness& harness) { return !harness.current<MovieModule>(); }

TEST(MovieScreen, PlaysEveryFrameAndThenTheAlbumsNextStep) {
    SKIP_WITHOUT_FFMPEG();
    test::ScreenHarness harness(make_screen);
    opening_movie(harness, "PAGE_MOD 5 MODULE_TYPE_TITLE\n",
                  {.width = 64, .height = 48, .seconds = 0.5, .sample_rate = 0});
    harness.data.main_menu();
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    MovieModule* movie = harness.current<MovieModule>();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->page(), 3);
    ASSERT_TRUE(movie->opened()) << movie->error();
    EXPECT_EQ(movie->fmv_channel(), 0u) << "a silent movie claims no channel";
    EXPECT_EQ(movie->frames_taken(), 1) << "the first frame is shown at once";
    harness.frame();
    EXPECT_EQ(movie->frame_texture().width, 64);
    EXPECT_EQ(movie->frame_texture().height, 48);
    const std::uint32_t texture = movie->frame_texture().id;

    // At 29.97 frames per second a 60 Hz display shows about every other frame.
    harness.frames(20);
    EXPECT_NEAR(double(movie->frames_taken()), 1 + 20 / 60.0 * 29.97, 1.0);
    EXPECT_EQ(movie->frame_texture().id, texture) << "frames of the same size go into the same texture";
    ASSERT_TRUE(harness.frames_until([&] { return switched_from_movie(harness); }));
    EXPECT_NE(harness.current<MainMenuModule>(), nullptr);
}

TEST(MovieScreen, ConfirmSkipsOnlyAfterAFifthOfASecond) {
    SKIP_WITHOUT_FFMPEG();
    const struct {
        double press_at;
        bool advances;
    } cases[] = {{0.1, false}, {0.25, true}};
    for (const auto& c : cases) {
        test::ScreenHarness harness(make_screen);
        opening_movie(harness, "PAGE_MOD 5 MODULE_TYPE_TITLE\n", {.seconds = 3.0, .sample_rate = 44100});
        ASSERT_TRUE(harness.start()) << harness.start_errors;
        MovieModule* movie = harness.current<MovieModule>();
        ASSERT_NE(movie, nullptr);
        ASSERT_TRUE(movie->opened()) << movie->error();
        EXPECT_NE(movie->fmv_channel(), 0u) << "the sound track has its channel";
        harness.run_for(c.press_at);
        harness.press(SDLK_RETURN);
        // The App switches at the end of the frame in which the screen asked for the next one.
        harness.frame();
        EXPECT_EQ(switched_from_movie(harness), c.advances) << "pressed at " << c.press_at;
    }
}

TEST(MovieScreen, AMissingFileShowsItsErrorForAQuarterSecondThenStageSelect) {
    const fs::path missing = "/nonexistent/OP.MP4";
    test::ScreenHarness harness([&](const ScreenRequest&) { return std::make_unique<MovieModule>(3, missing); });
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    MovieModule* movie = harness.current<MovieModule>();
    ASSERT_NE(movie, nullptr);
    EXPECT_FALSE(movie->opened());
    EXPECT_EQ(movie->error(), "Movie file does not exist: " + missing.string());
    harness.run_for(0.2);
    ASSERT_FALSE(switched_from_movie(harness));
    harness.run_for(0.1);
    // No album: the story goes on at stage select, Normal tab, not practice.
    const auto* next = harness.current<kest::modules::StageSelectModule>();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->initial_tab, 1);
    EXPECT_EQ(next->practice_mode, 0);
}

TEST(MovieScreen, TheNextStageLoadsThroughTheLoadingScreen) {
    SKIP_WITHOUT_FFMPEG();
    test::ScreenHarness harness(make_screen);
    opening_movie(harness, "PAGE_MOD 5 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 5 0 -n 1 -c ST01_N\n",
                  {.seconds = 0.2, .sample_rate = 0});
    harness.data.chart(1, "ST01_N", test::make_test_chart(2, 1, 1));
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    ASSERT_NE(harness.current<MovieModule>(), nullptr);
    ASSERT_TRUE(harness.frames_until([&] { return switched_from_movie(harness); }));
    EXPECT_NE(harness.current<LoadingModule>(), nullptr);
}

}  // namespace
}  // namespace kest::modules
