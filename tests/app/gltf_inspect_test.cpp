// The glTF summary of "--inspect-gltf" on small text and binary files made here.
#include "app/gltf_inspect.hpp"

#include "core/text.hpp"
#include "support/error_of.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using kest::test::error_of;

// One triangle's three positions, in a 36-byte buffer.
constexpr const char* triangle_parts = R"(
  "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}],)";

// Two meshes of three and one primitives, two nodes and no default scene.
std::string two_mesh_gltf() {
    // Meshes of three and one primitives give "Primitives: 4", and with no "scene" key the default
    // scene prints as -1. The image names a file that does not exist, yet the load succeeds
    // because the loader never opens external images.
    return std::string(R"({
  "asset": {"version": "2.0", "generator": "Kest test"},
  "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"mesh": 0}, {"mesh": 1}],
  "meshes": [
    {"primitives": [{"attributes": {"POSITION": 0}}, {"attributes": {"POSITION": 0}},
                    {"attributes": {"POSITION": 0}}]},
    {"primitives": [{"attributes": {"POSITION": 0}}]}],)") +
           triangle_parts + R"(
  "images": [{"uri": "textures/never_opened.png"}],
  "textures": [{"source": 0}],
  "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
})";
}

// Writes the value little-endian, lowest byte first: 2 becomes the bytes 02 00 00 00.
void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A GLB container: the JSON chunk padded with spaces, then the binary chunk.
std::string glb(std::string json, const std::string& bin) {
    while (json.size() % 4 != 0) json.push_back(' ');
    // The header is the magic text, version 2 and the total length: 12 header bytes plus 8 for
    // each chunk header. A JSON chunk padded to 400 bytes with a 36-byte binary chunk gives
    // 12+8+400+8+36 = 464.
    std::string out = "glTF";
    put_u32(out, 2);
    put_u32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    put_u32(out, static_cast<std::uint32_t>(json.size()));
    out += "JSON";
    out += json;
    put_u32(out, static_cast<std::uint32_t>(bin.size()));
    // A length of 4 keeps the trailing NUL of the chunk type, which a plain literal would drop.
    out += std::string("BIN\0", 4);
    out += bin;
    return out;
}

// The buffer has no uri, so its 36 bytes come from the BIN chunk: three VEC3 floats at 4 bytes
// each is 3*3*4 = 36. "scene": 0 sets the default scene.
std::string one_node_glb() {
    const std::string json = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
  "buffers": [{"byteLength": 36}], "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}]})";
    return glb(json, std::string(36, '\0'));
}

// Renders the summary to a string so that tests can compare the exact printed text.
std::string printed(const kest::GltfInspectSummary& summary) {
    std::ostringstream out;
    kest::print_gltf_summary(summary, out);
    return out.str();
}

TEST(GltfInspect, TextFileSummary) {
    kest::test::TempRoot root;
    // The space in the path must appear unchanged on the File line.
    const fs::path file = root.write("models/two meshes.gltf", two_mesh_gltf());
    const kest::GltfInspectSummary summary = kest::inspect_gltf(file);
    EXPECT_EQ(printed(summary), "TinyGLTF: ready\n"
                                "File: " + kest::path_to_generic_utf8(file) + "\n"
                                "Container: glTF\n"
                                "Version: 2.0\n"
                                "Generator: Kest test\n"
                                "Default scene: -1\n"
                                "Scenes: 1\n"
                                "Nodes: 2\n"
                                "Meshes: 2\n"
                                "Primitives: 4\n"
                                "Materials: 1\n"
                                "Textures: 1\n"
                                "Images: 1\n"
                                "Skins: 0\n"
                                "Animations: 0\n"
                                "Buffers: 1\n"
                                "Buffer views: 1\n"
                                "Accessors: 1\n");
}

TEST(GltfInspect, BinaryFileByExtensionInAnyCase) {
    kest::test::TempRoot root;
    // The upper-case ".GLB" extension must still select the binary container.
    const fs::path file = root.write("MODEL.GLB", one_node_glb());
    const kest::GltfInspectSummary summary = kest::inspect_gltf(file);
    EXPECT_TRUE(summary.is_binary);
    EXPECT_EQ(summary.default_scene, 0);
    EXPECT_EQ(summary.node_count, 1u);
    EXPECT_EQ(summary.primitive_count, 1u);
    EXPECT_NE(printed(summary).find("Container: GLB\n"), std::string::npos);
}

// The file's path, its asset texts and the loader's warnings print as printable text: a line
// feed forges no line of the summary and no control reaches the terminal.
TEST(GltfInspect, TextsFromTheFileStayOnTheirLines) {
    kest::test::TempRoot root;
    // A line feed, ESC [ 3 1 m, the C1 control CSI (U+009B) and two bytes that are no UTF-8.
    const fs::path file = root.write("models/m\n\x1b[31m\xc2\x9b\xff\xfe.gltf",
                                     R"({"asset": {"version": "2.0\nScenes: 9\u001b[2J",
                                         "generator": "gen\u009b1m\r\tx"},
                                         "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{}]})");
    // Not const, so the loader's warnings can be replaced with a hand-made one below.
    kest::GltfInspectSummary summary = kest::inspect_gltf(file);
    // TinyGLTF warns only about image files, which this program never lets it open; a warning
    // as it would read, naming the image the file gives.
    summary.warnings = {"Failed to load external 'uri' for image[0] name = [a\n\x1b[31m\xc2\x9b\xff\xfe]"};
    const std::string out = printed(summary);
    // 19 lines in all: the 18 summary lines plus one warning. Each raw line feed in the path,
    // version or warning would add one more.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 19) << out;
    for (const std::string raw : {"\x1b", "\xc2\x9b", "\xff", "\xfe", "\r", "\t"})
        EXPECT_EQ(out.find(raw), std::string::npos) << out;
    const std::string base = kest::path_to_generic_utf8(root.path());
    EXPECT_NE(out.find("\nFile: " + base + "/models/m??[31m???.gltf\n"), std::string::npos) << out;
    // The forged "Scenes: 9" stays on the Version line. In the generator, U+009B, CR and TAB each
    // become "?".
    EXPECT_NE(out.find("\nVersion: 2.0?Scenes: 9?[2J\nGenerator: gen?1m??x\nDefault scene: 0\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\nWarning: Failed to load external 'uri' for image[0] name = [a??[31m???]\n"), std::string::npos)
        << out;
}

TEST(GltfInspect, Failures) {
    kest::test::TempRoot root;
    const fs::path broken = root.write("broken.gltf", R"({"asset": {"version": "2.0"}, "nodes": [)");
    const fs::path glb_as_text = root.write("binary.gltf", one_node_glb());
    const fs::path text = root.write("model.txt", two_mesh_gltf());
    const fs::path embedded = root.write(
        "embedded.gltf", R"({"asset": {"version": "2.0"}, "images": [{"uri": "data:image/png;base64,iVBORw0KGgo="}]})");
    const std::string base = kest::path_to_generic_utf8(root.path());

    // A missing file and a directory both give "not found", with the path in generic UTF-8 form.
    EXPECT_EQ(error_of([&] { kest::inspect_gltf(root.path() / "missing.glb"); }),
              "glTF file was not found: " + base + "/missing.glb");
    EXPECT_EQ(error_of([&] { kest::inspect_gltf(root.game_data()); }),
              "glTF file was not found: " + base + "/GAME_DATA");
    // The extension is checked before parsing, so valid glTF text in a .txt file is still refused.
    EXPECT_EQ(error_of([&] { kest::inspect_gltf(text); }), "Expected a .gltf or .glb file: " + base + "/model.txt");
    EXPECT_EQ(error_of([&] { kest::inspect_gltf({}); }), "No glTF path was provided");
    // Truncated JSON, GLB bytes under a .gltf name and an embedded PNG data URI all fail inside
    // the loader, which is built never to decode images.
    for (const fs::path& file : {broken, glb_as_text, embedded}) {
        const std::string message = error_of([&] { kest::inspect_gltf(file); });
        const std::string prefix = "TinyGLTF could not load " + kest::path_to_generic_utf8(file) + ": ";
        // rfind with position 0 is a starts-with test. The next check requires the loader's own
        // reason after the prefix.
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_GT(message.size(), prefix.size()) << message;
    }
}

}  // namespace
