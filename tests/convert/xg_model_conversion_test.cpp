// XG models from the shared builders, converted and read back: the written glTF field by
// field, the files on disk, and the failures a package or a folder can cause.
#include "convert/xg_model_conversion.hpp"

#include "convert/xg_animation.hpp"
#include "core/text.hpp"
#include "filetypes/xg/xg_reader.hpp"
#include "support/error_of.hpp"
#include "support/gltf_validator.hpp"
#include "support/golden_file.hpp"
#include "support/json_file.hpp"
#include "support/png_check.hpp"
#include "support/temp_root.hpp"
#include "support/without_root.hpp"
#include "support/xg_packages.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace xg_model_conversion_test {
namespace {

namespace fs = std::filesystem;
namespace xg = kest::filetypes::xg;
using kest::convert::convert_xgm_models;
using kest::test::add_triangle_mesh;
using kest::test::build_xgm;
using kest::test::read_bytes;
using kest::test::read_json;
using kest::test::TempRoot;
using kest::test::textured_triangle_model;
using kest::test::xgm_model;
using kest::test::xgm_texture;
using kest::test::XgBuilder;
using nlohmann::json;
using Strings = std::vector<std::string>;

// glTF forbids empty top-level arrays; every array the document holds has elements.
void expect_no_empty_arrays(const json& gltf) {
    // Only the document's direct members are walked. An empty array nested inside a mesh or an
    // extras object would pass unnoticed.
    for (const auto& [key, value] : gltf.items()) {
        if (value.is_array()) {
            EXPECT_FALSE(value.empty()) << key;
        }
    }
}

// root is declared before out, so it is constructed first, which out's initialiser needs. Each
// test gets a fresh temporary tree.
class XgModelConversion : public testing::Test {
protected:
    TempRoot root;
    fs::path out = root.path() / "models";

    // Every fixture test converts into the same out folder. Each model then gets a subfolder
    // there.
    kest::convert::ModelConversionResult convert(const std::vector<std::uint8_t>& package) {
        return convert_xgm_models(package, out);
    }
};

TEST_F(XgModelConversion, ASkinnedAnimatedModelIsWrittenFieldByField) {
    // The timing tuple reappears below in animation_timings as playback_length 90,
    // keyframe_interval 1, start_keyframe 0 and speed_mode 2.
    const auto package = build_xgm({xgm_texture("Skin.TM2")},
                                   {xgm_model("chara.xg", kest::test::skinned_animated_model(), {{90, 1, 0, 2}})});
    const auto result = convert(package);
    EXPECT_EQ(result.converted, Strings{"chara.xg"});
    EXPECT_TRUE(result.warnings.empty());

    // The model's folder is its name cut at the first dot, so "chara.xg" gives "chara".
    const fs::path folder = out / "chara";
    const json gltf = read_json(folder / "model.gltf");
    expect_no_empty_arrays(gltf);
    EXPECT_EQ(gltf["asset"]["version"], "2.0");
    const json& kest = gltf["asset"]["extras"]["kest"];
    EXPECT_EQ(kest["format"], "kest-xg-model");
    EXPECT_EQ(kest["source_model"], "chara.xg");
    EXPECT_EQ(kest["frame_rate"], 30);
    EXPECT_EQ(kest["animation_timings"],
              json::parse(R"([{"index":0,"playback_length":90,"keyframe_interval":1,"start_keyframe":0,"speed_mode":2}])"));

    // Nodes: the two matrices (z negated), then the mesh under hip_m through the dag.
    const json& nodes = gltf["nodes"];
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], json::parse(R"({"name":"root_m","children":[1],"translation":[0,0,-2],"rotation":[0,0,0,1],"scale":[1,1,1]})"));
    EXPECT_EQ(nodes[1]["name"], "hip_m");
    EXPECT_EQ(nodes[1]["children"], json::parse("[2]"));
    EXPECT_EQ(nodes[2]["name"], "body");
    EXPECT_EQ(nodes[2]["mesh"], 0);
    EXPECT_EQ(nodes[2]["skin"], 0);
    EXPECT_EQ(gltf["scenes"][0]["nodes"], json::parse("[0]"));

    const json& skin = gltf["skins"][0];
    EXPECT_EQ(skin["name"], "chara_Skeleton");
    // The joints are the node indices of root_m and hip_m, the two matrix nodes.
    EXPECT_EQ(skin["joints"], json::parse("[0,1]"));

    // Materials: the texture is found by its file name; the second pass has no texture.
    const json& materials = gltf["materials"];
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]["name"], "skin_mat");
    EXPECT_EQ(materials[0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
    EXPECT_EQ(materials[0]["alphaMode"], "OPAQUE");
    EXPECT_EQ(materials[0]["extras"]["kest"]["uses_texture_alpha"], true);
    EXPECT_FALSE(materials[1]["pbrMetallicRoughness"].contains("baseColorTexture"));
    EXPECT_EQ(materials[1]["alphaMode"], "BLEND");
    EXPECT_EQ(materials[1]["extras"]["kest"]["wrap_texture"], true);  // u_tile 1
    // The image keeps the package entry's spelling as its name, while the uri uses the lower-cased
    // stem with a .png extension.
    EXPECT_EQ(gltf["images"], json::parse(R"([{"name":"Skin.TM2","uri":"textures/skin.png"}])"));
    EXPECT_EQ(gltf["textures"], json::parse(R"([{"source":0,"sampler":0}])"));
    // 9987 is glTF's LINEAR_MIPMAP_LINEAR filter code.
    EXPECT_EQ(gltf["samplers"][0]["minFilter"], 9987);
    EXPECT_EQ(kest::test::pngcheck_problems(folder / "textures" / "skin.png"), "");

    // One mesh, one primitive per pass sharing every accessor.
    const json& primitives = gltf["meshes"][0]["primitives"];
    ASSERT_EQ(primitives.size(), 2u);
    EXPECT_EQ(primitives[0]["material"], 0);
    EXPECT_EQ(primitives[1]["material"], 1);
    // Equal attribute objects mean both passes index the same accessors, so the vertex data is
    // stored once for the mesh.
    EXPECT_EQ(primitives[0]["attributes"], primitives[1]["attributes"]);
    EXPECT_EQ(primitives[0]["extras"]["kest"]["cull_func"], 1);
    EXPECT_EQ(primitives[0]["extras"]["kest"]["skinned"], true);
    const json& attributes = primitives[0]["attributes"];
    for (const char* name : {"POSITION", "NORMAL", "TEXCOORD_0", "COLOR_0", "JOINTS_0", "WEIGHTS_0"}) {
        EXPECT_TRUE(attributes.contains(name)) << name;
    }
    const json& accessors = gltf["accessors"];
    const json& position = accessors[attributes["POSITION"].get<int>()];
    EXPECT_EQ(position["count"], 3);
    // Bounds are taken per axis over the three vertices, and every vertex sits at z -1.
    EXPECT_EQ(position["min"], json::parse("[0,0,-1]"));
    EXPECT_EQ(position["max"], json::parse("[1,2,-1]"));
    // NORMAL carries no bounds, while POSITION must, as glTF requires.
    EXPECT_FALSE(accessors[attributes["NORMAL"].get<int>()].contains("min"));
    // 5123 is UNSIGNED_SHORT, which caps joint indices at 65535, the limit tested further down.
    EXPECT_EQ(accessors[attributes["JOINTS_0"].get<int>()]["componentType"], 5123);

    // The vertex interpolator: frames 0 and 10 as geometry animation and as morph targets.
    const json& geometry = primitives[0]["extras"]["kest"]["geometry_animation"];
    EXPECT_EQ(geometry["position"]["times"], json::parse("[0,10]"));
    EXPECT_EQ(geometry["position"]["interpolation_type"], 1);
    EXPECT_FALSE(geometry.contains("normal"));
    // One zero weight per morph target, so the mesh shows its base shape until the animation
    // drives the weights.
    EXPECT_EQ(gltf["meshes"][0]["weights"], json::parse("[0,0]"));
    EXPECT_EQ(gltf["meshes"][0]["extras"]["targetNames"], json::parse(R"(["frame_0","frame_10"])"));
    ASSERT_EQ(primitives[0]["targets"].size(), 2u);
    for (const json& target : primitives[0]["targets"]) {
        EXPECT_FALSE(target.contains("NORMAL"));
        const json& delta = accessors[target["POSITION"].get<int>()];
        EXPECT_TRUE(delta.contains("min") && delta.contains("max"));  // glTF requires both
    }
    // Key 1 moves vertex 2 from (0, 2, -1) to (0, 0.5, -1).
    EXPECT_EQ(accessors[primitives[0]["targets"][1]["POSITION"].get<int>()]["min"], json::parse("[0,-1.5,0]"));

    // One animation: hip_m's translation and rotation, then the morph weights of node 2.
    ASSERT_EQ(gltf["animations"].size(), 1u);
    const json& animation = gltf["animations"][0];
    EXPECT_EQ(animation["name"], "KEST_GLOBAL_XG");
    // Channel order is fixed: the joint's translation, then its rotation, then the mesh node's
    // morph weights.
    EXPECT_EQ(animation["channels"], json::parse(R"([
        {"sampler":0,"target":{"node":1,"path":"translation"}},
        {"sampler":1,"target":{"node":1,"path":"rotation"}},
        {"sampler":2,"target":{"node":2,"path":"weights"}}])"));
    // Morph weights switch from one target to the next instead of blending.
    EXPECT_EQ(animation["samplers"][2]["interpolation"], "STEP");
    const json& times = accessors[animation["samplers"][0]["input"].get<int>()];
    EXPECT_EQ(times["min"], json::parse("[0]"));
    EXPECT_EQ(times["max"], json::parse("[1]"));

    // The buffer file is the buffer, whole words long.
    const auto bin_size = fs::file_size(folder / "model.bin");
    EXPECT_EQ(gltf["buffers"][0]["byteLength"], bin_size);
    EXPECT_EQ(bin_size % 4, 0u);
    EXPECT_FALSE(fs::exists(folder / "model.bin.tmp"));
}

TEST_F(XgModelConversion, TheTextLayoutIsPrettyOutsideAndCompactInside) {
    // The name holds a quote and two non-ASCII bytes. The folder "a___" shows each of those three
    // bytes replaced by one underscore.
    convert(build_xgm({}, {xgm_model("a\"\xC3\x84.xg", textured_triangle_model("x.tm2"))}));
    const std::string text = read_bytes(out / "a___" / "model.gltf");
    EXPECT_TRUE(text.starts_with("{\n  \"asset\": {\n    \"version\": \"2.0\",\n")) << text;
    EXPECT_NE(text.find("        \"source_model\": \"a\\\"\\u00C3\\u0084.xg\",\n"), std::string::npos) << text;
    // An empty timing list is still written, as an opening and a closing bracket on separate
    // lines.
    EXPECT_NE(text.find("        \"animation_timings\": [\n        ]\n"), std::string::npos);
    // Inside the top-level arrays, each item is written compactly on one line with a six-space
    // indent.
    EXPECT_NE(text.find("\n    {\"name\":\"tri\",\"primitives\":[\n      {\"attributes\":{\"POSITION\":0,"),
              std::string::npos);
    // 156 is the buffer length of the textured triangle. The document ends with a closing brace
    // and a newline.
    EXPECT_TRUE(text.ends_with("\"byteLength\":156}]\n}\n")) << text.substr(text.size() - 80);
}

// The material's texture comes out of the XG reader normalised once; it must still be found
// however deep its folder was.
TEST_F(XgModelConversion, TexturesResolveFromAnyFolderDepth) {
    // The urls differ in folder depth, separator and case, yet all resolve to the package's
    // "skin.tm2". "other.tm2" is never referenced and gets no image.
    for (const char* url : {"skin.tm2", "Chars\\SKIN.TM2", "Textures\\Chars\\Skin.TM2", "Disc\\Textures\\Chars\\Skin.tm2"}) {
        SCOPED_TRACE(url);
        // Each pass starts from an empty folder, so files left by an earlier url cannot satisfy
        // the checks.
        fs::remove_all(out);
        convert(build_xgm({xgm_texture("other.tm2"), xgm_texture("skin.tm2")}, {xgm_model("m.xg", textured_triangle_model(url))}));
        const json gltf = read_json(out / "m" / "model.gltf");
        EXPECT_EQ(gltf["images"], json::parse(R"([{"name":"skin.tm2","uri":"textures/skin.png"}])"));
        EXPECT_EQ(gltf["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
    }
}

TEST_F(XgModelConversion, MaterialsSharingATextureShareOneImageAndAMissingTextureIsLeftOut) {
    XgBuilder xg;
    xg.define("xgTexture", "a").prop("url").str("One\\Skin.TM2").end();
    xg.define("xgTexture", "b").prop("url").str("two\\skin.tm2").end();
    xg.define("xgMaterial", "first").prop("inputTexture").ref("a").end();
    xg.define("xgMaterial", "second").prop("inputTexture").ref("b").end();
    // "Gone.TM2" names no defined xgTexture, so the third material is written without a texture
    // instead of failing the model.
    xg.define("xgMaterial", "lost").prop("inputTexture").ref("Gone.TM2").end();
    add_triangle_mesh(xg, "geo", "tri", "first");
    xg.dag({{"tri", {}}});
    convert(build_xgm({xgm_texture("SKIN.TM2")}, {xgm_model("m.xg", xg.take())}));
    const json gltf = read_json(out / "m" / "model.gltf");
    // Both texture urls match the single package texture regardless of folder and case, so only
    // one image is written and both materials point at it.
    EXPECT_EQ(gltf["images"].size(), 1u);
    EXPECT_EQ(gltf["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
    EXPECT_EQ(gltf["materials"][1]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
    EXPECT_FALSE(gltf["materials"][2]["pbrMetallicRoughness"].contains("baseColorTexture"));
}

TEST_F(XgModelConversion, PackageTexturesThatSanitiseAlikeGetDistinctFiles) {
    XgBuilder xg;
    // "a b.tm2" and "a_b.tm2" both sanitise to the file name "a_b".
    xg.define("xgTexture", "a").prop("url").str("a b.tm2").end();
    xg.define("xgTexture", "b").prop("url").str("a_b.tm2").end();
    xg.define("xgMaterial", "first").prop("inputTexture").ref("a").end();
    xg.define("xgMaterial", "second").prop("inputTexture").ref("b").end();
    add_triangle_mesh(xg, "geo", "tri", "first");
    xg.dag({{"tri", {}}});
    auto other = xgm_texture("a_b.tm2");
    // The second texture is 1 pixel wide, which lets its PNG be told apart from the first.
    other.imx = kest::test::build_imx({.width = 1, .height = 1, .data = {1, 2, 3, 255}});
    convert(build_xgm({xgm_texture("a b.tm2"), other}, {xgm_model("m.xg", xg.take())}));
    const json gltf = read_json(out / "m" / "model.gltf");
    // The first texture in package order keeps a_b.png, and the later clash gets the suffix _1.
    EXPECT_EQ(gltf["images"], json::parse(R"([{"name":"a b.tm2","uri":"textures/a_b.png"},
                                               {"name":"a_b.tm2","uri":"textures/a_b_1.png"}])"));
    // The IHDR width tells the two images apart.
    EXPECT_EQ(read_bytes(out / "m" / "textures" / "a_b.png")[19], 2);
    EXPECT_EQ(read_bytes(out / "m" / "textures" / "a_b_1.png")[19], 1);
}

TEST_F(XgModelConversion, ModelsWhoseNamesDifferAfterTheFirstDotGetTheirOwnFolders) {
    // All three names start with "body" before the first dot. The folders body, body_1 and body_2
    // follow package order.
    const auto result = convert(build_xgm({}, {xgm_model("body.lod1.xg", textured_triangle_model("x")),
                                               xgm_model("body.lod2.xg", textured_triangle_model("y")),
                                               xgm_model("body.xg", textured_triangle_model("z"))}));
    EXPECT_EQ(result.converted, (Strings{"body.lod1.xg", "body.lod2.xg", "body.xg"}));
    EXPECT_EQ(read_json(out / "body" / "model.gltf")["asset"]["extras"]["kest"]["source_model"], "body.lod1.xg");
    EXPECT_EQ(read_json(out / "body_1" / "model.gltf")["asset"]["extras"]["kest"]["source_model"], "body.lod2.xg");
    EXPECT_EQ(read_json(out / "body_2" / "model.gltf")["asset"]["extras"]["kest"]["source_model"], "body.xg");
}

TEST_F(XgModelConversion, AModelWithoutMeshesIsSkippedAndABrokenOneBecomesAWarning) {
    XgBuilder no_mesh;
    // A geometry with zero vertices and no mesh: the model is skipped with no warning, and no
    // folder is made.
    no_mesh.define("xgBgGeometry", "g").prop("vertices").u32(0).u32(0).end();
    auto package = build_xgm({}, {xgm_model("empty.xg", no_mesh.take()), xgm_model("bad.xg", {'X', 'G'}),
                                  xgm_model("good.xg", textured_triangle_model("t"))});
    auto result = convert(package);
    EXPECT_EQ(result.converted, Strings{"good.xg"});
    // A model that fails to parse becomes a warning prefixed with its name, and the other models
    // still convert.
    EXPECT_EQ(result.warnings, Strings{"bad.xg: XG file does not start with XGBv1.00"});
    EXPECT_FALSE(fs::exists(out / "empty"));

    // A model entry whose size runs past the package's end.
    const auto last = build_xgm({}, {xgm_model("long.xg", textured_triangle_model("t"))});
    const auto xgm = kest::filetypes::xgm::parse_xgm(last);
    auto model = xgm.models[0];
    // Growing the entry by one byte makes it end one byte past the package, which convert_xg_model
    // rejects before reading.
    model.size += 1;
    EXPECT_EQ(kest::test::error_of([&] { kest::convert::convert_xg_model(last, xgm, model, out / "long"); }),
              "XG model extends beyond its XGM package");
    // A package that cannot be parsed at all throws, since there is no model to attach a warning
    // to.
    EXPECT_THROW(convert({1, 2, 3}), kest::filetypes::xgm::DecodeError);
}

TEST_F(XgModelConversion, ASceneWithoutMaterialsNamesNoMaterial) {
    XgBuilder xg;
    // "nothing" names no material, so the primitive gets no material index and the document no
    // materials array.
    add_triangle_mesh(xg, "geo", "tri", "nothing");
    xg.dag({{"tri", {}}});
    convert(build_xgm({}, {xgm_model("m.xg", xg.take())}));
    const json gltf = read_json(out / "m" / "model.gltf");
    expect_no_empty_arrays(gltf);
    EXPECT_FALSE(gltf.contains("materials"));
    // The sampler is present even with no texture: LINEAR (9729) magnification,
    // LINEAR_MIPMAP_LINEAR minification and REPEAT (10497) on both axes.
    EXPECT_EQ(gltf["samplers"], json::parse(R"([{"magFilter":9729,"minFilter":9987,"wrapS":10497,"wrapT":10497}])"));
    EXPECT_FALSE(gltf.contains("skins"));
    EXPECT_FALSE(gltf.contains("animations"));
    EXPECT_FALSE(gltf["meshes"][0]["primitives"][0].contains("material"));
    EXPECT_FALSE(gltf["meshes"][0]["primitives"][0]["attributes"].contains("JOINTS_0"));
    EXPECT_FALSE(gltf["nodes"][0].contains("skin"));
}

TEST_F(XgModelConversion, AModelWhoseMeshesAreAllUnusableWritesNoEmptyBuffer) {
    XgBuilder xg;
    xg.define("xgBgGeometry", "g").prop("vertices").u32(0).u32(0).end();
    xg.define("xgDagMesh", "m").prop("inputGeometry").ref("g").end();
    xg.dag({{"m", {}}});
    // A model whose only mesh draws nothing still counts as converted. It writes an empty buffer
    // file and omits the buffers and accessors arrays.
    EXPECT_EQ(convert(build_xgm({}, {xgm_model("m.xg", xg.take())})).converted, Strings{"m.xg"});
    const json gltf = read_json(out / "m" / "model.gltf");
    expect_no_empty_arrays(gltf);
    EXPECT_FALSE(gltf.contains("buffers"));
    EXPECT_FALSE(gltf.contains("accessors"));
    EXPECT_EQ(fs::file_size(out / "m" / "model.bin"), 0u);
}

// A folder the converter may not write in: the model becomes a warning and no file is left
// under a final name. Run without root's rights, which ignore folder permissions.
TEST_F(XgModelConversion, AReadOnlyModelFolderGivesAWarningAndNoFiles) {
    const fs::path folder = out / "m";
    fs::create_directories(folder / "textures");
    const auto package = build_xgm({}, {xgm_model("m.xg", textured_triangle_model("t"))});
    // The tree above the model folder is opened to every user, so the code run without root can
    // reach it. Only the model folder then loses its write rights.
    fs::permissions(root.path(), fs::perms::all);
    fs::permissions(out, fs::perms::all);
    fs::permissions(folder / "textures", fs::perms::all);
    // Read and search rights for all, with write rights for none.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    EXPECT_TRUE(kest::test::run_without_root([&] {
        const auto result = convert_xgm_models(package, out);
        EXPECT_TRUE(result.converted.empty());
        EXPECT_EQ(result.warnings,
                  Strings{"m.xg: Could not create glTF binary buffer: " + kest::path_to_generic_utf8(folder / "model.bin")});
    }));
    // Write rights come back before the existence checks below.
    fs::permissions(folder, fs::perms::all);
    // A failed write leaves neither the buffer nor its temporary file, and no glTF file either.
    EXPECT_FALSE(fs::exists(folder / "model.bin"));
    EXPECT_FALSE(fs::exists(folder / "model.bin.tmp"));
    EXPECT_FALSE(fs::exists(folder / "model.gltf"));
}

// Untextured, so the file shows the sampler the document always has.
TEST_F(XgModelConversion, TheFileIsLaidOutByteForByte) {
    XgBuilder xg;
    // A diffuse colour with no texture, so the golden text holds no image or texture entries.
    xg.define("xgMaterial", "mat").prop("diffuse").floats({1, 0.5f, 0.25f, 1}).end();
    add_triangle_mesh(xg, "geo", "tri", "mat");
    xg.dag({{"tri", {}}});
    convert(build_xgm({}, {xgm_model("tri.xg", xg.take(), {{90, 1, 0, 2}})}));
    // Compares the whole text with the stored golden copy, then runs the glTF validator on the
    // same file.
    EXPECT_TRUE(kest::test::matches_golden_text("convert", "xg_triangle_model", read_bytes(out / "tri" / "model.gltf")));
    kest::test::expect_valid_gltf(out / "tri" / "model.gltf");
}

// Meshes that draw one geometry between them are each bounded by its vertices alone.
TEST_F(XgModelConversion, SeveralMeshesDrawingOneWholeGeometryConvert) {
    // Four meshes draw the same 300-index geometry. Each must convert without a warning.
    const auto result = convert(build_xgm({}, {xgm_model("m.xg", kest::test::meshes_sharing_one_geometry(4, 300))}));
    EXPECT_EQ(result.converted, Strings{"m.xg"});
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    const json gltf = read_json(out / "m" / "model.gltf");
    ASSERT_EQ(gltf["meshes"].size(), 4u);
    for (const json& mesh : gltf["meshes"]) {
        // Each mesh's index accessor keeps all 300 indices.
        EXPECT_EQ(gltf["accessors"][mesh["primitives"][0]["indices"].get<int>()]["count"], 300);
    }
    kest::test::expect_valid_gltf(out / "m" / "model.gltf");
}

// The reader keeps a mesh's indices as the file gives them; only the converter knows which
// geometry they index.
TEST_F(XgModelConversion, TrianglesNamingVerticesTheGeometryLacksAreLeftOut) {
    XgBuilder xg;
    xg.define("xgBgGeometry", "geo").prop("vertices");
    // Five positions, so valid indices run from 0 to 4.
    xg.vertices(kest::test::xg_position,
                {{{0, 0, 0, 1}}, {{1, 0, 0, 1}}, {{0, 1, 0, 1}}, {{1, 1, 0, 1}}, {{2, 1, 0, 1}}});
    xg.end();
    // A longer geometry elsewhere in the file lets the lists run past the first one's end.
    xg.define("xgBgGeometry", "longer").prop("vertices").vertices(kest::test::xg_uv, std::vector<kest::test::XgVertexSpec>(7));
    xg.end();
    // Sequential lists over the five vertices: (0, 1, 2) and (3, 4, 5); (2, 3, 4) alone; (4, 5, 6).
    for (const auto& [name, data] : std::vector<std::pair<std::string, std::vector<std::uint32_t>>>{
             {"part", {0, 3, 3}}, {"inside", {2, 3}}, {"outside", {4, 3}}}) {
        xg.define("xgDagMesh", name).prop("primType").u32(5).prop("triListCount").u32(2);
        xg.prop("triListData").u32_list(data).prop("inputGeometry").ref("geo").end();
    }
    xg.dag({{"part", {}}, {"inside", {}}, {"outside", {}}});
    convert(build_xgm({}, {xgm_model("m.xg", xg.take())}));
    const json gltf = read_json(out / "m" / "model.gltf");
    // part keeps (0, 1, 2), because (3, 4, 5) needs vertex 5. inside keeps (2, 3, 4). outside's
    // (4, 5, 6) needs vertices 5 and 6, so it keeps nothing.
    ASSERT_EQ(gltf["meshes"].size(), 2u);  // "outside" draws nothing and is left out whole
    EXPECT_EQ(gltf["meshes"][0]["name"], "part");
    EXPECT_EQ(gltf["meshes"][1]["name"], "inside");
    EXPECT_EQ(gltf["accessors"][gltf["meshes"][0]["primitives"][0]["indices"].get<int>()]["count"], 3);
    EXPECT_EQ(gltf["accessors"][gltf["meshes"][1]["primitives"][0]["indices"].get<int>()]["count"], 3);
    // Nodes are made only for kept meshes, so outside gets none.
    EXPECT_EQ(gltf["nodes"].size(), 2u);
    kest::test::expect_valid_gltf(out / "m" / "model.gltf");
}

// A mesh climbs the dag to its nearest transform however long the chain is, and a loop only
// ends the climb; a loop of matrix parents, which would loop the glTF node tree, still fails.
TEST_F(XgModelConversion, MeshesUnderDagLoopsConvertAndMatrixLoopsFail) {
    XgBuilder xg;
    xg.define("xgBgMatrix", "m").end();
    add_triangle_mesh(xg, "g1", "looped", "none");
    add_triangle_mesh(xg, "g2", "held", "none");
    add_triangle_mesh(xg, "g3", "deep", "none");
    xg.define("xgDagTransform", "t").prop("inputMatrix").ref("m").end();
    // looped -> a -> b -> a: no transform. held -> c -> t: held hangs on m, and t -> c loops.
    std::vector<kest::test::XgDagEntrySpec> dag{{"a", {"looped", "b"}}, {"b", {"a"}}, {"t", {"c"}}, {"c", {"held", "t"}}};
    // deep -> d2999 -> ... -> d0 -> t.
    dag.push_back({"t", {"d0"}});
    // Each d_i has d_{i+1} as its child, and the last one has deep. The chain is therefore 3000
    // links from t down to deep.
    for (int i = 0; i < 3000; ++i) dag.push_back({"d" + std::to_string(i), {i + 1 < 3000 ? "d" + std::to_string(i + 1) : "deep"}});
    xg.dag(dag);
    XgBuilder matrix_loop;
    matrix_loop.define("xgBgMatrix", "a").prop("inputParentMatrix").ref("b").end();
    matrix_loop.define("xgBgMatrix", "b").prop("inputParentMatrix").ref("a").end();
    add_triangle_mesh(matrix_loop, "geo", "tri", "none");

    // A loop of matrix parents fails only its own model, as a warning, while m.xg in the same
    // package still converts.
    const auto result = convert(build_xgm({}, {xgm_model("m.xg", xg.take()), xgm_model("loop.xg", matrix_loop.take())}));
    EXPECT_EQ(result.converted, Strings{"m.xg"});
    EXPECT_EQ(result.warnings, Strings{"loop.xg: XG matrix parents form a cycle through a"});
    const json gltf = read_json(out / "m" / "model.gltf");
    // The four nodes are matrix m, then looped, held and deep. looped's climb reaches the a–b loop
    // without finding a transform.
    ASSERT_EQ(gltf["nodes"].size(), 4u);
    EXPECT_EQ(gltf["nodes"][1]["name"], "looped");
    EXPECT_EQ(gltf["nodes"][0]["children"], json::parse("[2,3]"));  // held and deep
    // The scene's roots are m and looped, which has no parent node.
    EXPECT_EQ(gltf["scenes"][0]["nodes"], json::parse("[0,1]"));
    kest::test::expect_valid_gltf(out / "m" / "model.gltf");
}

// A second matrix of a name gets a node of its own, but the name stands for the first one:
// b hangs under the first a, and the second a is never linked to its parent b, because
// looking its own name up finds the first a's node. It stays a root without children, so
// naming the first a's child as its parent closes no loop and the file converts.
TEST_F(XgModelConversion, AMatrixRepeatingAnAncestorsNameConverts) {
    XgBuilder xg;
    xg.define("xgBgMatrix", "a").end();
    xg.define("xgBgMatrix", "b").prop("inputParentMatrix").ref("a").end();
    xg.define("xgBgMatrix", "a").prop("inputParentMatrix").ref("b").end();
    add_triangle_mesh(xg, "geo", "tri", "none");

    const auto result = convert(build_xgm({}, {xgm_model("m.xg", xg.take())}));
    EXPECT_EQ(result.converted, Strings{"m.xg"});
    EXPECT_TRUE(result.warnings.empty());
    const json gltf = read_json(out / "m" / "model.gltf");
    // The nodes are the first a, b, the second a, and tri.
    ASSERT_EQ(gltf["nodes"].size(), 4u);
    EXPECT_EQ(gltf["nodes"][0]["children"], json::parse("[1]"));
    EXPECT_EQ(gltf["nodes"][2]["name"], "a");
    EXPECT_FALSE(gltf["nodes"][2].contains("children"));
    // The roots are the first a, the second a and tri, which has no dag entry and hangs under
    // nothing.
    EXPECT_EQ(gltf["scenes"][0]["nodes"], json::parse("[0,2,3]"));
    kest::test::expect_valid_gltf(out / "m" / "model.gltf");
}

TEST(XgModelParts, MeshParentsStopWhereTheDagComesRound) {
    XgBuilder xg;
    for (const char* mesh : {"self", "ring", "under_ring", "named_t"}) xg.define("xgDagMesh", mesh).end();
    xg.define("xgDagTransform", "named_t").prop("inputMatrix").ref("own").end();
    // self is its own parent; ring's chain comes back to ring; under_ring sits under that
    // ring; named_t is a mesh whose name a transform also has, found only above it.
    xg.dag({{"self", {"self"}},
            {"x", {"ring"}},
            {"ring", {"x", "under_ring"}},
            {"named_t", {"y"}},
            {"y", {"named_t"}}});
    // Maps a mesh name to the matrix its nearest transform inputs. named_t climbs through y to the
    // transform of the same name and gets that transform's matrix, "own".
    const std::map<std::string, std::string> parents = kest::convert::build_xg_mesh_parents(xg::parse_xg(xg.take()));
    // self, ring and under_ring each meet a loop before any transform, so none of them gets an
    // entry.
    EXPECT_EQ(parents, (std::map<std::string, std::string>{{"named_t", "own"}}));
}

// JOINTS_0 counts joints in 16 bits; the XG skeleton stops one short of that.
TEST(XgModelParts, ASkeletonHoldsAtMost65535Joints) {
    // Bones, each on a matrix node of its own; the first `bones` of them make the skeleton.
    xg::XgScene scene;
    std::unordered_map<std::string, std::int32_t> node_map;
    scene.bones.reserve(65536);
    for (std::int32_t i = 0; i < 65536; ++i) {
        scene.bones.push_back({.name = std::to_string(i), .input_matrix = std::to_string(i)});
        node_map.emplace(std::to_string(i), i);
    }
    // Shrinks scene.bones on each call, so the sizes must be tried from largest to smallest.
    // Growing again would add default bones instead of the named ones.
    const auto skeleton = [&](std::size_t bones) {
        scene.bones.resize(bones);
        kest::convert::XgGltfDocument document;
        // Returns bone name to joint index. The last bone's joint is its own position in the list.
        const auto joints = kest::convert::build_xg_skeleton(document, scene, node_map, "m_Skeleton");
        EXPECT_EQ(joints.at(std::to_string(bones - 1)), bones - 1);
        return document.skins.at(0).joints.size();
    };
    // 65536 bones throw, while 65535 is the most accepted.
    EXPECT_EQ(kest::test::error_of([&] { skeleton(65536); }), "R-9 has too many bones for glTF JOINTS_0");
    EXPECT_EQ(skeleton(65535), 65535u);
    EXPECT_EQ(skeleton(65534), 65534u);
}

// The message is the same for every model; the package's warning says which one it was.
TEST_F(XgModelConversion, AModelWithTooManyBonesIsNamedByItsWarning) {
    XgBuilder xg;
    for (int i = 0; i < 65536; ++i) {
        const std::string matrix = "m" + std::to_string(i);
        xg.define("xgBgMatrix", matrix).end();
        xg.define("xgBone", "b" + std::to_string(i)).prop("inputMatrix").ref(matrix).end();
    }
    add_triangle_mesh(xg, "geo", "tri", "none");
    // crowd.xg has 65536 bones, each on its own matrix, one more than the skeleton allows.
    const auto result = convert(build_xgm({}, {xgm_model("crowd.xg", xg.take()),
                                               xgm_model("tri.xg", textured_triangle_model("none"))}));
    EXPECT_EQ(result.converted, Strings{"tri.xg"});
    // The skeleton's message carries no model name; the package prefixes it with "crowd.xg".
    EXPECT_EQ(result.warnings, Strings{"crowd.xg: R-9 has too many bones for glTF JOINTS_0"});
}

// A node may be a joint of a skin only once: bones on one matrix are one joint.
TEST_F(XgModelConversion, BonesOnOneMatrixShareItsJoint) {
    XgBuilder xg;
    xg.define("xgBgMatrix", "m").end().define("xgBgMatrix", "n").prop("inputParentMatrix").ref("m").end();
    for (const char* bone : {"first", "second"}) xg.define("xgBone", bone).prop("inputMatrix").ref("m").end();
    xg.define("xgBone", "other").prop("inputMatrix").ref("n").end();
    xg.define("xgBgGeometry", "src").prop("vertices");
    xg.vertices(kest::test::xg_position, {{{0, 0, 0, 1}}, {{1, 0, 0, 1}}, {{0, 1, 0, 1}}});
    xg.end();
    // Three vertices with four weights each: vertex 0 all on the first matrix, vertex 1 all on the
    // second, vertex 2 half on each.
    xg.define("xgEnvelope", "env").prop("weights").u32(3).floats({1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0.5f, 0, 0});
    // Each group targets a single vertex: 0, then 1, then 2.
    xg.prop("vertexTargets").u32_list({0, kest::test::xg_end_of_group, 1, kest::test::xg_end_of_group, 2});
    // inputMatrix1 is bone "second", which sits on m. inputMatrix2 is bone "other", on n.
    xg.prop("inputGeometry").ref("src").prop("inputMatrix1").ref("second").prop("inputMatrix2").ref("other").end();
    xg.define("xgBgGeometry", "skin").prop("vertices");
    xg.vertices(kest::test::xg_position, {{{0, 0, 0, 1}}, {{1, 0, 0, 1}}, {{0, 1, 0, 1}}});
    xg.prop("inputGeometry").ref("env").end();
    xg.define("xgDagMesh", "body").prop("primType").u32(4).prop("triListCount").u32(1);
    xg.prop("triListData").u32_list({3, 0, 1, 2}).prop("inputGeometry").ref("skin").end();
    xg.dag({{"body", {}}});
    EXPECT_EQ(convert(build_xgm({}, {xgm_model("m.xg", xg.take())})).converted, Strings{"m.xg"});
    const json gltf = read_json(out / "m" / "model.gltf");
    // Bones first and second both sit on m and make one joint, so there are two joints, not three.
    EXPECT_EQ(gltf["skins"][0]["joints"], json::parse("[0,1]"));
    // One inverse bind matrix per joint, so two, even though three bones are defined.
    EXPECT_EQ(gltf["accessors"][gltf["skins"][0]["inverseBindMatrices"].get<int>()]["count"], 2);
    // The second bone's vertex is weighted to joint 0, the other matrix's to joint 1.
    const json& joints = gltf["accessors"][gltf["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"].get<int>()];
    const std::size_t offset = gltf["bufferViews"][joints["bufferView"].get<int>()]["byteOffset"];
    const std::string bin = read_bytes(out / "m" / "model.bin");
    std::array<std::uint16_t, 12> values{};
    std::memcpy(values.data(), bin.data() + offset, sizeof values);
    // Four 16-bit joints per vertex, and a slot with zero weight reads 0. Vertex 0 is {0,0,0,0};
    // vertices 1 and 2 put joint 1 in the second slot.
    EXPECT_EQ(values, (std::array<std::uint16_t, 12>{0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}));
    kest::test::expect_valid_gltf(out / "m" / "model.gltf");
}

TEST(XgModelParts, EnvelopeWeightsAreNormalisedOverTheBonesFound) {
    XgBuilder xg;
    xg.define("xgBgMatrix", "a").end().define("xgBgMatrix", "b").end();
    xg.define("xgBgGeometry", "src").prop("vertices").vertices(kest::test::xg_position, {{}, {}}).end();
    xg.define("xgEnvelope", "env").prop("startVertex").u32(0);
    // One weight entry, 0.5 on the first matrix and 0.25 on the second, shared by the whole group.
    xg.prop("weights").u32(1).floats({0.5f, 0.25f, 0, 0});
    // The group names vertices 1 and 7, but the geometry has only two vertices.
    xg.prop("vertexTargets").u32_list({1, 7, kest::test::xg_end_of_group});
    xg.prop("inputGeometry").ref("src").prop("inputMatrix1").ref("a").prop("inputMatrix2").ref("b").end();
    xg.define("xgBgGeometry", "skin").prop("vertices").vertices(kest::test::xg_position, {{}, {}});
    xg.prop("inputGeometry").ref("env").end();
    const xg::XgScene scene = xg::parse_xg(xg.take());
    const xg::XgBgGeometry& geometry = *scene.find_bg_geometry("skin");

    // Matrix a maps to joint 3 and b to joint 5. Vertex 0 is in no group and stays unskinned.
    auto records = kest::convert::compute_envelope_skin(scene, geometry, {{"a", 3}, {"b", 5}});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].skinned);
    EXPECT_TRUE(records[1].skinned);  // target 7 lies outside the geometry and is ignored
    // Weights are divided by their sum: 0.5 / (0.5 + 0.25) = 2/3, and 0.25 / 0.75 = 1/3.
    EXPECT_FLOAT_EQ(records[1].weights[0], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(records[1].weights[1], 1.0f / 3.0f);
    EXPECT_EQ(records[1].joints, (std::array<std::uint16_t, 4>{3, 5, 0, 0}));

    // With b unmapped, its weight is dropped and a's 0.5 alone normalises to 1.
    records = kest::convert::compute_envelope_skin(scene, geometry, {{"a", 3}});
    EXPECT_EQ(records[1].weights, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(records[1].joints, (std::array<std::uint16_t, 4>{3, 0, 0, 0}));
    // An empty joint map finds no bones, so no vertex counts as skinned.
    EXPECT_FALSE(kest::convert::any_vertex_skinned(kest::convert::compute_envelope_skin(scene, geometry, {})));
}

TEST(XgModelParts, RotationsAreMirroredAndNormalised) {
    using kest::convert::xg_rotation_to_gltf;
    // Length 2 scales to 1, a zero quaternion becomes the identity, and the z component's sign
    // flips.
    EXPECT_EQ(xg_rotation_to_gltf({0, 0, 0, 2}), (std::array<double, 4>{0, 0, 0, 1}));
    EXPECT_EQ(xg_rotation_to_gltf({0, 0, 0, 0}), (std::array<double, 4>{0, 0, 0, 1}));
    EXPECT_EQ(xg_rotation_to_gltf({0, 0, 1, 0}), (std::array<double, 4>{0, 0, -1, 0}));
}

TEST(XgModelParts, KeysAreSampledClampedSteppedOrLinear) {
    using kest::convert::sample_vec3_key_arrays;
    using V = std::vector<kest::math::Vec3>;
    const std::vector<V> keys{{{0, 0, 0}}, {{4, 8, 0}}, {{0, 0, 4}}};
    // Linear at 2.5 of 0 to 10 is a quarter of the way, so (4, 8, 0) × 0.25 = (1, 2, 0).
    EXPECT_EQ(sample_vec3_key_arrays({keys[0], keys[1]}, {0, 10}, 1, 2.5f), (V{{1, 2, 0}}));
    // Times before the first key or after the last clamp to that key.
    EXPECT_EQ(sample_vec3_key_arrays({keys[0], keys[1]}, {0, 10}, 1, -1), V{keys[0]});
    EXPECT_EQ(sample_vec3_key_arrays({keys[0], keys[1]}, {0, 10}, 1, 12), V{keys[1]});
    // With equal times, the time itself gives the first key and anything later the last key.
    EXPECT_EQ(sample_vec3_key_arrays({keys[0], keys[1]}, {5, 5}, 1, 5), V{keys[0]});
    EXPECT_EQ(sample_vec3_key_arrays({keys[0], keys[1]}, {5, 5}, 1, 6), V{keys[1]});
    // Interpolation 0 steps, so t = 15 holds the key at 10 rather than blending toward 20.
    EXPECT_EQ(sample_vec3_key_arrays(keys, {0, 10, 20}, 0, 15), V{keys[1]});
    // Times that do not match the key count count the keys as frames 0, 1, 2.
    EXPECT_EQ(kest::convert::xg_key_times_seconds({0, 10}, 3), (std::vector<float>{0, 1.0f / 30, 2.0f / 30}));
    EXPECT_EQ(kest::convert::xg_key_times_seconds({0, 10, 20}, 3), (std::vector<float>{0, 10.0f / 30, 20.0f / 30}));
}

TEST(XgModelParts, MorphTimesMergeNearDuplicates) {
    kest::convert::XgGltfPrimitive primitive;
    primitive.position_animation.times = {2, 1};
    primitive.normal_animation.times = {1.00005f};
    // The times come out sorted, and 1.00005 merges into 1, keeping the first value seen.
    EXPECT_EQ(kest::convert::merge_morph_times(primitive), (std::vector<float>{1, 2}));
}

TEST(XgModelParts, AShapeInterpolatorGivesEveryChannelAndAMorphTargetPerKey) {
    XgBuilder xg;
    xg.define("xgShapeInterpolator", "s").prop("type").u32(1).prop("times").f32_list({0, 1, 2, 3});
    xg.prop("keys").u32(4);
    // Key k places the geometry's only vertex at x = k.
    for (int k = 0; k < 4; ++k) xg.u32(kest::test::xg_position).u32(1).floats({float(k), 0, 0, 1});
    xg.end();
    xg.define("xgBgGeometry", "g").prop("vertices").vertices(kest::test::xg_position, {{}}).prop("inputGeometry").ref("s").end();
    const xg::XgScene scene = xg::parse_xg(xg.take());
    kest::convert::XgGltfDocument document;
    kest::convert::XgGltfMesh mesh;
    mesh.primitives.emplace_back();
    kest::convert::build_xg_geometry_animation(document, scene, scene.bg_geometries[0], mesh.primitives[0]);
    // 7 is taken as the mesh's node index and copied into the morph weight track.
    kest::convert::build_xg_morph_targets(document, scene, scene.bg_geometries[0], mesh, 7);
    const auto& primitive = mesh.primitives[0];
    EXPECT_EQ(primitive.position_animation.accessors.size(), 4u);
    EXPECT_EQ(primitive.normal_animation.accessors.size(), 4u);
    EXPECT_EQ(primitive.texcoord_animation.accessors.size(), 4u);
    ASSERT_EQ(primitive.targets.size(), 4u);
    EXPECT_GE(primitive.targets[3].normal, 0);
    // One zero default weight per key.
    EXPECT_EQ(mesh.weights, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(mesh.target_names, (Strings{"frame_0", "frame_1", "frame_2", "frame_3"}));
    ASSERT_EQ(document.morph_weight_tracks.size(), 1u);
    EXPECT_EQ(document.morph_weight_tracks[0].node, 7);
    // Four times × four targets give 16 weights. Index 5 = 1 × 4 + 1 pairs key 1 with target 1,
    // which is fully on.
    EXPECT_EQ(document.morph_weight_tracks[0].weights.size(), 16u);
    EXPECT_EQ(document.morph_weight_tracks[0].weights[5], 1.0f);
    // Target 3's position reaches x = 3, from key 3's vertex.
    EXPECT_EQ(document.builder.accessors[static_cast<std::size_t>(primitive.targets[3].position)].max,
              (std::vector<double>{3, 0, 0}));
}

}  // namespace
}  // namespace xg_model_conversion_test
