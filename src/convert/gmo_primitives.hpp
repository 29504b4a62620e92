#pragma once
// One draw of a GMO mesh as glTF triangle primitives: triangulated, degenerate triangles
// dropped, vertices deduplicated on their whole attribute set, weights mapped to skin
// joints, and triangles over see-through texels split off into an alpha-blended primitive.

#include "convert/gmo_gltf_document.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest::convert {

struct GmoGltfVertex {
    math::Vec3 position;
    math::Vec3 normal{0.0f, 1.0f, 0.0f};
    math::Vec2 uv;
    math::Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<std::uint16_t, 8> joints{};
    std::array<float, 8> weights{};
    bool has_normal = false;
    bool has_uv = false;
    bool has_color = false;
    bool skinned = false;
    bool uses_second_set = false;
};

// 20 raw float words, 8 joints and a flag byte: two vertices merge only when every bit is
// equal, so 0.0 and -0.0 stay apart.
struct GmoVertexKey {
    std::array<std::uint8_t, 97> bytes{};
    friend bool operator==(const GmoVertexKey&, const GmoVertexKey&) = default;
};

GmoGltfVertex make_gmo_vertex(const filetypes::gmo::GmoVertex& vertex, std::span<const std::uint32_t> palette,
                              std::span<const std::uint16_t> joint_map, bool& invalid_joint);
GmoVertexKey make_gmo_vertex_key(const GmoGltfVertex& vertex);
// FNV-1a over the key's words, joints and flags, in 64-bit arithmetic.
std::uint64_t hash_gmo_vertex_key(const GmoVertexKey& key);

struct GmoVertexKeyHash {
    std::size_t operator()(const GmoVertexKey& key) const { return static_cast<std::size_t>(hash_gmo_vertex_key(key)); }
};

// The output vertices of one draw, numbered in first-use order.
class GmoVertexEmitter {
public:
    GmoVertexEmitter(const filetypes::gmo::GmoVertexArray& array, std::span<const std::uint32_t> palette,
                     std::span<const std::uint16_t> joint_map, std::size_t expected_vertices);

    std::uint32_t emit(std::uint32_t source_index);

    std::vector<float> positions, normals, texcoords, colors, weights0, weights1;
    std::vector<std::uint16_t> joints0, joints1;
    bool any_normal = false, any_uv = false, any_color = false, any_skinned = false, any_second_set = false;
    bool invalid_joint = false;

private:
    const filetypes::gmo::GmoVertexArray& array_;
    std::span<const std::uint32_t> palette_;
    std::span<const std::uint16_t> joint_map_;
    std::vector<std::int64_t> cache_;
    std::unordered_map<GmoVertexKey, std::uint32_t, GmoVertexKeyHash> keys_;
    std::uint32_t count_ = 0;
};

// Three output indices per triangle; a triangle whose corners merged is dropped.
std::vector<std::uint32_t> emit_gmo_triangles(GmoVertexEmitter& emitter, std::span<const std::uint32_t> triangles);

// Three indices per triangle from a list, strip or fan; nothing for other primitive types.
std::vector<std::uint32_t> triangulate_gmo_draw(const filetypes::gmo::GmoDraw& draw);

// 0, 1 or 2 primitives (opaque first, then alpha-blended), sharing their vertex accessors.
std::vector<GmoGltfPrimitive> build_gmo_primitives(GmoGltfDocument& document, const filetypes::gmo::GmoVertexArray& array,
                                                   const filetypes::gmo::GmoMesh& mesh, const filetypes::gmo::GmoDraw& draw,
                                                   std::span<const std::uint16_t> joint_map,
                                                   std::vector<std::string>& warnings);

}  // namespace kest::convert
