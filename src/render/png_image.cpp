#include "render/png_image.hpp"

#include "core/binary_cursor.hpp"
#include "core/text.hpp"

#include <stb/stb_image.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace kest {

namespace {

// stb_image makes its buffer for the image data at the first IDAT chunk that holds bytes; an
// empty IDAT chunk before that one has it copy zero bytes to a null pointer, which C leaves
// undefined. Such chunks carry nothing, so a copy of the file without them decodes to the same
// image. Returns that copy, or nothing when the file has no such chunk (the usual case).
std::vector<std::uint8_t> without_leading_empty_image_data(ByteSpan bytes) {
    constexpr std::uint64_t signature_size = 8;
    constexpr std::uint64_t chunk_overhead = 12;  // length, type, CRC
    const FormatCursorErrors<DecodeError> errors("PNG");
    BinaryCursor in(bytes, errors, ByteOrder::big);
    if (!in.has(signature_size)) return {};
    in.skip(signature_size, "signature");
    std::vector<std::uint64_t> empty_chunks;
    // Checked before every read, so the walk stops quietly where the chunks stop making sense
    // and leaves the complaint to the decoder.
    while (in.has(chunk_overhead)) {
        const std::uint64_t start = in.offset();
        const std::uint32_t length = in.u32("chunk length");
        const bool image_data = in.next_is("IDAT");
        if (image_data && length > 0) break;
        if (image_data) empty_chunks.push_back(start);
        if (!in.has(4 + std::uint64_t{length} + 4)) break;
        in.skip(4 + std::uint64_t{length} + 4, "chunk");
    }
    if (empty_chunks.empty()) return {};
    std::vector<std::uint8_t> copy;
    copy.reserve(bytes.size);
    std::uint64_t from = 0;
    for (const std::uint64_t chunk : empty_chunks) {
        copy.insert(copy.end(), bytes.data + from, bytes.data + chunk);
        from = chunk + chunk_overhead;
    }
    copy.insert(copy.end(), bytes.data + from, bytes.data + bytes.size);
    return copy;
}

}  // namespace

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
    const std::vector<std::uint8_t> cleaned = without_leading_empty_image_data(bytes);
    if (!cleaned.empty()) bytes = ByteSpan(cleaned);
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
