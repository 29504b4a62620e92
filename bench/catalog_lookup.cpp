// Catalog lookups ask the file system afresh every time. These measure what that costs on a
// small converted tree: a file found under its exact name, one found only by ignoring letter
// case (the tree's original file system ignores case; Linux does not), a miss, and the
// start-up question of which platform has charts (up to 200 chart-folder listings).
#include "gamedata/catalog.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

class Tree {
public:
    Tree() {
        root = fs::temp_directory_path() / ("kest-bench-catalog-" + std::to_string(std::random_device{}()));
        touch("GAME_DATA/EN/manifest.json");
        touch("GAME_DATA/FR/manifest.json");
        for (int stage = 0; stage <= 10; ++stage) {
            const std::string folder = "GAME_DATA/EN/STAGE" + std::string(stage < 10 ? "0" : "") + std::to_string(stage);
            for (const char* difficulty : {"_E", "_N", "_H"})
                touch(folder + "/CHARTS/PSP/ST" + folder.substr(folder.size() - 2) + difficulty + ".json");
            touch(folder + "/TEXTURES/HUD/ITFC.png");
        }
        touch("GAME_DATA/EN/MAINMENU/TEXTURES/MAINMENU/MENU.PNG");
        catalog.open(root, kest::gamedata::GameLanguage::french);
        catalog.extra_dirs = {root / "GAME_DATA/FR-CA", root / "GAME_DATA/EN"};
    }
    ~Tree() {
        std::error_code error;
        fs::remove_all(root, error);
    }

    fs::path root;
    kest::gamedata::GameDataCatalog catalog;

private:
    void touch(const std::string& relative) const {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "{}";
    }
};

Tree& tree() {
    static Tree instance;
    return instance;
}

void BM_FindExactName(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tree().catalog.find_data_file("MAINMENU/TEXTURES/MAINMENU/MENU.PNG"));
}

void BM_FindOtherLetterCase(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tree().catalog.find_data_file("MAINMENU/TEXTURES/MAINMENU/MENU.png"));
}

void BM_FindMissing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tree().catalog.find_data_file("MAINMENU/TEXTURES/MAINMENU/NONE.png"));
}

void BM_DefaultPlatform(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tree().catalog.default_platform(0));
}

BENCHMARK(BM_FindExactName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindOtherLetterCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DefaultPlatform)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
