// Building the playable stage list for a full-size converted tree: 30 stages with Easy, Normal
// and Master charts for both editions. Several screens rebuild it when they open, so it must
// stay well under a frame (16 ms).
#include "gamedata/album_json.hpp"
#include "gamedata/stage_list.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace kest::gamedata;

// Creates any missing parent folders, then writes an empty JSON object so the file exists and
// holds valid JSON.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "{}";
}

// Lays out a region folder under a temporary root named by process id, so concurrent runs do not
// collide. Each of the 30 stages gets a chart file per difficulty and platform, an audio bank per
// platform, a sequence file, an empty models folder and one album page per chart.
fs::path make_tree() {
    const fs::path root = fs::temp_directory_path() / ("kest-bench-stage-list-" + std::to_string(getpid()));
    const fs::path region = root / "GAME_DATA" / "US";
    touch(region / "manifest.json");
    AlbumPageMap album;
    for (int stage = 1; stage <= 30; ++stage) {
        char name[16];
        std::snprintf(name, sizeof name, "STAGE%02d", stage);
        const char* suffixes[] = {"E", "N", "H"};
        for (int d = 0; d < 3; ++d) {
            char chart[16];
            std::snprintf(chart, sizeof chart, "ST%02d_%s", stage, suffixes[d]);
            for (const char* platform : {"PS2", "PSP"}) touch(region / name / "CHARTS" / platform / (std::string(chart) + ".json"));
            AlbumPage page;
            // Ids stay unique because d is below 10: stage 7's second chart gets id 71.
            page.id = stage * 10 + d;
            page.module = std::string(module_single_player);
            page.arguments = {"-n", std::to_string(stage), "-c", chart, "-s", name, "-t", "120"};
            album[page.id] = page;
        }
        for (const char* platform : {"PS2", "PSP"}) {
            char bank[8];
            std::snprintf(bank, sizeof bank, "ST%02d", stage);
            touch(region / name / "AUDIO" / platform / bank / "audio.json");
        }
        touch(region / name / "SEQUENCES" / (std::string(name) + ".json"));
        fs::create_directories(region / name / "MODELS");
    }
    write_album_json(album, region / "album.json");
    return root;
}

void BM_BuildPlayableStageList(benchmark::State& state) {
    // The tree and catalog are built once, outside the timed loop, so only list building is
    // measured.
    const fs::path root = make_tree();
    GameDataCatalog catalog;
    catalog.open(root, GameLanguage::english);
    for (auto _ : state) {
        const auto list = build_playable_stage_list(catalog, static_cast<int>(state.range(0)));
        if (list.size() != 96)  // 90 album charts and the handheld-only stages 11 and 12
            state.SkipWithError("unexpected list size");
        // Keeps the built list observable so the call is not optimised away.
        benchmark::DoNotOptimize(list.data());
    }
    fs::remove_all(root);
}

// Each Arg value becomes the second argument of build_playable_stage_list, so the two values are
// timed as separate rows.
BENCHMARK(BM_BuildPlayableStageList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
