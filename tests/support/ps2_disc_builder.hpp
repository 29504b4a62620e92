#pragma once
// Synthetic PS2 discs for the import's tests and benchmark, made only from the byte builders
// of this folder: a retail disc with one stage (a chart, an audio bank of two cues, a stage
// sequence, a model package holding an IMX texture and an XG model), interface images, a
// movie and the album text; and the bonus disc with its stage 2. Written as a folder tree;
// `master_iso` (xorriso.hpp) turns the tree into an image.
//
// The retail disc, language US, lays out as:
//
//   SYSTEM.CNF                                 BOOT2 names the disc's serial
//   PROJECTS/STDATA/US/ALBUMDEF.TXT            a movie page and a stage page
//   PROJECTS/STDATA/US/STAGE01/ST01.CHC|IMC|SSQ|XGM
//   PROJECTS/STDATA/US/LOADING/RSLT_ALL.IMX    an interface sheet
//   PROJECTS/STDATA/US/MENU/PARTS/ICON01.IMX   an image two folders down
//   PROJECTS/STDATA/US/MENU/NOTES.BIN          accepted, but nothing converts it
//   PROJECTS/MOOVS/US/OP.PSS                   the language's movie (needs ffmpeg)
//   PROJECTS/MOOVS/EN/OP.PSS                   another language's copy, never converted
//
// The movie is a real MPEG-2 program stream made by ffmpeg; callers check `have_program
// ("ffmpeg")` first or pass `movie = false`.
//
// Two options make the disc whole enough to play as a player meets it. `stage_cues` names the
// bank's cues after the chart's sections, so the stage plays its audio and its clock follows
// the audio device; without it the stage finds no cue and runs on its frame clock, which a
// scripted run can follow exactly. `interface_sheets` adds the images the result screen cuts
// from and the stage's interface sheet:
//
//   PROJECTS/STDATA/US/LOADING/RSLT_ALL.IMX    512 x 512, replaces the 8 x 4 sheet
//   PROJECTS/STDATA/US/LOADING/RSLT_S01.IMX    512 x 512, the stage's result sheet
//   PROJECTS/STDATA/US/LOADING/NOMISS.IMX      the no-miss badge
//   PROJECTS/STDATA/US/STAGE01/STAGE01.XGM     a package holding ITFC.IMX (512 x 256)
//
// The import turns them into LOADING/TEXTURES/STANDALONE/*.png and STAGE01/TEXTURES/STAGE01/
// ITFC.png, the paths the result atlas and the stage look up. The sheets are tiles of a
// 16-colour palette: enough for every rectangle cut from them to show.
//
// `main_menu` adds what the main menu reads:
//
//   PROJECTS/STDATA/US/MAINMENU/MAINMENU.XGM   a package holding MENU.IMX (512 x 256) and the
//                                              five character images (256 x 256 each)
//   PROJECTS/STDATA/US/SOUND/MAINMENU.IMC      cues "BGM_A2", "SELECT", "OK", "CANCEL"
//
// which the import turns into MAINMENU/TEXTURES/MAINMENU/*.png and SOUND/AUDIO/MAINMENU.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::test {

struct Ps2DiscOptions {
    std::string serial = "SLUS_903.03";
    bool movie = true;
    bool album = true;
    // An audio bank whose cues cannot be decoded, so that its conversion fails (a warning).
    bool broken_audio = false;
    // An album text with a malformed line, which fails the whole import after the data files.
    bool broken_album = false;
    // The bank's cues named "AUDIO_0" and "SEC1", as the chart's two sections ask.
    bool stage_cues = false;
    // The result screen's sheets and the stage's ITFC sheet (see above).
    bool interface_sheets = false;
    // The main menu's sheet, character images and sounds (see above).
    bool main_menu = false;
    // Samples by which every note of the chart comes later. The chart's first note lies at the
    // very start of its section; a run whose clock is the audio device's needs a moment after
    // the audio starts before the first note is due.
    std::int32_t note_lead_in = 0;
};

// The retail disc's tree under `folder` (created).
void write_ps2_disc(const std::filesystem::path& folder, const Ps2DiscOptions& options = {});

// The bonus disc: SYSTEM.CNF with the bonus serial and PROJECTS/STDATA/STAGE02 with ST02.CHC,
// ST02.IMC and ST02.SSQ; also a PROJECTS/STDATA/STAGE01 chart that the import must leave
// alone. `with_chart` false leaves the stage without its chart.
void write_bonus_disc(const std::filesystem::path& folder, bool with_chart = true);

// The disc's parts, for tests of one converter step.
std::vector<std::uint8_t> synthetic_chart(std::int32_t note_lead_in = 0);
// Cues "BGM" (stereo) and "SE" (mono), or with `stage_cues` "AUDIO_0" and "SEC1".
std::vector<std::uint8_t> synthetic_audio_bank(bool stage_cues = false);
std::vector<std::uint8_t> synthetic_stage_sequence();
std::vector<std::uint8_t> synthetic_image(std::uint32_t width = 4, std::uint32_t height = 2);
std::vector<std::uint8_t> synthetic_model_package();  // texture "stage.imx", model "stage.xg"
// A `width` x `height` 4-bit indexed image of 32-pixel tiles in 16 colours.
std::vector<std::uint8_t> synthetic_sheet(std::uint32_t width, std::uint32_t height);
// One second of 64 x 48 MPEG-2 video made by ffmpeg in `scratch`; throws when ffmpeg fails.
std::vector<std::uint8_t> synthetic_movie(const std::filesystem::path& scratch);

}  // namespace kest::test
