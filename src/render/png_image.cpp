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

constexpr std::uint64_t signature_size = 8;
constexpr std::uint64_t chunk_overhead = 12;  // length, type, CRC

// Deflate cannot inflate a byte into more than 1032 bytes (runs of 258 coded in two bits).
constexpr std::uint64_t max_inflation = 1032;

// What the walk over the chunks up to IEND found. stb_image trusts each chunk's length and
// the header's size: it grows its buffer for the image data to whatever an IDAT chunk claims,
// and makes the whole inflated image before it inflates a byte. The walk lets the caller
// refuse both claims when the file's own bytes cannot back them.
struct ChunkWalk {
    // stb_image makes its buffer for the image data at the first IDAT chunk that holds bytes;
    // an empty IDAT chunk before that one has it copy zero bytes to a null pointer, which C
    // leaves undefined. Such chunks carry nothing, so a copy of the file without them decodes
    // to the same image.
    std::vector<std::uint64_t> leading_empty_image_data;
    std::uint64_t image_data_bytes = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t bits_per_pixel = 0;  // 0 when the header gives no known pixel format
};

std::uint64_t bits_per_pixel(std::uint8_t bit_depth, std::uint8_t colour_type) {
    switch (colour_type) {
    case 0: case 3: return bit_depth;       // grey, palette
    case 2: return 3u * bit_depth;          // RGB
    case 4: return 2u * bit_depth;          // grey and alpha
    case 6: return 4u * bit_depth;          // RGBA
    default: return 0;
    }
}

// Throws when a chunk before IEND claims more bytes than the file has left. A file that
// merely stops, or whose chunks make no sense, is left to the decoder, whose reason is the
// better message.
ChunkWalk walk_chunks(ByteSpan bytes, const std::string& origin) {
    const FormatCursorErrors<DecodeError> errors("PNG");
    BinaryCursor in(bytes, errors, ByteOrder::big);
    ChunkWalk walk;
    if (!in.has(signature_size)) return walk;
    in.skip(signature_size, "signature");
    bool found_image_data = false;
    // The decoder goes on as long as a chunk's length and type are there, so the walk does too.
    while (in.has(8)) {
        const std::uint64_t start = in.offset();
        const std::uint32_t length = in.u32("chunk length");
        if (in.next_is("IEND")) break;
        if (!in.has(4 + std::uint64_t{length} + 4)) {
            throw std::runtime_error("Could not load runtime PNG: a chunk runs past the end of the file: " + origin);
        }
        if (in.next_is("IHDR") && length >= 10 && start == signature_size) {
            BinaryCursor header = in.at(start + 8, "header");
            walk.width = header.u32("width");
            walk.height = header.u32("height");
            const std::uint8_t bit_depth = header.u8("bit depth");
            walk.bits_per_pixel = bits_per_pixel(bit_depth, header.u8("colour type"));
        }
        if (in.next_is("IDAT")) {
            if (length == 0 && !found_image_data) walk.leading_empty_image_data.push_back(start);
            found_image_data = found_image_data || length > 0;
            walk.image_data_bytes += length;
        }
        in.skip(4 + std::uint64_t{length} + 4, "chunk");
    }
    return walk;
}

// The file without its leading empty IDAT chunks.
std::vector<std::uint8_t> without_chunks(ByteSpan bytes, const std::vector<std::uint64_t>& chunks) {
    std::vector<std::uint8_t> copy;
    copy.reserve(bytes.size);
    std::uint64_t from = 0;
    for (const std::uint64_t chunk : chunks) {
        copy.insert(copy.end(), bytes.data + from, bytes.data + chunk);
        from = chunk + chunk_overhead;
    }
    copy.insert(copy.end(), bytes.data + from, bytes.data + bytes.size);
    return copy;
}

// Every pixel's bits must come out of the image data, which inflates at most 1032-fold.
bool image_data_can_hold_the_pixels(const ChunkWalk& walk) {
    if (walk.bits_per_pixel == 0) return true;
    const std::uint64_t most_bits = max_inflation * (walk.image_data_bytes + 1) * 8;
    return walk.width * walk.height <= most_bits / walk.bits_per_pixel;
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
    const ChunkWalk walk = walk_chunks(bytes, origin);
    const std::vector<std::uint8_t> cleaned =
        walk.leading_empty_image_data.empty() ? std::vector<std::uint8_t>() : without_chunks(bytes, walk.leading_empty_image_data);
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
    if (!image_data_can_hold_the_pixels(walk)) {
        throw std::runtime_error("Could not load runtime PNG: too little image data for its size: " + origin);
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
