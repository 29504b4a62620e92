#pragma once
// GMO, the handheld edition's model format, read into plain records: one model with its
// bones, parts (vertex arrays and meshes), materials, textures and motions. The glTF writer
// consumes these records; nothing here knows about glTF.
//
// Chunks name each other by position: a bone's parent, a mesh's material, a draw's vertex
// array and a motion channel's curve are indices into the lists below (-1 for none), in the
// file order of the chunks that made them.

#include "core/binary_cursor.hpp"
#include "core/math.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kest::filetypes::gmo {

// The one error of the GMO and PAK readers; its text is the message.
class DecodeError : public kest::DecodeError {
public:
    using kest::DecodeError::DecodeError;
};

// Offsets and scales for vertex components stored as small integers. `mask` names the
// vertex-format field the values apply to (0x180 positions, 0x3 texture coordinates).
struct GmoDequantization {
    std::uint32_t mask = 0;
    std::vector<float> values;
    friend bool operator==(const GmoDequantization&, const GmoDequantization&) = default;
};

// One decoded vertex. Components the array does not store keep their defaults and their
// `has_` flag stays false; only the first `weight_count` weights are meaningful.
struct GmoVertex {
    math::Vec3 position;
    math::Vec3 normal{0.0f, 1.0f, 0.0f};
    math::Vec2 uv;
    math::Vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 8> weights{};
    std::uint32_t weight_count = 0;
    bool has_normal = false;
    bool has_uv = false;
    bool has_color = false;
    friend bool operator==(const GmoVertex&, const GmoVertex&) = default;
};

// Only the first morph target is decoded; the others are part of the stored size.
struct GmoVertexArray {
    std::string name;
    std::uint32_t format = 0;  // the vertex format word as stored
    std::uint32_t vertex_count = 0;
    std::uint32_t morph_count = 1;
    std::uint32_t stride = 0;
    std::uint32_t index_format = 0;  // 0 none, 1 8-bit, 2 16-bit, 3 32-bit indices
    std::vector<GmoVertex> vertices;
    friend bool operator==(const GmoVertexArray&, const GmoVertexArray&) = default;
};

struct GmoDraw {
    std::int32_t array = -1;      // position in the part's vertex arrays
    std::uint32_t primitive = 0;  // the low byte of `flags`: 3 triangles, 4 strip, 5 fan, ...
    std::uint32_t flags = 0;
    std::vector<std::uint32_t> indices;
    friend bool operator==(const GmoDraw&, const GmoDraw&) = default;
};

struct GmoMesh {
    std::string name;
    std::int32_t material = -1;
    std::vector<std::uint32_t> bone_palette;  // positions in the owning bone's bone table
    std::vector<GmoDraw> draws;
    friend bool operator==(const GmoMesh&, const GmoMesh&) = default;
};

struct GmoPart {
    std::string name;
    std::vector<GmoMesh> meshes;
    std::vector<GmoVertexArray> vertex_arrays;
    friend bool operator==(const GmoPart&, const GmoPart&) = default;
};

struct GmoBone {
    std::string name;
    std::int32_t parent = -1;
    std::int32_t part = -1;                     // the first of `part_references`, or -1
    std::vector<std::int32_t> part_references;  // distinct part positions, first-seen order
    math::Vec3 translation;
    math::Quat rotation;
    math::Vec3 scale{1.0f, 1.0f, 1.0f};
    std::vector<std::int32_t> bone_table;   // bone positions; -1 where the file holds no bone
    std::vector<math::Mat4> bind_matrices;  // each matrix's 16 floats in stored order
    friend bool operator==(const GmoBone&, const GmoBone&) = default;
};

struct GmoMaterialState {
    std::uint32_t key = 0;
    std::uint32_t value = 0;
    friend bool operator==(const GmoMaterialState&, const GmoMaterialState&) = default;
};

struct GmoMaterial {
    std::string name;
    math::Vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t texture = -1;
    bool has_blend = false;
    std::uint32_t blend_operation = 0;
    std::uint32_t blend_source = 0;
    std::uint32_t blend_destination = 0;
    std::vector<GmoMaterialState> states;
    friend bool operator==(const GmoMaterial&, const GmoMaterial&) = default;
};

struct GmoTexture {
    std::string name;
    std::string source_name;  // the file the texture was made from, possibly with a folder
    // The embedded image file as stored (a 32-bit length, then a BMP or TGA file); empty when
    // the texture carries no image of its own. Callers may replace it.
    std::vector<std::uint8_t> data;
    friend bool operator==(const GmoTexture&, const GmoTexture&) = default;
};

struct GmoCurve {
    std::string name;
    std::uint32_t format = 0;      // bit 7 set: keys of half-precision floats
    std::uint32_t dimensions = 0;  // values per key, 1 to 64
    std::vector<float> times;      // in frames, one per key
    std::vector<float> values;     // `dimensions` per key, key after key
    friend bool operator==(const GmoCurve&, const GmoCurve&) = default;
};

struct GmoMotionChannel {
    std::int32_t bone = -1;
    std::uint32_t target = 0;  // the bone attribute the curve drives, as stored
    std::int32_t curve = -1;   // position in the motion's curves
    friend bool operator==(const GmoMotionChannel&, const GmoMotionChannel&) = default;
};

struct GmoMotion {
    std::string name;
    float start_frame = 0.0f;
    float end_frame = 0.0f;
    float playback_rate = 0.0f;
    bool has_playback_rate = false;
    std::vector<GmoCurve> curves;
    std::vector<GmoMotionChannel> channels;
    friend bool operator==(const GmoMotion&, const GmoMotion&) = default;
};

struct GmoModel {
    std::string name;
    std::vector<GmoBone> bones;
    std::vector<GmoPart> parts;
    std::vector<GmoMaterial> materials;
    std::vector<GmoTexture> textures;
    std::vector<GmoMotion> motions;
    friend bool operator==(const GmoModel&, const GmoModel&) = default;
};

}  // namespace kest::filetypes::gmo
