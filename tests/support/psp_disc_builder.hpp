#pragma once
// A synthetic handheld disc for the import's tests, made from the byte builders of this
// folder, and the FFmpeg stand-in its sound files need. Laid out (DATA is
// PSP_GAME/USRDIR/DATA) as:
//
//   UMD_DATA.BIN, PSP_GAME/PARAM.SFO          the handheld markers; the serial ULUS-10123
//   DATA/TEX/E/RADER.GIM                       interface image -> UI/STAGE
//   DATA/TEX/E/ST11_GAUGE.GIM                  stage 11 HUD image
//   DATA/TEX/E/ST03_GAUGE.GIM                  another stage's image: left out
//   DATA/TEX/E/MENU/NOMISS.GIM                 -> UI/RESULT
//   DATA/TEX/E/ST11.GIM                        stage 11 HUD sheet, with `stage11_sheets` only
//   DATA/TEX/E/MENU/MRSLT_ELEMENTS1.GIM        -> UI/RESULT, with `stage11_sheets` only
//   DATA/TEX/GMO/A/C.GIM                       model texture -> COMMON/TEXTURES/GMO
//   DATA/TEX/ANIM/ST12/FIRE/F01.GIM            stage 12 animation frame
//   DATA/TEX/J/RADER.GIM                       the Japanese copy: left out of other languages
//   DATA/STAGE/ST01/ST01.CHC, ST01N.CHC        charts of a PS2 stage
//   DATA/STAGE/ST01/ST01.SSQ                   its sequence: left out (the PS2 import wrote it)
//   DATA/STAGE/ST01/MSE/BGM.AT3, A_B.AT3       music
//   DATA/STAGE/ST01/MS/BGM.AT3, SE01.AT3       the common folder: only SE01 is taken
//   DATA/STAGE/ST11/ST11.CHC, ST11.SSQ         the handheld-only stage 11
//   DATA/STAGE/ST11/MSE/BGM.AT3
//   DATA/STAGE/README.TXT                      not a stage folder
//   DATA/MDL/ST11/ST11XG00.PAK                 a package of one GMO model, named by ST11.SSQ
//   DATA/MDL/CHR/ST12XG01.GMO                  a single model, stage 12 by its name
//   DATA/MDL/ST03/ST03XG00.PAK                 another stage's package: left out
//   DATA/STAGE/ST12/ST12.CHC, ST12.SSQ,        with `stage12` only: the handheld-only stage 12,
//     MSE/BGM.AT3; DATA/MDL/ST12/ST12XG00.PAK  its folder and a package named by ST12.SSQ
//   DATA/COLLECT/E/CHRCL01.AT3, TITLE.AT3      a voice, and a file that is not one
//
// The sound files are striped ATRAC3 files whose streams hold filler: FFmpeg has no ATRAC3
// encoder, so `write_fake_atrac_decoder` puts an FFmpeg in the program folder that "decodes"
// every stream to a short tone and hands every other call to the real FFmpeg.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::test {

struct PspDiscOptions {
    // Every chart fails to convert, so that the import fails after converting the rest.
    bool broken_charts = false;
    bool models = true;  // the MDL folder
    // A stage ST02 whose sound file is not one, and a GMO model that does not parse.
    bool broken_files = false;
    // Two 512 x 512 sheets for runs that play stage 11 to its result: its HUD (ST11.GIM) and the
    // duet result screen's (MRSLT_ELEMENTS1.GIM).
    bool stage11_sheets = false;
    // A stage folder ST12 and a package of its own for stage 12, beside the single model.
    bool stage12 = false;
    // The stage 11 and 12 models carry an embedded texture (a 4 x 1 TGA image).
    bool textured_models = false;
};

void write_psp_disc(const std::filesystem::path& folder, const PspDiscOptions& options = {});

// One striped sound file of two streams.
std::vector<std::uint8_t> synthetic_atrac_file(std::uint8_t seed = 1);

// A GMO file of one model: one bone drawing a triangle; with an embedded texture image when
// `texture` holds one (a length word, then the image file).
std::vector<std::uint8_t> synthetic_gmo_model(const std::string& name, const std::vector<std::uint8_t>& texture = {});

// The embedded texture of `textured_models`.
std::vector<std::uint8_t> synthetic_model_texture();

// A 2 x 2 GIM picture.
std::vector<std::uint8_t> synthetic_gim();

// An SSQ stage sequence whose stage models have the given names.
std::vector<std::uint8_t> synthetic_stage_sequence_with_models(const std::vector<std::string>& names);

// The FFmpeg stand-in at <program folder>/ffmpeg/ffmpeg, where the import looks first.
void write_fake_atrac_decoder(const std::filesystem::path& program_folder);

}  // namespace kest::test
