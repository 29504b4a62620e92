// GMO models converted to glTF: records built in memory for the document rules, and PAK
// packages from the shared builder for folder naming and texture sharing.
#include "convert/gmo_model_conversion.hpp"

#include "convert/gmo_animation.hpp"
#include "convert/gmo_gltf_document.hpp"
#include "convert/gmo_primitives.hpp"
#include "filetypes/gmo/gmo_reader.hpp"
#include "support/byte_writer.hpp"
#include "support/error_of.hpp"
#include "support/gltf_validator.hpp"
#include "support/gmo_builder.hpp"
#include "support/golden_file.hpp"
#include "support/gmo_models.hpp"
#include "support/json_file.hpp"
#include "support/temp_root.hpp"
#include "support/without_root.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace gmo_model_conversion_test {
namespace {

namespace fs = std::filesystem;
namespace gmo = kest::filetypes::gmo;
using kest::convert::build_gmo_gltf;
using kest::test::ByteWriter;
using kest::test::GmoChunkSpec;
using kest::test::read_bytes;
using kest::test::read_json;
using kest::test::TempRoot;
using nlohmann::json;
using Strings = std::vector<std::string>;

using kest::test::half_transparent_tga;
using kest::test::skinned_model;
using kest::test::tga_payload;
using kest::test::vertex;

// The folder name does not affect the record's name, which comes from the model. The glTF file is
// always named model.gltf inside the folder.
TEST(GmoModelConversion, ASkinnedTexturedAnimatedModelIsWrittenFieldByField) {
    TempRoot root;
    const fs::path folder = root.path() / "out" / "0_hero";
    const auto record = kest::convert::convert_gmo_model(skinned_model(), folder);
    EXPECT_EQ(record.name, "hero");
    EXPECT_EQ(record.gltf_path, folder / "model.gltf");
    EXPECT_EQ(record.bone_count, 2u);
    EXPECT_EQ(record.primitive_count, 2u);  // the opaque and the alpha-blended half
    EXPECT_EQ(record.animation_count, 1u);
    EXPECT_EQ(record.warnings, (Strings{"Skipped animation curve target 76 with 4 values"}));
    EXPECT_FALSE(record.incomplete);  // a skipped curve is how the format converts, not damage

    const json gltf = read_json(record.gltf_path);
    // Every top-level array in the file must be non-empty, so the writer has to leave a key out
    // rather than write [].
    for (const auto& [key, value] : gltf.items()) {
        if (value.is_array()) {
            EXPECT_FALSE(value.empty()) << key;
        }
    }
    EXPECT_EQ(gltf["asset"]["extras"]["kest"],
              json::parse(R"({"format":"kest-gmo-model","source_model":"hero","frame_rate":30,"animation_mode":"indexed-clips"})"));
    EXPECT_EQ(gltf["scenes"], json::parse(R"([{"name":"hero","nodes":[0]}])"));
    // Node 0 is the root bone, stored as translation, rotation and scale. The identity rotation is
    // the quaternion [0,0,0,1], with w last.
    EXPECT_EQ(gltf["nodes"][0], json::parse(R"({"name":"hips","children":[1],"translation":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]})"));
    EXPECT_EQ(gltf["nodes"][1]["mesh"], 0);
    EXPECT_EQ(gltf["nodes"][1]["skin"], 0);
    EXPECT_EQ(gltf["skins"][0]["name"], "spine_Skin");
    EXPECT_EQ(gltf["skins"][0]["joints"], json::parse("[0,1]"));

    // One source material becomes two glTF materials: an opaque one, and an alpha-blended copy
    // whose name ends in _Alpha.
    const json& materials = gltf["materials"];
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]["alphaMode"], "OPAQUE");
    EXPECT_EQ(materials[0]["extras"]["kest"]["source_texture"], "C:\\tex\\cloth.tga");
    EXPECT_EQ(materials[0]["extras"]["kest"]["states"], json::array());
    EXPECT_EQ(materials[1]["name"], "cloth_Alpha");
    EXPECT_EQ(materials[1]["alphaMode"], "BLEND");
    EXPECT_EQ(materials[1]["extras"]["kest"]["blend_type"], 5);
    EXPECT_EQ(materials[1]["extras"]["kest"]["uses_texture_alpha"], true);
    // Only the file name of the Windows source path is kept, and its extension is replaced:
    // C:\tex\cloth.tga becomes textures/cloth.png.
    EXPECT_EQ(gltf["images"], json::parse(R"([{"name":"cloth_tex","uri":"textures/cloth.png"}])"));
    EXPECT_EQ(gltf["textures"], json::parse(R"([{"name":"cloth_tex","sampler":0,"source":0}])"));
    EXPECT_EQ(gltf["samplers"][0]["minFilter"], 9729);

    const json& primitives = gltf["meshes"][0]["primitives"];
    EXPECT_EQ(gltf["meshes"][0]["name"], "body");
    ASSERT_EQ(primitives.size(), 2u);
    EXPECT_EQ(primitives[0]["material"], 0);
    EXPECT_EQ(primitives[1]["material"], 1);
    // Both primitives use the same vertex accessors and differ only in their indices and material.
    EXPECT_EQ(primitives[0]["attributes"], primitives[1]["attributes"]);
    EXPECT_EQ(primitives[0]["extras"]["kest"], json::parse(R"({"gmo_primitive":3,"gmo_flags":3,"skinned":true})"));
    EXPECT_FALSE(primitives[0]["attributes"].contains("JOINTS_1"));
    EXPECT_FALSE(primitives[0]["attributes"].contains("COLOR_0"));
    const json& accessors = gltf["accessors"];
    EXPECT_EQ(accessors[primitives[0]["attributes"]["POSITION"].get<int>()]["max"], json::parse("[3,1,0]"));

    const json& animation = gltf["animations"][0];
    EXPECT_EQ(animation["name"], "idle");
    // frame_rate 30 is stored in the asset extras, and playback_rate 60 is stored separately on
    // the animation.
    EXPECT_EQ(animation["extras"]["kest"], json::parse(R"({"start_frame":0,"end_frame":30,"timing_mode":"fixed-rate","playback_rate":60})"));
    Strings paths;
    for (const json& channel : animation["channels"]) paths.push_back(channel["target"]["path"]);
    EXPECT_EQ(paths, (Strings{"translation", "rotation", "translation", "rotation", "scale"}));
    // Sampler times are in seconds: end_frame 30 at frame_rate 30 gives a largest input time of 1.
    EXPECT_EQ(accessors[animation["samplers"][0]["input"].get<int>()]["max"], json::parse("[1]"));

    // The manifest lists the decoded images with their pixel sizes. It also lists every texture
    // reference, including eye.bmp, which has no embedded data and is marked embedded:false.
    const json manifest = read_json(folder / "textures" / "textures.json");
    EXPECT_EQ(manifest["images"], json::parse(R"([{"index":0,"name":"cloth_tex","source_name":"C:\\tex\\cloth.tga","file":"cloth.png","width":4,"height":1}])"));
    EXPECT_EQ(manifest["references"][1], json::parse(R"({"index":1,"name":"eye","source_name":"eye.bmp","embedded":false})"));
    EXPECT_TRUE(fs::exists(folder / "textures" / "cloth.png"));
    EXPECT_EQ(gltf["buffers"][0]["byteLength"], fs::file_size(folder / "model.bin"));
}

TEST(GmoModelConversion, TheTextLayoutEndsWithTheBufferLine) {
    TempRoot root;
    gmo::GmoModel model = skinned_model();
    model.name = "a\"\xE9";
    const auto record = kest::convert::convert_gmo_model(model, root.path() / "m");
    const std::string text = read_bytes(record.gltf_path);
    // The text is written by hand, not pretty-printed: each top-level key gets its own
    // two-space-indented line, and inner objects are compact.
    EXPECT_TRUE(text.starts_with("{\n  \"asset\":{\"version\":\"2.0\",\"generator\":\"Kest GMO converter\",")) << text;
    EXPECT_NE(text.find("\"source_model\":\"a\\\"\\u00E9\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"meshes\":[\n    {\"name\":\"body\",\"primitives\":[\n      {\"attributes\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"samplers\":[{\"magFilter\":9729,\"minFilter\":9729,\"wrapS\":10497,\"wrapT\":10497}],\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("}]\n}\n"));
    // buffers is the last top-level key, so its line comes right before the closing brace.
    EXPECT_NE(text.rfind("\n  \"buffers\":[{\"uri\":\"model.bin\",\"byteLength\":"), std::string::npos);
}

// With no materials, textures or motions, the document gets one material named Default. It has no
// samplers, images, textures or animations keys, and no textures folder is created.
TEST(GmoModelConversion, AModelWithoutMaterialsOrTexturesGetsADefaultMaterialAndNoTextureFiles) {
    TempRoot root;
    gmo::GmoModel model = skinned_model();
    model.materials.clear();
    model.textures.clear();
    model.motions.clear();
    const auto record = kest::convert::convert_gmo_model(model, root.path() / "m");
    const json gltf = read_json(record.gltf_path);
    EXPECT_EQ(gltf["materials"].size(), 1u);
    EXPECT_EQ(gltf["materials"][0]["name"], "Default");
    EXPECT_FALSE(gltf.contains("samplers") || gltf.contains("images") || gltf.contains("textures") ||
                 gltf.contains("animations"));
    EXPECT_FALSE(fs::exists(root.path() / "m" / "textures"));
}

TEST(GmoModelConversion, MaterialRules) {
    gmo::GmoModel model;
    // Builds a material with white colour, the given alpha, and the given blend flag and blend
    // triple.
    const auto material = [](std::string name, float alpha, bool blend, std::uint32_t op, std::uint32_t src, std::uint32_t dst) {
        gmo::GmoMaterial m;
        m.name = std::move(name);
        m.color = {1, 1, 1, alpha};
        m.has_blend = blend;
        m.blend_operation = op;
        m.blend_source = src;
        m.blend_destination = dst;
        return m;
    };
    model.materials = {material("add", 1, true, 0, 6, 1), material("half", 0.5f, false, 0, 0, 0),
                       material("odd", 1, true, 1, 2, 3), material("plain", 1, false, 0, 0, 0)};
    // A material with a states entry is expected to get shading_type 3, while a material without
    // one keeps the other fields at their defaults.
    model.materials[3].states = {{0, 0}};
    model.materials[0].texture = 0;
    model.materials[2].texture = 0;
    // The texture has no data, so nothing is decoded. Material 0 references it, but that
    // material's uses_texture_alpha stays false.
    model.textures = {{.name = "", .source_name = "missing.tga", .data = {}}};
    Strings warnings;
    std::uint64_t primitives = 0;
    const auto document = build_gmo_gltf(model, warnings, primitives);
    // The expected values are: the triple 0,6,1 gives blend_type 1; alpha 0.5 without blending
    // gives 5; the unsupported triple 1,2,3 also gives 5 and adds a warning; the plain material
    // gives 0.
    EXPECT_EQ(document.materials[0].blend_type, 1);
    EXPECT_TRUE(document.materials[0].blended);
    EXPECT_FALSE(document.materials[0].uses_texture_alpha);  // no decoded texture
    EXPECT_EQ(document.materials[1].blend_type, 5);
    EXPECT_TRUE(document.materials[1].blended);
    EXPECT_EQ(document.materials[2].blend_type, 5);
    EXPECT_EQ(document.materials[3].blend_type, 0);
    EXPECT_EQ(document.materials[3].shading_type, 3);
    // The texture warning comes before the material warning, which means textures are handled
    // before materials.
    EXPECT_EQ(warnings, (Strings{"Texture reference has no embedded image: missing.tga",
                                 "Unsupported GMO blend function on material odd: 1,2,3"}));
}

TEST(GmoModelConversion, TextureFileNamesStayDistinctEvenWhenDecodingFails) {
    gmo::GmoModel model;
    // The first texture claims the name face even though its one-byte TGA fails to decode, so the
    // second face.tga becomes face_1. The two nameless textures get texture_2 and texture_3, which
    // match their positions. Only the three textures that decode produce images.
    model.textures = {{.name = "a", .source_name = "face.tga", .data = {1, 0, 0, 0, 'B'}},
                      {.name = "b", .source_name = "face.tga", .data = half_transparent_tga()},
                      {.name = "", .source_name = "", .data = half_transparent_tga()},
                      {.name = "", .source_name = "", .data = half_transparent_tga()}};
    Strings warnings;
    std::uint64_t primitives = 0;
    const auto document = build_gmo_gltf(model, warnings, primitives);
    ASSERT_EQ(document.images.size(), 3u);
    EXPECT_EQ(document.images[0].file, "textures/face_1.png");
    EXPECT_EQ(document.images[1].file, "textures/texture_2.png");
    EXPECT_EQ(document.images[2].file, "textures/texture_3.png");
    EXPECT_EQ(warnings, Strings{"Could not decode texture face.tga: Embedded GMO TGA header is truncated"});
}

// An import keeps the earlier copy of a model that lost part of its file.
TEST(GmoModelConversion, AModelWhoseTextureCannotBeDecodedIsIncomplete) {
    TempRoot root;
    gmo::GmoModel model = skinned_model();
    ASSERT_FALSE(model.textures.empty());
    model.textures[0].data = {1, 0, 0, 0, 'B'};
    const auto record = kest::convert::convert_gmo_model(model, root.path() / "out");
    EXPECT_TRUE(record.incomplete);
    // rfind with position 0 works as a starts-with check on the first warning.
    EXPECT_EQ(record.warnings.front().rfind("Could not decode texture ", 0), 0u) << record.warnings.front();
}

TEST(GmoModelConversion, SkinProblemsAreWarnings) {
    gmo::GmoModel model = skinned_model();
    // Skin joint 0 appears twice. The test then gives its second occurrence (entry 2) a bind
    // matrix that differs from the first.
    model.bones[1].bone_table = {0, 1, 0};
    model.bones[1].bind_matrices = {kest::math::Mat4{}, kest::math::Mat4{}, kest::math::Mat4{}};
    model.bones[1].bind_matrices[2].m[0] = 3;
    Strings warnings;
    std::uint64_t primitives = 0;
    auto document = build_gmo_gltf(model, warnings, primitives);
    // The duplicate is dropped and the joint list keeps its first order, {0, 1}.
    EXPECT_EQ(document.skins[0].joints, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(warnings[0], "Duplicate skin joint has a different inverse bind matrix; the first matrix was kept");

    // The model has only two bones, so joint 5 does not exist. The whole skin is dropped, and the
    // node and primitives lose their skinning.
    model.bones[1].bone_table = {0, 5};
    warnings.clear();
    document = build_gmo_gltf(model, warnings, primitives);
    EXPECT_TRUE(document.skins.empty());
    EXPECT_EQ(warnings[0], "Skin contains an invalid bone node reference");
    EXPECT_EQ(document.nodes[1].skin, -1);
    EXPECT_FALSE(document.meshes[0].primitives[0].skinned);
}

// Part 0 of a model: `vertex_count` 8-bit positions, the three corners of every triple apart,
// and one mesh with these draws.
GmoChunkSpec part_of(std::uint32_t vertex_count, std::vector<GmoChunkSpec> draws) {
    // Each vertex gets three signed bytes. x cycles 0, 10, 20 and y changes every three vertices,
    // so the three corners of each sequential triple are distinct and no triangle is degenerate.
    kest::test::GmoVertexWriter vertices;
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        vertices.vertex().s8(static_cast<int>(i % 3) * 10).s8(static_cast<int>(i / 3 % 100) - 50).s8(0);
    }
    const GmoChunkSpec array =
        kest::test::gmo_vertex_array("v", kest::test::GmoVertexFormat{.position = 1}.word(), vertex_count, 1, vertices.take());
    // The part chunk contains the vertex array named v, followed by a mesh chunk named m that
    // holds the given draws.
    return GmoChunkSpec{.type = 5, .name = "body", .children = {array, GmoChunkSpec{.type = 6, .name = "m", .children = std::move(draws)}}};
}

// A model whose one bone draws the part.
gmo::GmoModel model_of(const GmoChunkSpec& part) {
    const GmoChunkSpec bone{.type = 4, .name = "root", .children = {kest::test::gmo_word_attribute(0x804E, {0x51000})}};
    // The model has one bone chunk and the part, and it is encoded and then parsed again with the
    // real reader.
    return gmo::parse_gmo(kest::test::build_gmo_model("model", {bone, part}));
}

// Builds a draw of count sequential indices beginning at vertex start.
GmoChunkSpec sequential_list(std::uint32_t start, std::uint32_t count) {
    return kest::test::gmo_draw(0x71000, 0x103, count, kest::test::gmo_words({start}));
}

TEST(GmoModelConversion, TheFileIsLaidOutByteForByte) {
    TempRoot root;
    const gmo::GmoModel model = model_of(part_of(3, {sequential_list(0, 3)}));
    const auto record = kest::convert::convert_gmo_model(model, root.path() / "m");
    // The text is compared with a stored golden file, and the glTF validator checks the output as
    // well.
    EXPECT_TRUE(kest::test::matches_golden_text("convert", "gmo_triangle_model", read_bytes(record.gltf_path)));
    kest::test::expect_valid_gltf(record.gltf_path);
}

// Draws are bounded one by one: every draw of a part may name all of its vertices.
TEST(GmoModelConversion, EveryDrawMayNameEveryVertexOfItsPart) {
    TempRoot root;
    const GmoChunkSpec part = part_of(200, {sequential_list(0, 200), sequential_list(0, 200),
                                           sequential_list(0, 200), sequential_list(0, 200)});
    // Four draws of 200 indices each name more vertices than the encoded part has bytes. The test
    // uses this to show that draws are checked one at a time against the vertex count, not against
    // the chunk size.
    ASSERT_LT(kest::test::encode_gmo_chunk(part).size(), 4u * 200u);  // more indices than the part has bytes
    const auto record = kest::convert::convert_gmo_model(model_of(part), root.path() / "m");
    EXPECT_EQ(record.primitive_count, 4u);
    EXPECT_TRUE(record.warnings.empty()) << record.warnings.front();
    const json gltf = read_json(record.gltf_path);
    for (const json& primitive : gltf["meshes"][0]["primitives"]) {
        // 200 sequential indices make 66 whole triangles, and 66 × 3 = 198. The last two indices
        // are dropped.
        EXPECT_EQ(gltf["accessors"][primitive["indices"].get<int>()]["count"], 198);
    }
    kest::test::expect_valid_gltf(record.gltf_path);
}

// Of five vertices, a triangle of three from index 2 is the last one drawn; one that starts
// further on names a vertex that does not exist and is dropped like any such triangle.
TEST(GmoModelConversion, ASequentialTrianglePastTheLastVertexIsDroppedWithoutAWarning) {
    struct Case {
        std::uint32_t start;
        std::uint64_t primitives;
    };
    // With five vertices, start 1 uses vertices 1–3 and start 2 uses 2–4, so both are kept. Start
    // 3 would need vertex 5 and start 10 would need vertex 12, so neither is kept. Either way
    // there is no warning, and a draw with no triangles left adds no primitive.
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 0}, Case{10, 0}}) {
        TempRoot root;
        const auto record = kest::convert::convert_gmo_model(model_of(part_of(5, {sequential_list(c.start, 3)})), root.path() / "m");
        EXPECT_EQ(record.primitive_count, c.primitives) << c.start;
        EXPECT_TRUE(record.warnings.empty()) << c.start << ": " << record.warnings.front();
    }
}

TEST(GmoPrimitives, StripsFansAndLists) {
    using kest::convert::triangulate_gmo_draw;
    using U = std::vector<std::uint32_t>;
    // The five strip indices give three triangles, and every second triangle has its first two
    // corners swapped to keep the winding: (0,1,2), (2,1,3), (2,3,4).
    EXPECT_EQ(triangulate_gmo_draw({.primitive = 4, .indices = {0, 1, 2, 3, 4}}), (U{0, 1, 2, 2, 1, 3, 2, 3, 4}));
    // Both triangles of this strip repeat index 1, so both are degenerate and are dropped.
    EXPECT_EQ(triangulate_gmo_draw({.primitive = 4, .indices = {0, 1, 1, 2}}), U{});
    // A fan keeps its first index as the shared corner: (0,1,2), (0,2,3).
    EXPECT_EQ(triangulate_gmo_draw({.primitive = 5, .indices = {0, 1, 2, 3}}), (U{0, 1, 2, 0, 2, 3}));
    // A list uses whole triples, and the seventh index is dropped. Primitive 6 is not handled and
    // gives no triangles.
    EXPECT_EQ(triangulate_gmo_draw({.primitive = 3, .indices = {0, 1, 2, 3, 4, 5, 6}}), (U{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(triangulate_gmo_draw({.primitive = 6, .indices = {0, 1, 2}}), U{});
}

TEST(GmoPrimitives, VerticesMergeOnlyWhenEveryBitIsEqual) {
    gmo::GmoVertexArray array;
    array.vertices = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0), vertex(0, 0, 0), vertex(0, 0, 0)};
    array.vertices[4].normal.x = -0.0f;
    // emit returns the index of an output vertex, and reuses an earlier index when the attributes
    // match exactly.
    kest::convert::GmoVertexEmitter emitter(array, {}, {}, 6);
    EXPECT_EQ(emitter.emit(0), 0u);
    EXPECT_EQ(emitter.emit(3), 0u);  // identical attributes
    EXPECT_EQ(emitter.emit(4), 1u);  // -0.0 differs from 0.0
    // Two distinct output vertices of three position floats each give 6 floats.
    EXPECT_EQ(emitter.positions.size(), 6u);
}

TEST(GmoPrimitives, JointsComeThroughThePaletteAndABadEntryIsWarnedOnce) {
    gmo::GmoVertex v = vertex(0, 0, 0, 6);
    for (std::size_t s = 0; s < 6; ++s) v.weights[s] = 1.0f / 6;
    const std::vector<std::uint16_t> joint_map{7, 8, 9, 10, 11, 12};
    bool invalid = false;
    // Each weight slot s goes through the bone table to a palette index, and joint_map turns that
    // palette index into a joint. For example, slot 0 maps to palette 5 and joint_map[5] = 12. Six
    // weights need the second joint set of four.
    const auto six = kest::convert::make_gmo_vertex(v, std::vector<std::uint32_t>{5, 4, 3, 2, 1, 0}, joint_map, invalid);
    EXPECT_EQ(six.joints, (std::array<std::uint16_t, 8>{12, 11, 10, 9, 8, 7, 0, 0}));
    EXPECT_TRUE(six.uses_second_set);
    EXPECT_FALSE(invalid);
    v.weight_count = 3;
    // Weight slot 2 has no bone-table entry, so its joint becomes 0 and invalid is set. The flag
    // is only ever raised here and is not cleared, so the caller can warn once.
    const auto three = kest::convert::make_gmo_vertex(v, std::vector<std::uint32_t>{0, 1}, joint_map, invalid);
    EXPECT_EQ(three.joints[2], 0);
    EXPECT_TRUE(invalid);
    // An empty joint_map gives an unskinned vertex.
    const auto unskinned = kest::convert::make_gmo_vertex(v, std::vector<std::uint32_t>{0, 1}, {}, invalid);
    EXPECT_FALSE(unskinned.skinned);
}

TEST(GmoAnimation, MatricesDecomposeAndQuaternionsAreUnit) {
    const auto q = kest::convert::rotation_to_quaternion({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    // The quaternion is ordered x, y, z, w.
    EXPECT_EQ(q, (std::array<float, 4>{0, 0, 0, 1}));
    // 180 degrees about y: the trace is -1, r00 = r22 = -1, r11 = 1.
    const auto turn = kest::convert::rotation_to_quaternion({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}});
    EXPECT_FLOAT_EQ(turn[1], 1.0f);
    kest::convert::GmoGltfDocument document;
    kest::convert::GmoGltfAnimation animation;
    // One key time with two output values is a two-component output, which is rejected with an
    // error.
    EXPECT_EQ(kest::test::error_of([&] { kest::convert::add_gmo_animation_channel(document, animation, 0, "scale", {0}, {1, 1}, 2); }),
              "Unsupported GMO animation output dimension");
    // Here two key times come with three values at dimension 3, which would need six. The call
    // adds no channel and does not throw.
    kest::convert::add_gmo_animation_channel(document, animation, 0, "scale", {0, 1}, {1, 1, 1}, 3);
    EXPECT_TRUE(animation.channels.empty());
}

TEST(GmoTextureImages, DecoderErrors) {
    // Decodes the payload as texture t and returns the error text, or "(no error)" if decoding
    // succeeds.
    const auto decode = [](std::vector<std::uint8_t> payload) {
        return kest::test::error_of([&] {
            kest::convert::decode_embedded_gmo_image({.name = "t", .source_name = "t.bmp", .data = payload}, "textures/t.png");
        });
    };
    // Builds a prefix with the 4-byte size, followed by a 2-pixel-wide BMP: the 14-byte file
    // header, the 40-byte info header, 64 bytes of palette space, and 16 bytes of pixels. A 24-bit
    // image has rows of 2 × 3 = 6 bytes padded to 8, and 2 rows make the 16 bytes. A negative
    // height is stored as its unsigned bits.
    const auto bmp = [](std::uint16_t bits, std::uint32_t compression, std::int32_t height) {
        ByteWriter file;
        file.text("BM").u32(0).u32(0).u32(54 + 64).u32(40).u32(2).u32(static_cast<std::uint32_t>(height)).u16(1).u16(bits);
        file.u32(compression).u32(0).u32(0).u32(0).u32(0).u32(0).zeros(64).zeros(16);
        const auto bytes = file.take();
        return ByteWriter().u32(static_cast<std::uint32_t>(bytes.size())).bytes(bytes).take();
    };
    // Three bytes cannot hold the 4-byte size prefix.
    EXPECT_EQ(decode({1, 2, 3}), "Embedded GMO image header is truncated");
    // Both a size of 0 and a size of 9 are rejected here; the 9 is larger than the single byte
    // that follows.
    EXPECT_EQ(decode({0, 0, 0, 0, 1}), "Embedded GMO image size is invalid");
    EXPECT_EQ(decode({9, 0, 0, 0, 1}), "Embedded GMO image size is invalid");
    EXPECT_EQ(decode({1, 0, 0, 0, 'B'}), "Embedded GMO TGA header is truncated");
    // Compression 1 is rejected as a layout, and a 16-bit depth is rejected as a pixel format.
    EXPECT_EQ(decode(bmp(24, 1, 2)), "Embedded GMO BMP layout is unsupported");
    EXPECT_EQ(decode(bmp(16, 0, 2)), "Embedded GMO BMP pixel format is unsupported");
    EXPECT_EQ(decode(bmp(24, 0, 2)), "(no error)");
    EXPECT_EQ(decode(bmp(4, 0, -2)), "(no error)");  // 16 palette entries fit the 64 bytes
    std::vector<std::uint8_t> rle = tga_payload(1, 1, {0, 0, 0, 0});
    // Offset 2 of the TGA header, after the 4-byte prefix, holds the image type. Setting it to 10
    // makes it unsupported.
    rle[4 + 2] = 10;
    EXPECT_EQ(decode(rle), "Embedded GMO TGA image type is unsupported");
    const auto flipped = kest::convert::decode_embedded_gmo_image(
        {.name = "", .source_name = "s", .data = [] {
             auto p = tga_payload(1, 2, {1, 2, 3, 4, 5, 6, 7, 8});
             // The 1×2 image is stored bottom row first, so the output puts the rows in the other
             // order. Each pixel also swaps its first and third bytes: 5,6,7,8 becomes 7,6,5,8.
             // The empty name falls back to the source name s.
             p[4 + 17] = 0x00;  // bottom row first
             return p;
         }()},
        "textures/s.png");
    EXPECT_EQ(flipped.name, "s");
    EXPECT_EQ(flipped.pixels, (std::vector<std::uint8_t>{7, 6, 5, 8, 3, 2, 1, 4}));
}

TEST(GmoTextureKeys, FileNameThenStem) {
    using kest::convert::gmo_texture_keys;
    // The key is made by trimming the name, keeping what follows the last backslash, and
    // lowercasing it. The file name comes first and its stem second.
    EXPECT_EQ(gmo_texture_keys("C:\\TEX\\Body01.TGA "), (Strings{"body01.tga", "body01"}));
    // ".tga" gives only one key, and a blank name gives none.
    EXPECT_EQ(gmo_texture_keys(".tga"), Strings{".tga"});
    EXPECT_EQ(gmo_texture_keys("  \t"), Strings{});
}

// A package of GMO files from the shared builder: a model with a texture chunk named
// `texture_name` carrying `image` (no image when empty).
std::vector<std::uint8_t> package_model(const std::string& name, const std::string& texture_source,
                                        const std::vector<std::uint8_t>& image) {
    using kest::test::GmoChunkSpec;
    // The source name is stored null-terminated and padded with zeros to a multiple of 4 bytes.
    std::vector<std::uint8_t> source(texture_source.begin(), texture_source.end());
    source.push_back(0);
    while (source.size() % 4 != 0) source.push_back(0);
    GmoChunkSpec texture{.type = 10, .name = "tex", .children = {kest::test::gmo_attribute(0x8012, source)}};
    // The image attribute is added only when there is image data, so models without it only
    // reference the texture.
    if (!image.empty()) texture.children.push_back(kest::test::gmo_attribute(0x8013, image));
    return kest::test::build_gmo_model(name, {texture});
}

TEST(GmoPackages, FoldersAreNumberedAndTexturesAreSharedAcrossModels) {
    TempRoot root;
    const fs::path out = root.path() / "out";
    const auto package = kest::test::build_pak({package_model("stage01.gmo", "C:\\t\\body01.tga", half_transparent_tga()),
                                                package_model("a b/c", "BODY01.TGA", {}),
                                                package_model("...", "body01", {})});
    // The name list is used by index. An empty entry falls back to the model's own name without
    // its .gmo extension, and a missing entry does the same, which gives 0_stage01. The second
    // model uses "given". For the third model, "..." leaves no usable name, so model is used.
    const std::vector<std::string> names{"", "given"};
    const auto records = kest::convert::convert_psp_model_package(package, out, {}, names);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].name, "a b/c");  // the model's own name, whatever named the folder
    EXPECT_TRUE(fs::exists(out / "0_stage01" / "model.gltf"));
    EXPECT_TRUE(fs::exists(out / "1_given" / "model.gltf"));
    EXPECT_TRUE(fs::exists(out / "2_model" / "model.gltf"));
    // The second and third models take the first one's image.
    EXPECT_EQ(read_json(out / "1_given" / "textures" / "textures.json")["references"][0]["embedded"], true);
    // BODY01.TGA and body01 reduce to the same keys as C:\t\body01.tga, so both later models get
    // the first model's decoded image.
    EXPECT_TRUE(fs::exists(out / "2_model" / "textures" / "body01.png"));

    fs::remove_all(out);
    // Only index 2 of the selection exists. Index 7 is skipped without an error.
    const std::vector<std::uint32_t> selection{2, 7};
    EXPECT_EQ(kest::convert::convert_psp_model_package(package, out, selection, {}).size(), 1u);
    EXPECT_TRUE(fs::exists(out / "2_model"));
    EXPECT_FALSE(fs::exists(out / "0_stage01"));

    // A malformed model anywhere fails the whole package before anything is written.
    fs::remove_all(out);
    // The broken second entry is not selected, but it still makes the call throw, which shows that
    // every model is parsed before anything is written.
    auto broken = kest::test::build_pak({package_model("x", "t", {}), {'O', 'M', 'G', '.', '0', '0', '.', '1', 'P', 'S', 'P', 0}});
    EXPECT_THROW(kest::convert::convert_psp_model_package(broken, out, selection, {}), gmo::DecodeError);
    EXPECT_FALSE(fs::exists(out));
}

TEST(GmoPackages, AReadOnlyFolderFailsWithoutLeavingFiles) {
    TempRoot root;
    const fs::path folder = root.path() / "m";
    fs::create_directories(folder);
    // The parent folder needs full permissions so TempRoot can clean up. Only the model folder is
    // made read-only.
    fs::permissions(root.path(), fs::perms::all);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const gmo::GmoModel model = skinned_model();
    // run_without_root is used because a root user would bypass the permission check.
    EXPECT_TRUE(kest::test::run_without_root([&] {
        EXPECT_EQ(kest::test::error_of([&] { kest::convert::convert_gmo_model(model, folder); }),
                  "Could not create GMO glTF buffer");
    }));
    // The permissions are restored first so the folder can be listed and later removed. Being
    // empty shows that the failure left no files behind.
    fs::permissions(folder, fs::perms::all);
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace gmo_model_conversion_test
