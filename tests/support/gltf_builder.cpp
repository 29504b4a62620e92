/*
 * Implements GltfBuilder. Each typed adder checks its type name first, then hands its raw bytes to
 * add_view and the new view to add_accessor. add_view pads the single shared buffer to 4 bytes and
 * appends the data with a view covering it. add_accessor appends an accessor on that view. Both
 * return the index of the array entry they added. write pads the buffer again, sets its byteLength
 * and writes the two files.
 */
#include "support/gltf_builder.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kest::test {

// Matrix types count every element, so MAT3 is 9. Each adder calls this before adding anything, so
// an unknown type throws with the buffer and document unchanged.
int gltf_type_components(const std::string& type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    if (type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    if (type == "MAT4") return 16;
    throw std::invalid_argument("unknown glTF accessor type " + type);
}

GltfBuilder::GltfBuilder() {
    // The byteLength of 0 is a placeholder that write replaces. The uri names the file that write
    // creates beside the document.
    document_ = {{"asset", {{"version", "2.0"}, {"generator", "Kest tests"}}},
                 {"buffers", nlohmann::json::array({{{"uri", "model.bin"}, {"byteLength", 0}}})},
                 {"bufferViews", nlohmann::json::array()},
                 {"accessors", nlohmann::json::array()}};
}

int GltfBuilder::add_view(const void* data, std::size_t size, int target) {
    while (buffer_.size() % 4 != 0) buffer_.push_back(0);
    nlohmann::json view = {{"buffer", 0}, {"byteOffset", buffer_.size()}, {"byteLength", size}};
    // Target 0 means none, so the key is left out entirely.
    if (target != 0) view["target"] = target;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    document_["bufferViews"].push_back(view);
    return static_cast<int>(document_["bufferViews"].size()) - 1;
}

int GltfBuilder::add_accessor(int view, int component_type, std::size_t count, const std::string& type,
                              bool normalized) {
    nlohmann::json accessor = {
        {"bufferView", view}, {"componentType", component_type}, {"count", count}, {"type", type}};
    if (normalized) accessor["normalized"] = true;
    document_["accessors"].push_back(accessor);
    return static_cast<int>(document_["accessors"].size()) - 1;
}

int GltfBuilder::floats(const std::vector<float>& values, const std::string& type, int target) {
    const int components = gltf_type_components(type);
    // Values left over after whole elements are still copied into the view but not counted. Seven
    // floats as VEC3 give count 2 and a 28-byte view.
    const std::size_t count = values.size() / static_cast<std::size_t>(components);
    // 5126 is glTF's FLOAT component type. The other adders use 5123 (UNSIGNED_SHORT), 5121
    // (UNSIGNED_BYTE) and 5125 (UNSIGNED_INT).
    const int index = add_accessor(add_view(values.data(), values.size() * 4, target), 5126, count, type, false);
    nlohmann::json min = nlohmann::json::array(), max = nlohmann::json::array();
    // Min and max are taken per component over the counted elements only. An empty accessor gets
    // neither key.
    for (int c = 0; c < components && count > 0; ++c) {
        float lo = values[static_cast<std::size_t>(c)], hi = lo;
        for (std::size_t i = 0; i < count; ++i) {
            lo = std::min(lo, values[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)]);
            hi = std::max(hi, values[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)]);
        }
        min.push_back(lo);
        max.push_back(hi);
    }
    if (count > 0) {
        document_["accessors"][static_cast<std::size_t>(index)]["min"] = min;
        document_["accessors"][static_cast<std::size_t>(index)]["max"] = max;
    }
    return index;
}

int GltfBuilder::unsigned_shorts(const std::vector<std::uint16_t>& values, const std::string& type, int target) {
    const auto count = values.size() / static_cast<std::size_t>(gltf_type_components(type));
    return add_accessor(add_view(values.data(), values.size() * 2, target), 5123, count, type, false);
}

int GltfBuilder::unsigned_bytes(const std::vector<std::uint8_t>& values, const std::string& type, int target,
                                bool normalized) {
    const auto count = values.size() / static_cast<std::size_t>(gltf_type_components(type));
    return add_accessor(add_view(values.data(), values.size(), target), 5121, count, type, normalized);
}

int GltfBuilder::unsigned_ints(const std::vector<std::uint32_t>& values, const std::string& type, int target) {
    const auto count = values.size() / static_cast<std::size_t>(gltf_type_components(type));
    return add_accessor(add_view(values.data(), values.size() * 4, target), 5125, count, type, false);
}

std::filesystem::path GltfBuilder::write(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    while (buffer_.size() % 4 != 0) buffer_.push_back(0);
    document_["buffers"][0]["byteLength"] = buffer_.size();
    const auto gltf = folder / "model.gltf";
    {
        std::ofstream bin(folder / "model.bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::streamsize>(buffer_.size()));
        std::ofstream text(gltf, std::ios::binary);
        text << document_.dump(2) << '\n';
        // A failure to open or write either file throws with the folder named.
        if (!bin || !text) throw std::runtime_error("could not write the test model in " + folder.string());
    }
    return gltf;
}

}  // namespace kest::test
