// Reading accessors: every component type, with and without normalisation, element widths,
// strides, and the bounds check on the very last byte.
#include "stage3d/gltf_accessors.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kest::runtime::model::read_accessor_floats;
using kest::runtime::model::read_accessor_uints;

// One buffer of `bytes`, one view over all of it (with `stride`), one accessor.
tinygltf::Model one_accessor(const std::vector<std::uint8_t>& bytes, int component_type, int type, std::size_t count,
                             bool normalized = false, std::size_t stride = 0) {
    tinygltf::Model model;
    model.buffers.emplace_back().data = bytes;
    tinygltf::BufferView& view = model.bufferViews.emplace_back();
    view.buffer = 0;
    view.byteLength = bytes.size();
    view.byteStride = stride;
    tinygltf::Accessor& accessor = model.accessors.emplace_back();
    accessor.bufferView = 0;
    accessor.componentType = component_type;
    accessor.type = type;
    accessor.count = count;
    accessor.normalized = normalized;
    return model;
}

template <typename T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(GltfAccessors, NormalisedIntegersMapOntoUnitRanges) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int component_type;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"signed bytes", bytes_of<std::int8_t>({127, -127, -128, 0, 64}), TINYGLTF_COMPONENT_TYPE_BYTE,
         {1.0f, -1.0f, -1.0f, 0.0f, 64.0f / 127.0f}},
        {"unsigned bytes", {255, 0, 51}, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, {1.0f, 0.0f, 0.2f}},
        {"signed shorts", bytes_of<std::int16_t>({32767, -32767, -32768, 16384}), TINYGLTF_COMPONENT_TYPE_SHORT,
         {1.0f, -1.0f, -1.0f, 16384.0f / 32767.0f}},
        {"unsigned shorts", bytes_of<std::uint16_t>({65535, 0, 13107}), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
         {1.0f, 0.0f, 0.2f}},
    };
    for (const Case& c : cases) {
        const auto model =
            one_accessor(c.bytes, c.component_type, TINYGLTF_TYPE_SCALAR, c.expected.size(), true);
        const std::vector<float> values = read_accessor_floats(model, 0);
        ASSERT_EQ(values.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_FLOAT_EQ(values[i], c.expected[i]) << c.name << " " << i;
    }
    // Without the flag the integers are read as they are.
    const auto plain = one_accessor(bytes_of<std::int8_t>({-5, 127}), TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_SCALAR, 2);
    EXPECT_EQ(read_accessor_floats(plain, 0), (std::vector<float>{-5.0f, 127.0f}));
    const auto big = one_accessor(bytes_of<std::uint32_t>({4000000000u}), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                                  TINYGLTF_TYPE_SCALAR, 1);
    EXPECT_EQ(read_accessor_uints(big, 0), std::vector<std::uint32_t>{4000000000u});
}

// Twelve floats in the buffer: each type reads as many whole elements as the count asks for,
// each of its own width, so a type read with its neighbour's width shows.
TEST(GltfAccessors, ElementWidthsAndStrides) {
    std::vector<float> twelve(12);
    for (std::size_t i = 0; i < twelve.size(); ++i) twelve[i] = static_cast<float>(i);
    struct Case {
        int type;
        std::size_t count;
        std::size_t values;
    };
    for (const Case& c : {Case{TINYGLTF_TYPE_SCALAR, 12, 12}, Case{TINYGLTF_TYPE_VEC2, 6, 12},
                          Case{TINYGLTF_TYPE_VEC3, 4, 12}, Case{TINYGLTF_TYPE_VEC4, 3, 12}}) {
        const auto model = one_accessor(bytes_of(twelve), TINYGLTF_COMPONENT_TYPE_FLOAT, c.type, c.count);
        EXPECT_EQ(read_accessor_floats(model, 0), twelve) << "type " << c.type;
        // One element more than the buffer holds is refused.
        const auto over = one_accessor(bytes_of(twelve), TINYGLTF_COMPONENT_TYPE_FLOAT, c.type, c.count + 1);
        EXPECT_EQ(kest::test::error_of([&] { read_accessor_floats(over, 0); }),
                  "glTF accessor extends beyond its buffer")
            << "type " << c.type;
    }
    // The last element may end on the buffer's last byte, not one byte past it.
    for (const std::size_t size : {12u, 11u}) {
        const auto shorts = one_accessor(std::vector<std::uint8_t>(size, 0), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                         TINYGLTF_TYPE_VEC3, 2);
        EXPECT_EQ(kest::test::error_of([&] { read_accessor_uints(shorts, 0); }),
                  size == 12 ? "(no error)" : "glTF accessor extends beyond its buffer")
            << size;
    }
    const std::vector<float> sixteen(16, 2.0f);
    EXPECT_EQ(read_accessor_floats(one_accessor(bytes_of(sixteen), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 1), 0),
              sixteen);

    // VEC2 elements 12 bytes apart: the last one ends 4 bytes before the buffer does, and a
    // stride of 16 puts the third element's end past it.
    EXPECT_EQ(read_accessor_floats(one_accessor(bytes_of(twelve), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4,
                                                false, 12),
                                   0),
              (std::vector<float>{0, 1, 3, 4, 6, 7, 9, 10}));
    EXPECT_EQ(read_accessor_floats(one_accessor(bytes_of(twelve), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 3,
                                                false, 20),
                                   0),
              (std::vector<float>{0, 1, 5, 6, 10, 11}));
    EXPECT_EQ(kest::test::error_of([&] {
                  read_accessor_floats(one_accessor(bytes_of(twelve), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3,
                                                    false, 20),
                                       0);
              }),
              "glTF accessor extends beyond its buffer");
}

}  // namespace
