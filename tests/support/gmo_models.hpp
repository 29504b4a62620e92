#pragma once
// GMO model records built in memory, shared by the converter's tests: what the GMO reader
// would return for a small skinned, textured and animated model.

#include "filetypes/gmo/gmo_model.hpp"
#include "support/byte_writer.hpp"

#include <vector>

namespace kest::test {

namespace gmo = kest::filetypes::gmo;

// A TGA payload (length word, then the file): true colour, 32 bits, top row first.
inline std::vector<std::uint8_t> tga_payload(std::uint16_t width, std::uint16_t height, const std::vector<std::uint8_t>& bgra) {
    ByteWriter tga;
    tga.u8(0).u8(0).u8(2).u16(0).u16(0).u8(0).u16(0).u16(0).u16(width).u16(height).u8(32).u8(0x20).bytes(bgra);
    const std::vector<std::uint8_t> file = tga.take();
    return ByteWriter().u32(static_cast<std::uint32_t>(file.size())).bytes(file).take();
}

// 4 x 1: the left half opaque, the right half transparent.
inline std::vector<std::uint8_t> half_transparent_tga() {
    return tga_payload(4, 1, {0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 0, 0, 255, 0, 0});
}

inline gmo::GmoVertex vertex(float x, float y, float u, std::uint32_t weights = 0) {
    gmo::GmoVertex v;
    v.position = {x, y, 0};
    v.normal = {0, 0, 1};
    v.has_normal = true;
    v.uv = {u, 0.5f};
    v.has_uv = true;
    v.weight_count = weights;
    if (weights > 0) v.weights[0] = 1.0f;
    return v;
}

// Two bones; the second owns a part with a weighted triangle list over a texture whose right
// half is transparent: one triangle samples only the left half, the other the right half.
inline gmo::GmoModel skinned_model() {
    gmo::GmoModel model;
    model.name = "hero";
    gmo::GmoBone hips;
    hips.name = "hips";
    hips.translation = {0, 1, 0};
    gmo::GmoBone spine;
    spine.name = "spine";
    spine.parent = 0;
    spine.part = 0;
    spine.part_references = {0};
    spine.rotation = {0, 0, 0, 2};
    spine.bone_table = {0, 1};
    kest::math::Mat4 second;
    second.m[13] = -1;
    spine.bind_matrices = {kest::math::Mat4{}, second};
    model.bones = {hips, spine};

    gmo::GmoPart part;
    part.name = "body";
    gmo::GmoVertexArray array;
    array.vertices = {vertex(0, 0, 0.1f, 1), vertex(1, 0, 0.2f, 1), vertex(0, 1, 0.1f, 1),
                      vertex(2, 0, 0.7f, 1), vertex(3, 0, 0.8f, 1), vertex(2, 1, 0.9f, 1)};
    part.vertex_arrays = {array};
    gmo::GmoMesh mesh;
    mesh.name = "cloth";
    mesh.material = 0;
    mesh.bone_palette = {1};
    mesh.draws = {{.array = 0, .primitive = 3, .flags = 3, .indices = {0, 1, 2, 3, 4, 5}}};
    part.meshes = {mesh};
    model.parts = {part};

    gmo::GmoMaterial material;
    material.name = "cloth";
    material.color = {1, 1, 1, 1};
    material.texture = 0;
    model.materials = {material};
    model.textures = {{.name = "cloth_tex", .source_name = "C:\\tex\\cloth.tga", .data = half_transparent_tga()},
                      {.name = "eye", .source_name = "eye.bmp", .data = {}}};

    gmo::GmoMotion motion;
    motion.name = "idle";
    motion.end_frame = 30;
    motion.playback_rate = 60;
    motion.has_playback_rate = true;
    motion.curves = {{.dimensions = 3, .times = {0, 15, 30}, .values = {0, 0, 0, 0, 1, 0, 0, 0, 0}},
                     {.dimensions = 4, .times = {0}, .values = {0, 0, 0, 2}},
                     {.dimensions = 16, .times = {0, 30}, .values = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1,
                                                                     1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
                     {.dimensions = 4, .times = {0}, .values = {1, 2, 3, 4}}};
    motion.channels = {{.bone = 1, .target = 72, .curve = 0}, {.bone = 1, .target = 75, .curve = 1},
                       {.bone = 0, .target = 71, .curve = 2}, {.bone = 0, .target = 76, .curve = 3},
                       {.bone = 9, .target = 72, .curve = 0}};
    model.motions = {motion};
    return model;
}

}  // namespace kest::test
