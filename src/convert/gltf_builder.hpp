#pragma once
// The one binary buffer of a converted model and the views and accessors over it. Both model
// converters (XG and GMO) append every number array their document references through here,
// so every accessor sits at offset 0 of its own 4-aligned view.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace kest::convert {

inline constexpr std::int32_t gltf_array_buffer = 34962;          // vertex data
inline constexpr std::int32_t gltf_element_array_buffer = 34963;  // index data
inline constexpr std::int32_t gltf_float = 5126;
inline constexpr std::int32_t gltf_unsigned_short = 5123;
inline constexpr std::int32_t gltf_unsigned_int = 5125;

// JOINTS_0 holds unsigned 16-bit joint indices. A GMO skin stops at 65,536 joints (indices
// 0 to 65,535); the XG skeleton at 65,535 (max_xg_skin_joints).
inline constexpr std::size_t max_gmo_skin_joints = 65536;

struct GltfBufferView {
    std::uint64_t byte_offset = 0;
    std::uint64_t byte_length = 0;
    std::int32_t target = 0;  // 0: none, not written
};

struct GltfAccessor {
    std::int32_t buffer_view = 0;
    std::uint64_t byte_offset = 0;
    std::int32_t component_type = 0;
    std::uint64_t count = 0;
    std::string type;
    std::vector<double> min;  // empty when not given
    std::vector<double> max;
};

struct AccessorBounds {
    std::vector<double> min;
    std::vector<double> max;
};

struct GltfBuilder {
    std::vector<std::uint8_t> buffer;
    std::vector<GltfBufferView> buffer_views;
    std::vector<GltfAccessor> accessors;

    // Each appends the array at the next 4-aligned offset of the buffer with its own view and
    // returns the new accessor's index. `min` and `max` are taken over (left empty). The
    // count is the element count of `type`; a trailing partial element keeps its bytes in
    // the view but is not counted.
    std::int32_t add_accessor(std::span<const float> values, std::string type, std::int32_t target,
                              std::vector<double>& min, std::vector<double>& max);
    std::int32_t add_accessor(std::span<const std::uint16_t> values, std::string type, std::vector<double>& min,
                              std::vector<double>& max);
    std::int32_t add_accessor(std::span<const std::uint32_t> values, std::string type, std::vector<double>& min,
                              std::vector<double>& max);

    // Shorthands for accessors without bounds, and for bounds computed by the caller.
    std::int32_t add_floats(std::span<const float> values, std::string type, std::int32_t target);
    std::int32_t add_floats(std::span<const float> values, std::string type, std::int32_t target,
                            AccessorBounds bounds);
    std::int32_t add_joints(std::span<const std::uint16_t> values);
    std::int32_t add_indices(std::span<const std::uint32_t> values);

    // Zero bytes until the buffer size is a multiple of 4: a 16-bit array can leave it
    // unaligned, and glTF wants the buffer's length to end on whole words.
    void pad_buffer();
};

// Of an array of xyz triples (a trailing partial triple is ignored); [0,0,0] both when empty.
AccessorBounds compute_vec3_accessor_bounds(std::span<const float> values);
// Of single values; [0] both when empty.
AccessorBounds compute_scalar_accessor_bounds(std::span<const float> values);

// "[1,2,3]", "[]" when empty.
std::ostream& write_json_int_array(std::ostream& out, std::span<const std::int32_t> values);

}  // namespace kest::convert
