// Feeds arbitrary bytes to the IMX decoder and checks what it accepts is self-consistent.
#include "filetypes/imx/imx_decoder.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace imx = kest::filetypes::imx;
    try {
        const imx::Image image = imx::decode(kest::ByteSpan(data, size));
        if (image.rgba.size() != std::size_t{image.width} * image.height * 4) std::abort();
    } catch (const imx::DecodeError&) {
    }
    return 0;
}
