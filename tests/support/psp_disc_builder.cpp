/*
 * Writes a synthetic handheld disc tree for import tests, plus an FFmpeg wrapper script.
 * write_psp_disc lays out marker files, images, charts, stage sequences, sound files and models,
 * and PspDiscOptions adds or breaks parts of it. The content comes from the generators here (GIM
 * pictures, GMO models, SSQ sequences, striped ATRAC files), which build on the included builder
 * headers. write_fake_atrac_decoder stands apart and only writes a script into the program folder.
 */
#include "support/psp_disc_builder.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

#include "support/atrac_builder.hpp"
#include "support/byte_writer.hpp"
#include "support/disc_files.hpp"
#include "support/gim_builder.hpp"
#include "support/gmo_builder.hpp"
#include "support/gmo_models.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/ssq_builder.hpp"

namespace kest::test {

namespace fs = std::filesystem;

namespace {

// The stage HUD and the duet result screen cut their pieces out of one sheet each, at fixed
// places up to about 510 pixels in; the result screen skips a piece that is not on its sheet. Colour
// follows position (red across, green down) over a 16-pixel checker, so a picture of the screen
// shows which part of the sheet each piece came from.
std::vector<std::uint8_t> position_sheet_gim() {
    // Red is x * 256 / side, so it steps by one every two pixels and x = 510 gives 255; green does
    // the same going down.
    constexpr int side = 512;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t{side} * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            pixels.push_back(static_cast<std::uint8_t>(x * 256 / side));
            pixels.push_back(static_cast<std::uint8_t>(y * 256 / side));
            // Blue alternates between 96 and 192 on 16-pixel squares; the square at the origin has
            // an even sum and gets 96.
            pixels.push_back(((x / 16 + y / 16) % 2) != 0 ? 192 : 96);
            pixels.push_back(255);
        }
    }
    return build_gim_picture({gim_image({.format = 3, .width = side, .height = side, .pixels = std::move(pixels)})});
}

}  // namespace

std::vector<std::uint8_t> synthetic_model_texture() { return half_transparent_tga(); }

std::vector<std::uint8_t> synthetic_gmo_model(const std::string& name, const std::vector<std::uint8_t>& texture) {
    // One bone drawing one part: a triangle of float positions, drawn as a run of vertices (0x100)
    // of triangles (3).
    const GmoChunkSpec part{
        .type = 5,
        .name = "body",
        .children = {gmo_vertex_array("v", GmoVertexFormat{.position = 3}.word(), 3, 1,
                                      gmo_floats({0, 0, 0, 1, 0, 0, 0, 1, 0})),
                     GmoChunkSpec{.type = 6,
                                  .name = "m",
                                  .children = {gmo_word_attribute(0x8061, {0x82000}),
                                               gmo_draw(0x71000, 0x103, 3, gmo_words({0}))}}}};
    // The root, part and material chunks come first in that order; any texture chunk is appended
    // after them.
    std::vector<GmoChunkSpec> chunks{
        GmoChunkSpec{.type = 4, .name = "root", .children = {gmo_word_attribute(0x804E, {0x51000})}}, part,
        GmoChunkSpec{.type = 8, .name = "mat", .children = {gmo_float_attribute(0x8082, {1, 1, 1, 1})}}};
    // An empty texture, the default, yields a model with no texture chunk at all.
    if (!texture.empty()) {
        // The first attribute holds the name skin.tga with a terminating zero, padded with zeros
        // to 12 bytes; the second carries the texture bytes as given.
        chunks.push_back(GmoChunkSpec{.type = 10,
                                      .name = "skin",
                                      .children = {gmo_attribute(0x8012, {'s', 'k', 'i', 'n', '.', 't', 'g', 'a', 0, 0, 0, 0}),
                                                   gmo_attribute(0x8013, texture)}});
    }
    return build_gmo_model(name, std::move(chunks));
}

std::vector<std::uint8_t> synthetic_atrac_file(std::uint8_t seed) {
    // Two streams of different sizes, seeded with seed and seed + 1 so their filler differs; a
    // seed of 255 wraps the second seed to 0.
    return stripe_streams({riff_stream(12000, 0x0270, seed), riff_stream(9000, 0x0270, static_cast<std::uint8_t>(seed + 1))});
}

std::vector<std::uint8_t> synthetic_gim() {
    return build_gim_picture({gim_image({.format = 3, .width = 2, .height = 2,
                                         .pixels = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255}})});
}

std::vector<std::uint8_t> synthetic_stage_sequence_with_models(const std::vector<std::string>& names) {
    SsqBuilder sequence;
    // The model count written here must match the number of model entries that follow.
    sequence.stage_header(0x1200, {}).u32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) sequence.model_entry({.name = name, .model_type = 4});
    for (std::size_t i = 0; i < names.size(); ++i) {
        // One block per model, written after all the entries: four zero words and 64 bytes of 0xEE
        // filler.
        sequence.gmpx_header(0x1300).u32(0).u32(0).u32(0).u32(0).fill(64, 0xEE);
    }
    // Closes the sequence with an empty camera, no sprites and a final zero word.
    sequence.empty_camera().empty_sprites().u32(0);
    return sequence.bytes();
}

void write_psp_disc(const fs::path& folder, const PspDiscOptions& options) {
    write_file(folder / "UMD_DATA.BIN", to_bytes("ULUS-10123"));
    write_file(folder / "PSP_GAME" / "PARAM.SFO", to_bytes("PSF"));
    const fs::path data = folder / "PSP_GAME" / "USRDIR" / "DATA";
    // All of these images have the same 2 x 2 content; only their paths differ.
    for (const char* image : {"TEX/E/RADER.GIM", "TEX/E/ST11_GAUGE.GIM", "TEX/E/ST03_GAUGE.GIM", "TEX/E/MENU/NOMISS.GIM",
                              "TEX/GMO/A/C.GIM", "TEX/ANIM/ST12/FIRE/F01.GIM", "TEX/J/RADER.GIM"}) {
        write_file(data / image, synthetic_gim());
    }
    if (options.stage11_sheets) {
        write_file(data / "TEX/E/ST11.GIM", position_sheet_gim());
        write_file(data / "TEX/E/MENU/MRSLT_ELEMENTS1.GIM", position_sheet_gim());
    }
    // One chart buffer serves every CHC file, so broken_charts breaks all of them at once.
    const std::vector<std::uint8_t> chart = options.broken_charts ? to_bytes("not a chart") : synthetic_chart();
    const fs::path stage = data / "STAGE";
    write_file(stage / "ST01" / "ST01.CHC", chart);
    write_file(stage / "ST01" / "ST01N.CHC", chart);
    write_file(stage / "ST01" / "ST01.SSQ", synthetic_stage_sequence_with_models({"psp_st01"}));
    write_file(stage / "ST01" / "MSE" / "BGM.AT3", synthetic_atrac_file(1));
    write_file(stage / "ST01" / "MSE" / "A_B.AT3", synthetic_atrac_file(3));
    write_file(stage / "ST01" / "MS" / "BGM.AT3", synthetic_atrac_file(4));
    write_file(stage / "ST01" / "MS" / "SE01.AT3", synthetic_atrac_file(5));
    write_file(stage / "ST11" / "ST11.CHC", chart);
    write_file(stage / "ST11" / "ST11.SSQ", synthetic_stage_sequence_with_models({"st11_stage"}));
    write_file(stage / "ST11" / "MSE" / "BGM.AT3", synthetic_atrac_file(6));
    // A plain file among the stage folders rather than a folder.
    write_file(stage / "README.TXT", to_bytes("not a stage"));
    if (options.broken_files) {
        // Sorted before the good files of their steps, so the import must go on past them.
        write_file(stage / "ST02" / "ST02.CHC", chart);
        write_file(stage / "ST02" / "MSE" / "BGM.AT3", to_bytes("not a sound file"));
        if (options.models) {
            // Starts like a model file but stops after a few bytes of text, so parsing it must
            // fail.
            write_file(data / "MDL" / "ST11" / "A_BROKEN.GMO",
                       ByteWriter().text("OMG.00.1PSP").zeros(5).text("cut short").take());
        }
    }
    if (options.stage12) {
        write_file(stage / "ST12" / "ST12.CHC", chart);
        write_file(stage / "ST12" / "ST12.SSQ", synthetic_stage_sequence_with_models({"st12_stage"}));
        write_file(stage / "ST12" / "MSE" / "BGM.AT3", synthetic_atrac_file(9));
    }
    if (options.models) {
        const std::vector<std::uint8_t> texture = options.textured_models ? synthetic_model_texture() : std::vector<std::uint8_t>{};
        write_file(data / "MDL" / "ST11" / "ST11XG00.PAK", build_pak({synthetic_gmo_model("stage.gmo", texture)}));
        write_file(data / "MDL" / "CHR" / "ST12XG01.GMO", synthetic_gmo_model("hero", texture));
        // This package is built without a texture, whatever textured_models says.
        write_file(data / "MDL" / "ST03" / "ST03XG00.PAK", build_pak({synthetic_gmo_model("other")}));
        if (options.stage12) {
            write_file(data / "MDL" / "ST12" / "ST12XG00.PAK", build_pak({synthetic_gmo_model("stage.gmo", texture)}));
        }
    }
    write_file(data / "COLLECT" / "E" / "CHRCL01.AT3", synthetic_atrac_file(7));
    write_file(data / "COLLECT" / "E" / "TITLE.AT3", synthetic_atrac_file(8));
}

void write_fake_atrac_decoder(const fs::path& program_folder) {
    const fs::path script = program_folder / "ffmpeg" / "ffmpeg";
    fs::create_directories(script.parent_path());
    std::ofstream out(script, std::ios::binary);
    // The script treats the argument after -i as the input and the final argument as the output.
    // An .at3 input is replaced by 0.1 seconds of a 440 Hz tone at 48 kHz, two channels of 16-bit
    // PCM, made by the ffmpeg on the PATH. Any other call goes to that ffmpeg unchanged.
    out << "#!/bin/sh\n"
           "prev=; input=; last=\n"
           "for a in \"$@\"; do [ \"$prev\" = -i ] && input=$a; prev=$a; last=$a; done\n"
           "case \"$input\" in\n"
           "  *.at3) exec ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.1 "
           "-ac 2 -c:a pcm_s16le \"$last\" ;;\n"
           "  *) exec ffmpeg \"$@\" ;;\n"
           "esac\n";
    out.close();
    // Closing first flushes the text, so a failed write shows in the stream state checked here.
    if (!out) throw std::runtime_error("Could not write the FFmpeg stand-in " + script.string());
    // Adds owner read, write and execute so the script can run; other permission bits stay as they
    // were.
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace kest::test
