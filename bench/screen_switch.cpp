// Screen switches as a player meets them, in a fresh App on a program folder holding the
// shipped assets and the synthetic PS2 disc imported by the real build driver (its main menu's
// sheets and sounds, and a stage whose audio bank has the chart's section cues): the main menu,
// stage select, then a stage chosen there through its loading screen into the stage screen.
// Offscreen on llvmpipe, SDL's dummy audio driver.
//
// Goal: each switch presents its first frame within 100 ms of the request (`*_switch_ms`: the
// wall time of the frame that applies the request and draws the new screen), and no frame of
// those screens takes more than 100 ms of main-thread time (`*_frame_cpu_max_ms`, the main
// thread's CPU time; `*_frame_wall_max_ms` adds the time spent waiting for the GL driver's
// threads). Reported as the worst of the iterations.
//
// Each frame ends with glFinish: the offscreen driver's swap shows nothing and waits for
// nothing, so llvmpipe would keep drawing a frame after it was "presented" and pile whole
// screens of frames onto the first later call that must wait for the GPU (a new screen's
// first texture). A window's swap waits for the frame's drawing, so finishing each frame puts
// its drawing in the frame a player sees it in.
#include "core/settings.hpp"
#include "host/app.hpp"
#include "modules/loading_module.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_module.hpp"
#include "modules/stage_select_module.hpp"
#include "program_folder.hpp"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr double frame_seconds = 1.0 / 60.0;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Empty when the folder was made; otherwise what failed.
std::string make_program_folder(const fs::path& root) {
    std::string error =
        kest::bench::make_program_folder(root, {.stage_cues = true, .interface_sheets = true, .main_menu = true});
    if (!error.empty()) return error;
    // Straight to the main menu, as a player who turned the opening movie off.
    kest::Settings settings;
    settings.play_movies = false;
    if (!kest::save_settings(settings, kest::settings_file_path(root))) return "the settings were not saved";
    return {};
}

struct Figures {
    double switch_ms = 0.0;
    double frame_cpu_max_ms = 0.0;
    double frame_wall_max_ms = 0.0;
};

using GlFinish = void (*)();

class Run {
public:
    explicit Run(kest::App& app)
        : app_(app), finish_(reinterpret_cast<GlFinish>(SDL_GL_GetProcAddress("glFinish"))) {}

    // One frame; its main-thread CPU and wall times go to `figures`.
    void frame(Figures& figures) {
        const double cpu = thread_cpu_ms();
        const double wall = wall_ms();
        app_.run_frame(frame_seconds);
        if (finish_ != nullptr) finish_();
        figures.frame_cpu_max_ms = std::max(figures.frame_cpu_max_ms, thread_cpu_ms() - cpu);
        figures.frame_wall_max_ms = std::max(figures.frame_wall_max_ms, wall_ms() - wall);
    }

    // Frames from `requested_at` (wall ms) until a screen of type T is current and drawn.
    template <typename T>
    bool until_current(Figures& figures, double requested_at, int limit) {
        for (int i = 0; i < limit; ++i) {
            frame(figures);
            if (dynamic_cast<T*>(app_.current_module.get()) != nullptr) {
                figures.switch_ms = wall_ms() - requested_at;
                return true;
            }
        }
        return false;
    }

    void frames(Figures& figures, int count) {
        for (int i = 0; i < count; ++i) frame(figures);
    }

    void press(SDL_Keycode key) {
        for (const bool down : {true, false}) {
            SDL_Event event{};
            event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
            event.key.key = key;
            event.key.down = down;
            event.key.windowID = app_.window ? SDL_GetWindowID(app_.window.get()) : 0;
            SDL_PushEvent(&event);
        }
    }

private:
    kest::App& app_;
    GlFinish finish_;
};

void keep_worst_frame(Figures& kept, const Figures& frame) {
    kept.frame_cpu_max_ms = std::max(kept.frame_cpu_max_ms, frame.frame_cpu_max_ms);
    kept.frame_wall_max_ms = std::max(kept.frame_wall_max_ms, frame.frame_wall_max_ms);
}

void keep_worst(std::map<std::string, Figures>& worst, const std::string& screen, const Figures& figures) {
    Figures& kept = worst[screen];
    kept.switch_ms = std::max(kept.switch_ms, figures.switch_ms);
    keep_worst_frame(kept, figures);
}

void BM_ScreenSwitch(benchmark::State& state) {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    const fs::path root = fs::temp_directory_path() / ("kest-bench-switch-" + std::to_string(getpid()));
    if (const std::string error = make_program_folder(root); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::map<std::string, Figures> worst;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<kest::App>(kest::modules::make_screen);
        if (!app->initialize(false, root)) {
            state.SkipWithError("the App did not start");
            break;
        }
        Run run(*app);
        Figures start;
        run.frames(start, 10);
        state.ResumeTiming();

        Figures select;
        double requested = wall_ms();
        app->pending_module = kest::modules::make_stage_select_screen(0, 0);
        const bool select_ok = run.until_current<kest::modules::StageSelectModule>(select, requested, 1);
        run.frames(select, 60);

        Figures menu;
        requested = wall_ms();
        app->pending_module = kest::modules::make_main_menu_screen(nullptr);
        const bool menu_ok = run.until_current<kest::modules::MainMenuModule>(menu, requested, 1);
        run.frames(menu, 60);

        Figures again;
        app->pending_module = kest::modules::make_stage_select_screen(0, 0);
        run.frames(again, 30);
        Figures loading;
        run.press(SDLK_RETURN);
        requested = wall_ms();
        const bool loading_ok = run.until_current<kest::modules::LoadingModule>(loading, requested, 120);
        Figures stage;
        bool stage_ok = false;
        for (int i = 0; loading_ok && i < 600 && !stage_ok; ++i) {
            Figures one;
            requested = wall_ms();
            run.frame(one);
            if (dynamic_cast<kest::modules::StageModule*>(app->current_module.get()) == nullptr) {
                keep_worst_frame(loading, one);
                continue;
            }
            // The loading screen asks for the stage within this frame's update.
            stage = one;
            stage.switch_ms = wall_ms() - requested;
            stage_ok = true;
        }
        run.frames(stage, 60);

        state.PauseTiming();
        app->shutdown();
        app.reset();
        state.ResumeTiming();
        if (!select_ok || !menu_ok || !loading_ok || !stage_ok) {
            state.SkipWithError("a screen was not reached");
            break;
        }
        keep_worst(worst, "select", select);
        keep_worst(worst, "menu", menu);
        keep_worst(worst, "loading", loading);
        keep_worst(worst, "stage", stage);
    }
    for (const auto& [screen, figures] : worst) {
        state.counters[screen + "_switch_ms"] = figures.switch_ms;
        state.counters[screen + "_frame_cpu_max_ms"] = figures.frame_cpu_max_ms;
        state.counters[screen + "_frame_wall_max_ms"] = figures.frame_wall_max_ms;
    }
    std::error_code error;
    fs::remove_all(root, error);
}
BENCHMARK(BM_ScreenSwitch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
