// One frame of each menu screen as a player on a machine without a GPU driver meets it: the
// real App in a real 1280 x 720 X window (SDL's x11 driver, Mesa's llvmpipe), each screen
// entered through the App and drawn for a run of frames, every frame timed from the start of
// App::run_frame to the return of its buffer swap. Per screen: the mean and the 99th
// percentile of the frame times. Goal: both within 16.7 ms (60 frames per second).
//
// The result screen is among them, after a clear of the imported stage: its timed frames run
// from the rings' growth through the counting and the rank stamp to the no-miss badge.
//
// Without a display the benchmark runs itself again inside a virtual X server (xvfb-run).
// The program folder holds the shipped assets and the synthetic PS2 disc imported by the real
// build driver (its main menu's sheets and sounds, its stage for the stage select).
#include "host/app.hpp"
#include "modules/import_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_result_record.hpp"
#include "program_folder.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double frame_step = 1.0 / 60.0;
constexpr int warm_up_frames = 30;
constexpr int timed_frames = 240;

// The App on the program folder, started once for every screen of the run.
class MenuApp {
public:
    MenuApp() : root_(fs::temp_directory_path() / ("kest-bench-menu-frame-" + std::to_string(getpid()))) {
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        error_ = kest::bench::make_program_folder(root_, {.movie = false, .interface_sheets = true, .main_menu = true});
        if (!error_.empty()) return;
        app_ = std::make_unique<kest::App>(kest::modules::make_screen);
        if (!app_->initialize(false, root_)) error_ = "the App did not start";
    }
    ~MenuApp() {
        app_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    MenuApp(const MenuApp&) = delete;
    MenuApp& operator=(const MenuApp&) = delete;

    const std::string& error() const { return error_; }
    kest::App& app() { return *app_; }

private:
    fs::path root_;
    std::string error_;
    std::unique_ptr<kest::App> app_;
};

MenuApp& menu_app() {
    static MenuApp instance;
    return instance;
}

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

using ScreenMaker = std::function<std::unique_ptr<kest::modules::KestModule>()>;

// A valid clear of the imported stage 1 on Normal without a miss, with counts that bring the
// animation to the no-miss badge within the warm-up and timed frames.
kest::modules::StageResultRecord cleared_stage_result() {
    kest::modules::StageResultRecord record;
    record.entry.id = 20;
    record.entry.stage_number = 1;
    record.entry.chart = "STAGE01/CHARTS/PS2/ST01_N.json";
    record.summary.score = 48'000;
    record.summary.great = 60;
    record.summary.good = 12;
    record.summary.ok = 3;
    record.summary.miss = 0;
    record.summary.final_energy = 0.5f;
    record.summary.valid = true;
    return record;
}

void BM_MenuFrame(benchmark::State& state, const ScreenMaker& make) {
    MenuApp& menu = menu_app();
    if (!menu.error().empty()) {
        state.SkipWithError(menu.error().c_str());
        return;
    }
    kest::App& app = menu.app();
    if (app.renderer.width() != 1280 || app.renderer.height() != 720) {
        state.SkipWithError("the window is not 1280 x 720");
        return;
    }
    app.pending_module = make();
    app.apply_pending_module();
    for (int i = 0; i < warm_up_frames; ++i) app.run_frame(frame_step);

    std::vector<double> milliseconds;
    milliseconds.reserve(timed_frames);
    const std::uint64_t draws_before = app.renderer.draw_call_count();
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        app.run_frame(frame_step);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        milliseconds.push_back(spent.count() * 1000.0);
    }
    if (milliseconds.empty()) return;
    const auto frames = static_cast<double>(milliseconds.size());
    double sum = 0.0;
    for (const double ms : milliseconds) sum += ms;
    std::sort(milliseconds.begin(), milliseconds.end());
    const std::size_t p99 = (milliseconds.size() * 99 + 99) / 100 - 1;
    state.counters["mean_ms"] = sum / frames;
    state.counters["p99_ms"] = milliseconds[std::min(p99, milliseconds.size() - 1)];
    // Every thread of the process, llvmpipe's rasterizer threads too: the work a frame costs,
    // which the wall-clock figures show only as far as the machine's other load allows.
    state.counters["cpu_ms"] = (process_cpu_seconds() - cpu_before) * 1000.0 / frames;
    state.counters["draws"] = static_cast<double>(app.renderer.draw_call_count() - draws_before) / frames;
}

void register_screens() {
    using namespace kest::modules;
    const std::vector<std::pair<const char*, ScreenMaker>> screens = {
        {"import", [] { return std::make_unique<ImportModule>(2, false); }},
        {"main_menu", [] { return make_main_menu_screen(nullptr); }},
        {"options", [] { return make_options_screen(nullptr, 0); }},
        {"modifiers", [] { return make_game_modifiers_screen(nullptr); }},
        {"profiles", [] { return make_save_profiles_screen(nullptr); }},
        {"collection", [] { return make_collection_screen(); }},
        {"visual_profile_editor", [] { return make_visual_profile_editor_screen(nullptr); }},
        {"stage_select", [] { return make_stage_select_screen(1, 0); }},
        {"result", [] { return make_result_screen(cleared_stage_result()); }},
    };
    for (const auto& [name, make] : screens) {
        benchmark::RegisterBenchmark((std::string("BM_MenuFrame/") + name).c_str(),
                                     [make = make](benchmark::State& state) { BM_MenuFrame(state, make); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(timed_frames);
    }
}

// Runs this program again inside a virtual X server of the window's size; returns its exit
// code, or -1 when xvfb-run could not be started.
int run_inside_virtual_display(int argc, char** argv) {
    std::vector<std::string> words = {"xvfb-run", "--auto-servernum", "--server-args=-screen 0 1280x720x24",
                                      "env",      "SDL_VIDEO_DRIVER=x11",
                                      fs::read_symlink("/proc/self/exe").string()};
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    std::fflush(nullptr);
    execvp(args[0], args.data());
    std::perror("xvfb-run");
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') return run_inside_virtual_display(argc, argv) == 0 ? 0 : 1;
    setenv("SDL_VIDEO_DRIVER", "x11", 1);
    register_screens();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
