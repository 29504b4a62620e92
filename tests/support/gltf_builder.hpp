#pragma once
// Builds small glTF 2.0 models for tests: the document as JSON, the binary data as one
// buffer written beside it as "model.bin". Accessors get a buffer view of their own, aligned
// to 4 bytes; float accessors carry min and max, as the validator wants for positions and
// animation times. The document is open for the test to fill in nodes, meshes and the rest.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::test {

class GltfBuilder {
public:
    GltfBuilder();

    // Each appends one accessor of `type` ("SCALAR", "VEC3", "MAT4", ...) and returns its
    // index. `target` is the view's target (34962 vertex data, 34963 indices, 0 none).
    int floats(const std::vector<float>& values, const std::string& type, int target = 0);
    int unsigned_shorts(const std::vector<std::uint16_t>& values, const std::string& type, int target = 0);
    int unsigned_bytes(const std::vector<std::uint8_t>& values, const std::string& type, int target = 0,
                       bool normalized = false);
    int unsigned_ints(const std::vector<std::uint32_t>& values, const std::string& type, int target = 0);

    nlohmann::json& document() { return document_; }
    std::vector<std::uint8_t>& buffer() { return buffer_; }

    // Writes <folder>/model.gltf and <folder>/model.bin (folders made as needed) and returns
    // the path of model.gltf. The buffer's byteLength is set from the data.
    std::filesystem::path write(const std::filesystem::path& folder);

private:
    int add_view(const void* data, std::size_t size, int target);
    int add_accessor(int view, int component_type, std::size_t count, const std::string& type, bool normalized);

    nlohmann::json document_;
    std::vector<std::uint8_t> buffer_;
};

// The number of components of a glTF accessor type.
int gltf_type_components(const std::string& type);

}  // namespace kest::test
