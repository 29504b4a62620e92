/*
 * Runs the App's life cycle. `initialize` goes through start-up in a fixed order: SDL, settings,
 * controllers, audio, interface language, game data and save profiles, window and renderer, then
 * the first screen. It checks for a quit between the steps. `run` repeats `run_frame`, which times
 * the frame, hands events to input and the current screen, updates and renders that screen, and
 * calls `apply_pending_module` at three points. `shutdown` releases the screens, then the video
 * side while the audio device closes on a helper thread, saves the settings and quits SDL.
 */
#include "host/app.hpp"

#include "core/language.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "gamedata/album_flow.hpp"
#include "render/gl_functions.hpp"
#include "render/ui_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace kest {

namespace {

// Upper bound for a frame's time in seconds, applied both to measured frames and to frame times
// passed in directly.
constexpr double max_frame_seconds = 0.25;

// Log text for the report; any value other than the three named regions reads "Unknown".
const char* region_name(gamedata::GameRegion region) {
    switch (region) {
    case gamedata::GameRegion::japan:
        return "Japan";
    case gamedata::GameRegion::america:
        return "USA";
    case gamedata::GameRegion::europe:
        return "Europe";
    default:
        return "Unknown";
    }
}

// Log text for the report and the language-reload message; any value other than the four named
// languages reads "Default".
const char* language_name(gamedata::GameLanguage language) {
    switch (language) {
    case gamedata::GameLanguage::japanese:
        return "Japanese";
    case gamedata::GameLanguage::english:
        return "English";
    case gamedata::GameLanguage::french:
        return "French";
    case gamedata::GameLanguage::german:
        return "German";
    default:
        return "Default";
    }
}

}  // namespace

// SDL gives its base path as UTF-8, so it goes through `path_from_utf8`. A null or empty answer
// falls back to the working folder.
std::filesystem::path program_folder() {
    const char* base = SDL_GetBasePath();
    if (base == nullptr || *base == '\0') return std::filesystem::current_path();
    return path_from_utf8(base);
}

double clamped_frame_seconds(std::uint64_t elapsed_ticks, std::uint64_t frequency) {
    // A zero frequency would divide by zero, so it yields a zero-length frame. Example: 5,000,000
    // ticks at 10,000,000 per second is 0.5 s, which is clamped to 0.25.
    if (frequency == 0) return 0.0;
    const double seconds = static_cast<double>(elapsed_ticks) / static_cast<double>(frequency);
    return std::clamp(seconds, 0.0, max_frame_seconds);
}

App::App(ScreenFactory make_screen) : make_screen_(std::move(make_screen)) {}

App::~App() {
    shutdown();
    // The pending screen goes before the current one.
    pending_module.reset();
    current_module.reset();
}

bool App::initialize(bool import_runtime) { return initialize(import_runtime, program_folder()); }

bool App::initialize(bool import_runtime, const std::filesystem::path& program_root) {
    // Clearing the quit flag lets another call to `initialize` start fresh after a quit ended an
    // earlier one.
    root = program_root;
    quit_requested_ = false;

    // SDL is started once. `shutdown` clears the flag after `SDL_Quit`, so a later `initialize`
    // starts SDL again.
    if (!sdl_initialized) {
        if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) {
            log_err(std::string("SDL_Init failed: ") + SDL_GetError());
            return false;
        }
        sdl_initialized = true;
    }

    std::string error;
    // A settings file that cannot be read is only logged. Start-up goes on with the settings as
    // they stand.
    if (!load_settings(settings, settings_file_path(root), &error)) {
        log_err("Could not load settings: " + error);
    }
    // From here on a quit (SIGTERM, the window closed) ends start-up as soon as the step in
    // progress is done: the steps left would only be undone again by the shutdown. Not before,
    // so the settings the shutdown saves are the player's own.
    if (quit_while_starting()) return true;

    // The first controller is opened. If a saved device name is set, the first listed controller
    // with exactly that name is selected.
    input.open_first_controller();
    input.set_controller_orientation(settings.controller_orientation);
    if (!settings.input_device_name.empty()) {
        for (const ControllerInfo& controller : input.list_controllers()) {
            if (controller.name == settings.input_device_name) {
                input.select_controller(controller.id);
                break;
            }
        }
    }

    audio.set_root_dir(root);
    audio.stereo_output = settings.stereo_audio;
    audio.background_fx = settings.background_fx_enabled;
    // Routing is kept to 0..2, so a settings value of 7 becomes 2.
    audio.instrument_routing = std::clamp(settings.instrument_routing, 0, 2);

    error.clear();
    // The saved interface language is tried first, then English. Only a failure of both ends
    // start-up. Afterwards the id the language state reports is written back, so the settings name
    // the language actually loaded.
    if (!ui::load_language(root, settings.ui_language, &error)) {
        log_err("[Kest UI] " + error);
        error.clear();
        if (!ui::load_language(root, "en", &error)) {
            log_err("[Kest UI] GAME_DATA/EN/language.json is required: " + error);
            return false;
        }
        settings.ui_language = "en";
    }
    settings.ui_language = ui::language_state().language_id;
    ui::set_custom_font(settings.interface_styles[settings.ui_language].fonts[0]);
    if (quit_while_starting()) return true;

    // The game data opens in the saved game language. The interface language's folders are added
    // as extra folders, and the chart style becomes whatever `default_platform` returns for the
    // saved one.
    game_data.open(root, static_cast<gamedata::GameLanguage>(settings.language));
    game_data.extra_dirs = ui::language_state().language_dirs;
    settings.chart_style = game_data.default_platform(settings.chart_style);

    error.clear();
    // A save-profile failure is logged and start-up continues.
    if (!save_profiles.open(root, &error)) log_err(error);
    // The language the catalog actually opened is written back only when game data was found.
    if (game_data.has_data) settings.language = static_cast<int>(game_data.language);
    if (quit_while_starting()) return true;

    // The driver takes long for the context on a busy machine, so a quit asked for meanwhile is
    // seen before the shaders are built.
    if (!open_window() || (!quit_while_starting() && !start_renderer())) {
        shutdown();
        return false;
    }
    if (quit_requested_) return true;

    // Game data counts as present only with data and a manifest folder. Without it no report is
    // printed and the first screen is the import screen.
    const bool game_data_present = game_data.has_data && !game_data.manifest_dir().empty();
    if (game_data_present) print_runtime_report();
    if (quit_while_starting()) return true;
    current_module = make_screen_(choose_first_screen(import_runtime, game_data_present));
    if (!current_module) {
        log_err("[Kest UI] No screen was built for start-up");
        shutdown();
        return false;
    }
    current_module->on_enter(*this);
    running = true;
    return true;
}

// The import screen is chosen when asked for or when there is no game data. Its origin is 1 when
// data exists, else 0, and cancelling quits only when there is no data. Otherwise, with movies on,
// an album whose first module resolves to a movie gives the movie screen. Else a default request
// is returned.
ScreenRequest App::choose_first_screen(bool import_runtime, bool game_data_present) {
    ScreenRequest request;
    if (import_runtime || !game_data_present) {
        request.kind = ScreenRequest::Kind::import_screen;
        request.import_origin = game_data_present ? 1 : 0;
        request.quit_on_cancel = !game_data_present;
        return request;
    }
    if (settings.play_movies) {
        try {
            if (const auto page = gamedata::first_album_module(game_data)) {
                const gamedata::ModuleAction action =
                    gamedata::resolve_album_module(game_data, *page, settings.chart_style, true);
                if (action.kind == gamedata::ModuleAction::movie_kind) {
                    request.kind = ScreenRequest::Kind::movie;
                    request.movie_page = action.module_id;
                    request.movie_path = action.movie;
                    return request;
                }
            }
        } catch (const std::exception&) {
            // An unreadable album only means there is no opening movie.
        }
    }
    return request;
}

bool App::quit_while_starting() {
    // Pumping moves pending system events into SDL's queue, which `SDL_HasEvent` looks at. Once
    // the flag is set it stays set and no more pumping happens.
    if (!quit_requested_) {
        SDL_PumpEvents();
        quit_requested_ = SDL_HasEvent(SDL_EVENT_QUIT);
    }
    // The first screen is not opened, so the loop has nothing to run.
    if (quit_requested_) running = false;
    return quit_requested_;
}

bool App::create_window() { return open_window() && start_renderer(); }

bool App::open_window() {
    // Each request that `open_window_with_fallbacks` tries goes through `try_window`, whose empty
    // string means success.
    return open_window_with_fallbacks(settings, [this](const WindowRequest& request) { return try_window(request); });
}

std::string App::try_window(const WindowRequest& request) {
    // What a refused request left half made goes before the next one.
    gl_context.reset();
    window.reset();
    // These attributes are read by `SDL_CreateWindow` and `SDL_GL_CreateContext`, so they must be
    // set first. They ask for a double-buffered OpenGL 3.3 core context with a 24-bit depth and an
    // 8-bit stencil buffer.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Set either way: SDL keeps a refused request's sample count for the next window.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, request.msaa_samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, request.msaa_samples > 0 ? request.msaa_samples : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    window.reset(SDL_CreateWindow(window_title.c_str(), request.width, request.height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE));
    if (window == nullptr) return std::string("SDL_CreateWindow failed: ") + SDL_GetError();
    gl_context.reset(SDL_GL_CreateContext(window.get()));
    if (gl_context == nullptr) return std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
    // The context is made current before returning so the renderer's GL calls that follow go to
    // it.
    if (!SDL_GL_MakeCurrent(window.get(), gl_context.get())) {
        return std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError();
    }
    // A refused vsync request is only logged; the window is kept.
    if (!SDL_GL_SetSwapInterval(1)) log_err(std::string("SDL_GL_SetSwapInterval failed: ") + SDL_GetError());
    return {};
}

bool App::start_renderer() {
    // Shaders are loaded from the runtime asset folder the game data resolves. The texture manager
    // is bound only once the renderer has started.
    if (!renderer.initialize(window.get(), game_data.resolve_runtime_asset("shaders"))) {
        log_err("Renderer initialization failed");
        return false;
    }
    textures.bind(renderer);

    renderer.msaa_enabled = settings.msaa_enabled;
    const GlFunctions& gl = gl_functions();
    if (renderer.msaa_enabled) {
        gl.Enable(GL_MULTISAMPLE);
    } else {
        gl.Disable(GL_MULTISAMPLE);
    }
    renderer.texture_filter_mode = settings.texture_filtering_mode;
    // The upper bound is raised to at least 1 so the clamp's bounds stay ordered when the device
    // reports a maximum below 1. Example: a setting of 16 with a maximum of 8 gives 8; with a
    // maximum of 0 it gives 1.
    renderer.anisotropy = std::clamp(settings.texture_anisotropy, 1.0f, std::max(1.0f, renderer.max_anisotropy));
    return true;
}

void App::run() {
    // The counter baseline is taken here, so the first frame is measured from the start of the
    // loop rather than from start-up.
    counter_frequency_ = SDL_GetPerformanceFrequency();
    last_counter_ = SDL_GetPerformanceCounter();
    while (running) run_frame();
}

void App::run_frame() {
    // Frames driven without `run` take their baseline on the first call, so that first frame
    // measures almost nothing.
    if (counter_frequency_ == 0) {
        counter_frequency_ = SDL_GetPerformanceFrequency();
        last_counter_ = SDL_GetPerformanceCounter();
    }
    const std::uint64_t now = SDL_GetPerformanceCounter();
    const double dt = clamped_frame_seconds(now - last_counter_, counter_frequency_);
    last_counter_ = now;
    run_frame(dt);
}

void App::run_frame(double frame_seconds) {
    // A given time is clamped again: 1.0 becomes 0.25 and a negative value becomes 0.
    const double dt = std::clamp(frame_seconds, 0.0, max_frame_seconds);
    input.begin_frame();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // The frame still completes after a quit, so its screen sees one last update.
        if (event.type == SDL_EVENT_QUIT) {
            running = false;
            quit_requested_ = true;
        }
        input.handle_event(event);
        // Each event reaches the input component before the current screen, as the screen hook
        // promises.
        if (current_module) current_module->handle_event(*this, event);
    }
    input.update(dt);
    // Switching after input, after update and audio, and after rendering lets a screen asked for
    // at any stage take over at the next stage instead of a frame later.
    apply_pending_module();

    // Only clamped frame times are summed, so the background colour does not jump after a stall.
    elapsed_seconds += dt;
    if (current_module) current_module->update(*this, dt);

    audio.pump_frame();
    apply_pending_module();

    renderer.begin_frame();
    if (renderer.is_initialized()) {
        // A slowly drifting dark colour, so a screen that draws nothing still shows the
        // program is alive.
        const auto t = static_cast<float>(elapsed_seconds);
        const GlFunctions& gl = gl_functions();
        // Each channel maps a sine to 0..1 and scales it into a narrow dark band, each at its own
        // speed and phase: red 0.04..0.07, green 0.05..0.08, blue 0.09..0.13.
        gl.ClearColor((std::sin(0.7f * t) * 0.5f + 0.5f) * 0.03f + 0.04f,
                      (std::sin(0.9f * t + 1.4f) * 0.5f + 0.5f) * 0.03f + 0.05f,
                      (std::sin(0.5f * t + 2.1f) * 0.5f + 0.5f) * 0.04f + 0.09f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    if (current_module) current_module->render(*this, renderer);
    if (renderer.is_initialized() && renderer.window() != nullptr) SDL_GL_SwapWindow(renderer.window());
    apply_pending_module();
}

void App::apply_pending_module() {
    if (!pending_module) return;
    // Entering a screen only to leave it kept a quitting program alive for seconds (a stage's
    // loading screen hands over to the stage in the last frame).
    if (quit_requested_) {
        pending_module.reset();
        return;
    }
    if (current_module) current_module->on_exit(*this);
    // The module taken is the one pending now, after on_exit may have replaced it.
    std::unique_ptr<modules::KestModule> old = std::move(current_module);
    current_module = std::move(pending_module);
    // The old screen is destroyed before the new screen's `on_enter`, so the new screen enters
    // after its predecessor's resources are released.
    old.reset();
    current_module->on_enter(*this);
}

void App::shutdown() {
    if (current_module) {
        current_module->on_exit(*this);
        current_module.reset();
    }
    pending_module.reset();

    // Closing the audio device waits for its last buffers to play out; the video side goes
    // meanwhile. When no thread can be started, the lambda's destruction closes it here.
    std::thread closing_audio;
    if (AudioDevice device = audio.shutdown_keeping_device()) {
        try {
            closing_audio = std::thread([device = std::move(device)]() mutable { device.reset(); });
        } catch (const std::system_error&) {
        }
    }
    // Textures go before the renderer, and the renderer before the context and window, while the
    // GL context they were made in still exists.
    textures.clear();
    renderer.shutdown();
    gl_context.reset();
    window.reset();
    input.shutdown();
    game_data.reset();

    // Settings are saved only while SDL is started, so a repeated shutdown does not write them
    // again. The audio thread may still be running meanwhile.
    if (sdl_initialized) {
        std::string error;
        if (!save_settings(settings, settings_file_path(root), &error)) {
            log_err("Could not save settings: " + error);
        }
    }
    // The audio thread is joined before `SDL_Quit`, so the device is closed before SDL itself
    // shuts down.
    if (closing_audio.joinable()) closing_audio.join();
    if (sdl_initialized) {
        SDL_Quit();
        sdl_initialized = false;
    }
    running = false;
}

bool App::reload_game_data_language(int language, std::string& message) {
    // On success the settings follow the catalog: its language and the chart style it defaults to.
    // On failure the settings are left untouched and only the message reports it.
    if (game_data.open(root, static_cast<gamedata::GameLanguage>(language))) {
        game_data.extra_dirs = ui::language_state().language_dirs;
        settings.chart_style = game_data.default_platform(settings.chart_style);
        settings.language = static_cast<int>(game_data.language);
        print_runtime_report();
        message = std::string("Language: ") + language_name(game_data.language);
        return true;
    }
    message = "Kest could not reload GAME_DATA for the selected language.";
    return false;
}

void App::print_runtime_report() {
    const std::filesystem::path manifest = game_data.manifest_dir();
    // Query first, so a failing query reports before half a report is printed.
    std::error_code error;
    const auto psp_status = std::filesystem::status(manifest / "SOURCES" / "PSP.json", error);
    // A missing PSP record reads as "not installed". Any other query error throws before a single
    // report line is logged.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("Could not query the PSP source record", manifest, error);
    }
    const bool psp_installed = std::filesystem::is_regular_file(psp_status);

    log_out("GAME_DATA: " + game_data.game_data_dir.string());
    log_out(std::string("Region: ") + region_name(game_data.region) + ", Language: " + language_name(game_data.language));
    log_out("[Kest Runtime] Root: " + manifest.string());
    log_out("[Kest Runtime] Visual base: PlayStation 2");
    log_out(std::string("[Kest Runtime] PSP chart/audio: ") + (psp_installed ? "installed" : "not installed"));
    // Chart style 1 is reported as the PSP edition; every other value as PS2.
    log_out(std::string("[Kest Runtime] Chart style: ") +
            (settings.chart_style == 1 ? "Strumlord Portable (PSP)" : "Strumlord (PS2)"));
    for (const char* line : {"[Kest Runtime] Charts: Normalized JSON",
                             "[Kest Runtime] Audio: Normalized runtime audio (WAV/FLAC/Opus)",
                             "[Kest Runtime] Textures: Canonical PNG", "[Kest Runtime] Models: Canonical glTF",
                             "[Kest Runtime] glTF: TinyGLTF ready", "[Kest Runtime] Stage sequences: Normalized JSON"})
        log_out(line);
}

}  // namespace kest
