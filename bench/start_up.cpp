// Start-up to the first frame: App::initialize (SDL, the window and GL context, settings, the
// catalog of GAME_DATA, fonts and shaders, the first screen) and one frame drawn, on a program
// folder holding the shipped assets, the synthetic PS2 disc imported by the real build driver
// (tests/support/ps2_disc_builder.hpp, with its opening movie and its main menu's sheets and
// sounds). Goal: under 250 ms offscreen on llvmpipe.
#include "host/app.hpp"
#include "import/build_driver.hpp"
#include "modules/screen_factory.hpp"
#include "support/ps2_disc_builder.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Empty when the folder was made; otherwise what failed.
std::string make_program_folder(const fs::path& root) {
    fs::create_directories(root);
    kest::test::write_ps2_disc(root / "disc", {.main_menu = true});
    kest::convert::BuildRuntimeOptions options;
    options.input = root / "disc";
    options.output = root;
    const kest::convert::BuildRuntimeResult result = kest::convert::build_runtime(options);
    if (!result.ok) return result.errors.empty() ? "the import failed" : result.errors.front();
    const fs::path assets = fs::canonical("/proc/self/exe").parent_path() / "bin" / "GAME_DATA";
    fs::copy(assets, root / "GAME_DATA", fs::copy_options::recursive | fs::copy_options::skip_existing);
    return {};
}

void BM_StartUpToFirstFrame(benchmark::State& state) {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    const fs::path root = fs::temp_directory_path() / ("kest-bench-start-" + std::to_string(getpid()));
    if (const std::string error = make_program_folder(root); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        auto app = std::make_unique<kest::App>(kest::modules::make_screen);
        if (!app->initialize(false, root)) {
            state.SkipWithError("the App did not start");
            break;
        }
        app->run_frame(1.0 / 60.0);
        state.PauseTiming();
        app->shutdown();
        app.reset();
        state.ResumeTiming();
    }
    std::error_code error;
    fs::remove_all(root, error);
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
