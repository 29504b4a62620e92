/*
 * Builds three small glTF models for the stage tests by filling a GltfBuilder. Each function first
 * appends its raw arrays as accessors and keeps the accessor indices they return. It then writes
 * the document's scenes, nodes, meshes and other arrays, which refer to those indices, so the
 * accessor calls must come before the JSON that names them. textured_triangle also writes its PNG
 * to disk, so the image URI has a file to resolve to inside the given folder.
 */
#include "gltf_test_models.hpp"

#include "convert/png_writer.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kest::test {

namespace {

// Passed as the bufferView target for vertex attribute arrays and, on the next line, for index
// arrays; glTF takes these values from the OpenGL buffer binding constants.
constexpr int vertex_data = 34962;
constexpr int index_data = 34963;

}  // namespace

GltfBuilder skinned_quad() {
    GltfBuilder b;
    // Four corners in counter-clockwise order from (-1, 0, 0) to (-1, 2, 0): a 2 by 2 quad
    // standing on y = 0 and facing +z, which matches the normals below.
    const int positions = b.floats({-1, 0, 0, 1, 0, 0, 1, 2, 0, -1, 2, 0}, "VEC3", vertex_data);
    const int normals = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", vertex_data);
    const int uvs = b.floats({0, 1, 1, 1, 1, 0, 0, 0}, "VEC2", vertex_data);
    // Joint numbers index the skin's joints list further down, not the nodes directly; the four
    // weights of each vertex sum to 1.
    const int joints = b.unsigned_bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, "VEC4", vertex_data);
    const int weights = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0}, "VEC4", vertex_data);
    // Two triangles, 0-1-2 and 0-2-3, sharing the diagonal from corner 0 to corner 2.
    const int indices = b.unsigned_shorts({0, 1, 2, 0, 2, 3}, "SCALAR", index_data);
    // The inverse of each joint's rest world matrix: the hip rests at (0, 1, 0), the arm at (0, 2, 0).
    const int inverse_binds = b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1,  //
                                        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1},
                                       "MAT4");
    // sin 45 degrees equals cos 45 degrees equals sqrt(0.5), about 0.7071, so (0, 0, s, s) is a
    // unit quaternion.
    const float s = std::sqrt(0.5f);
    // Keyframe times shared by both samplers; the animation and skin accessors are built without a
    // target argument, unlike the mesh data.
    const int times = b.floats({0, 1}, "SCALAR");
    // Rotation keys in x, y, z, w order: the identity at time 0, the quarter turn at time 1.
    const int rotations = b.floats({0, 0, 0, 1, 0, 0, s, s}, "VEC4");
    // Hip translations for the step sampler: (0, 1, 0) until time 1, then (0, 3, 0).
    const int translations = b.floats({0, 1, 0, 0, 3, 0}, "VEC3");

    nlohmann::json& d = b.document();
    // Program metadata rides in asset.extras under "kest"; glTF allows any JSON in extras.
    d["asset"]["extras"] = {{"kest", {{"format", "kest-xg-model"}, {"source_model", "ST\u00E9_ARM.XG"}, {"frame_rate", 30}}}};
    d["scene"] = 0;
    // Only nodes 0 and 1 are scene roots; node 2 is reached as the hip's child, and glTF forbids a
    // node that is both a root and a child.
    d["scenes"] = nlohmann::json::array({{{"nodes", {0, 1}}}});
    // The arm's translation is relative to the hip, so it rests at (0, 2, 0) in world space, which
    // its inverse bind matrix undoes.
    d["nodes"] = nlohmann::json::array({{{"name", "quad"}, {"mesh", 0}, {"skin", 0}},
                              {{"name", "hip"}, {"translation", {0, 1, 0}}, {"children", {2}}},
                              {{"name", "arm"}, {"translation", {0, 1, 0}}}});
    d["meshes"] = nlohmann::json::array({{{"name", "quad"},
                                {"primitives",
                                 {{{"attributes",
                                    {{"POSITION", positions},
                                     {"NORMAL", normals},
                                     {"TEXCOORD_0", uvs},
                                     {"JOINTS_0", joints},
                                     {"WEIGHTS_0", weights}}},
                                   {"indices", indices}}}}}});
    // Skin joint 0 is node 1 and skin joint 1 is node 2, the numbering JOINTS_0 uses.
    d["skins"] = nlohmann::json::array({{{"name", "arm"}, {"joints", {1, 2}}, {"inverseBindMatrices", inverse_binds}}});
    // Channel 0 drives the arm's rotation through the linear sampler. Channel 1 drives the hip's
    // translation through the step sampler, so the hip jumps rather than slides.
    d["animations"] = nlohmann::json::array(
        {{{"name", "wave"},
          {"samplers",
           {{{"input", times}, {"output", rotations}, {"interpolation", "LINEAR"}},
            {{"input", times}, {"output", translations}, {"interpolation", "STEP"}}}},
          {"channels",
           {{{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}},
            {{"sampler", 1}, {"target", {{"node", 1}, {"path", "translation"}}}}}}}});
    return b;
}

GltfBuilder morph_triangle() {
    GltfBuilder b;
    const int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", vertex_data);
    // frame0 repeats the base positions and frame1 lifts each vertex by 2 in z. The same two
    // accessor indices serve as morph targets and in the kest track, and mesh weights {0, 0} leave
    // the glTF pose at the base.
    const int frame0 = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", vertex_data);
    const int frame1 = b.floats({0, 0, 2, 1, 0, 2, 0, 1, 2}, "VEC3", vertex_data);
    nlohmann::json& d = b.document();
    d["scenes"] = nlohmann::json::array({{{"nodes", {0}}}});
    d["nodes"] = nlohmann::json::array({{{"name", "flag"}, {"mesh", 0}}});
    d["meshes"] = nlohmann::json::array(
        {{{"name", "flag"},
          {"weights", {0, 0}},
          {"primitives",
           {{{"attributes", {{"POSITION", positions}}},
             {"targets", {{{"POSITION", frame0}}, {{"POSITION", frame1}}}},
             {"extras",
              {{"kest",
                {{"cull_func", 2},
                 {"geometry_animation",
                  {{"position", {{"interpolation_type", 1}, {"times", {0, 10}}, {"accessors", {frame0, frame1}}}}}}}}}}}}}}});
    return b;
}

GltfBuilder textured_triangle(const std::filesystem::path& folder) {
    // Sixteen bytes: a 2 by 2 image at four bytes per RGBA pixel, the size write_png_rgba is told.
    const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    // Written before the document is built, at the same relative path the images entry names.
    convert::write_png_rgba(folder / "textures/wall.png", 2, 2, rgba);

    GltfBuilder b;
    const int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", vertex_data);
    const int uvs = b.floats({0, 0, 1, 0, 0, 1}, "VEC2", vertex_data);
    // One RGB colour per vertex, as VEC3 floats with no alpha.
    const int colors = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1}, "VEC3", vertex_data);
    nlohmann::json& d = b.document();
    d["scenes"] = nlohmann::json::array({{{"nodes", {0}}}});
    d["nodes"] = nlohmann::json::array({{{"name", "wall"}, {"mesh", 0}}});
    d["meshes"] = nlohmann::json::array(
        {{{"name", "wall"},
          {"primitives",
           {{{"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}, {"COLOR_0", colors}}}, {"material", 0}}}}}});
    // BLEND makes the texture's alpha take part in blending, and baseColorFactor multiplies the
    // texture colour. The kest extras, a negative v_tile among them, are stored as given.
    d["materials"] = nlohmann::json::array(
        {{{"name", "brick"},
          {"alphaMode", "BLEND"},
          {"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.25, 1, 1}}, {"baseColorTexture", {{"index", 0}}}}},
          {"extras", {{"kest", {{"shading_type", 2}, {"u_tile", 1}, {"v_tile", -3}}}}}}});
    d["textures"] = nlohmann::json::array({{{"sampler", 0}, {"source", 0}}});
    // 33071 is glTF's clamp-to-edge wrap mode, set on both axes.
    d["samplers"] = nlohmann::json::array({{{"wrapS", 33071}, {"wrapT", 33071}}});
    d["images"] = nlohmann::json::array({{{"uri", "textures/wall.png"}}});
    return b;
}

}  // namespace kest::test
