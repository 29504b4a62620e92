// The real App in a temporary program folder, headless: start-up choices, the frame loop
// ending on a pushed quit event, screen switching at the three switch points, and shutdown.
#include "host/app.hpp"

#include "core/settings.hpp"
#include "gamedata/album.hpp"
#include "gamedata/album_json.hpp"
#include "support/capture_stream.hpp"
#include "support/offscreen_gl.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kest::App;
using kest::ScreenRequest;
using kest::modules::KestModule;
using Log = std::vector<std::string>;

using Capture = kest::test::CaptureStream;

enum class Hook { none, on_enter, handle_event, update, render };

// The first screen: it keeps what start-up asked for.
class RequestedScreen : public KestModule {
public:
    explicit RequestedScreen(ScreenRequest request) : request(std::move(request)) {}
    const ScreenRequest request;
};

std::unique_ptr<KestModule> make_requested_screen(const ScreenRequest& request) {
    return std::make_unique<RequestedScreen>(request);
}

// Logs every hook as "<name>.<hook>", and can ask for a switch from one hook.
class RecordingModule : public KestModule {
public:
    RecordingModule(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    ~RecordingModule() override { log_.push_back("~" + name_); }

    // On the first call of `hook`, each of `next` is assigned to pending_module in turn.
    void request(Hook hook, std::vector<std::unique_ptr<KestModule>> next) {
        request_hook_ = hook;
        next_ = std::move(next);
    }
    // Pushes a quit event in the update of this frame number (1-based).
    int quit_on_update = 0;
    int updates = 0;
    int renders = 0;

    void on_enter(App& app) override { record(app, Hook::on_enter, "on_enter"); }
    void on_exit(App&) override { log_.push_back(name_ + ".on_exit"); }
    void handle_event(App& app, const SDL_Event& event) override {
        if (event.type == SDL_EVENT_USER) record(app, Hook::handle_event, "handle_event");
    }
    void update(App& app, double) override {
        ++updates;
        record(app, Hook::update, "update");
        if (updates == quit_on_update) {
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        }
    }
    void render(App& app, kest::Renderer&) override {
        ++renders;
        record(app, Hook::render, "render");
    }

private:
    void record(App& app, Hook hook, const char* text) {
        log_.push_back(name_ + "." + text);
        if (hook != request_hook_) return;
        request_hook_ = Hook::none;
        for (auto& next : next_) app.pending_module = std::move(next);
    }

    std::string name_;
    Log& log_;
    Hook request_hook_ = Hook::none;
    std::vector<std::unique_ptr<KestModule>> next_;
};

class AppTest : public testing::Test {
protected:
    AppTest() { root.install_assets(); }

    // Starts the App in the temporary folder; the standard streams are captured meanwhile.
    bool start(App& app, bool import_runtime = false) {
        Capture out(std::cout);
        Capture err(std::cerr);
        const bool ok = app.initialize(import_runtime, root.path());
        start_output = out.text();
        start_errors = err.text();
        return ok;
    }

    static const ScreenRequest* first_screen(const App& app) {
        const auto* module = dynamic_cast<const RequestedScreen*>(app.current_module.get());
        return module != nullptr ? &module->request : nullptr;
    }

    // Region folder "US" with its manifest: enough for the catalog to count game data.
    void add_game_data() const { root.write("GAME_DATA/US/manifest.json", R"({"format": "kest-manifest"})"); }

    kest::test::TempRoot root;
    std::string start_output;
    std::string start_errors;
};

TEST_F(AppTest, FirstRunWithoutGameDataStartsOnTheImportScreen) {
    App app(make_requested_screen);
    ASSERT_TRUE(start(app)) << start_errors;
    EXPECT_TRUE(app.running);
    EXPECT_NE(app.window, nullptr);
    EXPECT_TRUE(app.renderer.is_initialized());
    const ScreenRequest* screen = first_screen(app);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->kind, ScreenRequest::Kind::import_screen);
    EXPECT_EQ(screen->import_origin, 0);
    EXPECT_TRUE(screen->quit_on_cancel);
    EXPECT_EQ(start_output.find("GAME_DATA: "), std::string::npos) << "no report without game data";

    app.shutdown();
    // The loaded interface language gets its style entry, with the language's own font.
    const std::string saved = kest::test::read_bytes(kest::settings_file_path(root.path()));
    EXPECT_NE(saved.find("\"EN\""), std::string::npos) << saved;
}

TEST_F(AppTest, GameDataPresentPrintsTheReportAndChoosesTheMainMenu) {
    add_game_data();
    App app(make_requested_screen);
    ASSERT_TRUE(start(app)) << start_errors;
    const ScreenRequest* screen = first_screen(app);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->kind, ScreenRequest::Kind::main_menu);  // no album, so no opening movie
    EXPECT_NE(start_output.find("Region: USA, Language: English\n"), std::string::npos) << start_output;
    EXPECT_NE(start_output.find("[Kest Runtime] PSP chart/audio: not installed\n"), std::string::npos);
    EXPECT_NE(start_output.find("[Kest Runtime] Chart style: Strumlord (PS2)\n"), std::string::npos);
    EXPECT_EQ(app.settings.language, 2);
}

TEST_F(AppTest, OpeningMovieComesFirstOnlyWhenMoviesAreOn) {
    add_game_data();
    kest::gamedata::write_album_json(
        kest::gamedata::parse_album_txt("PAGE_MOD 3 MODULE_TYPE_MOVIE\nPAGE_ARG 3 0 -m OP.MP4\nPAGE_RET 3 0 5\n"
                                        "PAGE_MOD 5 MODULE_TYPE_TITLE\n"),
        root.game_data() / "US" / "album.json");
    root.write("GAME_DATA/US/MOVIES/OP.MP4", "mp4");
    for (const bool movies : {true, false}) {
        kest::Settings settings;
        settings.play_movies = movies;
        ASSERT_TRUE(kest::save_settings(settings, kest::settings_file_path(root.path())));
        App app(make_requested_screen);
        ASSERT_TRUE(start(app)) << start_errors;
        const ScreenRequest* screen = first_screen(app);
        ASSERT_NE(screen, nullptr);
        if (movies) {
            EXPECT_EQ(screen->kind, ScreenRequest::Kind::movie);
            EXPECT_EQ(screen->movie_page, 3);
            EXPECT_EQ(screen->movie_path.filename(), "OP.MP4");
        } else {
            EXPECT_EQ(screen->kind, ScreenRequest::Kind::main_menu);
        }
    }
}

TEST_F(AppTest, ImportForcedWithGameDataPresent) {
    add_game_data();
    App app(make_requested_screen);
    ASSERT_TRUE(start(app, true)) << start_errors;
    const ScreenRequest* screen = first_screen(app);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->kind, ScreenRequest::Kind::import_screen);
    EXPECT_EQ(screen->import_origin, 1);
    EXPECT_FALSE(screen->quit_on_cancel);
    EXPECT_NE(start_output.find("GAME_DATA: "), std::string::npos);
}

TEST_F(AppTest, BrokenSettingsKeepTheDefaultsAndAreReported) {
    root.write("Save/settings.json", "{\"window_width\": 800,");
    App app(make_requested_screen);
    ASSERT_TRUE(start(app)) << start_errors;
    // One line, the loader's reason after the prefix.
    const std::size_t at = start_errors.find("Could not load settings: Expected key in JSON object at byte 21\n");
    ASSERT_NE(at, std::string::npos) << testing::PrintToString(start_errors);
    EXPECT_TRUE(at == 0 || start_errors[at - 1] == '\n');
    EXPECT_EQ(app.settings.window_width, kest::Settings{}.window_width);
}

TEST_F(AppTest, UnknownInterfaceLanguageFallsBackToEnglishAndIsSavedUpperCase) {
    kest::Settings settings;
    settings.ui_language = "zz";
    ASSERT_TRUE(kest::save_settings(settings, kest::settings_file_path(root.path())));
    {
        App app(make_requested_screen);
        ASSERT_TRUE(start(app)) << start_errors;
        EXPECT_EQ(start_errors.rfind("[Kest UI] ", 0), 0u) << start_errors;
        EXPECT_EQ(app.settings.ui_language, "EN");
    }
    kest::Settings saved;
    ASSERT_TRUE(kest::load_settings(saved, kest::settings_file_path(root.path())));
    EXPECT_EQ(saved.ui_language, "EN");
}

TEST(AppWithoutLanguage, StartUpFailsWithoutTheEnglishLanguageFile) {
    kest::test::TempRoot empty;
    App app(make_requested_screen);
    Capture err(std::cerr);
    EXPECT_FALSE(app.initialize(false, empty.path()));
    EXPECT_NE(err.text().find("[Kest UI] GAME_DATA/EN/language.json is required: "), std::string::npos) << err.text();
    EXPECT_EQ(app.window, nullptr);
}

TEST_F(AppTest, RunsFramesUntilAPushedQuitEventAndFinishesThatFrame) {
    Log log;  // outlives the App, whose destruction still logs
    App app(make_requested_screen);
    ASSERT_TRUE(start(app)) << start_errors;
    auto module = std::make_unique<RecordingModule>("A", log);
    module->quit_on_update = 5;
    RecordingModule* recorder = module.get();
    app.pending_module = std::move(module);
    app.run();
    EXPECT_FALSE(app.running);
    // The quit pushed in update 5 is seen in frame 6, which still updates and renders.
    EXPECT_EQ(recorder->updates, 6);
    EXPECT_EQ(recorder->renders, 6);
    EXPECT_GT(app.elapsed_seconds, 0.0);

    app.shutdown();
    EXPECT_EQ(log.back(), "~A");
    EXPECT_EQ(log[log.size() - 2], "A.on_exit");
    EXPECT_TRUE(fs::is_regular_file(kest::settings_file_path(root.path())));
}

// A screen asked for in the frame that sees the quit is never entered: a quitting program
// does not open a screen (a stage after its loading screen) only to close it again.
TEST_F(AppTest, AScreenAskedForWhileQuittingIsDroppedUnentered) {
    Log log;  // outlives the App, whose destruction still logs
    App app(make_requested_screen);
    ASSERT_TRUE(start(app)) << start_errors;
    auto a = std::make_unique<RecordingModule>("A", log);
    std::vector<std::unique_ptr<KestModule>> next;
    next.push_back(std::make_unique<RecordingModule>("B", log));
    a->request(Hook::update, std::move(next));
    app.pending_module = std::move(a);
    app.apply_pending_module();
    log.clear();

    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    app.run();
    EXPECT_FALSE(app.running);
    EXPECT_TRUE(app.quit_requested());
    EXPECT_EQ(log, (Log{"A.update", "~B", "A.render"}));
    app.shutdown();
    EXPECT_EQ(log, (Log{"A.update", "~B", "A.render", "A.on_exit", "~A"}));
}

// A quit already waiting when start-up begins (SIGTERM before the window opened) ends start-up
// once the player's settings are read: no window, no first screen, no frame; the settings the
// shutdown saves are the player's own.
TEST_F(AppTest, AQuitDuringStartUpSkipsTheWindowAndTheFirstScreen) {
    add_game_data();
    kest::Settings players;
    players.window_width = 1000;
    players.play_movies = false;
    ASSERT_TRUE(kest::save_settings(players, kest::settings_file_path(root.path())));
    int built = 0;
    App app([&](const ScreenRequest& request) {
        ++built;
        return make_requested_screen(request);
    });
    ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) << SDL_GetError();
    app.sdl_initialized = true;
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    ASSERT_TRUE(start(app)) << start_errors;
    EXPECT_FALSE(app.running);
    EXPECT_TRUE(app.quit_requested());
    EXPECT_EQ(app.window, nullptr);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(app.current_module, nullptr);
    app.run();
    EXPECT_EQ(app.elapsed_seconds, 0.0) << "no frame runs";
    app.shutdown();
    EXPECT_FALSE(app.sdl_initialized);

    kest::Settings saved;
    ASSERT_TRUE(kest::load_settings(saved, kest::settings_file_path(root.path())));
    EXPECT_EQ(saved.window_width, 1000);
    EXPECT_FALSE(saved.play_movies);
}

// A quit that arrives while the window opens (the driver can take seconds for the context on a
// busy machine) is seen before the renderer's shaders are built.
TEST_F(AppTest, AQuitWhileTheWindowOpensSkipsTheRendererAndTheFirstScreen) {
    add_game_data();
    int built = 0;
    App app([&](const ScreenRequest& request) {
        ++built;
        return make_requested_screen(request);
    });
    ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) << SDL_GetError();
    app.sdl_initialized = true;
    // Watchers see each event as it is queued, so the quit follows the window's first event.
    const SDL_EventFilter quit_on_window_event = [](void*, SDL_Event* event) {
        if (event->type >= SDL_EVENT_WINDOW_FIRST && event->type <= SDL_EVENT_WINDOW_LAST) {
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        }
        return true;
    };
    ASSERT_TRUE(SDL_AddEventWatch(quit_on_window_event, nullptr));
    const bool started = start(app);
    SDL_RemoveEventWatch(quit_on_window_event, nullptr);
    ASSERT_TRUE(started) << start_errors;
    EXPECT_FALSE(app.running);
    EXPECT_NE(app.window, nullptr);
    EXPECT_FALSE(app.renderer.is_initialized());
    EXPECT_EQ(built, 0);
    EXPECT_EQ(start_output.find("GAME_DATA: "), std::string::npos) << "start-up ended before its report";
    app.run();
    app.shutdown();
    EXPECT_EQ(app.window, nullptr);
    EXPECT_TRUE(fs::is_regular_file(kest::settings_file_path(root.path())));
}

// The highest of the sample counts a refused 16 falls to that this machine's driver opens a
// window with, asked of the driver itself; 0 when it opens none of them.
int highest_samples_the_driver_opens(int width, int height) {
    for (const int samples : {16, 8, 4, 2}) {
        if (kest::test::OffscreenGl(width, height, samples).ok()) return samples;
    }
    return 0;
}

// Mesa's offscreen driver, like many, has no configuration with 16 samples (the clamp of a
// hand-edited 1e20) but has some with fewer: the game still starts, with the most samples the
// driver opens rather than none (the stage's own multisampling follows the saved count), and
// keeps that value, so the next start opens at once. The player's other settings stay as they
// were.
TEST_F(AppTest, AWindowTheDriverRefusesFallsBackAndTheNextStartOpensAtOnce) {
    const int highest = highest_samples_the_driver_opens(1000, 600);
    if (highest == 0) GTEST_SKIP() << "this driver opens no multisampled window";
    kest::Settings players;
    players.msaa_samples = 16;
    players.window_width = 1000;
    players.window_height = 600;
    players.play_movies = false;
    players.bloom_preset = 2;
    players.crt_filter_enabled = true;
    ASSERT_TRUE(kest::save_settings(players, kest::settings_file_path(root.path())));
    {
        App app(make_requested_screen);
        ASSERT_TRUE(start(app)) << start_errors;
        ASSERT_NE(app.window, nullptr);
        EXPECT_TRUE(app.renderer.is_initialized());
        EXPECT_NE(first_screen(app), nullptr);
        int width = 0;
        int height = 0;
        ASSERT_TRUE(SDL_GetWindowSize(app.window.get(), &width, &height));
        EXPECT_EQ(width, 1000);
        EXPECT_EQ(height, 600);
        EXPECT_GT(app.settings.msaa_samples, 0) << start_errors;
        EXPECT_EQ(app.settings.msaa_samples, highest) << start_errors;
        int window_samples = 0;
        ASSERT_TRUE(SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &window_samples)) << SDL_GetError();
        EXPECT_GE(window_samples, highest);
        if (highest < 16) {
            EXPECT_NE(start_errors.find("[Kest Runtime] The window could not be opened at 1000x600 with 16x "
                                        "multisampling, trying 1000x600 with 8x multisampling: SDL_CreateWindow "
                                        "failed: "),
                      std::string::npos)
                << start_errors;
            EXPECT_NE(start_errors.find("[Kest Runtime] The window opened at 1000x600 with " +
                                        std::to_string(highest) +
                                        "x multisampling; the settings keep these values\n"),
                      std::string::npos)
                << start_errors;
        }
    }
    kest::Settings saved;
    ASSERT_TRUE(kest::load_settings(saved, kest::settings_file_path(root.path())));
    EXPECT_EQ(saved.msaa_samples, highest);
    EXPECT_TRUE(saved.msaa_enabled);
    EXPECT_EQ(saved.window_width, 1000);
    EXPECT_EQ(saved.window_height, 600);
    EXPECT_FALSE(saved.play_movies);
    EXPECT_EQ(saved.bloom_preset, 2);
    EXPECT_TRUE(saved.crt_filter_enabled);

    App next(make_requested_screen);
    ASSERT_TRUE(start(next)) << start_errors;
    EXPECT_NE(next.window, nullptr);
    EXPECT_EQ(start_errors.find("[Kest Runtime] "), std::string::npos) << start_errors;
}

TEST_F(AppTest, StartUpFailsWhenNoFirstScreenIsBuilt) {
    App app([](const ScreenRequest&) { return std::unique_ptr<KestModule>(); });
    EXPECT_FALSE(start(app));
    EXPECT_NE(start_errors.find("[Kest UI] No screen was built for start-up\n"), std::string::npos) << start_errors;
    EXPECT_FALSE(app.sdl_initialized);
    EXPECT_EQ(app.window, nullptr);
}

struct SwitchCase {
    const char* name;
    Hook hook;
    bool twice;                      // the requesting hook assigns B, then C
    Log frame;                       // the log of the frame in which the switch is asked
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SwitchPoints : public AppTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchPoints, SwitchHappensAtTheNextSwitchPoint) {
    const SwitchCase& c = GetParam();
    Log log;  // outlives the App, whose destruction still logs
    App app(make_requested_screen);
    ASSERT_TRUE(start(app)) << start_errors;
    auto a = std::make_unique<RecordingModule>("A", log);
    std::vector<std::unique_ptr<KestModule>> next;
    if (c.twice) next.push_back(std::make_unique<RecordingModule>("B", log));
    next.push_back(std::make_unique<RecordingModule>(c.twice ? "C" : "B", log));
    a->request(c.hook, std::move(next));
    app.pending_module = std::move(a);
    app.apply_pending_module();
    log.clear();

    SDL_Event user{};
    user.type = SDL_EVENT_USER;
    ASSERT_TRUE(SDL_PushEvent(&user));
    app.run_frame();
    EXPECT_EQ(log, c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SwitchPoints,
    testing::Values(
        SwitchCase{"InHandleEventBeforeUpdate",
                   Hook::handle_event,
                   false,
                   {"A.handle_event", "A.on_exit", "~A", "B.on_enter", "B.update", "B.render"}},
        SwitchCase{"InUpdateBeforeRender",
                   Hook::update,
                   false,
                   {"A.handle_event", "A.update", "A.on_exit", "~A", "B.on_enter", "B.render"}},
        SwitchCase{"InRenderAfterTheSwap",
                   Hook::render,
                   false,
                   {"A.handle_event", "A.update", "A.render", "A.on_exit", "~A", "B.on_enter"}},
        SwitchCase{"TwiceOnlyTheSecondIsEntered",
                   Hook::update,
                   true,
                   {"A.handle_event", "A.update", "~B", "A.on_exit", "~A", "C.on_enter", "C.render"}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(AppTest, ShutdownExitsTheCurrentScreenDropsThePendingOneAndSavesOnce) {
    Log log;  // outlives the App, whose destruction still logs
    App app(make_requested_screen);
    ASSERT_TRUE(start(app)) << start_errors;
    app.pending_module = std::make_unique<RecordingModule>("A", log);
    app.apply_pending_module();
    app.pending_module = std::make_unique<RecordingModule>("B", log);
    log.clear();

    app.shutdown();
    EXPECT_EQ(log, (Log{"A.on_exit", "~A", "~B"}));
    EXPECT_FALSE(app.sdl_initialized);
    EXPECT_EQ(app.window, nullptr);

    const fs::path settings = kest::settings_file_path(root.path());
    ASSERT_TRUE(fs::remove(settings));
    app.shutdown();
    EXPECT_FALSE(fs::exists(settings));
}

TEST(FrameTime, ClampedToAQuarterSecond) {
    EXPECT_DOUBLE_EQ(kest::clamped_frame_seconds(2'000'000, 1'000'000), 0.25);
    EXPECT_DOUBLE_EQ(kest::clamped_frame_seconds(16'000, 1'000'000), 0.016);
    EXPECT_DOUBLE_EQ(kest::clamped_frame_seconds(500, 0), 0.0);
}

}  // namespace
