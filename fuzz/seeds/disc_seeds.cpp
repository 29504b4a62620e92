// Seeds of the chart, stage-sequence, disc image and PNG readers.
#include "seed_folders.hpp"

#include "convert/png_writer.hpp"
#include "filetypes/ssq/ssq_fixtures.hpp"
#include "support/chc_builder.hpp"
#include "support/iso_builder.hpp"
#include "support/psp_disc_builder.hpp"

#include <zlib.h>

#include <stdexcept>

namespace kest::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A disc of a root folder holding a file and a folder with a file of its own. The iso9660
// target writes the primary descriptor's type and identifier itself and takes the rest of the
// image from there on.
Bytes disc_image_seed() {
    IsoImageBuilder image(17);
    image.primary_descriptor(17, 2048);
    const std::uint32_t folder_size = image.directory(18, {{std::string(1, '\0'), 18, 2048, true},
                                                            {std::string(1, '\1'), 17, 2048, true},
                                                            {"ST01.CHC;1", 20, 5}});
    image.directory(17, {{std::string(1, '\0'), 17, 2048, true},
                         {std::string(1, '\1'), 17, 2048, true},
                         {"README.TXT;1", 19, 11},
                         {"STAGE", 18, folder_size, true}});
    image.file(19, "hello, disc").file(20, "CHLS!");
    const Bytes& bytes = image.bytes();
    return Bytes(bytes.begin() + 16 * iso_block + 6, bytes.end());
}

// A 3 x 2 image of palette indices 0 to 2, four bits each, with a transparent entry, each
// row behind its own filter type, deflated: what the program's own PNG writer never makes.
Bytes palette_png() {
    const Bytes rows = {0, 0x01, 0x20, 2, 0x10, 0x20};  // filter None, then Up
    Bytes deflated(compressBound(rows.size()));
    uLongf size = deflated.size();
    if (compress2(deflated.data(), &size, rows.data(), rows.size(), 9) != Z_OK) throw std::runtime_error("zlib failed");
    deflated.resize(size);
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Bytes header = {0, 0, 0, 3, 0, 0, 0, 2, 4, 3, 0, 0, 0};
    convert::append_png_chunk(file, "IHDR", ByteSpan(header));
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    convert::append_png_chunk(file, "PLTE", ByteSpan(palette));
    const Bytes transparency = {0, 128};
    convert::append_png_chunk(file, "tRNS", ByteSpan(transparency));
    convert::append_png_chunk(file, "IDAT", ByteSpan(deflated));
    convert::append_png_chunk(file, "IEND", ByteSpan());
    return file;
}

// Found by the png_image target: the palette seed with a taller header and an image data chunk
// claiming 2 GiB, for which the decoder made its buffer before reading a byte.
const Bytes image_data_claiming_2_gib = {
    0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x2a, 0x04, 0x03,
    0x00, 0x00, 0x00, 0x6f, 0x5a, 0x7b, 0x29, 0x00, 0x00, 0x00, 0x09, 0x50, 0x4c, 0x54, 0x45, 0xff, 0x00, 0x00,
    0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x2d, 0x4a, 0xcd, 0x8a, 0x00, 0x00, 0x00, 0x02, 0x74, 0x52, 0x4e, 0x53,
    0x00, 0x80, 0x9b, 0x2b, 0x4e, 0x18, 0x7a, 0x0e, 0x00, 0x00, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60,
    0x54, 0x60, 0x12, 0x50, 0x00, 0x00, 0x00, 0xd1, 0x00, 0x54, 0x21, 0x23, 0x40, 0xaf, 0x00, 0x00, 0x00, 0x00,
    0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Found next: the file ends right after a chunk's length and type, which were enough for the
// decoder to make a buffer of 1 GiB.
const Bytes image_data_header_at_the_end = {
    0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x04, 0x02, 0x00,
    0x00, 0x00, 0x00, 0x6f, 0x5a, 0x7b, 0x29, 0x00, 0x00, 0x00, 0x09, 0x50, 0x4c, 0x54, 0x45, 0xff, 0x00, 0x00,
    0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x2d, 0x4a, 0xcd, 0x8a, 0x00, 0x00, 0x00, 0x02, 0x74, 0xb7, 0x4e, 0x52,
    0x00, 0x80, 0x9b, 0x2b, 0x4e, 0x18, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60,
    0x54, 0x60, 0x12, 0x02, 0x04, 0x03, 0x00, 0x00, 0x00, 0x6f, 0x5a, 0x7b, 0xb5, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xb7, 0xba, 0x54, 0x4e, 0xbb, 0x18, 0xb1, 0x00, 0x42, 0x00, 0x00, 0x1e, 0x49, 0x44, 0x41, 0x54, 0x78};

// The png_image target writes the signature itself.
Bytes without_signature(const Bytes& png) { return Bytes(png.begin() + 8, png.end()); }

}  // namespace

void write_disc_seeds(SeedFolders& seeds) {
    seeds.write("chc_reader", "ps2.chc", build_ps2_chc(make_test_chart(2, 1, 1)).bytes);
    seeds.write("chc_reader", "ps2_without_section_count.chc",
                build_ps2_chc(make_test_chart(1, 1, 1), {.omit_section_count = true, .chart_slack = 4}).bytes);
    seeds.write("chc_reader", "bonus_disc.chc", build_extra_chc(make_test_chart(1, 2, 1)).bytes);

    seeds.write("ssq", "every_block.ssq", full_sequence().bytes());
    seeds.write("ssq", "models.ssq", synthetic_stage_sequence_with_models({"st11_stage", "st11_sky"}));
    for (const std::uint32_t version : {0x1000u, 0x1100u}) {
        seeds.write("ssq", "minimal_" + std::to_string(version) + ".ssq", minimal_sequence(version).bytes());
    }

    seeds.write("iso9660_source", "folder_and_files", disc_image_seed());

    const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255};
    seeds.write("png_image", "rgba_stored", without_signature(convert::encode_png_rgba(2, 2, ByteSpan(rgba))));
    seeds.write("png_image", "palette_deflated", without_signature(palette_png()));
    seeds.write("png_image", "fault_image_data_claiming_2_gib", image_data_claiming_2_gib);
    seeds.write("png_image", "fault_image_data_header_at_the_end", image_data_header_at_the_end);
}

}  // namespace kest::test
