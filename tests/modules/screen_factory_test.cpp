// The screen factory the program hands the App: every kind of request gives its own screen; a
// first start without game data gives the import screen, where Escape ends the program.
#include "modules/screen_factory.hpp"

#include "host/app.hpp"
#include "modules/import_module.hpp"
#include "modules/movie_module.hpp"
#include "modules/collection_module.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/options_module.hpp"
#include "modules/save_load_module.hpp"
#include "modules/stage_select_module.hpp"
#include "support/log_capture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kest::ScreenRequest;

// This is true only for a non-null screen whose dynamic type is T or derives from T, so a null
// screen from make_screen fails every check.
template <class T>
bool is_a(const kest::modules::KestModule* screen) {
    return dynamic_cast<const T*>(screen) != nullptr;
}

TEST(ScreenFactory, EveryKindOfRequestGivesItsScreen) {
    using Kind = ScreenRequest::Kind;
    namespace m = kest::modules;
    // Each kind of request is paired with the check for its screen type, and the kind is printed
    // as an int when the check fails.
    const struct {
        Kind kind;
        bool (*check)(const m::KestModule*);
    } cases[] = {
        {Kind::import_screen, is_a<m::ImportModule>},   {Kind::movie, is_a<m::MovieModule>},
        {Kind::main_menu, is_a<m::MainMenuModule>},     {Kind::stage_select, is_a<m::StageSelectModule>},
        {Kind::collection, is_a<m::CollectionModule>},  {Kind::save_profiles, is_a<m::SaveLoadModule>},
        {Kind::options, is_a<m::OptionsModule>},
    };
    for (const auto& c : cases) {
        // Apart from the kind, the request is default-constructed, so only the kind tells the
        // cases apart.
        ScreenRequest request;
        request.kind = c.kind;
        const std::unique_ptr<m::KestModule> screen = m::make_screen(request);
        EXPECT_TRUE(c.check(screen.get())) << static_cast<int>(c.kind);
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

// The App uses the real factory over a temporary root that holds only assets. The log capture
// covers just initialize, so its error output is printed if that step fails.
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
    // The Escape event is queued before run(), so the import screen handles it on its first frame,
    // asks to quit, and run() returns with running false.
    ASSERT_TRUE(SDL_PushEvent(&escape));
    app.run();  // returns once the screen's quit request has been seen
    EXPECT_FALSE(app.running);
}

}  // namespace
