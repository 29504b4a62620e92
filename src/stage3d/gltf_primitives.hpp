#pragma once
// Turning the meshes of a loaded glTF document into the asset's primitives: one record per
// triangle primitive and per node that instances its mesh, with flat vertices, checked
// triangles, merged skin weights and the geometry tracks of its "kest" extras.

#include "stage3d/gltf_model_asset.hpp"
#include "stage3d/tinygltf.hpp"

#include <vector>

namespace kest::runtime::model {

// In node order, then primitive order. Primitives of another mode than triangles, without
// positions or without a triangle whose indices all name a vertex are skipped. Throws the
// accessor errors of load_gltf_model_asset.
std::vector<GltfPrimitive> build_gltf_primitives(const tinygltf::Model& model);

}  // namespace kest::runtime::model
