// Quitting as a player meets it: a fresh process on a program folder holding the shipped
// assets and the synthetic PS2 disc imported by the real build driver, asked to quit in one
// state, timed from the request to the moment the process has ended (waitpid returned). The
// goal is under a second on every screen, and under 300 ms of the program's own work.
//
// Rows (`state`):
//   0 start-up   SIGTERM while the OpenGL context is being created, before the first frame
//   1 movie      SIGTERM 300 ms into the opening movie
//   2 title      SIGTERM 1 s after the main menu's first frame (movies turned off)
//   3 loading    SIGTERM two frames after a stage's loading screen was entered
//   4 stage      SIGTERM ten frames into the stage screen
//   5 close      the window's close button (the window manager's close request), 300 ms into
//                the opening movie
//   6 import     SIGTERM 300 ms into an import of the synthetic disc from the import screen
// Rows 0-2 and 5 run the built program (bin/kest) with a library preloaded into it that makes
// the request (bench/quit/quit_shim.cpp); rows 3, 4 and 6 run this benchmark again as a child
// that drives the real App and screens to the state, as a player's key presses and file dialog
// would, and then sends itself SIGTERM and runs the App's own loop and shutdown. Each iteration
// is a new process.
// Video: X11 under an Xvfb server of the benchmark's own; audio: SDL's disk driver writing into
// the program folder (this machine has no sound device).
//
// Counters: "quit_ms" (median), "quit_ms_min", "quit_ms_max". A run whose program ends with
// another code than 0, or ends before it was asked to, stops the row with an error.
#include "core/settings.hpp"
#include "host/app.hpp"
#include "host/file_dialog.hpp"
#include "modules/import_module.hpp"
#include "modules/loading_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_module.hpp"
#include "child_process.hpp"
#include "program_folder.hpp"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kest::bench::build_folder;
using kest::bench::median;
using kest::bench::spawn;
using kest::bench::XServer;

constexpr const char* child_flag = "--quit-child";

enum State : int { start_up, movie, title, loading, stage, close_button, import };
constexpr const char* state_names[] = {"start-up", "movie", "title", "loading", "stage", "close", "import"};

bool runs_as_child(State state) { return state == loading || state == stage || state == import; }

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

double seconds_of(const timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

void write_stamp(const fs::path& file, const timespec& time) {
    std::ofstream out(file, std::ios::trunc);
    out << static_cast<long long>(time.tv_sec) << ' ' << time.tv_nsec << '\n';
}

std::optional<double> read_stamp(const fs::path& file) {
    std::ifstream in(file);
    long long seconds = 0;
    long nanoseconds = 0;
    if (!(in >> seconds >> nanoseconds)) return std::nullopt;
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9;
}

// --- the child: the real App driven to a loading screen or a stage -------------------------

void press(kest::App& app, SDL_Keycode key) {
    for (const bool down : {true, false}) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.key = key;
        event.key.down = down;
        event.key.windowID = app.window ? SDL_GetWindowID(app.window.get()) : 0;
        SDL_PushEvent(&event);
    }
}

template <typename Screen>
bool frames_until(kest::App& app, double limit_seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
    while (std::chrono::steady_clock::now() < until) {
        app.run_frame();
        if (dynamic_cast<Screen*>(app.current_module.get()) != nullptr) return true;
    }
    return false;
}

// The file dialog as a player answers it: the disc beside the program.
class DiscDialog : public kest::FileDialogs {
public:
    explicit DiscDialog(fs::path disc) : disc_(std::move(disc)) {}
    std::shared_ptr<kest::FileDialogState> show_open(SDL_Window*, const kest::FileDialogOptions&) override {
        auto state = std::make_shared<kest::FileDialogState>();
        state->answer({.paths = {disc_.string()}});
        return state;
    }
    std::shared_ptr<kest::FileDialogState> show_save(SDL_Window*, const kest::FileDialogOptions&) override {
        return show_open(nullptr, {});
    }

private:
    fs::path disc_;
};

void ask_to_quit(const fs::path& stamp) {
    const timespec asked = monotonic_now();
    kill(getpid(), SIGTERM);
    write_stamp(stamp, asked);
}

// Exit codes above 0 say which step failed; the parent reports them.
int run_import_child(const fs::path& root, const fs::path& stamp) {
    auto app = std::make_unique<kest::App>(kest::modules::make_screen);
    app->file_dialogs = std::make_unique<DiscDialog>(root / "disc");
    if (!app->initialize(true, root)) return 10;
    auto* screen = dynamic_cast<kest::modules::ImportModule*>(app->current_module.get());
    if (screen == nullptr) return 14;
    screen->open_source_dialog(*app);
    for (int i = 0; i < 3; ++i) app->run_frame();
    if (screen->sources().empty()) return 15;
    screen->start_import(*app);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) app->run_frame();
    if (screen->state() != kest::modules::ImportModule::Importing) return 16;
    ask_to_quit(stamp);
    app->run();
    app->shutdown();
    app.reset();
    return 0;
}

int run_child(State state, const fs::path& root, const fs::path& stamp) {
    if (state == import) return run_import_child(root, stamp);
    auto app = std::make_unique<kest::App>(kest::modules::make_screen);
    if (!app->initialize(false, root)) return 10;
    for (int i = 0; i < 10; ++i) app->run_frame();
    app->pending_module = kest::modules::make_stage_select_screen(0, 0);
    for (int i = 0; i < 30; ++i) app->run_frame();
    press(*app, SDLK_RETURN);
    if (!frames_until<kest::modules::LoadingModule>(*app, 20.0)) return 11;
    int frames = 2;
    if (state == stage) {
        if (!frames_until<kest::modules::StageModule>(*app, 30.0)) return 12;
        frames = 10;
    }
    for (int i = 0; i < frames; ++i) app->run_frame();
    if (!app->running) return 13;
    ask_to_quit(stamp);
    app->run();
    app->shutdown();
    app.reset();
    return 0;
}

// --- the parent --------------------------------------------------------------------------------

// Empty when the folder was made; otherwise what failed. The program finds its folder beside
// its executable, so the executable is copied in.
std::string make_folder(const fs::path& root, bool play_movies) {
    const kest::test::Ps2DiscOptions disc{.movie = true, .stage_cues = true, .interface_sheets = true, .main_menu = true};
    if (std::string error = kest::bench::make_program_folder(root, disc); !error.empty()) return error;
    fs::copy_file(build_folder() / "bin" / "kest", root / "kest");
    kest::Settings settings;
    settings.play_movies = play_movies;
    if (!kest::save_settings(settings, kest::settings_file_path(root))) return "the settings were not saved";
    return {};
}

void BM_Quit(benchmark::State& bench) {
    const auto state = static_cast<State>(bench.range(0));
    if (!fs::exists("/usr/bin/Xvfb")) {
        bench.SkipWithError("Xvfb is not installed");
        return;
    }
    XServer server("1280x1024x24");
    if (!server.running()) {
        bench.SkipWithError("Xvfb did not start");
        return;
    }
    const fs::path root = fs::temp_directory_path() / ("kest-bench-quit-" + std::to_string(getpid()));
    const bool play_movies = state == start_up || state == movie || state == close_button;
    if (const std::string error = make_folder(root, play_movies); !error.empty()) {
        bench.SkipWithError(error.c_str());
        return;
    }
    const fs::path stamp = root / "quit-stamp";
    std::vector<std::string> environment = {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server.display,
                                            "SDL_AUDIO_DRIVER=disk",
                                            "SDL_AUDIO_DISK_OUTPUT_FILE=" + (root / "sound.raw").string(),
                                            "KEST_QUIT_STAMP=" + stamp.string()};
    std::vector<std::string> argv;
    if (runs_as_child(state)) {
        argv = {(build_folder() / "bench_quit").string(), child_flag, std::to_string(state), root.string(),
                stamp.string()};
    } else {
        argv = {(root / "kest").string()};
        environment.push_back("LD_PRELOAD=" + (build_folder() / "libbench_quit_shim.so").string());
        environment.push_back(std::string("KEST_QUIT_WHEN=") +
                              (state == start_up ? "context" : state == title ? "1000" : "300"));
        environment.push_back(std::string("KEST_QUIT_HOW=") + (state == close_button ? "close" : "signal"));
    }

    std::vector<double> quit_ms;
    for (auto _ : bench) {
        fs::remove(stamp);
        const pid_t pid = spawn(argv, environment);
        if (pid < 0) {
            bench.SkipWithError("the program could not be started");
            break;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const double ended = seconds_of(monotonic_now());
        const std::optional<double> asked = read_stamp(stamp);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !asked) {
            const std::string why = !asked ? "the program ended before it was asked to quit"
                                    : WIFEXITED(status) ? "the program ended with exit code " + std::to_string(WEXITSTATUS(status))
                                                        : "the program was killed by signal " + std::to_string(WTERMSIG(status));
            bench.SkipWithError(why.c_str());
            break;
        }
        quit_ms.push_back((ended - *asked) * 1e3);
    }
    std::error_code error;
    fs::remove_all(root, error);
    if (quit_ms.empty()) return;
    bench.SetLabel(state_names[state]);
    bench.counters["quit_ms"] = median(quit_ms);
    bench.counters["quit_ms_min"] = *std::min_element(quit_ms.begin(), quit_ms.end());
    bench.counters["quit_ms_max"] = *std::max_element(quit_ms.begin(), quit_ms.end());
}
BENCHMARK(BM_Quit)
    ->ArgName("state")
    ->DenseRange(start_up, import)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], child_flag) == 0) {
        const int state = std::atoi(argv[2]);
        if (state < 0 || state > import || !runs_as_child(static_cast<State>(state))) return 2;
        return run_child(static_cast<State>(state), argv[3], argv[4]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
