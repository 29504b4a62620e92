#pragma once
// Reads back the PNG files our writer produces with programs that are not ours: pngcheck for
// the structure, Python's zlib for the pixels. Tests that need them skip when they are absent.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::test {

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// pngcheck's verdict; an empty string when the file passes, else pngcheck's output.
std::string pngcheck_problems(const std::filesystem::path& png);

// Decodes an 8-bit RGBA PNG with python3 (zlib.decompress, every chunk CRC checked, filter
// type 0 only). Throws std::runtime_error with Python's output when it fails.
DecodedPng decode_png_with_python(const std::filesystem::path& png);

// True when pngcheck and python3 are both installed.
bool have_png_tools();

}  // namespace kest::test
