/*
 * Renders glTF records as compact one-line JSON objects and gathers top-level members into the
 * finished document text. Optional fields are left out by sentinel: a negative mesh or skin index,
 * empty children, a zero view target or empty bounds. GltfTopLevel stores each member as finished
 * text, and finish joins them in insertion order inside the outer braces.
 */
#include "convert/gltf_elements.hpp"

#include "convert/gltf_text.hpp"

namespace kest::convert {

std::string gltf_int_array(const std::vector<std::int32_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(values[i]);
    }
    return out + ']';
}

// Translation, rotation and scale are always written, even when they hold their defaults.
std::string gltf_node_element(const GltfNode& node) {
    std::string out = "{\"name\":" + gltf_string(node.name);
    if (node.mesh >= 0) out += ",\"mesh\":" + std::to_string(node.mesh);
    if (node.skin >= 0) out += ",\"skin\":" + std::to_string(node.skin);
    if (!node.children.empty()) out += ",\"children\":" + gltf_int_array(node.children);
    out += ",\"translation\":" + gltf_number_array(node.translation);
    out += ",\"rotation\":" + gltf_number_array(node.rotation);
    out += ",\"scale\":" + gltf_number_array(node.scale);
    return out + '}';
}

std::string gltf_skin_element(const GltfSkin& skin) {
    return "{\"name\":" + gltf_string(skin.name) + ",\"inverseBindMatrices\":" +
           std::to_string(skin.inverse_bind_matrices) + ",\"joints\":" + gltf_int_array(skin.joints) + '}';
}

// interpolation is inserted without escaping, so it must already be valid JSON string content.
std::string gltf_sampler_element(const GltfAnimationSampler& sampler) {
    return "{\"input\":" + std::to_string(sampler.input) + ",\"output\":" + std::to_string(sampler.output) +
           ",\"interpolation\":\"" + sampler.interpolation + "\"}";
}

// path is inserted without escaping, as interpolation is above.
std::string gltf_channel_element(const GltfAnimationChannel& channel) {
    return "{\"sampler\":" + std::to_string(channel.sampler) + ",\"target\":{\"node\":" +
           std::to_string(channel.node) + ",\"path\":\"" + channel.path + "\"}}";
}

// Every view points at buffer 0, the single buffer GltfBuilder fills.
std::string gltf_buffer_view_element(const GltfBufferView& view) {
    std::string out = "{\"buffer\":0,\"byteOffset\":" + std::to_string(view.byte_offset) +
                      ",\"byteLength\":" + std::to_string(view.byte_length);
    if (view.target != 0) out += ",\"target\":" + std::to_string(view.target);
    return out + '}';
}

std::string gltf_accessor_element(const GltfAccessor& accessor) {
    std::string out = "{\"bufferView\":" + std::to_string(accessor.buffer_view) +
                      ",\"byteOffset\":" + std::to_string(accessor.byte_offset) +
                      ",\"componentType\":" + std::to_string(accessor.component_type) +
                      ",\"count\":" + std::to_string(accessor.count) + ",\"type\":\"" + accessor.type + '"';
    if (!accessor.min.empty()) out += ",\"min\":" + gltf_number_array(accessor.min);
    if (!accessor.max.empty()) out += ",\"max\":" + gltf_number_array(accessor.max);
    return out + '}';
}

void GltfTopLevel::member(const std::string& key, const std::string& value) {
    // The member is stored already indented by two spaces, and finish supplies the separating
    // comma.
    members_.push_back("  \"" + key + '"' + key_separator_ + value);
}

void GltfTopLevel::array(const std::string& key, const std::vector<std::string>& elements) {
    // An empty array adds no member at all, so finish never places a comma for it.
    if (elements.empty()) return;
    std::string text = "  \"" + key + '"' + key_separator_ + "[\n";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        text += "    " + elements[i];
        // For example, elements a and b give the lines "    a," and "    b", then "  ]".
        if (i + 1 < elements.size()) text += ',';
        text += '\n';
    }
    members_.push_back(text + "  ]");
}

// With members A and B the result is "{", then A followed by a comma, then B, then "}" and a line
// feed, each on its own line.
std::string GltfTopLevel::finish() const {
    std::string out = "{\n";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        out += members_[i];
        if (i + 1 < members_.size()) out += ',';
        out += '\n';
    }
    return out + "}\n";
}

}  // namespace kest::convert
