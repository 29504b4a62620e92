#pragma once
// Turns one GIM image of the PSP edition into a PNG. Unlike IMX textures, GIM images are
// written as decoded, without the palette cleanup filter.

#include "convert/texture_manifest.hpp"
#include "core/byte_span.hpp"

#include <filesystem>
#include <string>

namespace kest::convert {

// Decodes the file's first image, writes it as a PNG and offers it to the battle sprite
// extraction (an empty sprite folder disables it). Nothing is written unless the image decoded
// completely. Throws std::runtime_error with the GIM reader's messages, the PNG writer's errors
// and file-system errors.
TextureEntry convert_gim(ByteSpan gim_bytes, const std::filesystem::path& png_path, const std::string& source_name,
                         const std::filesystem::path& sprite_folder);

}  // namespace kest::convert
