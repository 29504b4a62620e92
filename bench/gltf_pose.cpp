// Posing a skinned model the size of a stage character: 60 joints in six chains of ten, each
// joint animated in rotation and translation with 30 keys, and a 5,000-vertex primitive with
// a 10-frame geometry track. One pose is the skinning matrices of every joint (plain, and
// cross-faded between two clips) and the vertices of the geometry track. Goal: a whole pose
// under 0.5 ms on one core.
#include "stage3d/gltf_model_evaluation.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace kest::runtime::model;

constexpr int joint_count = 60;
constexpr int key_count = 30;
constexpr int vertex_count = 5000;

GltfChannel animated(std::int32_t node, std::int32_t path, float phase) {
    GltfChannel channel;
    channel.node = node;
    channel.path = path;
    channel.interpolation = "LINEAR";
    for (int k = 0; k < key_count; ++k) {
        const float t = static_cast<float>(k) / 30.0f;
        channel.times.push_back(t);
        const float angle = std::sin(t * 6.0f + phase) * 0.5f;
        if (path == channel_rotation) channel.values.push_back({0, 0, std::sin(angle / 2), std::cos(angle / 2)});
        else channel.values.push_back({0, 1 + 0.1f * angle, 0, 0});
    }
    return channel;
}

const GltfModelAsset& character() {
    static const GltfModelAsset asset = [] {
        GltfModelAsset a;
        a.nodes.resize(joint_count + 1);  // the joints, then the mesh node
        GltfSkin skin;
        for (int j = 0; j < joint_count; ++j) {
            a.nodes[static_cast<std::size_t>(j)].parent = j % 10 == 0 ? -1 : j - 1;
            a.nodes[static_cast<std::size_t>(j)].translation = {0, 1, 0};
            skin.joints.push_back(j);
            skin.inverse_bind_matrices.push_back(kest::math::mat4_identity());
        }
        a.skins.push_back(skin);
        for (int clip = 0; clip < 2; ++clip) {
            GltfAnimation animation;
            for (int j = 0; j < joint_count; ++j) {
                animation.channels.push_back(animated(j, channel_translation, float(j + clip)));
                animation.channels.push_back(animated(j, channel_rotation, float(j * 2 + clip)));
            }
            a.animations.push_back(animation);
        }
        GltfPrimitive primitive;
        primitive.node = joint_count;
        primitive.skin = 0;
        primitive.vertices.resize(vertex_count);
        primitive.position_track.interpolation_type = 1;
        for (int f = 0; f < 10; ++f) {
            primitive.position_track.times.push_back(static_cast<float>(f * 3));
            std::vector<kest::math::Vec3> frame(vertex_count);
            for (int v = 0; v < vertex_count; ++v) frame[static_cast<std::size_t>(v)] = {float(v % 71), float(f), float(v % 13)};
            primitive.position_track.frames.push_back(std::move(frame));
        }
        a.primitives.push_back(primitive);
        return a;
    }();
    return asset;
}

float frame_of(std::int64_t i) {
    return static_cast<float>(i % 29) + 0.37f;
}

void BM_SkinJointMatrices(benchmark::State& state) {
    const GltfModelAsset& asset = character();
    std::int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(skin_joint_matrices(asset, 0, joint_count, 0, frame_of(i++), false, 0, 0, 0, 0, 0));
}

void BM_SkinJointMatricesBlended(benchmark::State& state) {
    const GltfModelAsset& asset = character();
    std::int64_t i = 0;
    for (auto _ : state) {
        const float frame = frame_of(i++);
        benchmark::DoNotOptimize(skin_joint_matrices(asset, 0, joint_count, 0, 0, true, 0, frame, 1, frame + 3, 0.4f));
    }
}

void BM_GeometryAnimationBlended(benchmark::State& state) {
    const GltfPrimitive& primitive = character().primitives[0];
    std::int64_t i = 0;
    for (auto _ : state) {
        const float frame = frame_of(i++);
        benchmark::DoNotOptimize(evaluate_geometry_animation_blended(primitive, frame, frame + 3, 0.4f));
    }
}

// Everything one drawn frame asks of this model: its node matrix, the cross-faded joints and
// the vertices.
void BM_WholePose(benchmark::State& state) {
    const GltfModelAsset& asset = character();
    const GltfPrimitive& primitive = asset.primitives[0];
    std::int64_t i = 0;
    for (auto _ : state) {
        const float frame = frame_of(i++);
        benchmark::DoNotOptimize(node_world_matrix_blended(asset, joint_count, 0, frame, 1, frame + 3, 0.4f));
        benchmark::DoNotOptimize(skin_joint_matrices(asset, 0, joint_count, 0, 0, true, 0, frame, 1, frame + 3, 0.4f));
        benchmark::DoNotOptimize(evaluate_geometry_animation_blended(primitive, frame, frame + 3, 0.4f));
    }
}

}  // namespace

BENCHMARK(BM_SkinJointMatrices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinJointMatricesBlended)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeometryAnimationBlended)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholePose)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
