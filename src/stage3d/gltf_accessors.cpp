/*
 * Reads glTF accessor data for the model loader. Each public reader first resolves the accessor to
 * a CheckedAccessor, which proves that the view, the buffer and the byte range of every element
 * fit. It then walks the elements by stride, decodes each little-endian component to a double and
 * converts it to the result type. gltf_accessor_span repeats the full check on every call and
 * returns the bytes of one element.
 */
#include "stage3d/gltf_accessors.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kest::runtime::model {

namespace {

// An accessor whose every element was checked to lie inside its view and buffer.
struct CheckedAccessor {
    // Element 0 inside the buffer's data vector; it stays usable only as long as the tinygltf
    // model that owns the buffer.
    const std::uint8_t* first = nullptr;
    std::uint64_t stride = 0;
    std::uint64_t count = 0;
    int components = 0;
    int component_type = 0;
    bool normalized = false;
};

// Bytes per component; 0 marks a type that check_accessor refuses.
int component_size(int component_type) {
    switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;  // INT and DOUBLE are not glTF 2.0 vertex data
    }
}

[[noreturn]] void beyond_buffer() {
    throw std::runtime_error("glTF accessor extends beyond its buffer");
}

// a + b <= limit without wrapping.
bool fits(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
    // Written as b <= limit - a so the sum is never formed: a = 2^64 - 8, b = 16 and limit = 2^64
    // - 1 fail here instead of wrapping to 7.
    return a <= limit && b <= limit - a;
}

CheckedAccessor check_accessor(const tinygltf::Model& model, const tinygltf::Accessor& accessor) {
    if (accessor.bufferView < 0 || static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size())
        throw std::runtime_error("glTF accessor has no valid buffer view");
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
        throw std::runtime_error("glTF buffer view has no valid buffer");
    const std::vector<unsigned char>& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;

    const int components = accessor_component_count(accessor);
    const int size = component_size(accessor.componentType);
    if (components == 0 || size == 0) throw std::runtime_error("glTF accessor uses an unsupported type");
    const std::uint64_t element_size = static_cast<std::uint64_t>(components) * static_cast<std::uint64_t>(size);

    CheckedAccessor checked;
    // A zero byteStride means tightly packed elements: a VEC3 of FLOAT advances 12 bytes.
    checked.stride = view.byteStride != 0 ? view.byteStride : element_size;
    checked.count = accessor.count;
    checked.components = components;
    checked.component_type = accessor.componentType;
    checked.normalized = accessor.normalized;
    // The view must lie inside the buffer before the accessor is measured against the view.
    if (!fits(view.byteOffset, view.byteLength, data.size())) beyond_buffer();
    if (checked.count > 0) {
        // The last element's end, inside the view: offset + (count - 1) stride + element size.
        const std::uint64_t last = checked.count - 1;
        // Guards the multiplication below. The stride is never 0 here: element_size is at least 1,
        // and a nonzero byteStride is used as it stands.
        if (last > std::numeric_limits<std::uint64_t>::max() / checked.stride) beyond_buffer();
        // First the start of the last element, then that start plus one element, each within the
        // view without wrapping. Count 3, stride 12, offset 4 and a 12-byte element need a view of
        // at least 4 + 24 + 12 = 40 bytes.
        if (!fits(accessor.byteOffset, last * checked.stride, view.byteLength)) beyond_buffer();
        if (!fits(accessor.byteOffset + last * checked.stride, element_size, view.byteLength)) beyond_buffer();
    }
    // An empty accessor still gets this pointer, but no element is read through it: read_all loops
    // zero times and gltf_accessor_span throws for any i.
    checked.first = data.data() + view.byteOffset + accessor.byteOffset;
    return checked;
}

const tinygltf::Accessor& accessor_at(const tinygltf::Model& model, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size())
        throw std::runtime_error("glTF references an invalid accessor");
    return model.accessors[static_cast<std::size_t>(index)];
}

// One component, little-endian, as a double.
double load_component(const std::uint8_t* p, int component_type) {
    switch (component_type) {
    // Signed types reinterpret the assembled unsigned bits, so the byte 0xFF reads as -1.
    case TINYGLTF_COMPONENT_TYPE_BYTE: return static_cast<std::int8_t>(p[0]);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
    case TINYGLTF_COMPONENT_TYPE_SHORT: return static_cast<std::int16_t>(std::uint16_t(p[0] | (p[1] << 8)));
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return std::uint16_t(p[0] | (p[1] << 8));
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[3]) << 24);
    default: {  // FLOAT; the other types were refused by check_accessor
        const std::uint32_t bits = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                   (std::uint32_t(p[3]) << 24);
        float value = 0.0f;
        // memcpy reinterprets the assembled bits as a float; the bits were built in little-endian
        // order, so the result does not depend on the host's byte order.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    }
}

double normalize_component(double value, int component_type) {
    switch (component_type) {
    // Signed values clamp at -1 because the most negative value lies one step past the range: -128
    // / 127 would be about -1.008.
    case TINYGLTF_COMPONENT_TYPE_BYTE: return std::max(value / 127.0, -1.0);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return value / 255.0;
    case TINYGLTF_COMPONENT_TYPE_SHORT: return std::max(value / 32767.0, -1.0);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return value / 65535.0;
    default: return value;
    }
}

// Convert fixes the element type of the result. Values are stored element by element, with each
// element's components in order, so a VEC3 accessor of count n gives 3n values.
template <typename Convert>
auto read_all(const CheckedAccessor& accessor, Convert convert) -> std::vector<decltype(convert(0.0))> {
    const int size = component_size(accessor.component_type);
    std::vector<decltype(convert(0.0))> values;
    values.reserve(static_cast<std::size_t>(accessor.count) * static_cast<std::size_t>(accessor.components));
    for (std::uint64_t i = 0; i < accessor.count; ++i) {
        // i * stride stays inside the buffer because check_accessor bounded the start of the last
        // element.
        const std::uint8_t* element = accessor.first + i * accessor.stride;
        for (int c = 0; c < accessor.components; ++c)
            values.push_back(convert(load_component(element + c * size, accessor.component_type)));
    }
    return values;
}

}  // namespace

int accessor_component_count(const tinygltf::Accessor& accessor) {
    switch (accessor.type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
    }
}

const std::uint8_t* gltf_accessor_span(const tinygltf::Model& model, const tinygltf::Accessor& accessor,
                                       std::size_t i) {
    // Each call repeats the whole check, so looping over every element costs a full validation per
    // element.
    const CheckedAccessor checked = check_accessor(model, accessor);
    if (i >= checked.count) beyond_buffer();
    return checked.first + i * checked.stride;
}

std::vector<float> read_accessor_floats(const tinygltf::Model& model, int accessor_index) {
    const tinygltf::Accessor& accessor = accessor_at(model, accessor_index);
    const CheckedAccessor checked = check_accessor(model, accessor);
    const bool normalized = checked.normalized;
    const int type = checked.component_type;
    // Normalisation applies only when the accessor is flagged normalized; a float or unsigned-int
    // component passes through normalize_component unchanged.
    return read_all(checked, [normalized, type](double value) {
        return static_cast<float>(normalized ? normalize_component(value, type) : value);
    });
}

std::vector<std::uint32_t> read_accessor_uints(const tinygltf::Model& model, int accessor_index) {
    const CheckedAccessor checked = check_accessor(model, accessor_at(model, accessor_index));
    return read_all(checked, [](double value) -> std::uint32_t {
        // A float that is NaN or out of range has no integer value; clamping first keeps the
        // conversion defined.
        if (!(value > 0.0)) return 0;
        // Truncation toward zero follows: 3.9 gives 3, while -3.7 and NaN were already turned into
        // 0 above.
        if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::uint32_t>(value);
    });
}

}  // namespace kest::runtime::model
