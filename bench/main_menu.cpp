// Entering the main menu: the presentation (background shaders, clean circle, menu sheet,
// channels and bank), the character images and the rasterised item and footer texts. "Cold"
// is the first entry, when every text is rasterised; "Warm" comes back with the presentation
// shared, when the texts are found in the texture cache. Goal: cold under 50 ms on llvmpipe.
//
// Runs the real App headless (offscreen video, dummy audio) in a temporary program folder
// holding the shipped assets and a synthetic menu sheet and character images.
#include "convert/png_writer.hpp"
#include "core/byte_span.hpp"
#include "host/app.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    fs::create_directories(path.parent_path());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 200);
    kest::convert::write_png_rgba(path, width, height, kest::ByteSpan(pixels.data(), pixels.size()));
}

// A program folder: the assets copied beside this benchmark's program, a region manifest, the
// menu sheet and the five character images.
fs::path make_program_folder() {
    const fs::path root = fs::temp_directory_path() / ("kest-bench-menu-" + std::to_string(getpid()));
    fs::create_directories(root);
    const fs::path assets = fs::canonical("/proc/self/exe").parent_path() / "bin" / "GAME_DATA";
    fs::copy(assets, root / "GAME_DATA", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream(root / "GAME_DATA/US/manifest.json") << R"({"format": "kest-manifest"})";
    const fs::path menu = root / "GAME_DATA/US/MAINMENU/TEXTURES/MAINMENU";
    write_png(menu / "MENU.png", 512, 256);
    for (const char* file : {"R-9_SP.png", "TOMASZ.png", "KEST.png", "BAG.png", "TESSA.png"}) write_png(menu / file, 256, 256);
    return root;
}

struct MenuApp {
    MenuApp() : root(make_program_folder()), app(kest::modules::make_screen) {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        ok = app.initialize(false, root);
        // Start-up entered a main menu; leave it so each iteration enters a fresh one.
        app.pending_module = std::make_unique<kest::modules::KestModule>();
        app.apply_pending_module();
    }
    ~MenuApp() {
        app.shutdown();
        std::error_code error;
        fs::remove_all(root, error);
    }
    fs::path root;
    kest::App app;
    bool ok = false;
};

void BM_MainMenuEnterCold(benchmark::State& state) {
    MenuApp menu;
    if (!menu.ok) {
        state.SkipWithError("the App did not start");
        return;
    }
    for (auto _ : state) {
        kest::modules::MainMenuModule screen(nullptr);
        screen.on_enter(menu.app);
        state.PauseTiming();
        if (!screen.texts_ready()) state.SkipWithError("texts were not rasterised");
        screen.on_exit(menu.app);  // no one shares the presentation: everything is released
        state.ResumeTiming();
    }
}

void BM_MainMenuEnterWarm(benchmark::State& state) {
    MenuApp menu;
    if (!menu.ok) {
        state.SkipWithError("the App did not start");
        return;
    }
    auto presentation = std::make_shared<kest::modules::OptionsPresentation>();
    {
        kest::modules::MainMenuModule first(presentation);
        first.on_enter(menu.app);
        first.on_exit(menu.app);
    }
    for (auto _ : state) {
        kest::modules::MainMenuModule screen(presentation);
        screen.on_enter(menu.app);
        state.PauseTiming();
        screen.on_exit(menu.app);  // hands its textures to the shared presentation
        state.ResumeTiming();
    }
    presentation->on_exit(menu.app);
}

BENCHMARK(BM_MainMenuEnterCold)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MainMenuEnterWarm)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
