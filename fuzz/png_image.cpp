// Hostile PNG files: the decoder must either return an image of the size it reports or throw
// its runtime error; no crash, and no allocation beyond the dimension limit or beyond what the
// file's bytes can back. The input follows
// a PNG signature, so the fuzzer spends its time on chunks rather than on finding the magic.
#include "render/png_image.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    file.insert(file.end(), data, data + size);
    try {
        const kest::RgbaImage image = kest::decode_png_rgba(file, "fuzz input");
        if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
