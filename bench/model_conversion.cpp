// Model conversion to glTF: a GMO draw of 200,000 indices (triangulation, deduplication of
// its corners and the document; the goal is above 5 M corners per second) and whole writes
// of it and of an XG model of 5,000 vertices with 300 animation keys, with model.bin's size.
#include "convert/gmo_gltf_document.hpp"
#include "convert/gmo_model_conversion.hpp"
#include "convert/xg_model_conversion.hpp"
#include "support/xg_packages.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace gmo = kest::filetypes::gmo;

// Not a multiple of 3; only 199,998 of these indices form whole triangles, and that corrected
// figure is what the draw keeps and the rate counter uses.
constexpr std::uint32_t gmo_indices = 200000;

// A 250 x 200 grid of skinned, textured vertices drawn as a triangle list that visits each
// inner vertex six times, as a finely tessellated character body does.
gmo::GmoModel large_gmo() {
    // Gives 50,000 vertices; only the first 134 rows are reached by the indices below.
    constexpr std::uint32_t columns = 250, rows = 200;
    gmo::GmoVertexArray array;
    for (std::uint32_t y = 0; y < rows; ++y) {
        for (std::uint32_t x = 0; x < columns; ++x) {
            gmo::GmoVertex v;
            v.position = {static_cast<float>(x), static_cast<float>(y), 0};
            v.normal = {0, 0, 1};
            v.uv = {x / float(columns), y / float(rows)};
            v.has_normal = v.has_uv = true;
            v.weight_count = 2;
            v.weights = {0.75f, 0.25f};
            array.vertices.push_back(v);
        }
    }
    gmo::GmoDraw draw{.array = 0, .primitive = 3, .flags = 3, .indices = {}};
    // Each pass appends one grid cell as two triangles of six indices. The loop ends once the size
    // reaches 200,000: after 33,333 cells there are 199,998 indices, so a 33,334th cell brings the
    // size to 200,004. x runs from 0 to 248, and y stays below 199 because the loop runs out
    // before the modulo wraps it.
    for (std::uint32_t i = 0; draw.indices.size() < gmo_indices; ++i) {
        const std::uint32_t x = i % (columns - 1), y = (i / (columns - 1)) % (rows - 1);
        const std::uint32_t a = y * columns + x;
        // For the cell at x = 0, y = 0 this appends 0, 1, 250 and 1, 251, 250, so both triangles
        // share the diagonal from 1 to 250 and keep the same winding.
        draw.indices.insert(draw.indices.end(), {a, a + 1, a + columns, a + 1, a + columns + 1, a + columns});
    }
    // Trims 200,004 indices down to 199,998, which drops the last cell entirely and leaves 66,666
    // whole triangles.
    draw.indices.resize(gmo_indices - gmo_indices % 3);
    gmo::GmoModel model;
    model.name = "bench";
    gmo::GmoBone root;
    root.name = "root";
    root.part = 0;
    root.part_references = {0};
    root.bone_table = {0, 0};
    model.bones = {root};
    gmo::GmoPart part;
    part.name = "body";
    part.vertex_arrays = {array};
    part.meshes = {gmo::GmoMesh{.name = "body", .material = 0, .bone_palette = {0, 1}, .draws = {draw}}};
    model.parts = {part};
    return model;
}

void GmoDocument(benchmark::State& state) {
    const gmo::GmoModel model = large_gmo();
    for (auto _ : state) {
        std::vector<std::string> warnings;
        std::uint64_t primitives = 0;
        // Builds the glTF document in memory only; the warnings and primitive count are recreated
        // on each iteration.
        benchmark::DoNotOptimize(kest::convert::build_gmo_gltf(model, warnings, primitives));
    }
    // kIsRate divides iterations times 199,998 by the elapsed time, giving corners converted per
    // second.
    state.counters["corners_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (gmo_indices - gmo_indices % 3), benchmark::Counter::kIsRate);
}
BENCHMARK(GmoDocument)->Unit(benchmark::kMillisecond);

fs::path bench_folder(const char* name) {
    return fs::temp_directory_path() / ("kest_bench_" + std::string(name) + "_" + std::to_string(getpid()));
}

void GmoConvertAndWrite(benchmark::State& state) {
    const gmo::GmoModel model = large_gmo();
    const fs::path folder = bench_folder("gmo");
    // Each iteration writes into the same folder, so the size read below comes from the last
    // write.
    for (auto _ : state) kest::convert::convert_gmo_model(model, folder);
    state.counters["model_bin_bytes"] = static_cast<double>(fs::file_size(folder / "model.bin"));
    fs::remove_all(folder);
}
BENCHMARK(GmoConvertAndWrite)->Unit(benchmark::kMillisecond);

// 5,000 vertices in a strip of triangles, on a matrix whose position and rotation each have
// 300 keys.
std::vector<std::uint8_t> large_xg() {
    using namespace kest::test;
    constexpr std::uint32_t vertices = 5000, keys = 300;
    XgBuilder xg;
    std::vector<float> times;
    std::vector<float> positions, rotations;
    for (std::uint32_t k = 0; k < keys; ++k) {
        times.push_back(static_cast<float>(k));
        positions.insert(positions.end(), {0, k * 0.01f, 0});
        // Each quaternion (0, sin a, 0, cos a) has unit length, describing a rotation about y by
        // 2a, that is, 0.02 radians more per key.
        rotations.insert(rotations.end(), {0, std::sin(k * 0.01f), 0, std::cos(k * 0.01f)});
    }
    // The key count is written first, and the 900 position floats follow it in the loop below.
    xg.define("xgVec3Interpolator", "pos").prop("type").u32(1).prop("times").f32_list(times).prop("keys").u32(keys);
    for (const float v : positions) xg.f32(v);
    xg.end();
    xg.define("xgQuatInterpolator", "rot").prop("type").u32(1).prop("times").f32_list(times).prop("keys").u32(keys);
    for (const float v : rotations) xg.f32(v);
    xg.end();
    xg.define("xgBgMatrix", "m").prop("inputPosition").ref("pos").prop("inputRotation").ref("rot").end();
    xg.define("xgMaterial", "mat").end();
    std::vector<XgVertexSpec> records;
    for (std::uint32_t i = 0; i < vertices; ++i) {
        // Vertex i lies at (i / 2, i % 2), zigzagging between two rows, so any three consecutive
        // vertices form a triangle of the strip.
        records.push_back({{static_cast<float>(i / 2), static_cast<float>(i % 2), 0, 1}, {0, 0, 1}, {}, {i / 5000.0f, 0}});
    }
    xg.define("xgBgGeometry", "geo").prop("vertices").vertices(xg_position | xg_normal | xg_uv, records).end();
    std::vector<std::uint32_t> list{0};
    // Index 0 holds a placeholder, followed by 4,998 triples for i from 0 to 4,997, giving 14,994
    // indices.
    for (std::uint32_t i = 0; i + 2 < vertices; ++i) list.insert(list.end(), {i, i + 1, i + 2});
    // Replaces the placeholder with the number of indices that follow it, which here is 14,994.
    list[0] = static_cast<std::uint32_t>(list.size() - 1);
    xg.define("xgDagMesh", "mesh").prop("primType").u32(4).prop("triListCount").u32(1).prop("triListData").u32_list(list);
    xg.prop("inputGeometry").ref("geo").prop("inputMaterial").ref("mat").end();
    xg.define("xgDagTransform", "t").prop("inputMatrix").ref("m").end();
    xg.dag({{"t", {"mesh"}}});
    // The package holds one model named bench.xg, and its output is read below from the bench
    // subfolder.
    return build_xgm({}, {xgm_model("bench.xg", xg.take())});
}

void XgConvertAndWrite(benchmark::State& state) {
    const std::vector<std::uint8_t> package = large_xg();
    const fs::path folder = bench_folder("xg");
    for (auto _ : state) {
        // Exactly one model must come out of the package; any other count ends the benchmark with
        // an error.
        if (kest::convert::convert_xgm_models(package, folder).converted.size() != 1) state.SkipWithError("not converted");
    }
    state.counters["model_bin_bytes"] = static_cast<double>(fs::file_size(folder / "bench" / "model.bin"));
    fs::remove_all(folder);
}
BENCHMARK(XgConvertAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
