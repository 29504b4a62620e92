/*
 * Builds synthetic PS2 disc trees from the test byte builders. Each synthetic_* function returns
 * the bytes of one file: a chart, an audio bank, a stage sequence, IMX images, an XGM package or
 * an MPEG-2 movie. write_ps2_disc and write_bonus_disc place these files in the disc's folder
 * layout. Ps2DiscOptions decides which optional files are written and which broken or renamed
 * variants replace the normal ones. Only the movie needs an external program; it is made in a
 * scratch folder beside the disc, which is removed once both language copies are written.
 */
#include "support/ps2_disc_builder.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/chc_builder.hpp"
#include "support/disc_files.hpp"
#include "support/imc_builder.hpp"
#include "support/imx_builder.hpp"
#include "support/run_program.hpp"
#include "support/ssq_builder.hpp"
#include "support/xg_builder.hpp"
#include "support/xgm_builder.hpp"

namespace kest::test {

namespace fs = std::filesystem;

namespace {

// The text bytes are copied unchanged, so the "\r\n" line ends in the disc's text files stay as
// written.
void write_disc_text(const fs::path& path, const std::string& text) {
    write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A single triangle: one geometry, one mesh, the dag.
std::vector<std::uint8_t> triangle_model() {
    XgBuilder xg;
    xg.define("xgBgGeometry", "stage_geo").prop("vertices");
    // Three vertices, each with a position, normal and UV. All normals point along +z, and the
    // fourth position component is 1.
    xg.vertices(xg_position | xg_normal | xg_uv, {{{0, 0, 0, 1}, {0, 0, 1}, {}, {0, 0}},
                                                  {{1, 0, 0, 1}, {0, 0, 1}, {}, {1, 0}},
                                                  {{0, 1, 0, 1}, {0, 0, 1}, {}, {0, 1}}});
    xg.end();
    xg.define("xgDagMesh", "stage_mesh").prop("primType").u32(4).prop("triListCount").u32(1);
    // The mesh refers to its geometry by the name given to define, "stage_geo".
    xg.prop("triListData").u32_list({3, 0, 1, 2}).prop("inputGeometry").ref("stage_geo").end();
    xg.dag({{"stage_mesh", {}}});
    return xg.take();
}

// The movie path PROJECTS\MOOVS\US\OP.PSS and the names ST01.CHC and ST01.SSQ match files that
// write_ps2_disc writes. Every line ends in CRLF.
const char* album_text =
    "PAGE_MOD 1 MODULE_TYPE_MOVIE\r\n"
    "PAGE_ARG 1 0 -m PROJECTS\\MOOVS\\US\\OP.PSS;1\r\n"
    "PAGE_RET 1 0 2\r\n"
    "PAGE_MOD 2 MODULE_TYPE_SINGLE_PLYR_GAME\r\n"
    "PAGE_ARG 2 0 -c ST01.CHC -n 1 -s ST01.SSQ\r\n"
    "PAGE_RET 2 0 1\r\n";

XgmTextureSpec sheet_texture(const std::string& name, std::uint32_t width, std::uint32_t height) {
    XgmTextureSpec texture;
    texture.original_path = "c:\\menu\\" + name;
    texture.filename = name;
    texture.imx = synthetic_sheet(width, height);
    return texture;
}

// Writes one package holding a 512 x 256 sheet and five 256 x 256 character sheets, with no
// models, plus a bank of four mono 48000 Hz cues. SELECT, OK and CANCEL all use the same short
// encoded waveform.
void write_main_menu(const fs::path& data) {
    std::vector<XgmTextureSpec> textures{sheet_texture("MENU.imx", 512, 256)};
    for (const char* character : {"R-9_SP.imx", "TOMASZ.imx", "KEST.imx", "BAG.imx", "TESSA.imx"})
        textures.push_back(sheet_texture(character, 256, 256));
    write_file(data / "MAINMENU" / "MAINMENU.XGM", build_xgm(textures, {}));
    const Bytes music = encode_ps_adpcm(test_waveform(28 * 8, 7000.0, 55.0), 0);
    const Bytes blip = encode_ps_adpcm(test_waveform(28 * 2), 0);
    write_file(data / "SOUND" / "MAINMENU.IMC",
               build_imc_bank({{"BGM_A2", imc_subsong(48000, 1, {music})},
                               {"SELECT", imc_subsong(48000, 1, {blip})},
                               {"OK", imc_subsong(48000, 1, {blip})},
                               {"CANCEL", imc_subsong(48000, 1, {blip})}}));
}

}  // namespace

// Shifts every trace, phrase, guard and auxiliary fragment in every chart of every section by the
// same number of samples, so the timing between notes is unchanged. With 0, the result is the
// plain test chart's bytes.
std::vector<std::uint8_t> synthetic_chart(std::int32_t note_lead_in) {
    ChartData chart = make_test_chart(2, 1, 2);
    for (ChartSection& section : chart.sections)
        for (SectionChart& notes : section.charts) {
            for (ChartTrace& t : notes.traces) t.start_sample += note_lead_in;
            for (ChartPhrase& p : notes.phrases) p.start_sample += note_lead_in;
            for (ChartGuard& g : notes.guards) g.start_sample += note_lead_in;
            for (ChartAuxiliaryFragment& a : notes.auxiliary_fragments) a.start_sample += note_lead_in;
        }
    return to_bytes(build_ps2_chc(chart).bytes);
}

// Both cues run at 48000 Hz. The stereo cue encodes a different waveform for each channel.
// stage_cues only renames the cues; their contents are the same either way.
std::vector<std::uint8_t> synthetic_audio_bank(bool stage_cues) {
    const Bytes left = encode_ps_adpcm(test_waveform(28 * 8, 9000.0, 60.0), 0);
    const Bytes right = encode_ps_adpcm(test_waveform(28 * 8, 6000.0, 45.0), 0);
    const Bytes mono = encode_ps_adpcm(test_waveform(28 * 4), 0);
    return build_imc_bank({{stage_cues ? "AUDIO_0" : "BGM", imc_subsong(48000, 2, {left, right})},
                           {stage_cues ? "SEC1" : "SE", imc_subsong(48000, 1, {mono})}});
}

std::vector<std::uint8_t> synthetic_stage_sequence() {
    SsqBuilder sequence;
    sequence.stage_header(0x1100, {}).u32(0).empty_camera().empty_sprites().u32(0);
    return sequence.bytes();
}

// Four bytes per pixel and no palette. The casts make i * 40 and 255 - i * 20 wrap modulo 256; for
// example, pixel 1 is {40, 0x80, 235, 0x80}. In the default 4 x 2 image every pixel differs.
std::vector<std::uint8_t> synthetic_image(std::uint32_t width, std::uint32_t height) {
    ImxSpec spec;
    spec.width = width;
    spec.height = height;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        spec.data.insert(spec.data.end(), {static_cast<std::uint8_t>(i * 40), 0x80, static_cast<std::uint8_t>(255 - i * 20), 0x80});
    }
    return build_imx(spec);
}

std::vector<std::uint8_t> synthetic_sheet(std::uint32_t width, std::uint32_t height) {
    ImxSpec spec;
    spec.width = width;
    spec.height = height;
    spec.mode_1 = spec.mode_2 = 0;
    // A 16-entry palette of four bytes per entry. For example, entry 1 is {53, 191, 71, 0x80}.
    for (std::uint8_t i = 0; i < 16; ++i)
        spec.palette.insert(spec.palette.end(), {static_cast<std::uint8_t>(40 + i * 13), static_cast<std::uint8_t>(200 - i * 9),
                                                 static_cast<std::uint8_t>((i * 71) % 256), 0x80});
    // Two neighbouring pixels always share a tile, so both halves of a byte hold one index.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; x += 2) {
            // Each 32 x 32 tile gets one palette index, stepping by 1 per tile across and by 3 per
            // tile down, modulo 16. Pixel (70, 40) lies in tile column 2 and tile row 1, so its
            // index is (2 + 3) % 16 = 5.
            const auto index = static_cast<std::uint8_t>((x / 32 + 3 * (y / 32)) % 16);
            // One byte covers two pixels, so a row takes width / 2 bytes. An odd width still
            // writes (width + 1) / 2 bytes per row.
            spec.data.push_back(static_cast<std::uint8_t>(index | index << 4));
        }
    return build_imx(spec);
}

std::vector<std::uint8_t> synthetic_model_package() {
    XgmTextureSpec texture;
    texture.original_path = "c:\\stage\\stage.imx";
    texture.filename = "stage.imx";
    texture.imx = synthetic_image(2, 2);
    XgmModelSpec model;
    model.original_path = "c:\\stage\\stage.xg";
    model.filename = "stage.xg";
    model.xg = triangle_model();
    return build_xgm({texture}, {model});
}

// ffmpeg writes to a path, so the VOB goes through a file. The scratch folder is created here and
// the file removed after reading, but the folder itself is left for the caller to remove.
std::vector<std::uint8_t> synthetic_movie(const fs::path& scratch) {
    fs::create_directories(scratch);
    const fs::path vob = scratch / "synthetic_movie.vob";
    const ProgramResult made = run_program({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg2video", "-f",
                                            "vob", vob.string()});
    if (made.exit_code != 0) throw std::runtime_error("ffmpeg could not make the test movie: " + made.output);
    std::ifstream in(vob, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(vob);
    return bytes;
}

void write_ps2_disc(const fs::path& folder, const Ps2DiscOptions& options) {
    // With the default serial this writes "BOOT2 = cdrom0:\SLUS_903.03;1".
    write_disc_text(folder / "SYSTEM.CNF", "BOOT2 = cdrom0:\\" + options.serial + ";1\r\nVER = 1.00\r\n");
    const fs::path data = folder / "PROJECTS" / "STDATA" / "US";
    // broken_album replaces the whole text with one malformed line. With album false, no album
    // text is written at all.
    if (options.album) write_disc_text(data / "ALBUMDEF.TXT", options.broken_album ? "PAGE_MOD one\r\n" : album_text);
    write_file(data / "STAGE01" / "ST01.CHC", synthetic_chart(options.note_lead_in));
    // broken_audio substitutes a bank with a single "BGM" cue built by imc_subsong_raw, and
    // stage_cues is then ignored.
    write_file(data / "STAGE01" / "ST01.IMC",
               options.broken_audio ? build_imc_bank({{"BGM", imc_subsong_raw(0, 48000, 1, 1)}})
                                    : synthetic_audio_bank(options.stage_cues));
    write_file(data / "STAGE01" / "ST01.SSQ", synthetic_stage_sequence());
    write_file(data / "STAGE01" / "ST01.XGM", synthetic_model_package());
    // RSLT_ALL.IMX is always written: a 512 x 512 sheet with interface_sheets, otherwise an 8 x 4
    // image.
    write_file(data / "LOADING" / "RSLT_ALL.IMX", options.interface_sheets ? synthetic_sheet(512, 512) : synthetic_image(8, 4));
    if (options.interface_sheets) {
        write_file(data / "LOADING" / "RSLT_S01.IMX", synthetic_sheet(512, 512));
        write_file(data / "LOADING" / "NOMISS.IMX", synthetic_sheet(128, 32));
        XgmTextureSpec sheet;
        sheet.original_path = "c:\\stage\\ITFC.imx";
        sheet.filename = "ITFC.imx";
        sheet.imx = synthetic_sheet(512, 256);
        write_file(data / "STAGE01" / "STAGE01.XGM", build_xgm({sheet}, {}));
    }
    if (options.main_menu) write_main_menu(data);
    // ICON01 uses synthetic_image's default size of 4 x 2.
    write_file(data / "MENU" / "PARTS" / "ICON01.IMX", synthetic_image());
    write_disc_text(data / "MENU" / "NOTES.BIN", "not converted");
    if (options.movie) {
        // The scratch folder is a sibling of the disc folder, named after it plus ".scratch", so
        // it lies outside the disc tree. The same bytes go to both the US and EN copies.
        const std::vector<std::uint8_t> movie = synthetic_movie(folder.parent_path() / (folder.filename().string() + ".scratch"));
        write_file(folder / "PROJECTS" / "MOOVS" / "US" / "OP.PSS", movie);
        write_file(folder / "PROJECTS" / "MOOVS" / "EN" / "OP.PSS", movie);
        fs::remove_all(folder.parent_path() / (folder.filename().string() + ".scratch"));
    }
}

// The bonus tree has no language folder. It reuses the default chart and the default audio bank
// (cues "BGM" and "SE"), and writes the STAGE01 chart whatever with_chart is.
void write_bonus_disc(const fs::path& folder, bool with_chart) {
    write_disc_text(folder / "SYSTEM.CNF", "BOOT2 = cdrom0:\\SLPM_904.04;1\r\n");
    const fs::path data = folder / "PROJECTS" / "STDATA";
    if (with_chart) write_file(data / "STAGE02" / "ST02.CHC", synthetic_chart());
    write_file(data / "STAGE02" / "ST02.IMC", synthetic_audio_bank());
    write_file(data / "STAGE02" / "ST02.SSQ", synthetic_stage_sequence());
    write_file(data / "STAGE01" / "ST01.CHC", synthetic_chart());
}

}  // namespace kest::test
