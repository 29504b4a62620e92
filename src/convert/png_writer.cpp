#include "convert/png_writer.hpp"

#include "core/atomic_file.hpp"
#include "core/text.hpp"

#include <limits>
#include <stdexcept>

namespace kest::convert {

namespace {

constexpr std::size_t max_stored_block = 65535;
constexpr std::uint8_t png_signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Bit by bit, with no table: the encoder is small and its cost is one pass over the IDAT data.
std::uint32_t update_crc32(std::uint32_t crc, ByteSpan bytes) {
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc;
}

std::uint32_t adler32(ByteSpan bytes) {
    constexpr std::uint32_t modulus = 65521;
    // 5552 is the largest run whose sums cannot overflow 32 bits before the modulo.
    constexpr std::size_t run = 5552;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    std::size_t i = 0;
    while (i < bytes.size) {
        const std::size_t end = std::min(bytes.size, i + run);
        for (; i < end; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= modulus;
        b %= modulus;
    }
    return (b << 16) | a;
}

void append_le16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

void append_be32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 24));
    bytes.push_back(static_cast<std::uint8_t>(value >> 16));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void append_png_chunk(std::vector<std::uint8_t>& bytes, std::string_view type, ByteSpan data) {
    if (data.size > std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error("PNG chunk is too large");
    }
    append_be32(bytes, static_cast<std::uint32_t>(data.size));
    const std::size_t type_start = bytes.size();
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    const ByteSpan covered(bytes.data() + type_start, bytes.size() - type_start);
    append_be32(bytes, ~update_crc32(0xFFFFFFFFu, covered));
}

std::vector<std::uint8_t> png_scanlines(std::uint32_t width, std::uint32_t height, ByteSpan rgba) {
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    // width × height × 4 can exceed 64 bits for two 32-bit sizes, so compare by division.
    const bool matches = row_bytes == 0 ? rgba.size == 0
                                        : rgba.size % row_bytes == 0 && rgba.size / row_bytes == height;
    if (!matches) throw std::runtime_error("PNG RGBA byte count does not match dimensions");

    std::vector<std::uint8_t> scanlines;
    scanlines.reserve(rgba.size + height);
    for (std::uint64_t row = 0; row < height; ++row) {
        scanlines.push_back(0);
        const std::uint8_t* start = rgba.data + row * row_bytes;
        scanlines.insert(scanlines.end(), start, start + row_bytes);
    }
    return scanlines;
}

std::vector<std::uint8_t> zlib_stored_stream(ByteSpan data) {
    std::vector<std::uint8_t> stream;
    stream.reserve(data.size + 5 * (data.size / max_stored_block) + 16);
    stream.push_back(0x78);
    stream.push_back(0x01);
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(max_stored_block, data.size - offset);
        const bool last = offset + length == data.size;
        stream.push_back(last ? 1 : 0);
        append_le16(stream, static_cast<std::uint16_t>(length));
        append_le16(stream, static_cast<std::uint16_t>(~length & 0xFFFF));
        stream.insert(stream.end(), data.data + offset, data.data + offset + length);
        offset += length;
    } while (offset < data.size);
    append_be32(stream, adler32(data));
    return stream;
}

std::vector<std::uint8_t> encode_png_rgba(std::uint32_t width, std::uint32_t height, ByteSpan rgba) {
    if (width == 0 || height == 0) throw std::runtime_error("PNG dimensions cannot be zero");
    const std::vector<std::uint8_t> zlib = zlib_stored_stream(png_scanlines(width, height, rgba));

    std::vector<std::uint8_t> header;
    append_be32(header, width);
    append_be32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});

    std::vector<std::uint8_t> file;
    file.reserve(zlib.size() + 64);
    file.insert(file.end(), std::begin(png_signature), std::end(png_signature));
    append_png_chunk(file, "IHDR", header);
    append_png_chunk(file, "IDAT", zlib);
    append_png_chunk(file, "IEND", ByteSpan());
    return file;
}

void write_png_rgba(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, ByteSpan rgba) {
    const std::vector<std::uint8_t> file = encode_png_rgba(width, height, rgba);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    switch (write_file_atomically(path, file)) {
        case AtomicWriteResult::written:
            return;
        case AtomicWriteResult::create_failed:
            throw std::runtime_error("Could not create PNG file: " + path_to_generic_utf8(path));
        case AtomicWriteResult::write_failed:
            throw std::runtime_error("Could not write PNG file: " + path_to_generic_utf8(path));
    }
}

}  // namespace kest::convert
