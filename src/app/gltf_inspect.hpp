#pragma once
// `kest --inspect-gltf <path>`: loads one glTF or GLB file with the program's glTF loader and
// summarises what it holds, for checking converted models by hand.

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kest {

struct GltfInspectSummary {
    std::filesystem::path path;  // as given
    std::string version;
    std::string generator;
    bool is_binary = false;
    int default_scene = -1;  // -1 when the file names none
    std::size_t scene_count = 0;
    std::size_t node_count = 0;
    std::size_t mesh_count = 0;
    std::size_t primitive_count = 0;  // over all meshes
    std::size_t material_count = 0;
    std::size_t texture_count = 0;
    std::size_t image_count = 0;
    std::size_t skin_count = 0;
    std::size_t animation_count = 0;
    std::size_t buffer_count = 0;
    std::size_t buffer_view_count = 0;
    std::size_t accessor_count = 0;
    std::vector<std::string> warnings;  // the loader's warnings, one per non-empty line
};

// Loads by extension (".gltf" text, ".glb" binary, any letter case). Throws
// std::runtime_error, or the file-system error of a failed status query.
GltfInspectSummary inspect_gltf(const std::filesystem::path& path);

// The summary as the command line prints it, one line each, starting with "TinyGLTF: ready";
// the texts taken from the file (path, version, generator, warnings) as printable_text of
// core/text.hpp gives them.
void print_gltf_summary(const GltfInspectSummary& summary, std::ostream& out);

}  // namespace kest
