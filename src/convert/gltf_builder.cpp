/*
 * Appends typed number arrays to one shared byte buffer, each at a 4-aligned offset with its own
 * view and accessor. It also computes the min and max bounds accessors may carry. Every add_
 * overload funnels into the append template, and the overload fixes the component type and view
 * target. write_json_int_array prints integers without spaces.
 */
#include "convert/gltf_builder.hpp"

#include <cstring>
#include <limits>

namespace kest::convert {

namespace {

// The element count comes from the number of values. For example, 10 floats as VEC3 give 3
// elements, with the tenth value left over. Any unlisted type, such as SCALAR, counts one element
// per value.
std::uint64_t element_count(std::uint64_t values, const std::string& type) {
    if (type == "VEC2") return values / 2;
    if (type == "VEC3") return values / 3;
    if (type == "VEC4") return values / 4;
    if (type == "MAT4") return values / 16;
    return values;
}

template <typename T>
std::int32_t append(GltfBuilder& builder, std::span<const T> values, std::string type, std::int32_t component_type,
                    std::int32_t target, std::vector<double>& min, std::vector<double>& max) {
    // Padding first keeps every view offset a multiple of 4, so 32-bit components stay aligned
    // after a 16-bit array.
    builder.pad_buffer();
    const std::uint64_t offset = builder.buffer.size();
    const std::uint64_t length = values.size_bytes();
    // An empty array still gets a view and an accessor of length 0. Skipping the copy avoids
    // handing memcpy a possibly null pointer.
    if (!values.empty()) {
        builder.buffer.resize(offset + length);
        std::memcpy(builder.buffer.data() + offset, values.data(), length);
    }
    const auto view = static_cast<std::int32_t>(builder.buffer_views.size());
    builder.buffer_views.push_back({offset, length, target});
    GltfAccessor accessor;
    accessor.buffer_view = view;
    accessor.component_type = component_type;
    accessor.count = element_count(values.size(), type);
    accessor.type = std::move(type);
    accessor.min = std::move(min);
    accessor.max = std::move(max);
    // A moved-from vector is only valid but unspecified, so the caller's vectors are cleared
    // explicitly to leave them empty.
    min.clear();
    max.clear();
    builder.accessors.push_back(std::move(accessor));
    return static_cast<std::int32_t>(builder.accessors.size() - 1);
}

}  // namespace

std::int32_t GltfBuilder::add_accessor(std::span<const float> values, std::string type, std::int32_t target,
                                       std::vector<double>& min, std::vector<double>& max) {
    return append(*this, values, std::move(type), gltf_float, target, min, max);
}

std::int32_t GltfBuilder::add_accessor(std::span<const std::uint16_t> values, std::string type,
                                       std::vector<double>& min, std::vector<double>& max) {
    // Joint indices use 16-bit components in a vertex-data view.
    return append(*this, values, std::move(type), gltf_unsigned_short, gltf_array_buffer, min, max);
}

std::int32_t GltfBuilder::add_accessor(std::span<const std::uint32_t> values, std::string type,
                                       std::vector<double>& min, std::vector<double>& max) {
    // Indices use 32-bit components in an index view.
    return append(*this, values, std::move(type), gltf_unsigned_int, gltf_element_array_buffer, min, max);
}

std::int32_t GltfBuilder::add_floats(std::span<const float> values, std::string type, std::int32_t target) {
    // The empty bounds mean the accessor is written without min or max.
    return add_floats(values, std::move(type), target, {});
}

std::int32_t GltfBuilder::add_floats(std::span<const float> values, std::string type, std::int32_t target,
                                     AccessorBounds bounds) {
    // bounds is this function's own copy, so its vectors can be moved into the accessor.
    return add_accessor(values, std::move(type), target, bounds.min, bounds.max);
}

std::int32_t GltfBuilder::add_joints(std::span<const std::uint16_t> values) {
    std::vector<double> none_min, none_max;
    return add_accessor(values, "VEC4", none_min, none_max);
}

std::int32_t GltfBuilder::add_indices(std::span<const std::uint32_t> values) {
    std::vector<double> none_min, none_max;
    return add_accessor(values, "SCALAR", none_min, none_max);
}

void GltfBuilder::pad_buffer() {
    while (buffer.size() % 4 != 0) buffer.push_back(0);
}

// Each axis starts at the largest double, so the first triple replaces it. The condition i + 2 <
// size drops a partial triple, so 7 values give two triples.
AccessorBounds compute_vec3_accessor_bounds(std::span<const float> values) {
    if (values.size() < 3) return {{0, 0, 0}, {0, 0, 0}};
    const double largest = std::numeric_limits<double>::max();
    AccessorBounds bounds{{largest, largest, largest}, {-largest, -largest, -largest}};
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            const double v = values[i + c];
            if (v < bounds.min[c]) bounds.min[c] = v;
            if (v > bounds.max[c]) bounds.max[c] = v;
        }
    }
    return bounds;
}

// Seeding with the first value makes the first comparison a no-op. For example, {2, -1, 5} gives
// min -1 and max 5.
AccessorBounds compute_scalar_accessor_bounds(std::span<const float> values) {
    if (values.empty()) return {{0}, {0}};
    AccessorBounds bounds{{values[0]}, {values[0]}};
    for (const float v : values) {
        if (v < bounds.min[0]) bounds.min[0] = v;
        if (v > bounds.max[0]) bounds.max[0] = v;
    }
    return bounds;
}

std::ostream& write_json_int_array(std::ostream& out, std::span<const std::int32_t> values) {
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out << ',';
        out << values[i];
    }
    return out << ']';
}

}  // namespace kest::convert
