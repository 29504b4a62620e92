#include "render/png_image.hpp"

#include "core/text.hpp"

#include <stb/stb_image.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace kest {

RgbaImage load_png_rgba(const std::filesystem::path& path, std::int32_t max_side) {
    // Read through the C++ stream so non-ASCII paths work the same way everywhere.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("Could not load runtime PNG: could not open " + path_to_generic_utf8(path));
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return decode_png_rgba(bytes, path_to_generic_utf8(path), max_side);
}

RgbaImage decode_png_rgba(ByteSpan bytes, const std::string& origin, std::int32_t max_side) {
    if (bytes.size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::runtime_error("Could not load runtime PNG: file too large: " + origin);
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // A header the probe cannot read is left to the decoder, whose reason is the better message.
    if (stbi_info_from_memory(bytes.data, static_cast<int>(bytes.size), &width, &height, &channels) != 0 &&
        (width > max_side || height > max_side)) {
        throw std::runtime_error("Could not load runtime PNG: image larger than " + std::to_string(max_side) +
                                 " pixels a side: " + origin);
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(bytes.data, static_cast<int>(bytes.size), &width, &height, &channels, 4),
        stbi_image_free);
    if (!decoded) {
        const char* reason = stbi_failure_reason();
        throw std::runtime_error(std::string("Could not load runtime PNG: ") + (reason ? reason : "unknown error") +
                                 ": " + origin);
    }
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::memcpy(image.pixels.data(), decoded.get(), image.pixels.size());
    return image;
}

}  // namespace kest
