/*
 * Serializes an XgGltfDocument into glTF JSON text and writes its binary buffer as a separate
 * file. Small helpers turn materials, primitives, meshes and animations into JSON strings;
 * xg_gltf_text assembles them with the asset block through GltfTopLevel, and write_xg_gltf and
 * write_xg_gltf_buffer hand the text and the builder's bytes to write_model_file. The text always
 * names the buffer model.bin, a URI resolved relative to the glTF file, so the buffer must be
 * written under that name beside it for the accessors to load.
 */
#include "convert/xg_gltf_document.hpp"

#include "convert/gltf_text.hpp"
#include "core/text.hpp"

namespace kest::convert {

namespace {

// The index is written out so each timing entry can be matched to its position in the model's
// list.
std::string timing_element(std::size_t index, const filetypes::xgm::XgmAnimationTiming& timing) {
    return "{\"index\":" + std::to_string(index) + ",\"playback_length\":" + gltf_number(timing.playback_length) +
           ",\"keyframe_interval\":" + gltf_number(timing.keyframe_interval) +
           ",\"start_keyframe\":" + gltf_number(timing.start_keyframe) +
           ",\"speed_mode\":" + std::to_string(timing.speed_mode) + '}';
}

// Returns the asset object without leading indent and closes it at two spaces so it sits as a
// top-level member value; frame_rate 30 is the rate converted animation times were divided by.
std::string asset_text(const filetypes::xgm::XgmModel& model) {
    std::string out = "{\n";
    out += "    \"version\": \"2.0\",\n";
    out += "    \"generator\": \"Kest Runtime Converter\",\n";
    out += "    \"extras\": {\n";
    out += "      \"kest\": {\n";
    out += "        \"format\": \"kest-xg-model\",\n";
    out += "        \"version\": 2,\n";
    out += "        \"source_model\": " + gltf_string(model.filename) + ",\n";
    out += "        \"frame_rate\": " + gltf_number(30.0f) + ",\n";
    out += "        \"global_animation\": 0,\n";
    out += "        \"animation_timings\": [\n";
    for (std::size_t i = 0; i < model.animation_timings.size(); ++i) {
        out += "          " + timing_element(i, model.animation_timings[i]);
        // Every element but the last gets a trailing comma, keeping the array valid JSON; the
        // other element lists follow the same pattern.
        out += i + 1 < model.animation_timings.size() ? ",\n" : "\n";
    }
    out += "        ]\n";
    out += "      }\n";
    out += "    }\n";
    return out + "  }";
}

// Metallic 0 and roughness 1 are fixed; the texture link appears only for a non-negative index,
// any non-zero blend type makes the material BLEND, and the raw XG settings are kept under
// extras.kest.
std::string xg_material_element(const XgGltfMaterial& m) {
    std::string out = "{\"name\":" + gltf_string(m.name) + ",\"pbrMetallicRoughness\":{\"baseColorFactor\":" +
                      gltf_number_array(m.base_color) + ",\"metallicFactor\":0,\"roughnessFactor\":1";
    if (m.base_color_texture >= 0) out += ",\"baseColorTexture\":{\"index\":" + std::to_string(m.base_color_texture) + '}';
    out += "},\"alphaMode\":\"";
    out += m.blend_type != 0 ? "BLEND" : "OPAQUE";
    out += "\",\"doubleSided\":true,\"extras\":{\"kest\":{\"blend_type\":" + std::to_string(m.blend_type) +
           ",\"shading_type\":" + std::to_string(m.shading_type) + ",\"flags\":" + std::to_string(m.flags) +
           ",\"texture_env\":" + std::to_string(m.texture_env) + ",\"u_tile\":" + std::to_string(m.u_tile) +
           ",\"v_tile\":" + std::to_string(m.v_tile) + ",\"uses_texture_alpha\":" + gltf_bool(m.uses_texture_alpha) +
           ",\"wrap_texture\":" + gltf_bool(m.wrap_texture) + "}}}";
    return out;
}

// Times stay in frames, as the geometry channels store them, beside one accessor index per time.
std::string channel_text(const XgGeometryChannel& channel) {
    return "{\"interpolation_type\":" + std::to_string(channel.interpolation_type) +
           ",\"times\":" + gltf_number_array(channel.times) + ",\"accessors\":" + gltf_int_array(channel.accessors) + '}';
}

// POSITION and indices are always written; the other attributes only when their accessor index is
// non-negative.
std::string xg_primitive_element(const XgGltfPrimitive& p, std::size_t material_count) {
    std::string out = "{\"attributes\":{\"POSITION\":" + std::to_string(p.position);
    const auto attribute = [&](const char* name, std::int32_t accessor) {
        if (accessor >= 0) out += std::string(",\"") + name + "\":" + std::to_string(accessor);
    };
    attribute("NORMAL", p.normal);
    attribute("TEXCOORD_0", p.texcoord0);
    attribute("COLOR_0", p.color0);
    attribute("JOINTS_0", p.joints0);
    attribute("WEIGHTS_0", p.weights0);
    out += "},\"indices\":" + std::to_string(p.indices);
    // A scene without materials still gives its primitives material 0; naming a material
    // that does not exist would make the file invalid, so the reference is left out.
    if (p.material >= 0 && static_cast<std::size_t>(p.material) < material_count) {
        out += ",\"material\":" + std::to_string(p.material);
    }
    out += ",\"mode\":4";
    // Each morph target lists only the attributes it has, with a comma only when both are present.
    if (!p.targets.empty()) {
        out += ",\"targets\":[";
        for (std::size_t i = 0; i < p.targets.size(); ++i) {
            if (i > 0) out += ',';
            std::string target;
            if (p.targets[i].position >= 0) target += "\"POSITION\":" + std::to_string(p.targets[i].position);
            if (p.targets[i].normal >= 0) {
                if (!target.empty()) target += ',';
                target += "\"NORMAL\":" + std::to_string(p.targets[i].normal);
            }
            out += '{' + target + '}';
        }
        out += ']';
    }
    // Only channels with accessors appear under geometry_animation, and the object is left out
    // when none do.
    out += ",\"extras\":{\"kest\":{\"cull_func\":" + std::to_string(p.cull_func) + ",\"skinned\":" + gltf_bool(p.skinned);
    std::string animation;
    const auto add_channel = [&](const char* name, const XgGeometryChannel& channel) {
        if (channel.accessors.empty()) return;
        if (!animation.empty()) animation += ',';
        animation += std::string("\"") + name + "\":" + channel_text(channel);
    };
    add_channel("position", p.position_animation);
    add_channel("normal", p.normal_animation);
    add_channel("texcoord", p.texcoord_animation);
    if (!animation.empty()) out += ",\"geometry_animation\":{" + animation + '}';
    // Closes the kest object, the extras object and the primitive.
    return out + "}}}";
}

// Weights and targetNames appear only when present; the names keep the same order as the
// primitive's targets.
std::string xg_mesh_element(const XgGltfMesh& mesh, std::size_t material_count) {
    std::string out = "{\"name\":" + gltf_string(mesh.name) + ",\"primitives\":[\n";
    for (std::size_t i = 0; i < mesh.primitives.size(); ++i) {
        out += "      " + xg_primitive_element(mesh.primitives[i], material_count);
        out += i + 1 < mesh.primitives.size() ? ",\n" : "\n";
    }
    out += "    ]";
    if (!mesh.weights.empty()) out += ",\"weights\":" + gltf_number_array(mesh.weights);
    if (!mesh.target_names.empty()) {
        out += ",\"extras\":{\"targetNames\":[";
        for (std::size_t i = 0; i < mesh.target_names.size(); ++i) {
            if (i > 0) out += ',';
            out += gltf_string(mesh.target_names[i]);
        }
        out += "]}";
    }
    return out + '}';
}

// Samplers come first, then channels; each channel's sampler index is a position in this sampler
// list.
std::string xg_animation_element(const XgGltfAnimation& animation) {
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
    return out + "    ]}";
}

}  // namespace

// Error messages carry the path in generic UTF-8 form.
void write_xg_gltf_buffer(const std::filesystem::path& path, const XgGltfDocument& document) {
    const std::string shown = path_to_generic_utf8(path);
    write_model_file(path, document.builder.buffer, "Could not create glTF binary buffer: " + shown,
                     "Could not write glTF binary buffer: " + shown);
}

// Builds the whole document in one fixed member order, with a single scene 0 and one sampler
// entry; the scene's node list is left out when there are no scene nodes.
std::string xg_gltf_text(const XgGltfDocument& document, const filetypes::xgm::XgmModel& model) {
    GltfTopLevel top(xg_key_separator);
    top.member("asset", asset_text(model));
    top.member("scene", "0");
    std::string scene = "[{\"name\":\"Scene\"";
    if (!document.scene_nodes.empty()) scene += ",\"nodes\":" + gltf_int_array(document.scene_nodes);
    top.member("scenes", scene + "}]");
    top.array("nodes", gltf_elements(document.nodes, gltf_node_element));
    const std::size_t material_count = document.materials.size();
    top.array("meshes", gltf_elements(document.meshes,
                                      [&](const XgGltfMesh& m) { return xg_mesh_element(m, material_count); }));
    top.array("materials", gltf_elements(document.materials, xg_material_element));
    top.member("samplers", "[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":10497,\"wrapT\":10497}]");
    top.array("images", gltf_elements(document.images, [](const XgGltfImage& image) {
        return "{\"name\":" + gltf_string(image.name) + ",\"uri\":" + gltf_string(image.uri) + '}';
    }));
    top.array("textures", gltf_elements(document.textures, [](const XgGltfTexture& texture) {
        return "{\"source\":" + std::to_string(texture.source) + ",\"sampler\":" + std::to_string(texture.sampler) + '}';
    }));
    top.array("skins", gltf_elements(document.skins, gltf_skin_element));
    top.array("animations", gltf_elements(document.animations, xg_animation_element));
    top.array("bufferViews", gltf_elements(document.builder.buffer_views, gltf_buffer_view_element));
    top.array("accessors", gltf_elements(document.builder.accessors, gltf_accessor_element));
    // glTF requires a buffer to hold at least one byte; a model without geometry has none.
    if (!document.builder.buffer.empty()) {
        top.member("buffers", "[{\"uri\":\"model.bin\",\"byteLength\":" +
                                  std::to_string(document.builder.buffer.size()) + "}]");
    }
    return top.finish();
}

void write_xg_gltf(const XgGltfDocument& document, const filetypes::xgm::XgmModel& model,
                   const std::filesystem::path& path) {
    const std::string shown = path_to_generic_utf8(path);
    // The full JSON text is built in memory before the file is created.
    write_model_file(path, std::string_view(xg_gltf_text(document, model)), "Could not create glTF file: " + shown,
                     "Could not write glTF file: " + shown);
}

}  // namespace kest::convert
