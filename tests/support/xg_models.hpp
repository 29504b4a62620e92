/*
 * Assembles whole XG files with XgBuilder and returns their bytes. One is a skinned, animated
 * model whose nodes refer to each other by name: interpolators drive matrices, bones bind those
 * matrices to an envelope, and the envelope and a vertex animation both feed the geometry the mesh
 * draws. The other builds many meshes over one shared geometry.
 */
#pragma once
// Whole XG models shared by the reader's and the model converter's tests.

#include "support/xg_builder.hpp"

#include <cmath>
#include <string>

namespace kest::test {

// A model as the game lays it out: declarations first, then a skinned mesh whose bones hang
// on animated matrices, a vertex animation on top, a multi-pass material with a texture
// ("Textures\\Chars\\Skin.TM2"), and the dag.
inline constexpr std::uint32_t xg_end_of_group = 0xFFFFFFFFu;

inline std::vector<std::uint8_t> skinned_animated_model() {
    XgBuilder xg;
    // Each declared name is defined again further down.
    for (const char* name : {"root_m", "hip_m", "skin_geo", "body"}) xg.declare("xgNode", name);

    xg.define("xgTime", "clock").prop("numFrames").u32(31).prop("time").f32(0).end();
    xg.define("xgTexture", "Skin.TM2").prop("url").str("Textures\\Chars\\Skin.TM2").prop("mipmap_depth").u32(2).end();
    xg.define("xgMaterial", "skin_mat").prop("diffuse").floats({0.8f, 0.6f, 0.4f, 1.0f});
    xg.prop("flags").u32(1).prop("inputTexture").ref("skin.tm2", "outputTexture").end();
    xg.define("xgMaterial", "glow_mat").prop("blendType").u32(3).prop("uTile").u32(1).end();
    xg.define("xgMultiPassMaterial", "passes")
        .prop("inputMaterial")
        .ref("skin_mat")
        .prop("inputMaterial")
        .ref("glow_mat");
    xg.end();

    xg.define("xgVec3Interpolator", "hip_pos").prop("type").u32(1).prop("inputTime").ref("clock", "outputTime");
    // Three times and three vec3 keys, one per time: y goes 1, 1.5, 1 while z goes 0, 0.5, 0.
    xg.prop("times").f32_list({0, 15, 30}).prop("keys").u32(3).floats({0, 1, 0, 0, 1.5f, 0.5f, 0, 1, 0}).end();
    xg.define("xgQuatInterpolator", "hip_rot").prop("type").u32(1).prop("times").f32_list({0, 30});
    // Two quaternion keys: identity (0, 0, 0, 1), then a quarter turn about y, since 0.7071068 is
    // both the sine and the cosine of 45 degrees.
    xg.prop("keys").u32(2).floats({0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f}).end();

    xg.define("xgBgMatrix", "root_m").prop("position").floats({0, 0, 2}).end();
    xg.define("xgBgMatrix", "hip_m").prop("position").floats({0, 1, 0}).prop("inputPosition").ref("hip_pos");
    // The parent root_m places hip_m under the root's offset (0, 0, 2).
    xg.prop("inputRotation").ref("hip_rot").prop("inputParentMatrix").ref("root_m").end();

    // The last four floats translate by (0, 0, -2), which undoes root_m's position; hip_bone's (0,
    // -1, -2) undoes the root's offset plus the hip's.
    xg.define("xgBone", "root_bone").prop("restMatrix").floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1});
    xg.prop("inputMatrix").ref("root_m").end();
    xg.define("xgBone", "hip_bone").prop("restMatrix").floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, -2, 1});
    xg.prop("inputMatrix").ref("hip_m").end();

    xg.define("xgBgGeometry", "source_geo").prop("vertices");
    xg.vertices(xg_position | xg_normal | xg_uv, {{{0, 0, 1, 1}, {0, 0, 1}, {}, {0, 0}},
                                                  {{1, 0, 1, 1}, {0, 0, 1}, {}, {1, 0}},
                                                  {{0, 2, 1, 1}, {0, 0, 1}, {}, {0, 1}}});
    xg.end();
    xg.define("xgEnvelope", "env").prop("startVertex").u32(0);
    // Three records of four weights, one per vertex: vertex 0 rests wholly on the first matrix,
    // vertex 1 is split 0.5/0.5, and vertex 2 rests wholly on the second.
    xg.prop("weights").u32(3).floats({1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1, 0, 0});
    // Each group lists one vertex index and ends with the xg_end_of_group marker.
    xg.prop("vertexTargets").u32_list({0, xg_end_of_group, 1, xg_end_of_group, 2, xg_end_of_group});
    xg.prop("inputGeometry").ref("source_geo", "outputGeometry");
    xg.prop("inputMatrix1").ref("root_bone", "envelopeMatrix").prop("inputMatrix2").ref("hip_bone", "envelopeMatrix");
    xg.end();
    xg.define("xgVertexInterpolator", "wave").prop("type").u32(1).prop("times").f32_list({0, 10});
    // Each key is a u32 count of 1 followed by one xyz position; targets names vertex 2 as the one
    // they move.
    xg.prop("keys").u32(2).u32(1).floats({0, 0, 1}).u32(1).floats({0, 0.5f, 1});
    xg.prop("targets").u32_list({2}).end();
    xg.define("xgBgGeometry", "skin_geo").prop("density").u32(1).prop("vertices");
    xg.vertices(xg_position | xg_normal | xg_uv, {{{0, 0, 1, 1}, {0, 0, 1}, {}, {0, 0}},
                                                  {{1, 0, 1, 1}, {0, 0, 1}, {}, {1, 0}},
                                                  {{0, 2, 1, 1}, {0, 0, 1}, {}, {0, 1}}});
    // Two inputGeometry references: the envelope's output, then the vertex animation's.
    xg.prop("inputGeometry").ref("env", "outputGeometry").prop("inputGeometry").ref("wave", "outputGeometry");
    xg.end();

    xg.define("xgDagMesh", "body").prop("primType").u32(4).prop("triListCount").u32(1);
    xg.prop("triListData").u32_list({3, 0, 1, 2}).prop("cullFunc").u32(1);
    xg.prop("inputGeometry").ref("skin_geo").prop("inputMaterial").ref("passes").end();
    xg.define("xgDagTransform", "root_t").prop("inputMatrix").ref("root_m").end();
    xg.define("xgDagTransform", "hip_t").prop("inputMatrix").ref("hip_m").end();

    // The dag nests body under hip_t and hip_t under root_t, matching the matrix parent chain.
    xg.dag({{"root_t", {"hip_t"}}, {"hip_t", {"body"}}});
    return xg.take();
}

// `mesh_count` meshes that each draw the whole of one geometry of `vertex_count` position-only
// vertices (a fan around the origin) as one sequential triangle list.
inline std::vector<std::uint8_t> meshes_sharing_one_geometry(std::uint32_t mesh_count, std::uint32_t vertex_count) {
    XgBuilder xg;
    std::vector<XgVertexSpec> vertices(vertex_count);
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        // Corners 0, 1, 2 of every triangle: the origin, then two points on a circle.
        const float angle = static_cast<float>(i) * 0.01f;
        // Every i divisible by 3 keeps the default (0, 0, 0, 1). For example, vertices 1 and 2 sit
        // at angles 0.01 and 0.02 radians, and vertex 3 is back at the origin.
        if (i % 3 != 0) vertices[i].position = {std::cos(angle), std::sin(angle), 0.0f, 1.0f};
    }
    xg.define("xgBgGeometry", "geo").prop("vertices").vertices(xg_position, vertices).end();
    std::vector<XgDagEntrySpec> dag;
    for (std::uint32_t m = 0; m < mesh_count; ++m) {
        const std::string name = "mesh" + std::to_string(m);
        xg.define("xgDagMesh", name).prop("primType").u32(5).prop("triListCount").u32(1);
        // u32_list writes a length of 2, then the start 0 and vertex_count.
        xg.prop("triListData").u32_list({0, vertex_count});
        xg.prop("inputGeometry").ref("geo").end();
        // Every mesh is a childless top-level dag entry.
        dag.push_back({name, {}});
    }
    xg.dag(dag);
    return xg.take();
}

}  // namespace kest::test
