/*
 * Decodes one IMX texture into 8-bit RGBA. decode reads the header and maps the two storage mode
 * words to a Storage kind. For indexed kinds it then reads the palette and its trailer, and for
 * every kind the pixel data and an optional two-word footer. Every size is checked against the
 * data before the RGBA buffer is allocated, and the unpack loops rely on those checks for their
 * palette and data reads. Alpha from palettes and RGBA8888 pixels goes through expand_alpha;
 * RGB888 pixels get 255.
 */
#include "filetypes/imx/imx_decoder.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace kest::filetypes::imx {

namespace {

// 2^62 − 1, so pixel_count × 4 for the RGBA buffer cannot overflow 64 bits.
constexpr std::uint64_t max_pixel_count = 0x3FFFFFFFFFFFFFFFull;

constexpr FormatCursorErrors<DecodeError> cursor_errors("IMX");

// The game stores alpha on the PS2's 0..128 scale; 128 and above mean opaque.
std::uint8_t expand_alpha(std::uint8_t alpha) {
    // Clamps to 128, then scales by 255/128 with the floor: 64 gives 16320 >> 7 = 127, and 128 or
    // 200 give 255.
    return static_cast<std::uint8_t>((std::min<unsigned>(alpha, 128) * 255) >> 7);
}

std::vector<std::uint8_t> read_palette(ByteSpan block) {
    std::vector<std::uint8_t> palette(block.begin(), block.end());
    // Byte 3 of every 4-byte entry is alpha; only that byte is rescaled.
    for (std::size_t i = 3; i < palette.size(); i += 4) palette[i] = expand_alpha(palette[i]);
    return palette;
}

// The minimum palette sizes checked before expansion make every index valid; this only
// restates that guarantee where the lookup happens.
const std::uint8_t* check_palette_index(const std::vector<std::uint8_t>& palette, unsigned index) {
    return palette.data() + std::size_t{index} * 4;
}

void unpack_4bit(ByteSpan data, std::uint64_t pixel_count, const std::vector<std::uint8_t>& palette,
                 std::uint8_t* out) {
    for (std::uint64_t i = 0; i < pixel_count; ++i) {
        // Two pixels per byte, low nibble first: pixel 4 is the low nibble of byte 2, pixel 5 its
        // high nibble.
        const std::uint8_t byte = data[i / 2];
        const unsigned index = (i % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
        const std::uint8_t* entry = check_palette_index(palette, index);
        std::copy(entry, entry + 4, out + i * 4);
    }
}

// Only these four pairs are accepted and any other pair throws, so every later switch on Storage
// sees one of the four kinds.
Storage storage_for(std::uint32_t mode_1, std::uint32_t mode_2) {
    if (mode_1 == 0 && mode_2 == 0) return indexed4;
    if (mode_1 == 1 && mode_2 == 1) return indexed8;
    if (mode_1 == 3 && mode_2 == 2) return rgb888;
    if (mode_1 == 4 && mode_2 == 2) return rgba8888;
    throw DecodeError("Unsupported IMX pixel storage mode pair: " + std::to_string(mode_1) + ", " +
                      std::to_string(mode_2));
}

// Checks the data against what the storage needs; done before the pixel buffer is allocated,
// so a header that claims a huge image cannot make the decoder allocate for it.
void check_data_size(Storage storage, std::uint64_t pixel_count, std::uint64_t data_size, std::size_t palette_entries) {
    switch (storage) {
        case indexed4:
            // Rounds the byte count up for an odd pixel count: 5 pixels need 3 bytes.
            if (data_size < pixel_count / 2 + pixel_count % 2) {
                throw DecodeError("IMX 4-bit indexed image data is too small");
            }
            if (palette_entries < 16) {
                throw DecodeError("IMX 4-bit indexed image does not have at least 16 palette entries");
            }
            return;
        case indexed8:
            if (data_size < pixel_count) throw DecodeError("IMX 8-bit indexed image data is too small");
            if (palette_entries < 256) {
                throw DecodeError("IMX 8-bit indexed image does not have at least 256 palette entries");
            }
            return;
        case rgb888:
            // Dividing the size avoids the overflow that pixel_count × 3 could reach in 64 bits:
            // 10 bytes hold 3 whole pixels, so a 4-pixel image is rejected.
            if (data_size / 3 < pixel_count) throw DecodeError("IMX RGB888 image data is too small");
            return;
        case rgba8888:
            if (data_size / 4 < pixel_count) throw DecodeError("IMX RGBA8888 image data is too small");
            return;
    }
}

}  // namespace

Image decode(ByteSpan bytes) {
    BinaryCursor in(bytes, cursor_errors);
    in.require(4, "magic");
    if (!in.next_is(std::string_view("IMX\0", 4))) throw DecodeError("Invalid IMX magic");
    in.skip(20, "reserved header bytes");

    Image image;
    image.width = in.u32("width");
    image.height = in.u32("height");
    image.storage_mode_1 = in.u32("pixel storage mode value 1");
    image.storage_mode_2 = in.u32("pixel storage mode value 2");
    const Storage storage = storage_for(image.storage_mode_1, image.storage_mode_2);
    image.storage = storage;

    const std::uint64_t pixel_count = std::uint64_t{image.width} * image.height;
    if (pixel_count == 0) throw DecodeError("IMX width/height must be non-zero");
    if (pixel_count > max_pixel_count) throw DecodeError("IMX image is too large to decode safely");

    if (storage == indexed4 || storage == indexed8) {
        const std::uint32_t palette_size = in.u32("palette size");
        const ByteSpan palette = in.bytes(palette_size, "palette data");
        // Palette entries are 4 bytes, so a size that is not a multiple of 4 is rejected.
        if (palette_size % 4 != 0) throw DecodeError("IMX palette size is not divisible by 4");
        image.palette = read_palette(palette);
        image.palette_trailer = in.u32("indexed palette trailer");
    }

    const std::uint32_t data_size = in.u32("image data size");
    const ByteSpan data = in.bytes(data_size, "image data");
    // Direct-colour images have an empty palette and pass 0 entries, which check_data_size only
    // tests for indexed kinds.
    check_data_size(storage, pixel_count, data_size, image.palette.size() / 4);

    image.rgba.assign(pixel_count * 4, 0);
    std::uint8_t* out = image.rgba.data();
    switch (storage) {
        case indexed4:
            unpack_4bit(data, pixel_count, image.palette, out);
            break;
        case indexed8:
            for (std::uint64_t i = 0; i < pixel_count; ++i) {
                // A byte index reaches at most 255, inside the 256 entries check_data_size
                // demanded.
                const std::uint8_t* entry = check_palette_index(image.palette, data[i]);
                std::copy(entry, entry + 4, out + i * 4);
            }
            break;
        case rgb888:
            for (std::uint64_t i = 0; i < pixel_count; ++i) {
                std::copy(data.data + i * 3, data.data + i * 3 + 3, out + i * 4);
                out[i * 4 + 3] = 255;
            }
            break;
        case rgba8888:
            // Here i counts bytes, four per pixel, in both the data and the output.
            for (std::uint64_t i = 0; i < pixel_count * 4; i += 4) {
                std::copy(data.data + i, data.data + i + 3, out + i);
                out[i + 3] = expand_alpha(data[i + 3]);
            }
            break;
    }

    // The footer is optional: with fewer than 8 bytes left, both values stay 0.
    if (in.has(8)) {
        image.footer_value_0 = in.u32("footer value 0");
        image.footer_value_1 = in.u32("footer value 1");
    }
    return image;
}

}  // namespace kest::filetypes::imx
