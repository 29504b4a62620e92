#pragma once
// Reading glTF accessors into flat lists, for the model loader. Every accessor is checked
// whole before its first element is read: its buffer view and buffer exist, its element type
// is one the loader knows, and its last element lies inside both the view and the buffer
// (in 64-bit arithmetic, so no count, stride or offset can wrap around).

#include "stage3d/tinygltf.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kest::runtime::model {

// The first byte of element i. Throws the accessor errors of load_gltf_model_asset, and
// "glTF accessor extends beyond its buffer" for an i at or past the accessor's count.
const std::uint8_t* gltf_accessor_span(const tinygltf::Model& model, const tinygltf::Accessor& accessor,
                                       std::size_t i);

// Every component of every element, in order. Normalised integers map to [0, 1] or [-1, 1].
std::vector<float> read_accessor_floats(const tinygltf::Model& model, int accessor_index);

// Every component of every element, in order, ignoring normalisation: values truncate toward
// zero, negatives become 0 and values past the 32-bit range saturate.
std::vector<std::uint32_t> read_accessor_uints(const tinygltf::Model& model, int accessor_index);

// The components per element of the accessor's type: 1, 2, 3, 4 or 16; 0 for a type the
// loader does not read (MAT2, MAT3).
int accessor_component_count(const tinygltf::Accessor& accessor);

}  // namespace kest::runtime::model
