/*
 * Checks PNG files with programs that are not ours. pngcheck judges the structure. An embedded
 * Python script, passed to python3 with -c, checks the signature and every chunk CRC, joins the
 * IDAT chunks and inflates them. It then writes the rows, without their filter bytes, to a sibling
 * .raw file and prints the size. decode_png_with_python reads the size from the program's output
 * and the pixels from that file, then deletes the file.
 */
#include "support/png_check.hpp"

#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <sstream>
#include <stdexcept>

namespace kest::test {

namespace {

// argv: PNG path, raw output path. Prints "<width> <height>".
constexpr const char* decode_script = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'bad signature'
pos, idat, ihdr = 8, b'', None
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(kind + body) == crc, 'bad CRC in ' + kind.decode()
    if kind == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    pos += 12 + length
    if kind == b'IEND': break
assert pos == len(data), 'bytes after IEND'
width, height, depth, colour, _, _, interlace = ihdr
assert (depth, colour, interlace) == (8, 6, 0), 'not 8-bit RGBA'
raw = zlib.decompress(idat)
stride = 1 + 4 * width
assert len(raw) == stride * height, 'wrong scanline size'
out = bytearray()
for row in range(height):
    assert raw[row * stride] == 0, 'unexpected filter'
    out += raw[row * stride + 1:(row + 1) * stride]
open(sys.argv[2], 'wb').write(out)
print(width, height)
)PY";

}  // namespace

std::string pngcheck_problems(const std::filesystem::path& png) {
    const ProgramResult result = run_program({"pngcheck", png.string()});
    return result.exit_code == 0 ? std::string() : result.output;
}

DecodedPng decode_png_with_python(const std::filesystem::path& png) {
    std::filesystem::path raw = png;
    raw += ".raw";
    // The arguments after the script text arrive in the script as sys.argv[1] (the PNG) and
    // sys.argv[2] (the .raw path).
    const ProgramResult result = run_program({"python3", "-c", decode_script, png.string(), raw.string()});
    if (result.exit_code != 0) throw std::runtime_error("python3 could not decode the PNG: " + result.output);
    DecodedPng decoded;
    std::istringstream size(result.output);
    // On success the script prints only "<width> <height>", for example "4 2". Because it insists
    // on 8-bit RGBA, no interlace and filter 0 on every row, rgba ends up holding width * height *
    // 4 bytes.
    size >> decoded.width >> decoded.height;
    const std::string bytes = read_bytes(raw);
    decoded.rgba.assign(bytes.begin(), bytes.end());
    std::filesystem::remove(raw);
    return decoded;
}

bool have_png_tools() { return have_program("pngcheck") && have_program("python3"); }

}  // namespace kest::test
