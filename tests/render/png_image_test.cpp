#include "render/png_image.hpp"

#include "support/error_of.hpp"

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

// A file of the given header and image data: no pixels need to decode for the checks that
// come before the decoder.
Bytes png_with_header(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                      const Bytes& image_data) {
    Bytes header;
    append_be32(header, width);
    append_be32(header, height);
    header.insert(header.end(), {bit_depth, colour_type, 0, 0, 0});
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    append_chunk(file, "IHDR", header);
    append_chunk(file, "IDAT", image_data);
    append_chunk(file, "IEND", {});
    return file;
}

std::string decode_error(const Bytes& file) {
    return kest::test::error_of([&] { kest::decode_png_rgba(file, "test"); });
}

// The decoder makes a buffer as large as an image data chunk claims before it reads a byte of
// it: a 98-byte file found by fuzzing asked for 2 GiB. A chunk that claims more bytes than the
// file has left is refused first; one after IEND is never read.
TEST(PngImage, ChunkRunningPastTheEndIsRefusedBeforeDecoding) {
    const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes file = two_pixel_png({20}, rgba);
    const std::size_t image_data_length = 8 + 25;  // after the signature and the IHDR chunk
    const Bytes claims_2_gib = {0x7A, 0x0E, 0x00, 0x00};
    std::copy(claims_2_gib.begin(), claims_2_gib.end(), file.begin() + image_data_length);
    EXPECT_EQ(decode_error(file), "Could not load runtime PNG: a chunk runs past the end of the file: test");
    // The length and type of a chunk are all the decoder needs to make the buffer.
    Bytes header_only = two_pixel_png({20}, rgba);
    header_only.resize(image_data_length);
    header_only.insert(header_only.end(), {0x7A, 0x0E, 0x00, 0x00, 'I', 'D', 'A', 'T'});
    EXPECT_EQ(decode_error(header_only), "Could not load runtime PNG: a chunk runs past the end of the file: test");

    Bytes after_end = two_pixel_png({20}, rgba);
    after_end.insert(after_end.end(), {0x7A, 0x0E, 0x00, 0x00, 't', 'E', 'X', 't'});
    EXPECT_EQ(kest::decode_png_rgba(after_end, "test").pixels, rgba);
}

// The decoder also makes the whole inflated image first. Deflate inflates a byte into 1032 at
// most, so a header whose pixels need more than the image data can give is refused, while one
// its data could still hold goes on to the decoder.
TEST(PngImage, PixelsTheImageDataCannotHoldAreRefusedBeforeDecoding) {
    const std::string refused = "Could not load runtime PNG: too little image data for its size: test";
    EXPECT_EQ(decode_error(png_with_header(16384, 16384, 16, 6, Bytes(20, 0))), refused);
    // One byte of 8-bit grey data, with the one byte of slack: 2 x 1032 pixels at most.
    EXPECT_EQ(decode_error(png_with_header(2065, 1, 8, 0, {0})), refused);
    EXPECT_NE(decode_error(png_with_header(2064, 1, 8, 0, {0})), refused);
    EXPECT_NE(decode_error(png_with_header(2064 * 8, 1, 1, 3, {0})), refused);
}

}  // namespace
