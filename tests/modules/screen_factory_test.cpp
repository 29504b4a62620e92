// The screen factory the program hands the App: every request the program cannot serve yet
// gives the stand-in screen that names it; a first start without game data gives the import
// screen, where Escape ends the program.
#include "modules/screen_factory.hpp"

#include "host/app.hpp"
#include "modules/import_module.hpp"
#include "modules/movie_module.hpp"
#include "modules/unbuilt_screen_module.hpp"
#include "support/log_capture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kest::ScreenRequest;

TEST(ScreenFactory, ScreensNotBuiltYetComeBackAsTheStandInThatNamesThem) {
    for (const ScreenRequest::Kind kind : {ScreenRequest::Kind::stage}) {
        ScreenRequest request;
        request.kind = kind;
        const std::unique_ptr<kest::modules::KestModule> screen = kest::modules::make_screen(request);
        const auto* stand_in = dynamic_cast<const kest::modules::UnbuiltScreenModule*>(screen.get());
        ASSERT_NE(stand_in, nullptr);
        EXPECT_EQ(stand_in->request().kind, kind);
    }
}

TEST(ScreenFactory, AMovieRequestGivesTheMovieScreenOfThatPage) {
    ScreenRequest request;
    request.kind = ScreenRequest::Kind::movie;
    request.movie_page = 7;
    request.movie_path = "MOVIES/OP.MP4";
    const std::unique_ptr<kest::modules::KestModule> screen = kest::modules::make_screen(request);
    const auto* movie = dynamic_cast<const kest::modules::MovieModule*>(screen.get());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->page(), 7);
    EXPECT_EQ(movie->path(), "MOVIES/OP.MP4");
}

TEST(ScreenFactory, FirstStartWithoutGameDataImportsAndEscapeQuits) {
    kest::test::TempRoot root;
    root.install_assets();
    kest::App app(kest::modules::make_screen);
    {
        const kest::test::LogCapture log;
        ASSERT_TRUE(app.initialize(false, root.path())) << log.err();
    }
    ASSERT_NE(dynamic_cast<const kest::modules::ImportModule*>(app.current_module.get()), nullptr);
    SDL_Event escape{};
    escape.type = SDL_EVENT_KEY_DOWN;
    escape.key.key = SDLK_ESCAPE;
    escape.key.down = true;
    ASSERT_TRUE(SDL_PushEvent(&escape));
    app.run();  // returns once the screen's quit request has been seen
    EXPECT_FALSE(app.running);
}

}  // namespace
