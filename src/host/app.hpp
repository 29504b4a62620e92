#pragma once
// The program's one application object. It owns the window and the OpenGL context, every
// service the screens use, and the two screen slots: the current screen and the pending one.
// Screens reach the services through its public members, ask for another screen by assigning
// `pending_module`, and end the program by clearing `running`. The program hands it the factory
// that builds the first screen, so the App knows no screen class. Main thread only.

#include "audio/audio_manager.hpp"
#include "core/input/input.hpp"
#include "core/settings.hpp"
#include "gamedata/catalog.hpp"
#include "gamedata/save_profiles.hpp"
#include "host/file_dialog.hpp"
#include "host/kest_module.hpp"
#include "host/screen_request.hpp"
#include "host/window_request.hpp"
#include "render/renderer.hpp"
#include "render/sdl_window.hpp"
#include "render/texture_manager.hpp"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kest {

// Builds the screen a request names.
using ScreenFactory = std::function<std::unique_ptr<modules::KestModule>(const ScreenRequest&)>;

class App {
public:
    // The remembered cursor of each menu screen: entry i holds a value only when its flag is
    // set. Each menu screen owns fixed entries.
    struct MenuMemory {
        std::array<std::array<std::int32_t, 2>, 25> positions{};
        std::array<bool, 25> has_position{};
    };

    explicit App(ScreenFactory make_screen);
    // Runs shutdown first.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The start-up sequence up to the first screen's on_enter, in the program's folder.
    // False when SDL, the interface language, the window or the first screen could not be set
    // up. A quit asked for while starting ends it early with true and `running` false: the
    // steps left and the first screen are skipped, and `shutdown` still saves the settings.
    bool initialize(bool import_runtime);
    // The same in another program folder (tests run in a temporary one).
    bool initialize(bool import_runtime, const std::filesystem::path& program_root);
    bool create_window();
    // Runs frames until `running` is false at the end of one.
    void run();
    // One frame of the loop, timed by the performance counter.
    void run_frame();
    // One frame with a given frame time (clamped like a measured one): tests drive the loop
    // with a fake clock.
    void run_frame(double frame_seconds);
    // Releases everything in a fixed order; any number of calls.
    void shutdown();
    // Reopens the game data for a game language (a kest::gamedata::GameLanguage value).
    bool reload_game_data_language(int language, std::string& message);
    // The start-up report on the standard output.
    void print_runtime_report();
    // A switch point: the pending screen, if any, replaces the current one. Once the player
    // asked to quit, a screen asked for is dropped unentered instead.
    void apply_pending_module();
    // A quit event has been seen (this frame or earlier).
    bool quit_requested() const { return quit_requested_; }

    bool running = false;
    bool sdl_initialized = false;
    SdlWindow window;
    SdlGlContext gl_context;  // after the window, so it is destroyed first
    Renderer renderer;
    TextureManager textures;
    Input input;
    AudioManager audio;
    Settings settings;
    MenuMemory menu_memory{};
    gamedata::GameDataCatalog game_data;
    gamedata::SaveProfiles save_profiles;
    // Before the screens, so a screen can still reach it while it is destroyed.
    std::unique_ptr<FileDialogs> file_dialogs = make_sdl_file_dialogs();
    std::unique_ptr<modules::KestModule> current_module;
    std::unique_ptr<modules::KestModule> pending_module;
    std::string window_title = "Kest";
    double elapsed_seconds = 0.0;
    // The last settings save failed and was reported; the next failure stays quiet.
    bool settings_save_failing = false;
    // The program's folder: GAME_DATA, Save and Cache are found under it.
    std::filesystem::path root;

private:
    ScreenRequest choose_first_screen(bool import_runtime, bool game_data_present);
    // Start-up's check between its steps: true once a quit event is waiting (it is left queued).
    bool quit_while_starting();
    // The two halves of create_window: the window with its current context (the saved window
    // values, or the first fallback the driver accepts), then the renderer and the display
    // settings.
    bool open_window();
    // One try at the window for a request: empty, or the failure line to log.
    std::string try_window(const WindowRequest& request);
    bool start_renderer();

    ScreenFactory make_screen_;
    bool quit_requested_ = false;
    std::uint64_t counter_frequency_ = 0;
    std::uint64_t last_counter_ = 0;
};

// The folder SDL reports as the program's base folder, or the current folder when it reports
// none.
std::filesystem::path program_folder();

// Seconds between two performance-counter readings, clamped to 0..0.25 so a stalled frame
// (a window drag, a long load) never makes the game jump; 0 when the frequency is 0.
double clamped_frame_seconds(std::uint64_t elapsed_ticks, std::uint64_t frequency);

}  // namespace kest
