// Seeds of the model and image readers: the files the tests build, small enough that the
// fuzzer's mutations still reach every record of them.
#include "seed_folders.hpp"

#include "convert/gmo_model_conversion.hpp"
#include "filetypes/gmo/gmo_reader.hpp"
#include "stage3d/gltf_test_models.hpp"
#include "support/gim_builder.hpp"
#include "support/gmo_builder.hpp"
#include "support/gmo_models.hpp"
#include "support/imx_builder.hpp"
#include "support/psp_disc_builder.hpp"
#include "support/temp_root.hpp"
#include "support/xg_models.hpp"
#include "support/xg_packages.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kest::test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The tests' sample model, with the records it lacks: the model's dequantisation values, a
// second part of 16-bit positions and colours that they scale, drawn as a run, a material
// state, a texture carrying its TGA image, and a motion with a playback rate and padded
// half-float keys.
Bytes skinned_gmo_model() {
    GmoChunkSpec model = sample_gmo_model();
    const GmoVertexFormat quantized{.color = 7, .position = 2};
    GmoVertexWriter small;
    for (int v = 0; v < 3; ++v) {
        small.vertex().u8(255).u8(static_cast<unsigned>(v * 80)).u8(0).u8(255);
        small.s16(v * 1000).s16(-v * 1000).s16(32767);
    }
    const Bytes turn = ByteWriter().u16(0x0000).u16(0x3C00).u16(0x4000).u16(0xFFFF).u16(0x4F80).u16(0x3800)
                           .u16(0xC000).u16(0xFFFF).take();
    const std::vector<GmoChunkSpec> more = {
        gmo_attribute(0x8015, ByteWriter().u32(0x180).bytes(gmo_floats({0, 0, 0, 0.001f, 0.001f, 0.001f})).take()),
        GmoChunkSpec{.type = 5,
                     .name = "badge",
                     .children = {gmo_vertex_array("small", quantized.word(), 3, 1, small.take()),
                                  GmoChunkSpec{.type = 6,
                                               .name = "badge",
                                               .children = {gmo_word_attribute(0x8061, {0x82000}),
                                                            gmo_draw(0x71000, 0x103, 3, gmo_words({0}))}}}},
        GmoChunkSpec{.type = 8, .name = "shiny", .children = {gmo_word_attribute(0x8081, {4, 1})}},
        GmoChunkSpec{.type = 10,
                     .name = "badge_tex",
                     .children = {gmo_attribute(0x8012, {'b', 'a', 'd', 'g', 'e', '.', 't', 'g', 'a', 0, 0, 0}),
                                  gmo_attribute(0x8013, half_transparent_tga())}},
        GmoChunkSpec{.type = 11,
                     .name = "wave",
                     .children = {gmo_float_attribute(0x80B1, {0, 30}), gmo_float_attribute(0x80B2, {60}),
                                  gmo_curve("spine_turn", 0x80, 2, 2, turn),
                                  gmo_word_attribute(0x80B3, {0x41001, 75, 0, 0xC0000})}}};
    model.children.insert(model.children.end(), more.begin(), more.end());
    return build_gmo_file(GmoChunkSpec{.type = 2, .name = "root", .children = {model}});
}

// A run of three vertices that starts past the last of its three: the reader keeps the start
// as stored (the converter leaves such triangles out). The old fuzz target took this for a
// fault and stopped at once.
Bytes run_past_the_last_vertex() {
    return build_gmo_model(
        "runs", {GmoChunkSpec{.type = 5,
                              .name = "body",
                              .children = {gmo_vertex_array("v", GmoVertexFormat{.position = 3}.word(), 3, 1,
                                                            gmo_floats({0, 0, 0, 1, 0, 0, 0, 1, 0})),
                                           GmoChunkSpec{.type = 6,
                                                        .name = "m",
                                                        .children = {gmo_draw(0x71000, 0x103, 3, gmo_words({5})),
                                                                     gmo_draw(0x71000, 0x104, 9, gmo_words({1}))}}}}});
}

// A BMP behind its length word, as a GMO texture embeds it: `bits` per pixel, 2 x 2, rows
// padded to four bytes, a 16-entry palette for 4 and 8 bits.
Bytes bmp_payload(std::uint16_t bits) {
    const std::uint32_t palette = bits <= 8 ? 16 * 4 : 0;
    const std::uint32_t stride = (2 * bits + 31) / 32 * 4;
    ByteWriter file;
    file.text("BM").u32(54 + palette + 2 * stride).u32(0).u32(54 + palette);
    file.u32(40).u32(2).u32(2).u16(1).u16(bits).u32(0).u32(2 * stride).u32(0).u32(0).u32(bits <= 8 ? 16 : 0).u32(0);
    for (std::uint32_t i = 0; i < palette / 4; ++i) file.u8(static_cast<std::uint8_t>(i * 16)).u8(0).u8(255).u8(0);
    for (std::uint32_t i = 0; i < 2 * stride; ++i) file.u8(static_cast<std::uint8_t>(bits <= 8 ? i % 2 : 40 * i));
    const Bytes bytes = file.take();
    return ByteWriter().u32(static_cast<std::uint32_t>(bytes.size())).bytes(bytes).take();
}

// An 8-bit indexed TGA with a palette of four 32-bit entries, behind its length word.
Bytes indexed_tga_payload() {
    ByteWriter tga;
    tga.u8(0).u8(1).u8(1).u16(0).u16(4).u8(32).u16(0).u16(0).u16(2).u16(1).u8(8).u8(0);
    tga.bytes({0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0}).u8(1).u8(3);
    const Bytes file = tga.take();
    return ByteWriter().u32(static_cast<std::uint32_t>(file.size())).bytes(file).take();
}

Bytes file_bytes(const fs::path& path) {
    const std::string text = read_bytes(path);
    return Bytes(text.begin(), text.end());
}

// The buffer's bytes as a base64 data URI, so the document stands alone in one file.
std::string data_uri(const Bytes& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:application/octet-stream;base64,";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16 |
                                    (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

// The model as one binary glTF file: the header, the JSON chunk and the buffer's chunk.
Bytes glb_file(GltfBuilder model) {
    Bytes buffer = model.buffer();
    while (buffer.size() % 4 != 0) buffer.push_back(0);
    model.document()["buffers"][0].erase("uri");
    model.document()["buffers"][0]["byteLength"] = buffer.size();
    std::string json = model.document().dump();
    while (json.size() % 4 != 0) json += ' ';
    ByteWriter out;
    out.text("glTF").u32(2).u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + buffer.size()));
    out.u32(static_cast<std::uint32_t>(json.size())).text("JSON").text(json);
    out.u32(static_cast<std::uint32_t>(buffer.size())).text("BIN").u8(0).bytes(buffer);
    return out.take();
}

// The fuzz target's layout of a model folder: the length of model.bin in two bytes, model.bin,
// then model.gltf.
Bytes model_folder_seed(const fs::path& folder) {
    const Bytes bin = file_bytes(folder / "model.bin");
    if (bin.size() > 0xFFFF) throw std::runtime_error("model.bin too large for a seed: " + folder.string());
    Bytes seed = {static_cast<std::uint8_t>(bin.size() & 0xFF), static_cast<std::uint8_t>(bin.size() >> 8)};
    seed.insert(seed.end(), bin.begin(), bin.end());
    const Bytes gltf = file_bytes(folder / "model.gltf");
    seed.insert(seed.end(), gltf.begin(), gltf.end());
    return seed;
}

void write_gltf_seeds(SeedFolders& seeds) {
    const TempRoot work;
    const std::vector<std::pair<std::string, GltfBuilder>> models = {
        {"skinned_quad", skinned_quad()}, {"morph_triangle", morph_triangle()}, {"textured_triangle", textured_triangle(work.path())}};
    for (const auto& [name, model] : models) {
        GltfBuilder standalone = model;
        Bytes buffer = standalone.buffer();
        standalone.document()["buffers"][0]["uri"] = data_uri(buffer);
        standalone.document()["buffers"][0]["byteLength"] = buffer.size();
        // The first byte picks the loader: even for text, odd for binary.
        seeds.write("gltf_inspect", name + ".gltf", std::string(1, '\0') + standalone.document().dump(2));
        Bytes glb = {1};
        const Bytes file = glb_file(model);
        glb.insert(glb.end(), file.begin(), file.end());
        seeds.write("gltf_inspect", name + ".glb", glb);

        GltfBuilder copy = model;
        seeds.write("gltf_model_asset", name, model_folder_seed(copy.write(work.path() / name).parent_path()));
    }
    // The model the import writes for the skinned GMO model, as the 3D stage loads it.
    const filetypes::gmo::GmoModel hero = filetypes::gmo::parse_gmo(skinned_gmo_model());
    const convert::ConvertedGmoModel converted = convert::convert_gmo_model(hero, work.path() / "hero");
    seeds.write("gltf_model_asset", "converted_gmo_model", model_folder_seed(converted.gltf_path.parent_path()));
}

}  // namespace

void write_model_seeds(SeedFolders& seeds) {
    const Bytes triangle = synthetic_gmo_model("hero");
    const Bytes skinned = skinned_gmo_model();
    seeds.write("gmo_reader", "triangle.gmo", triangle);
    seeds.write("gmo_reader", "skinned_animated.gmo", skinned);
    seeds.write("gmo_reader", "run_past_the_last_vertex.gmo", run_past_the_last_vertex());

    seeds.write("pak_reader", "one_model.pak", build_pak({synthetic_gmo_model("stage.gmo")}));
    seeds.write("pak_reader", "two_models.pak", build_pak({triangle, skinned}));
    // An entry with the magic that does not parse stays in the package, unnamed.
    seeds.write("pak_reader", "entry_that_does_not_parse.pak",
                build_pak({ByteWriter().text("OMG.00.1PSP").zeros(5).text("cut short").take(), triangle}));

    seeds.write("gmo_texture_image", "rgba.tga", half_transparent_tga());
    seeds.write("gmo_texture_image", "indexed.tga", indexed_tga_payload());
    for (const std::uint16_t bits : {4, 8, 24, 32}) {
        seeds.write("gmo_texture_image", std::to_string(bits) + "_bit.bmp", bmp_payload(bits));
    }

    seeds.write("xg_reader", "skinned_animated.xg", skinned_animated_model());
    seeds.write("xg_reader", "textured_triangle.xg", textured_triangle_model("tex.imx"));
    seeds.write("xg_reader", "meshes_sharing_one_geometry.xg", meshes_sharing_one_geometry(2, 3));
    seeds.write("xgm_reader", "texture_and_model.xgm",
                build_xgm({xgm_texture("tex.imx")},
                          {xgm_model("model.xg", textured_triangle_model("tex.imx"), {{30, 1, 0, 1}})}));
    seeds.write("xgm_reader", "two_textures.xgm", build_xgm({xgm_texture("a.imx"), xgm_texture("b.imx")}));

    const auto palette = [](std::size_t entries) { return imx_palette(entries, [](std::size_t i) { return i * 16; }); };
    seeds.write("imx_decoder", "indexed4.imx",
                build_imx({.width = 3, .height = 1, .mode_1 = 0, .mode_2 = 0, .palette = palette(16), .data = {0x21, 0x0F}}));
    seeds.write("imx_decoder", "indexed8.imx",
                build_imx({.width = 2, .height = 2, .mode_1 = 1, .mode_2 = 1, .palette = palette(16), .data = {0, 15, 8, 4}}));
    seeds.write("imx_decoder", "rgb888.imx", build_imx({.width = 2, .mode_1 = 3, .mode_2 = 2, .data = {1, 2, 3, 4, 5, 6}}));
    seeds.write("imx_decoder", "rgba8888_with_footer.imx", build_imx({.width = 2, .mode_1 = 4, .mode_2 = 2,
                                                                     .data = {9, 8, 7, 0, 6, 5, 4, 0x80},
                                                                     .footer = std::pair<std::uint32_t, std::uint32_t>{1, 2}}));

    const auto grey = [](std::size_t entries) {
        Bytes pixels;
        for (std::size_t i = 0; i < entries; ++i) pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i * 16),
                                                                               static_cast<std::uint8_t>(i * 16),
                                                                               static_cast<std::uint8_t>(i * 16), 255});
        return GimImageSpec{.format = 3, .width = static_cast<std::uint16_t>(entries), .pixels = pixels};
    };
    seeds.write("gim_reader", "rgba8888.gim", synthetic_gim());
    seeds.write("gim_reader", "rgba8888_big_endian.gim",
                build_gim_picture({gim_image({.format = 3, .width = 2, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}})}, true));
    seeds.write("gim_reader", "rgb565.gim",
                build_gim_picture({gim_image({.format = 0, .width = 3, .pixels = {0xFF, 0xFF, 0x1F, 0x00, 0xE0, 0x07}})}));
    seeds.write("gim_reader", "indexed4.gim",
                build_gim_picture({gim_image({.format = 4, .width = 3, .height = 2, .pixels = {0x21, 0x43, 0x65, 0x00}}),
                                   gim_palette(grey(16))}));
    Bytes ramp;
    for (int i = 0; i < 32 * 8; ++i) ramp.push_back(static_cast<std::uint8_t>(i % 16));
    seeds.write("gim_reader", "indexed8_swizzled.gim",
                build_gim_picture({gim_image({.format = 5, .order = 1, .width = 32, .height = 8, .pixels = ramp}),
                                   gim_palette(grey(16))}));

    write_gltf_seeds(seeds);
}

}  // namespace kest::test
