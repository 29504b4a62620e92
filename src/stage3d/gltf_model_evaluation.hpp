#pragma once
// What the 3D stage draws of a loaded model at one moment: the world matrix of a node playing
// a clip at a frame (optionally cross-faded between two clip poses), the skinning matrices of
// a skin, and a primitive's vertices with its per-vertex keyframes applied. The asset is only
// read; every call builds and drops its own scratch state.
//
// Clips: for a model with indexed clips, clip c plays animations[min(c, count - 1)] over its
// own frame span and holds its last pose after it; otherwise the clip is ignored and the
// model plays animations[global_animation]. Frames are animation frames; node channels are
// sampled at frame / frame_rate, geometry tracks at the frame itself.

#include "stage3d/gltf_model_asset.hpp"

#include <cstdint>
#include <vector>

namespace kest::runtime::model {

// The local transform of one node at one moment.
struct NodePose {
    math::Vec3 translation{};
    math::Quat rotation{};
    math::Vec3 scale{1.0f, 1.0f, 1.0f};
    math::Mat4 matrix{};
    bool has_matrix = false;
};

// Throws "glTF node hierarchy contains a cycle" when the node's parent chain loops (the
// loader refuses such models, so only a hand-built asset can). A node outside the list gives
// the identity.
math::Mat4 node_world_matrix(const GltfModelAsset& asset, std::int32_t node, std::uint32_t clip, float frame);

// Every node of the chain cross-faded from pose A to pose B by `factor`, clamped to [0, 1].
math::Mat4 node_world_matrix_blended(const GltfModelAsset& asset, std::int32_t node, std::uint32_t clip_a,
                                     float frame_a, std::uint32_t clip_b, float frame_b, float factor);

// One matrix per joint: inverse(world of mesh_node) x world of the joint x its inverse bind
// matrix. Uses (clip, frame), or with `blend` the cross-fade of the two pairs. An unknown skin
// gives an empty list.
std::vector<math::Mat4> skin_joint_matrices(const GltfModelAsset& asset, std::int32_t skin, std::int32_t mesh_node,
                                            std::uint32_t clip, float frame, bool blend, std::uint32_t clip_a,
                                            float frame_a, std::uint32_t clip_b, float frame_b, float factor);

// The primitive's vertices with its position, normal and texture-coordinate tracks applied
// (normals renormalised); colours, joints and weights as loaded.
std::vector<GltfVertex> evaluate_geometry_animation(const GltfPrimitive& primitive, float frame);
std::vector<GltfVertex> evaluate_geometry_animation_blended(const GltfPrimitive& primitive, float frame_a,
                                                            float frame_b, float factor);

// The steps the functions above are built from.
NodePose evaluate_node_pose(const GltfModelAsset& asset, std::int32_t node, std::uint32_t clip, float frame);
math::Vec4 sample_channel(const GltfChannel& channel, float time);
std::vector<math::Vec3> sample_geometry_track(const GeometryTrack<math::Vec3>& track, float frame);
std::vector<math::Vec2> sample_geometry_track(const GeometryTrack<math::Vec2>& track, float frame);

}  // namespace kest::runtime::model
