#include "render/png_image.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void append_be32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk with the PNG standard's CRC-32 of its type and data, bit by bit.
void append_chunk(Bytes& out, std::string_view type, const Bytes& data) {
    append_be32(out, static_cast<std::uint32_t>(data.size()));
    Bytes covered(type.begin(), type.end());
    covered.insert(covered.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : covered) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    out.insert(out.end(), covered.begin(), covered.end());
    append_be32(out, ~crc);
}

// A 2 x 1 RGBA image whose zlib stream (one stored block) is split over IDAT chunks of the
// given sizes; a size of 0 is an empty IDAT chunk.
Bytes two_pixel_png(const std::vector<std::size_t>& idat_sizes, const Bytes& rgba) {
    Bytes scanline = {0};
    scanline.insert(scanline.end(), rgba.begin(), rgba.end());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : scanline) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Bytes stream = {0x78, 0x01, 0x01, static_cast<std::uint8_t>(scanline.size()), 0x00,
                    static_cast<std::uint8_t>(~scanline.size()), 0xFF};
    stream.insert(stream.end(), scanline.begin(), scanline.end());
    append_be32(stream, (b << 16) | a);

    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    append_chunk(file, "IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    std::size_t offset = 0;
    for (const std::size_t size : idat_sizes) {
        append_chunk(file, "IDAT", Bytes(stream.begin() + offset, stream.begin() + offset + size));
        offset += size;
    }
    append_chunk(file, "IEND", {});
    return file;
}

TEST(PngImage, EmptyImageDataChunksAnywhereDecodeToTheSamePixels) {
    const Bytes rgba = {1, 2, 3, 4, 250, 251, 252, 253};
    const std::size_t stream_size = 2 + 5 + 9 + 4;
    for (const std::vector<std::size_t>& split :
         {std::vector<std::size_t>{stream_size}, {0, stream_size}, {0, 0, 5, 0, stream_size - 5},
          {stream_size, 0}}) {
        const kest::RgbaImage image = kest::decode_png_rgba(two_pixel_png(split, rgba), "test");
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 1);
        EXPECT_EQ(image.pixels, rgba) << split.size() << " chunks";
    }
}

TEST(PngImage, OnlyEmptyImageDataIsAnError) {
    EXPECT_THROW(kest::decode_png_rgba(two_pixel_png({0}, {1, 2, 3, 4, 5, 6, 7, 8}), "test"), std::runtime_error);
    // Chunks that run past the end stop the walk; the decoder reports the damage.
    Bytes truncated = two_pixel_png({0, 20}, {1, 2, 3, 4, 5, 6, 7, 8});
    truncated.resize(40);
    EXPECT_THROW(kest::decode_png_rgba(truncated, "test"), std::runtime_error);
}

}  // namespace
