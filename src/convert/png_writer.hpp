#pragma once
// The one PNG encoder of the program: 8-bit RGBA, no filtering, and a zlib stream made only of
// stored blocks, so the output is fully determined by the pixels and needs no compression
// library.

#include "core/byte_span.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kest::convert {

// `rgba` holds width × height × 4 bytes, rows from the top, no padding. Missing folders are
// created; the file is written through "<name>.tmp" and renamed, so a failure never leaves a
// broken PNG under the final name. Throws std::runtime_error (or the file-system error of
// creating the folders).
void write_png_rgba(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, ByteSpan rgba);

// The whole PNG file image in memory, as write_png_rgba would write it.
std::vector<std::uint8_t> encode_png_rgba(std::uint32_t width, std::uint32_t height, ByteSpan rgba);

void append_be32(std::vector<std::uint8_t>& bytes, std::uint32_t value);
// Length, type, data and the CRC-32 of type and data.
void append_png_chunk(std::vector<std::uint8_t>& bytes, std::string_view type, ByteSpan data);
// Every row prefixed with filter type 0.
std::vector<std::uint8_t> png_scanlines(std::uint32_t width, std::uint32_t height, ByteSpan rgba);
// A zlib stream of stored deflate blocks of at most 65535 bytes each.
std::vector<std::uint8_t> zlib_stored_stream(ByteSpan data);

}  // namespace kest::convert
