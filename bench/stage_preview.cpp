// The stage previews on llvmpipe: one whole render (load the scene, draw three 512 x 288
// candidates, read them back, score them, write the PNG) in a fresh scene as
// render_stage_preview makes it; the same spread over the import screen's frames; and one
// frame of stage select showing a preview image. The stage is synthetic: 20 placed copies of a 5,041-vertex grid model, not a
// converted stage of the game. Reported as wall time; the machine may be shared.
#include "filetypes/ssq/sequence_json.hpp"
#include "host/app.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_preview_images.hpp"
#include "modules/stage_select_module.hpp"
#include "support/gltf_builder.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kest::gamedata::PlayableStageEntry;

constexpr int grid_side = 71;

void write_grid_model(const fs::path& folder) {
    kest::test::GltfBuilder b;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::uint16_t> indices;
    for (int y = 0; y < grid_side; ++y) {
        for (int x = 0; x < grid_side; ++x) {
            positions.insert(positions.end(), {static_cast<float>(x) - 35.0f, static_cast<float>(y) - 35.0f,
                                               static_cast<float>((x * 7 + y * 3) % 11)});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            if (x + 1 < grid_side && y + 1 < grid_side) {
                const auto i = static_cast<std::uint16_t>(y * grid_side + x);
                const auto down = static_cast<std::uint16_t>(i + grid_side);
                indices.insert(indices.end(), {i, static_cast<std::uint16_t>(i + 1), down, down,
                                               static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(down + 1)});
            }
        }
    }
    const int p = b.floats(positions, "VEC3", 34962);
    const int n = b.floats(normals, "VEC3", 34962);
    const int i = b.unsigned_shorts(indices, "SCALAR", 34963);
    auto& d = b.document();
    d["asset"]["extras"] = {{"kest", {{"format", "kest-xg-model"}, {"source_model", "GRID.XG"}}}};
    d["scenes"] = nlohmann::json::array({{{"nodes", {0}}}});
    d["nodes"] = nlohmann::json::array({{{"name", "grid"}, {"mesh", 0}}});
    d["meshes"] = nlohmann::json::array(
        {{{"name", "grid"},
          {"primitives", {{{"attributes", {{"POSITION", p}, {"NORMAL", n}}}, {"indices", i}, {"material", 0}}}}}});
    d["materials"] =
        nlohmann::json::array({{{"name", "tan"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.8, 0.6, 0.3, 1}}}}}});
    b.write(folder);
}

struct PreviewApp {
    PreviewApp()
        : root(fs::temp_directory_path() / ("kest-bench-preview-" + std::to_string(getpid()))),
          app([](const kest::ScreenRequest&) { return std::make_unique<kest::modules::KestModule>(); }) {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        fs::create_directories(root);
        const fs::path assets = fs::canonical("/proc/self/exe").parent_path() / "bin" / "GAME_DATA";
        fs::copy(assets, root / "GAME_DATA", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::ofstream(root / "GAME_DATA/US/manifest.json") << R"({"format": "kest-manifest"})";
        const fs::path stage = root / "GAME_DATA/US/STAGE01";
        write_grid_model(stage / "MODELS/01_grid");
        kest::filetypes::ssq::StageSequence sequence;
        sequence.camera.position = {0, 0, 300};
        for (int m = 0; m < 20; ++m) {
            kest::filetypes::ssq::StageModel model;
            model.xg_name = "MODELS\\GRID.XG";
            model.position = {static_cast<float>(m % 5) * 40.0f - 80.0f, static_cast<float>(m / 5) * 40.0f - 60.0f,
                              -static_cast<float>(m) * 10.0f};
            sequence.models.push_back(model);
        }
        kest::filetypes::ssq::write_stage_sequence_json(sequence, stage / "ST01.json");
        entry.stage_number = 1;
        entry.sequence_json = stage / "ST01.json";
        entry.sequence_exists = true;
        entry.model_dir = stage / "MODELS";
        entry.tempo = 140;
        ok = app.initialize(false, root);
    }
    ~PreviewApp() {
        app.shutdown();
        std::error_code error;
        fs::remove_all(root, error);
    }
    fs::path root;
    kest::App app;
    PlayableStageEntry entry;
    bool ok = false;
};

// One preview render: what one frame of the import screen's preview pass costs.
void BM_StagePreviewRender(benchmark::State& state) {
    PreviewApp preview;
    if (!preview.ok) {
        state.SkipWithError("the App did not start");
        return;
    }
    const fs::path output = preview.root / "preview.png";
    for (auto _ : state) {
        if (!kest::modules::render_stage_preview(preview.app, preview.app.renderer, preview.entry, output)) {
            state.SkipWithError("no preview was written");
            return;
        }
    }
}

// The import screen's preview pass as it runs: the maker takes one step a frame (load the
// scene, draw and score one candidate, write the image), keeping the 3D stage's shaders from
// one preview to the next. Each iteration makes the preview again from nothing, as after an
// import; the slowest step is the frame the player sees stall. Goal: every step under 50 ms.
// The process's first preview also compiles the shaders (and llvmpipe its code for them): its
// slowest step is reported apart.
void BM_StagePreviewMakerFrames(benchmark::State& state) {
    PreviewApp preview;
    if (!preview.ok) {
        state.SkipWithError("the App did not start");
        return;
    }
    const fs::path output = kest::modules::stage_preview_path(preview.app, preview.entry);
    kest::modules::StagePreviewMaker maker;
    std::vector<double> steps;
    double first_preview_max = 0.0;  // the process's first: shaders compiled and generated
    int previews = 0;
    for (auto _ : state) {
        std::error_code error;
        fs::remove(output, error);
        std::optional<bool> made;
        while (!made) {
            const auto start = std::chrono::steady_clock::now();
            made = maker.step(preview.app, preview.app.renderer, preview.entry);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (previews == 0)
                first_preview_max = std::max(first_preview_max, ms);
            else
                steps.push_back(ms);
        }
        if (!*made) {
            state.SkipWithError("no preview was written");
            return;
        }
        ++previews;
    }
    if (steps.empty()) return;
    state.counters["steps"] = static_cast<double>(steps.size()) / static_cast<double>(previews - 1);
    state.counters["first_max_step_ms"] = first_preview_max;
    state.counters["max_step_ms"] = *std::max_element(steps.begin(), steps.end());
    std::sort(steps.begin(), steps.end());
    state.counters["p50_step_ms"] = steps[steps.size() / 2];
}

// One stage-select frame (events, update, render, swap) with the preview image on screen.
void BM_StageSelectFrame(benchmark::State& state) {
    PreviewApp preview;
    if (!preview.ok) {
        state.SkipWithError("the App did not start");
        return;
    }
    preview.app.pending_module = kest::modules::make_stage_select_screen(1, 0);
    for (int i = 0; i < 5; ++i) preview.app.run_frame(1.0 / 60.0);  // texts rasterised once
    for (auto _ : state) preview.app.run_frame(1.0 / 60.0);
}

BENCHMARK(BM_StagePreviewRender)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StagePreviewMakerFrames)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StageSelectFrame)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
