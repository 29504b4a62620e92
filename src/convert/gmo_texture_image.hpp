#pragma once
// The images GMO models embed (small uncompressed BMP and TGA files) decoded to 8-bit RGBA,
// top row first, for the alpha analysis of the glTF writer and for the PNG files.

#include "core/byte_span.hpp"
#include "filetypes/gmo/gmo_model.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kest::convert {

struct GmoTextureImage {
    std::string name;         // the texture's name, or its source name when that is empty
    std::string source_name;  // the file the texture was made from
    std::string file;         // the PNG's path relative to the model folder
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA, row 0 on top

    // True when the texels around any corner, edge midpoint or the centroid of the triangle
    // (texture coordinates wrapped into [0, 1)) are not fully opaque.
    bool triangle_has_translucent_texels(const filetypes::gmo::GmoVertex& a, const filetypes::gmo::GmoVertex& b,
                                         const filetypes::gmo::GmoVertex& c) const;
};

// The payload is a 32-bit little-endian length and the image file. Throws std::runtime_error
// with the reason ("Embedded GMO image size is invalid", "Embedded GMO BMP pixel format is
// unsupported", ...).
GmoTextureImage decode_embedded_gmo_image(const filetypes::gmo::GmoTexture& texture, std::string file);
GmoTextureImage decode_embedded_bmp(ByteSpan image, std::string name, std::string source_name, std::string file);
GmoTextureImage decode_embedded_tga(ByteSpan image, std::string name, std::string source_name, std::string file);

}  // namespace kest::convert
