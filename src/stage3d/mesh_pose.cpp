// A mesh's node matrix, skinning matrices and, for meshes with geometry tracks, this frame's
// vertices, from the model's pose request.
#include "stage3d/gltf_model_evaluation.hpp"
#include "stage3d/stage3d.hpp"

namespace kest::stage3d {

using namespace runtime::model;

// Meshes not tied to a node use their stored base_matrix. Otherwise the node's world matrix comes
// from the pose's single clip, or from both clips mixed by weight while the pose blends.
math::Mat4 Stage3D::mesh_node_matrix(const StageModelEntry& entry, const StageMesh& mesh, const ModelPose& pose) {
    if (mesh.node < 0) return mesh.base_matrix;
    if (pose.blend) {
        return node_world_matrix_blended(*entry.asset, mesh.node, pose.clip_a, pose.frame_a, pose.clip_b, pose.frame_b,
                                         pose.weight);
    }
    return node_world_matrix(*entry.asset, mesh.node, pose.clip, pose.frame);
}

std::vector<math::Mat4> Stage3D::mesh_joint_matrices(const StageModelEntry& entry, const StageMesh& mesh,
                                                     const ModelPose& pose) {
    // Every pose field is passed on, and skin_joint_matrices chooses between the single-clip and
    // blended inputs by pose.blend.
    return skin_joint_matrices(*entry.asset, mesh.skin, mesh.node, pose.clip, pose.frame, pose.blend, pose.clip_a,
                               pose.frame_a, pose.clip_b, pose.frame_b, pose.weight);
}

std::vector<StageVertex> Stage3D::mesh_vertices(const StageModelEntry& entry, const StageMesh& mesh,
                                                const ModelPose& pose) {
    const auto& primitives = entry.asset->primitives;
    // Only CPU-deformed meshes whose primitive index lies inside the asset's list are
    // re-evaluated; all others return their stored vertices unchanged.
    if (!mesh.cpu_deformed || mesh.primitive_index < 0 ||
        static_cast<std::size_t>(mesh.primitive_index) >= primitives.size()) {
        return mesh.vertices;
    }
    const GltfPrimitive& primitive = primitives[static_cast<std::size_t>(mesh.primitive_index)];
    // The blended path takes the two frames and the weight, but no clip indices.
    const std::vector<GltfVertex> posed =
        pose.blend ? evaluate_geometry_animation_blended(primitive, pose.frame_a, pose.frame_b, pose.weight)
                   : evaluate_geometry_animation(primitive, pose.frame);
    std::vector<StageVertex> vertices;
    vertices.reserve(posed.size());
    for (const GltfVertex& v : posed) vertices.push_back(stage_vertex_from(v));
    return vertices;
}

}  // namespace kest::stage3d
