/*
 * Turns a built GMO glTF document into glTF JSON text and writes that text, the binary buffer, the
 * decoded texture PNGs and a texture manifest into a model folder. Small element builders format
 * materials, primitives, meshes and animations, and gmo_gltf_text assembles the top-level object
 * through GltfTopLevel in a fixed member order. Converter-specific data goes under extras.kest at
 * the asset, material, primitive and animation levels. The glTF images array and the PNG writer
 * both take each image's `file` path, so the written files match their references.
 */
#include "convert/gmo_gltf_writer.hpp"

#include "convert/gltf_text.hpp"
#include "convert/gmo_animation.hpp"
#include "convert/png_writer.hpp"

namespace kest::convert {

namespace {

// A negative value is printed as its unsigned 32-bit form, e.g. -1 becomes 4294967295.
std::string unsigned_text(std::int32_t value) { return std::to_string(static_cast<std::uint32_t>(value)); }

std::string material_element(const GmoGltfMaterial& m) {
    std::string out = "{\"name\":" + gltf_string(m.name) + ",\"pbrMetallicRoughness\":{\"baseColorFactor\":" +
                      gltf_number_array(m.base_color) + ",\"metallicFactor\":0,\"roughnessFactor\":1";
    if (m.texture != -1) out += ",\"baseColorTexture\":{\"index\":" + std::to_string(m.texture) + '}';
    out += "},\"alphaMode\":\"";
    // Any of three signals selects BLEND; e.g. a material with blend type 0 and no blend flag but
    // base alpha 0.998 is still written as BLEND.
    out += m.blend_type != 0 || m.blended || m.base_color[3] < 0.999 ? "BLEND" : "OPAQUE";
    out += "\",\"doubleSided\":true,\"extras\":{\"kest\":{\"source_texture\":" + gltf_string(m.source_texture) +
           ",\"blend_type\":" + unsigned_text(m.blend_type) + ",\"shading_type\":" + unsigned_text(m.shading_type) +
           ",\"flags\":2,\"uses_texture_alpha\":" + gltf_bool(m.uses_texture_alpha);
    // The raw GMO blend triple is written only for materials that had a GMO blend.
    if (m.gmo_blend) {
        out += ",\"gmo_blend_function\":[" + unsigned_text(m.gmo_blend_op) + ',' + unsigned_text(m.gmo_blend_src) + ',' +
               unsigned_text(m.gmo_blend_dst) + ']';
    }
    out += ",\"states\":[";
    // States are written as [key,value] pairs in source order; an empty list gives "states":[].
    for (std::size_t i = 0; i < m.states.size(); ++i) {
        if (i > 0) out += ',';
        out += '[' + std::to_string(m.states[i].first) + ',' + std::to_string(m.states[i].second) + ']';
    }
    return out + "]}}}";
}

std::string primitive_element(const GmoGltfPrimitive& p) {
    // POSITION and indices are always written with their stored numbers, while each optional
    // attribute is left out when its accessor is -1.
    std::string out = "{\"attributes\":{\"POSITION\":" + std::to_string(p.position);
    const auto attribute = [&](const char* name, std::int32_t accessor) {
        if (accessor != -1) out += std::string(",\"") + name + "\":" + std::to_string(accessor);
    };
    attribute("NORMAL", p.normal);
    attribute("TEXCOORD_0", p.texcoord0);
    attribute("COLOR_0", p.color0);
    attribute("JOINTS_0", p.joints0);
    attribute("WEIGHTS_0", p.weights0);
    attribute("JOINTS_1", p.joints1);
    attribute("WEIGHTS_1", p.weights1);
    return out + "},\"indices\":" + std::to_string(p.indices) + ",\"material\":" + std::to_string(p.material) +
           ",\"mode\":4,\"extras\":{\"kest\":{\"gmo_primitive\":" + unsigned_text(p.gmo_primitive) +
           ",\"gmo_flags\":" + unsigned_text(p.gmo_flags) + ",\"skinned\":" + gltf_bool(p.skinned) + "}}}";
}

std::string mesh_element(const GmoGltfMesh& mesh) {
    std::string out = "{\"name\":" + gltf_string(mesh.name) + ",\"primitives\":[\n";
    for (std::size_t i = 0; i < mesh.primitives.size(); ++i) {
        out += "      " + primitive_element(mesh.primitives[i]);
        out += i + 1 < mesh.primitives.size() ? ",\n" : "\n";
    }
    return out + "    ]}";
}

std::string animation_element(const GmoGltfAnimation& animation) {
    std::string out = "{\"name\":" + gltf_string(animation.name) + ",\"samplers\":[\n";
    for (std::size_t i = 0; i < animation.samplers.size(); ++i) {
        out += "      " + gltf_sampler_element(animation.samplers[i]);
        out += i + 1 < animation.samplers.size() ? ",\n" : "\n";
    }
    out += "    ],\"channels\":[\n";
    for (std::size_t i = 0; i < animation.channels.size(); ++i) {
        out += "      " + gltf_channel_element(animation.channels[i]);
        out += i + 1 < animation.channels.size() ? ",\n" : "\n";
    }
    out += "    ],\"extras\":{\"kest\":{\"start_frame\":" + gltf_number(animation.start_frame) +
           ",\"end_frame\":" + gltf_number(animation.end_frame);
    // A rate that was set and is positive marks the clip fixed-rate; a zero, negative or unset
    // rate makes it follow the model's speed.
    if (animation.has_playback_rate && animation.playback_rate > 0) {
        out += ",\"timing_mode\":\"fixed-rate\",\"playback_rate\":" + gltf_number(animation.playback_rate);
    } else {
        out += ",\"timing_mode\":\"model-speed\"";
    }
    return out + "}}}";
}

// Keeps only the text after the last '/', e.g. "textures/wood.png" gives "wood.png"; a name
// without a slash is returned whole.
std::string file_name_of(const std::string& file) {
    const auto slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

std::string gmo_gltf_text(const GmoGltfDocument& document, const filetypes::gmo::GmoModel& model) {
    GltfTopLevel top(gmo_key_separator);
    top.member("asset", "{\"version\":\"2.0\",\"generator\":\"Kest GMO converter\",\"extras\":{\"kest\":{"
                        "\"format\":\"kest-gmo-model\",\"source_model\":" +
                            gltf_string(model.name) + ",\"frame_rate\":" + gltf_number(gmo_frames_per_second) +
                            ",\"animation_mode\":\"indexed-clips\"}}}");
    top.member("scene", "0");
    std::string scene = "[{\"name\":" + gltf_string(model.name);
    // The scene lists only root nodes, which reach the rest through children; with no roots the
    // "nodes" key is left out.
    if (!document.scene_nodes.empty()) scene += ",\"nodes\":" + gltf_int_array(document.scene_nodes);
    top.member("scenes", scene + "}]");
    top.array("nodes", gltf_elements(document.nodes, gltf_node_element));
    top.array("meshes", gltf_elements(document.meshes, mesh_element));
    top.array("materials", gltf_elements(document.materials, material_element));
    // One shared sampler is written only when there are images, and every texture names sampler 0.
    if (!document.images.empty()) {
        top.member("samplers", "[{\"magFilter\":9729,\"minFilter\":9729,\"wrapS\":10497,\"wrapT\":10497}]");
    }
    top.array("images", gltf_elements(document.images, [](const GmoTextureImage& image) {
        return "{\"name\":" + gltf_string(image.name) + ",\"uri\":" + gltf_string(image.file) + '}';
    }));
    top.array("textures", gltf_elements(document.textures, [](const GmoGltfTexture& texture) {
        return "{\"name\":" + gltf_string(texture.name) + ",\"sampler\":0,\"source\":" + std::to_string(texture.image) + '}';
    }));
    top.array("skins", gltf_elements(document.skins, gltf_skin_element));
    top.array("animations", gltf_elements(document.animations, animation_element));
    top.array("bufferViews", gltf_elements(document.builder.buffer_views, gltf_buffer_view_element));
    top.array("accessors", gltf_elements(document.builder.accessors, gltf_accessor_element));
    // glTF requires a buffer to hold at least one byte; a model without geometry has none.
    if (!document.builder.buffer.empty()) {
        top.member("buffers", "[{\"uri\":\"model.bin\",\"byteLength\":" + std::to_string(document.builder.buffer.size()) + "}]");
    }
    return top.finish();
}

void write_gmo_gltf(const GmoGltfDocument& document, const filetypes::gmo::GmoModel& model,
                    const std::filesystem::path& model_folder) {
    // The buffer is written as model.bin, the file name the glTF's buffers entry refers to.
    std::filesystem::create_directories(model_folder);
    write_model_file(model_folder / "model.bin", document.builder.buffer, "Could not create GMO glTF buffer",
                     "Could not write GMO glTF buffer");
    write_model_file(model_folder / "model.gltf", std::string_view(gmo_gltf_text(document, model)),
                     "Could not create GMO glTF file", "Could not write GMO glTF file");
}

std::string gmo_textures_json_text(const GmoGltfDocument& document, const filetypes::gmo::GmoModel& model) {
    // "images" lists the decoded images in document order, and "references" lists every model
    // texture with whether it had embedded bytes. An embedded texture that failed to decode
    // therefore appears only under references.
    std::string out = "{\n  \"format\":\"kest-gmo-textures\",\n  \"version\":2,\n  \"images\":[\n";
    for (std::size_t i = 0; i < document.images.size(); ++i) {
        const GmoTextureImage& image = document.images[i];
        out += "    {\"index\":" + std::to_string(i) + ",\"name\":" + gltf_string(image.name) +
               ",\"source_name\":" + gltf_string(image.source_name) + ",\"file\":" + gltf_string(file_name_of(image.file)) +
               ",\"width\":" + std::to_string(image.width) + ",\"height\":" + std::to_string(image.height) + '}';
        out += i + 1 < document.images.size() ? ",\n" : "\n";
    }
    out += "  ],\n  \"references\":[\n";
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        const filetypes::gmo::GmoTexture& texture = model.textures[i];
        out += "    {\"index\":" + std::to_string(i) + ",\"name\":" + gltf_string(texture.name) +
               ",\"source_name\":" + gltf_string(texture.source_name) + ",\"embedded\":" + gltf_bool(!texture.data.empty()) + '}';
        out += i + 1 < model.textures.size() ? ",\n" : "\n";
    }
    return out + "  ]\n}\n";
}

void write_gmo_textures_json(const GmoGltfDocument& document, const filetypes::gmo::GmoModel& model,
                             const std::filesystem::path& model_folder) {
    // A model without textures gets no textures folder and no manifest; otherwise the folder and
    // manifest are made even when no image decoded.
    if (model.textures.empty()) return;
    std::filesystem::create_directories(model_folder / "textures");
    for (const GmoTextureImage& image : document.images) {
        // Each image is written at its `file` path relative to the model folder, the same path the
        // glTF images array gives as its uri.
        write_png_rgba(model_folder / image.file, image.width, image.height, image.pixels);
    }
    write_model_file(model_folder / "textures" / "textures.json", std::string_view(gmo_textures_json_text(document, model)),
                     "Could not create GMO texture manifest", "Could not write GMO texture manifest");
}

}  // namespace kest::convert
