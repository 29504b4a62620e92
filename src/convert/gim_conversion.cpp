/*
 * Decodes the first GIM image to RGBA and writes it as a PNG. The same pixels then go to the
 * battle sprite extraction. The returned entry records the source name, the PNG file name, the
 * size and format "gim", with both trailing fields 0.
 */
#include "convert/gim_conversion.hpp"

#include "convert/battle_sprites.hpp"
#include "convert/png_writer.hpp"
#include "filetypes/gim/gim_reader.hpp"

namespace kest::convert {

TextureEntry convert_gim(ByteSpan gim_bytes, const std::filesystem::path& png_path, const std::string& source_name,
                         const std::filesystem::path& sprite_folder) {
    const filetypes::gim::GimPicture picture = filetypes::gim::decode_first_image(gim_bytes);
    write_png_rgba(png_path, picture.width, picture.height, picture.rgba);
    extract_battle_interface_sprites(picture.rgba, picture.width, picture.height, png_path, sprite_folder);
    return TextureEntry{source_name, png_path.filename().string(), picture.width, picture.height, "gim", 0, 0};
}

}  // namespace kest::convert
