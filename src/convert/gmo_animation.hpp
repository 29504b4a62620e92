#pragma once
// GMO motions as glTF animations: each channel drives one bone's translation, rotation,
// scale or whole matrix through one curve; frames become seconds at 30 per second.

#include "convert/gmo_gltf_document.hpp"

#include <array>
#include <string>
#include <vector>

namespace kest::convert {

inline constexpr float gmo_frames_per_second = 30.0f;

// Appends one animation, or none when no channel of the motion is usable.
void add_gmo_animation(GmoGltfDocument& document, const filetypes::gmo::GmoMotion& motion,
                       std::vector<std::string>& warnings);

// One sampler and channel; nothing when the times are empty or the values are not
// times x components. Throws std::runtime_error "Unsupported GMO animation output dimension"
// for components other than 3 and 4.
void add_gmo_animation_channel(GmoGltfDocument& document, GmoGltfAnimation& animation, std::int32_t node,
                               const std::string& path, const std::vector<float>& times,
                               const std::vector<float>& values, int components);

// A unit quaternion (x, y, z, w) of a rotation matrix given by rows.
std::array<float, 4> rotation_to_quaternion(const std::array<std::array<float, 3>, 3>& rows);

}  // namespace kest::convert
