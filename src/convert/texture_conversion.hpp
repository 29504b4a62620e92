#pragma once
// Turns the PS2 edition's IMX textures, loose or embedded in XGM model packages, into PNG files
// for the converted data tree.

#include "convert/texture_manifest.hpp"
#include "core/byte_span.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::convert {

// "indexed4", "indexed8", "rgb888", "rgba8888" for IMX storages 0 to 3, else "unknown".
std::string storage_name(std::uint32_t storage);

// Decodes, cleans up and writes one IMX file as a PNG, then offers the pixels to the battle
// sprite extraction (an empty sprite folder disables it). Throws the IMX DecodeError, the PNG
// writer's errors and file-system errors.
TextureEntry convert_imx_to_png(ByteSpan imx_bytes, const std::filesystem::path& png_path,
                                const std::string& source_name, const std::filesystem::path& sprite_folder);

// Writes every texture of an XGM package into `output_folder` as "<name>.png" and a
// "textures.json" manifest. Stops at the first failing texture: PNGs already written stay and
// no manifest is written.
std::vector<TextureEntry> extract_xgm_textures(ByteSpan xgm_bytes, const std::filesystem::path& output_folder,
                                               const std::filesystem::path& sprite_folder);

}  // namespace kest::convert
