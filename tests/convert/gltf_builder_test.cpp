// The shared buffer and accessor builder: alignment, counts and bounds.
#include "convert/gltf_builder.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using kest::convert::GltfBuilder;
using Doubles = std::vector<double>;

// Joint arrays hold uint16 values, so three joints take 6 bytes. The next array's offset is
// rounded up to a multiple of 4, which gives 8. The buffer itself stays unpadded at 14 bytes until
// pad_buffer is called.
TEST(GltfBuilder, EachArrayStartsOnAWordAndIsCountedInWholeElements) {
    GltfBuilder builder;
    const std::vector<std::uint16_t> joints{1, 2, 3};
    // add_joints returns the index of the accessor it creates, so the first call returns 0 and the
    // second returns 1.
    EXPECT_EQ(builder.add_joints(joints), 0);
    EXPECT_EQ(builder.add_joints(joints), 1);
    EXPECT_EQ(builder.buffer_views[0].byte_offset, 0u);
    EXPECT_EQ(builder.buffer_views[0].byte_length, 6u);
    EXPECT_EQ(builder.buffer_views[1].byte_offset, 8u);  // two padding bytes between them
    EXPECT_EQ(builder.buffer.size(), 14u);
    // pad_buffer rounds the buffer size up to the next multiple of 4: 14 becomes 16.
    builder.pad_buffer();
    EXPECT_EQ(builder.buffer.size(), 16u);

    const std::vector<float> seven(7, 1.0f);
    // All 7 floats are stored, which is 28 bytes, but the count includes only whole VEC3 elements:
    // 7 / 3 = 2, and the seventh float is left out. gltf_array_buffer is the glTF ARRAY_BUFFER
    // target, 34962.
    const std::int32_t vec3 = builder.add_floats(seven, "VEC3", kest::convert::gltf_array_buffer);
    EXPECT_EQ(builder.buffer_views[2].byte_length, 28u);
    EXPECT_EQ(builder.accessors[static_cast<std::size_t>(vec3)].count, 2u);
    EXPECT_EQ(builder.buffer_views[2].target, 34962);

    const std::vector<float> matrices(31, 0.0f);
    // 31 floats hold one 16-float matrix and 15 extra floats, so the count is 1.
    EXPECT_EQ(builder.accessors[static_cast<std::size_t>(builder.add_floats(matrices, "MAT4", 0))].count, 1u);
    const std::vector<std::uint32_t> none;
    // An empty index list still gets an accessor, with count 0. Its view is word-aligned and has
    // target 34963 (ELEMENT_ARRAY_BUFFER), and its component type is 5125 (UNSIGNED_INT).
    const std::int32_t empty = builder.add_indices(none);
    EXPECT_EQ(builder.accessors[static_cast<std::size_t>(empty)].count, 0u);
    EXPECT_EQ(builder.buffer_views.back().byte_offset % 4, 0u);
    EXPECT_EQ(builder.buffer_views.back().target, 34963);
    EXPECT_EQ(builder.accessors.back().component_type, 5125);

    // The bounds are taken over, leaving the caller's lists empty.
    Doubles min{1}, max{2};
    const std::vector<float> one{5};
    builder.add_accessor(std::span<const float>(one), "SCALAR", 0, min, max);
    EXPECT_TRUE(min.empty() && max.empty());
    EXPECT_EQ(builder.accessors.back().max, Doubles{2});
}

// Twelve values count differently for every type, so a type counted with its neighbour's
// width shows.
TEST(GltfBuilder, TheCountIsTheNumberOfWholeElementsOfTheType) {
    // 12 divides by 1, 2, 3 and 4 but not by 16, so the counts are 12, 6, 4, 3 and 0.
    const std::vector<float> twelve(12, 0.5f);
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"SCALAR", 12}, {"VEC2", 6}, {"VEC3", 4}, {"VEC4", 3}, {"MAT4", 0}};
    for (auto [type, count] : cases) {
        GltfBuilder builder;
        builder.add_floats(twelve, type, 0);
        EXPECT_EQ(builder.accessors[0].count, count) << type;
        EXPECT_EQ(builder.accessors[0].type, type);
    }
    GltfBuilder builder;
    const std::vector<std::uint16_t> joints(12, 1);
    // Joints are counted in groups of four unsigned shorts (component type 5123), so 12 joints
    // give a count of 3.
    builder.add_joints(joints);
    EXPECT_EQ(builder.accessors[0].count, 3u);
    EXPECT_EQ(builder.accessors[0].component_type, 5123);
    // 48 floats make 3 whole matrices. This accessor is the builder's second, so the call returns
    // index 1.
    EXPECT_EQ(builder.add_floats(std::vector<float>(48, 0.0f), "MAT4", 0), 1);
    EXPECT_EQ(builder.accessors[1].count, 3u);
}

TEST(GltfBuilder, Bounds) {
    // The triples are (1,5,-2) and (3,-1,0). The trailing 9 is not part of a whole triple, so it
    // is ignored; if it were counted, the x maximum would be 9 instead of 3.
    const std::vector<float> triples{1, 5, -2, 3, -1, 0, 9};
    const auto vec3 = kest::convert::compute_vec3_accessor_bounds(triples);
    EXPECT_EQ(vec3.min, (Doubles{1, -1, -2}));
    EXPECT_EQ(vec3.max, (Doubles{3, 5, 0}));
    // An empty input gives zero bounds, not infinities. There are three zeros for VEC3 and one for
    // a scalar.
    EXPECT_EQ(kest::convert::compute_vec3_accessor_bounds({}).min, (Doubles{0, 0, 0}));
    EXPECT_EQ(kest::convert::compute_scalar_accessor_bounds({}).max, Doubles{0});
    const std::vector<float> scalars{0.5f, -2, 3};
    EXPECT_EQ(kest::convert::compute_scalar_accessor_bounds(scalars).min, Doubles{-2});
    EXPECT_EQ(kest::convert::compute_scalar_accessor_bounds(scalars).max, Doubles{3});
}

TEST(GltfBuilder, IntArrays) {
    std::ostringstream out;
    const std::vector<std::int32_t> values{1, -2, 30};
    // write_json_int_array returns the stream it was given, which lets the space be chained after
    // it. It writes no spaces between values, and an empty array comes out as [].
    kest::convert::write_json_int_array(out, values) << ' ';
    kest::convert::write_json_int_array(out, {});
    EXPECT_EQ(out.str(), "[1,-2,30] []");
}

}  // namespace
