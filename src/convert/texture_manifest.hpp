#pragma once
// One converted texture, and "textures.json" ("kest-textures" version 1), the manifest written
// beside the PNGs of a model package. The manifest is for reference: nothing reads it back.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::convert {

struct TextureEntry {
    std::string source_name;  // the caller's name for the source; for XGM textures the stored file name
    std::string file;  // the PNG's file name, without folder
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string storage;  // "indexed4", "indexed8", "rgb888", "rgba8888", "unknown" or "gim"
    std::uint32_t index = 0;  // position in the package; 0 for a single image
    std::uint32_t usage_hint = 0;  // the XGM texture's usage hint; 0 for a single image
};

// The manifest text in its fixed layout.
std::string texture_manifest_text(const std::vector<TextureEntry>& entries);

// Writes the manifest through "<name>.tmp". Throws std::runtime_error
// "Could not create texture manifest: <path>" or "Could not write texture manifest: <path>".
void write_texture_manifest(const std::filesystem::path& path, const std::vector<TextureEntry>& entries);

}  // namespace kest::convert
