// Hostile model folders for the 3D stage's model loader: it must give an asset or throw its
// runtime error; no crash, no hang, no read outside the folder. An asset it gives must then
// pose without failing: every node, skin and primitive at a few frames. The first two bytes
// give the length of the model.bin that follows them; the rest is model.gltf.
#include "stage3d/gltf_model_evaluation.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace kest::runtime::model;

const fs::path& work_folder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("kest-fuzz-model-" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

void write(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void pose(const GltfModelAsset& asset) {
    const std::uint32_t clips = static_cast<std::uint32_t>(std::max<std::size_t>(asset.animations.size(), 1));
    for (const float frame : {-3.0f, 0.0f, 7.5f, 1000.0f}) {
        // Each call climbs the hierarchy afresh: a few dozen nodes show every path.
        for (std::size_t node = 0; node < std::min<std::size_t>(asset.nodes.size(), 48); ++node) {
            const auto n = static_cast<std::int32_t>(node);
            (void)node_world_matrix(asset, n, clips - 1, frame);
            (void)node_world_matrix_blended(asset, n, 0, frame, clips, frame + 1, 0.5f);
        }
        for (const GltfPrimitive& primitive : asset.primitives) {
            (void)skin_joint_matrices(asset, primitive.skin, primitive.node, 0, frame, true, 0, frame, 1, frame, 0.3f);
            (void)evaluate_geometry_animation_blended(primitive, frame, frame + 2, 0.5f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t bin = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    write(work_folder() / "model.bin", data + 2, bin);
    write(work_folder() / "model.gltf", data + 2 + bin, size - 2 - bin);
    GltfModelAsset asset;
    try {
        asset = load_gltf_model_asset(work_folder() / "model.gltf");
    } catch (const std::runtime_error&) {
        return 0;
    }
    pose(asset);  // a loaded asset never fails to pose: an exception here is a finding
    return 0;
}
