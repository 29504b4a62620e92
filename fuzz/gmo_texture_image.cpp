// Feeds arbitrary bytes to the embedded GMO image decoders (BMP and TGA behind a length
// word): an RGBA image of the size it claims, or a runtime_error, never a crash or a read
// past the bytes.
#include "convert/gmo_texture_image.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kest::filetypes::gmo::GmoTexture texture;
    texture.source_name = "fuzz";
    texture.data.assign(data, data + size);
    try {
        const auto image = kest::convert::decode_embedded_gmo_image(texture, "textures/fuzz.png");
        if (image.width == 0 || image.height == 0) std::abort();
        if (image.pixels.size() != std::size_t{image.width} * image.height * 4) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
