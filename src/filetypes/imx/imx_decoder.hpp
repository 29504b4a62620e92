#pragma once
// IMX, the PS2 edition's texture format: a fixed header, an optional RGBA palette and the pixel
// data. Stored as loose files on the disc and embedded in XGM model packages.

#include "core/binary_cursor.hpp"

#include <cstdint>
#include <vector>

namespace kest::filetypes::imx {

class DecodeError : public kest::DecodeError {
public:
    using kest::DecodeError::DecodeError;
};

enum Storage : std::uint32_t {
    indexed4 = 0,
    indexed8 = 1,
    rgb888 = 2,
    rgba8888 = 3,
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t storage_mode_1 = 0;
    std::uint32_t storage_mode_2 = 0;
    std::uint32_t storage = 0;  // a Storage value
    std::vector<std::uint8_t> palette;  // RGBA entries, alpha expanded; empty for direct colour
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes, rows from the top
    std::uint32_t palette_trailer = 0;
    std::uint32_t footer_value_0 = 0;
    std::uint32_t footer_value_1 = 0;
};

// Decodes one whole IMX file into 8-bit RGBA. Throws DecodeError on any fault.
Image decode(ByteSpan bytes);

}  // namespace kest::filetypes::imx
