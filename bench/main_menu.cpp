// Entering the main menu: the presentation (background shaders, clean circle, menu sheet,
// channels and bank), the character images and the rasterised item and footer texts.
// "Cold" is the first entry in a fresh process, as a player meets it after start-up: each
// iteration starts this program again, which starts the App (on a first screen other than the
// menu) and times one entry. "Again" enters a fresh menu in the same process after the last one
// released everything (the texts are rasterised again, the font files are already read);
// "Warm" comes back with the presentation shared, when the texts are found in the texture
// cache. Goal: cold under 50 ms on llvmpipe.
//
// Runs the real App headless (offscreen video, dummy audio) in a temporary program folder
// holding the shipped assets and a synthetic menu sheet and character images.
#include "convert/png_writer.hpp"
#include "core/byte_span.hpp"
#include "host/app.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "support/run_program.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr const char* cold_entry_flag = "--cold-entry-in";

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

// The App started on a program folder whose first screen is an empty one, so that nothing of
// the menu is loaded yet.
struct MenuApp {
    explicit MenuApp(fs::path program_root)
        : root(std::move(program_root)),
          app([](const kest::ScreenRequest&) { return std::make_unique<kest::modules::KestModule>(); }) {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        ok = app.initialize(false, root);
    }
    ~MenuApp() { app.shutdown(); }
    MenuApp(const MenuApp&) = delete;
    MenuApp& operator=(const MenuApp&) = delete;
    fs::path root;
    kest::App app;
    bool ok = false;
};

// The program folder for one benchmark, removed afterwards.
struct ProgramFolder {
    ProgramFolder() : root(make_program_folder()) {}
    ~ProgramFolder() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    fs::path root;
};

// The child of a cold iteration: one entry timed, its milliseconds printed; 1 when it failed.
int enter_once(const fs::path& root) {
    MenuApp menu(root);
    if (!menu.ok) return 1;
    kest::modules::MainMenuModule screen(nullptr);
    const auto start = std::chrono::steady_clock::now();
    screen.on_enter(menu.app);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    if (!screen.texts_ready()) return 1;
    screen.on_exit(menu.app);
    std::printf("entry_ms %.4f\n", spent.count());
    return 0;
}

void BM_MainMenuEnterCold(benchmark::State& state) {
    ProgramFolder folder;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (auto _ : state) {
        const kest::test::ProgramResult child = kest::test::run_program({self, cold_entry_flag, folder.root.string()});
        const std::size_t at = child.output.rfind("entry_ms ");
        if (child.exit_code != 0 || at == std::string::npos) {
            state.SkipWithError(("the entry failed: " + child.output).c_str());
            return;
        }
        state.SetIterationTime(std::strtod(child.output.c_str() + at + std::strlen("entry_ms "), nullptr) / 1000.0);
    }
}

void BM_MainMenuEnterAgain(benchmark::State& state) {
    ProgramFolder folder;
    MenuApp menu(folder.root);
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
    ProgramFolder folder;
    MenuApp menu(folder.root);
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

BENCHMARK(BM_MainMenuEnterCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MainMenuEnterAgain)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MainMenuEnterWarm)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], cold_entry_flag) == 0) return enter_once(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
