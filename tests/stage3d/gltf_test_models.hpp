#pragma once
// The glTF models the loader and evaluation tests share, built with GltfBuilder. Each is a
// valid glTF 2.0 model (the validator test checks it) with the program's "kest" extras.

#include "support/gltf_builder.hpp"

#include <filesystem>

namespace kest::test {

// A quad of two triangles skinned to a two-joint arm: node 0 "quad" holds the mesh and skin,
// node 1 "hip" (at (0, 1, 0)) is the root joint, node 2 "arm" (at (0, 1, 0) from the hip) its
// child. Vertices 0 and 1 follow the hip; 2 and 3 follow the hip and the arm half and half.
// Animation "wave": the arm turns from no rotation to 90 degrees about z over times 0 to 1
// (linear); the hip steps from (0, 1, 0) to (0, 3, 0) at time 1. The asset says frame rate 30
// and names its source model "ST\xE9_ARM.XG" the way the model writers do.
GltfBuilder skinned_quad();

// A triangle whose positions move through two frames at times 0 and 10 (linear), given both
// as glTF morph targets and as the program's geometry track; cull function 2.
GltfBuilder morph_triangle();

// A triangle with texture coordinates and RGB vertex colours, and a blended material whose
// base-colour texture is "textures/wall.png" (clamped); writes that PNG into `folder` too.
GltfBuilder textured_triangle(const std::filesystem::path& folder);

}  // namespace kest::test
