/*
 * Loads one glTF or GLB file and reduces it to counts, the asset's texts and the loader's
 * warnings, then prints that summary line by line. Every check and load failure throws before the
 * summary is built.
 */
#include "app/gltf_inspect.hpp"

#include "core/text.hpp"

#include "stage3d/tinygltf.hpp"

#include <ostream>
#include <stdexcept>
#include <system_error>

namespace kest {

GltfInspectSummary inspect_gltf(const std::filesystem::path& path) {
    if (path.empty()) throw std::runtime_error("No glTF path was provided");
    const std::string generic = path_to_generic_utf8(path);

    // The query takes an error code so that a missing file falls through to the regular-file test
    // below with its "not found" message, while any other query failure throws as a file-system
    // error.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("Could not query the glTF file", path, error);
    }
    // Directories, devices and other non-regular entries are refused here too.
    if (!std::filesystem::is_regular_file(status)) throw std::runtime_error("glTF file was not found: " + generic);

    // The extension is lowercased first, so "SHIP.GLB" loads as binary; a name with no extension
    // gives empty text and is refused.
    const std::string extension = ascii_lower(path_to_generic_utf8(path.extension()));
    const bool binary = extension == ".glb";
    if (!binary && extension != ".gltf") throw std::runtime_error("Expected a .gltf or .glb file: " + generic);

    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string load_error;
    std::string load_warning;
    const bool loaded = binary ? loader.LoadBinaryFromFile(&model, &load_error, &load_warning, generic)
                               : loader.LoadASCIIFromFile(&model, &load_error, &load_warning, generic);
    // On failure the warnings are dropped, and the loader's error is added to the message only
    // when it has one.
    if (!loaded) {
        std::string message = "TinyGLTF could not load " + generic;
        if (!load_error.empty()) message += ": " + load_error;
        throw std::runtime_error(message);
    }

    GltfInspectSummary summary;
    summary.path = path;
    summary.version = model.asset.version;
    summary.generator = model.asset.generator;
    summary.is_binary = binary;
    summary.default_scene = model.defaultScene;
    summary.scene_count = model.scenes.size();
    summary.node_count = model.nodes.size();
    summary.mesh_count = model.meshes.size();
    // Primitives are summed over all meshes: two meshes with 3 and 1 primitives give 4.
    for (const tinygltf::Mesh& mesh : model.meshes) summary.primitive_count += mesh.primitives.size();
    summary.material_count = model.materials.size();
    summary.texture_count = model.textures.size();
    summary.image_count = model.images.size();
    summary.skin_count = model.skins.size();
    summary.animation_count = model.animations.size();
    summary.buffer_count = model.buffers.size();
    summary.buffer_view_count = model.bufferViews.size();
    summary.accessor_count = model.accessors.size();
    // Only non-empty lines of the warning text are kept, so a blank line in it adds no warning.
    for (std::string& line : split_lines(load_warning)) {
        if (!line.empty()) summary.warnings.push_back(std::move(line));
    }
    return summary;
}

void print_gltf_summary(const GltfInspectSummary& s, std::ostream& out) {
    // The path, the asset's texts and the loader's warnings come from the file: a terminal
    // would act on their control characters, and a line feed would forge a line of the summary.
    out << "TinyGLTF: ready\n";
    out << "File: " << printable_text(path_to_generic_utf8(s.path)) << '\n';
    out << "Container: " << (s.is_binary ? "GLB" : "glTF") << '\n';
    out << "Version: " << printable_text(s.version) << '\n';
    out << "Generator: " << printable_text(s.generator) << '\n';
    out << "Default scene: " << s.default_scene << '\n';
    out << "Scenes: " << s.scene_count << '\n';
    out << "Nodes: " << s.node_count << '\n';
    out << "Meshes: " << s.mesh_count << '\n';
    out << "Primitives: " << s.primitive_count << '\n';
    out << "Materials: " << s.material_count << '\n';
    out << "Textures: " << s.texture_count << '\n';
    out << "Images: " << s.image_count << '\n';
    out << "Skins: " << s.skin_count << '\n';
    out << "Animations: " << s.animation_count << '\n';
    out << "Buffers: " << s.buffer_count << '\n';
    out << "Buffer views: " << s.buffer_view_count << '\n';
    out << "Accessors: " << s.accessor_count << '\n';
    // Warnings come after all the counts, one "Warning:" line each.
    for (const std::string& warning : s.warnings) out << "Warning: " << printable_text(warning) << '\n';
}

}  // namespace kest
