/*
 * Decodes an image embedded in a GMO texture into top-down RGBA8 pixels. The payload is a
 * little-endian 32-bit length followed by that many image bytes: a BMP when they start with "BM",
 * otherwise a TGA. The BMP path accepts uncompressed 4-, 8-, 24- and 32-bit data. The TGA path
 * accepts uncompressed 8-bit indexed data with 32-bit palette entries, or 24- and 32-bit true
 * colour. Any unsupported or truncated input throws std::runtime_error. The decoded image also
 * answers whether a UV triangle touches texels that are not fully opaque.
 */
#include "convert/gmo_texture_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace kest::convert {

namespace gmo = filetypes::gmo;

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

std::int32_t load_i32_le(ByteSpan bytes, std::size_t offset) {
    return static_cast<std::int32_t>(load_u32_le(bytes, offset));
}

// The pixels start zeroed, and the size is computed in size_t.
GmoTextureImage start_image(std::string name, std::string source_name, std::string file, std::uint32_t width,
                            std::uint32_t height) {
    GmoTextureImage image;
    image.name = std::move(name);
    image.source_name = std::move(source_name);
    image.file = std::move(file);
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    return image;
}

// Has no bounds check: callers keep x below width and y below height.
void put(GmoTextureImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
         std::uint8_t a) {
    std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

}  // namespace

// The length must be nonzero and fit in what follows. Bytes past 4 + n are ignored. Example: a
// 104-byte payload accepts n = 100 but rejects n = 101. An empty name falls back to the source
// name.
GmoTextureImage decode_embedded_gmo_image(const gmo::GmoTexture& texture, std::string file) {
    const ByteSpan payload(texture.data);
    if (payload.size < 4) fail("Embedded GMO image header is truncated");
    const std::uint32_t n = load_u32_le(payload, 0);
    if (n == 0 || n > payload.size - 4) fail("Embedded GMO image size is invalid");
    const ByteSpan image = payload.subspan(4, n);
    std::string name = texture.name.empty() ? texture.source_name : texture.name;
    if (n >= 2 && image[0] == 'B' && image[1] == 'M') {
        return decode_embedded_bmp(image, std::move(name), texture.source_name, std::move(file));
    }
    return decode_embedded_tga(image, std::move(name), texture.source_name, std::move(file));
}

// 54 bytes is the 14-byte file header plus the smallest accepted 40-byte info header. A negative
// height marks rows stored top-down.
GmoTextureImage decode_embedded_bmp(ByteSpan bytes, std::string name, std::string source_name, std::string file) {
    if (bytes.size < 54 || bytes[0] != 'B' || bytes[1] != 'M') fail("Embedded GMO BMP header is invalid");
    const std::uint32_t data_offset = load_u32_le(bytes, 10);
    const std::uint32_t header_size = load_u32_le(bytes, 14);
    if (header_size < 40 || std::uint64_t{14} + header_size > bytes.size) fail("Embedded GMO BMP DIB header is unsupported");
    const std::int32_t width = load_i32_le(bytes, 18);
    const std::int32_t height = load_i32_le(bytes, 22);
    const std::uint16_t planes = load_u16_le(bytes, 26);
    const std::uint16_t bits = load_u16_le(bytes, 28);
    const std::uint32_t compression = load_u32_le(bytes, 30);
    const std::uint32_t colours_used = load_u32_le(bytes, 46);
    if (width <= 0 || height == 0 || planes != 1 || compression != 0) fail("Embedded GMO BMP layout is unsupported");
    if (bits != 4 && bits != 8 && bits != 24 && bits != 32) fail("Embedded GMO BMP pixel format is unsupported");
    // Rows are padded to 4 bytes. Example: width 5 at 24 bits is 120 bits, (120+31)/32 = 4 words,
    // which is 16 bytes per row. The checks use 64-bit arithmetic, so large headers cannot wrap.
    const std::uint64_t stride = ((std::uint64_t(width) * bits + 31) / 32) * 4;
    const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t{height}) : std::uint64_t(height);
    if (data_offset > bytes.size || rows * stride > bytes.size - data_offset) fail("Embedded GMO BMP pixel data is truncated");

    std::vector<std::array<std::uint8_t, 4>> palette;
    if (bits <= 8) {
        const std::uint64_t start = std::uint64_t{14} + header_size;
        if (start > data_offset) fail("Embedded GMO BMP palette offset is invalid");
        // The count is the declared number of colours, or 16/256 by default, cut to the entries
        // that fit between the headers and the pixel data. Entries are stored blue first and read
        // back as opaque RGB.
        std::uint64_t count = colours_used != 0 ? colours_used : (bits == 4 ? 16u : 256u);
        count = std::min<std::uint64_t>(count, (data_offset - start) / 4);
        if (count == 0) fail("Embedded GMO BMP palette is empty");
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::size_t at = static_cast<std::size_t>(start + i * 4);
            palette.push_back({bytes[at + 2], bytes[at + 1], bytes[at], 255});
        }
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(rows);
    GmoTextureImage image = start_image(std::move(name), std::move(source_name), std::move(file), w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Stored rows run bottom-up unless the height is negative, so output row 0 reads the last
        // stored row.
        const std::uint64_t stored = height < 0 ? y : h - 1 - y;
        const std::size_t row = static_cast<std::size_t>(data_offset + stored * stride);
        for (std::uint32_t x = 0; x < w; ++x) {
            if (bits <= 8) {
                const std::uint8_t byte = bytes[row + (bits == 4 ? x / 2 : x)];
                // In 4-bit data the high nibble is the left pixel.
                const std::uint8_t index = bits == 8 ? byte : (x % 2 == 0 ? byte >> 4 : byte & 0x0F);
                // One out-of-range index fails the whole image.
                if (index >= palette.size()) fail("Embedded GMO BMP palette index is invalid");
                const auto& c = palette[index];
                put(image, x, y, c[0], c[1], c[2], c[3]);
            } else if (bits == 24) {
                const std::size_t at = row + std::size_t{x} * 3;
                put(image, x, y, bytes[at + 2], bytes[at + 1], bytes[at], 255);
            } else {
                const std::size_t at = row + std::size_t{x} * 4;
                // Pixels are stored as BGRA, and the fourth byte becomes alpha.
                put(image, x, y, bytes[at + 2], bytes[at + 1], bytes[at], bytes[at + 3]);
            }
        }
    }
    return image;
}

GmoTextureImage decode_embedded_tga(ByteSpan bytes, std::string name, std::string source_name, std::string file) {
    // The 18-byte header is followed by id_length bytes of image id, which are skipped.
    if (bytes.size < 18) fail("Embedded GMO TGA header is truncated");
    const std::uint8_t id_length = bytes[0];
    const std::uint8_t map_type = bytes[1];
    const std::uint8_t image_type = bytes[2];
    const std::uint16_t first_index = load_u16_le(bytes, 3);
    const std::uint16_t map_length = load_u16_le(bytes, 5);
    const std::uint8_t entry_bits = bytes[7];
    const std::uint16_t width = load_u16_le(bytes, 12);
    const std::uint16_t height = load_u16_le(bytes, 14);
    const std::uint8_t depth = bytes[16];
    const std::uint8_t descriptor = bytes[17];
    if (width == 0 || height == 0) fail("Embedded GMO TGA dimensions are invalid");
    if (image_type == 1) {
        if (map_type != 1 || depth != 8 || entry_bits != 32) fail("Embedded GMO indexed TGA format is unsupported");
    } else if (image_type == 2) {
        if (map_type != 0 || (depth != 24 && depth != 32)) fail("Embedded GMO true-color TGA format is unsupported");
    } else {
        fail("Embedded GMO TGA image type is unsupported");
    }
    std::uint64_t at = std::uint64_t{18} + id_length;
    std::vector<std::array<std::uint8_t, 4>> palette;
    if (image_type == 1) {
        // Palette entries are BGRA and keep their alpha.
        if (at > bytes.size || std::uint64_t{map_length} * 4 > bytes.size - at) fail("Embedded GMO TGA palette is truncated");
        for (std::uint32_t i = 0; i < map_length; ++i) {
            const std::size_t e = static_cast<std::size_t>(at + i * 4);
            palette.push_back({bytes[e + 2], bytes[e + 1], bytes[e], bytes[e + 3]});
        }
        at += std::uint64_t{map_length} * 4;
    }
    // pixel_bytes is 1 for indexed data and 3 or 4 for true colour.
    const std::uint32_t pixel_bytes = depth / 8;
    if (at > bytes.size || std::uint64_t{width} * height * pixel_bytes > bytes.size - at) {
        fail("Embedded GMO TGA pixels are truncated");
    }
    GmoTextureImage image = start_image(std::move(name), std::move(source_name), std::move(file), width, height);
    for (std::uint32_t i = 0; i < height; ++i) {
        // Bit 0x20 means the first stored row is the top one; otherwise rows are bottom-up. Bit
        // 0x10 mirrors columns. Example: with height 4 and bit 0x20 clear, stored row 0 lands on y
        // = 3.
        const std::uint32_t y = (descriptor & 0x20) ? i : height - 1u - i;
        for (std::uint32_t j = 0; j < width; ++j) {
            const std::uint32_t x = (descriptor & 0x10) ? width - 1u - j : j;
            const std::size_t p = static_cast<std::size_t>(at + (std::uint64_t{i} * width + j) * pixel_bytes);
            if (image_type == 1) {
                const std::uint8_t v = bytes[p];
                // Indices count from first_index, so valid values lie in [first_index, first_index
                // + map_length).
                if (v < first_index || std::uint32_t(v - first_index) >= map_length) {
                    fail("Embedded GMO TGA palette index is invalid");
                }
                const auto& c = palette[v - first_index];
                put(image, x, y, c[0], c[1], c[2], c[3]);
            } else {
                put(image, x, y, bytes[p + 2], bytes[p + 1], bytes[p], pixel_bytes == 4 ? bytes[p + 3] : 255);
            }
        }
    }
    return image;
}

// A missing UV or missing pixels gives false, so the triangle stays opaque. The test samples the
// three corners, the three edge midpoints and the centroid. At each point it checks a 2×2 block of
// texels, and any alpha below 255 gives true.
bool GmoTextureImage::triangle_has_translucent_texels(const gmo::GmoVertex& a, const gmo::GmoVertex& b,
                                                      const gmo::GmoVertex& c) const {
    if (!a.has_uv || !b.has_uv || !c.has_uv) return false;
    if (width == 0 || height == 0 || pixels.size() < std::size_t{width} * height * 4) return false;
    const math::Vec2 points[7] = {
        a.uv,
        b.uv,
        c.uv,
        {(a.uv.x + b.uv.x) / 2, (a.uv.y + b.uv.y) / 2},
        {(b.uv.x + c.uv.x) / 2, (b.uv.y + c.uv.y) / 2},
        {(a.uv.x + c.uv.x) / 2, (a.uv.y + c.uv.y) / 2},
        {(a.uv.x + b.uv.x + c.uv.x) / 3, (a.uv.y + b.uv.y + c.uv.y) / 3},
    };
    // Keeps only the fractional part, so UVs repeat. Example: at width 64, u = 1.25 gives texel 16
    // and u = -0.25 gives texel 48.
    const auto texel = [&](float coordinate, std::uint32_t size) {
        float f = coordinate - std::floor(coordinate);
        if (f < 0) f += 1;
        const float scaled = static_cast<float>(size) * f;
        // NaN and huge values compare false and land on the last texel.
        const std::uint32_t t = scaled >= 0 && scaled < static_cast<float>(size) ? static_cast<std::uint32_t>(scaled) : size - 1;
        return std::min(t, size - 1);
    };
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return pixels[(std::size_t{y} * width + x) * 4 + 3]; };
    for (const math::Vec2& point : points) {
        const std::uint32_t x = texel(point.x, width);
        const std::uint32_t y = texel(point.y, height);
        // Neighbours wrap, so the last column pairs with column 0 and the last row with row 0.
        const std::uint32_t x1 = x + 1 == width ? 0 : x + 1;
        const std::uint32_t y1 = y + 1 == height ? 0 : y + 1;
        if (alpha(x, y) != 255 || alpha(x1, y) != 255 || alpha(x, y1) != 255 || alpha(x1, y1) != 255) return true;
    }
    return false;
}

}  // namespace kest::convert
