// Feeds arbitrary bytes to the GIM reader: the block walk, the headers and the pixel decoding.
#include "filetypes/gim/gim_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace gim = kest::filetypes::gim;
    try {
        const gim::GimPicture picture = gim::decode_first_image(kest::ByteSpan(data, size));
        if (picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
