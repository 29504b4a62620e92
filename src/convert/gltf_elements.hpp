#pragma once
// The records and compact one-line elements the XG and GMO documents write alike: nodes,
// skins, animation samplers and channels, buffer views and accessors, and the assembly of
// the top level, which leaves out every empty array (glTF forbids them).

#include "convert/gltf_builder.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kest::convert {

struct GltfNode {
    std::string name;
    std::int32_t mesh = -1;
    std::int32_t skin = -1;
    std::vector<std::int32_t> children;
    std::array<double, 3> translation{0, 0, 0};
    std::array<double, 4> rotation{0, 0, 0, 1};
    std::array<double, 3> scale{1, 1, 1};
};

struct GltfSkin {
    std::string name;
    std::int32_t inverse_bind_matrices = -1;
    std::vector<std::int32_t> joints;  // node indices
};

struct GltfAnimationSampler {
    std::int32_t input = -1;
    std::int32_t output = -1;
    std::string interpolation;
};

struct GltfAnimationChannel {
    std::int32_t sampler = -1;
    std::int32_t node = -1;
    std::string path;
};

std::string gltf_node_element(const GltfNode& node);
std::string gltf_skin_element(const GltfSkin& skin);
std::string gltf_sampler_element(const GltfAnimationSampler& sampler);
std::string gltf_channel_element(const GltfAnimationChannel& channel);
std::string gltf_buffer_view_element(const GltfBufferView& view);
std::string gltf_accessor_element(const GltfAccessor& accessor);
std::string gltf_int_array(const std::vector<std::int32_t>& values);
// "[1,0.5,-3]" with gltf_number.
template <typename Container>
std::string gltf_number_array(const Container& values);
// One element for each item, written by `write`, in order.
template <typename T, typename Write>
std::vector<std::string> gltf_elements(const std::vector<T>& items, Write write);

// Builds the top level of a document: members in the order added, a comma after each but
// the last, one line per array element at indent 4. Arrays without elements are not written.
// The two documents differ only in what follows a member's key: the XG file puts a colon
// and a blank there, the GMO file a colon alone.
class GltfTopLevel {
public:
    explicit GltfTopLevel(std::string key_separator) : key_separator_(std::move(key_separator)) {}

    // `"key"` + separator + value on one line.
    void member(const std::string& key, const std::string& value);
    // `"key"` + separator + `[` then each element (which may span lines) then `]`; nothing
    // when empty.
    void array(const std::string& key, const std::vector<std::string>& elements);
    std::string finish() const;

private:
    std::string key_separator_;
    std::vector<std::string> members_;
};

inline constexpr const char* xg_key_separator = ": ";
inline constexpr const char* gmo_key_separator = ":";

}  // namespace kest::convert

#include "convert/gltf_text.hpp"

template <typename Container>
std::string kest::convert::gltf_number_array(const Container& values) {
    std::string out = "[";
    bool first = true;
    for (const auto v : values) {
        if (!first) out += ',';
        first = false;
        out += gltf_number(static_cast<double>(v));
    }
    return out + ']';
}

template <typename T, typename Write>
std::vector<std::string> kest::convert::gltf_elements(const std::vector<T>& items, Write write) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const T& item : items) out.push_back(write(item));
    return out;
}
