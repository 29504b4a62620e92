/*
 * Writes the layout files that the result and stage-select screens read, along with the program's
 * default note images. Each atlas is built as JSON text, either through ImportJsonWriter with a
 * fixed key order (format, version, platform or textures, then rects) or as a finished literal.
 * The text is then handed to write_import_json through write_atlas. The note images are written
 * with write_png_rgba, and only for files that exist_checked does not find.
 */
#include "import/interface_atlases.hpp"

#include <array>
#include <string_view>
#include <system_error>

#include "convert/battle_image.hpp"
#include "convert/png_writer.hpp"
#include "import/import_json_writer.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

// The PS2 result screen's sheets, as laid out by the game's result images.
constexpr std::string_view result_rects[][2] = {
    {"background", "[295, 232, 216, 159]"},
    {"common_base", "[1, 1, 462, 427]"},
    {"stage_emblem", "[275, 1, 236, 236]"},
    {"stage_title", "[1, 1, 230, 191]"},
    {"stat_panel", "[1, 198, 131, 131]"},
    {"stat_labels", "[[1, 430, 94, 22], [1, 454, 94, 22], [1, 478, 94, 22], [97, 430, 94, 22]]"},
    {"punctuation", "[477, 430, 5, 22]"},
    {"percent", "[443, 430, 32, 17]"},
    {"score_label", "[193, 464, 318, 47]"},
    {"digit", "[193, 430, 23, 17]"},
    {"digit_stride", "25"},
    // The first and fifth ranks share one picture on the sheet.
    {"ranks", "[[134, 300, 141, 100], [219, 402, 147, 109], [368, 411, 143, 100], [134, 198, 128, 100], "
              "[134, 300, 141, 100], [86, 408, 131, 103]]"},
    {"no_miss", "[0, 0, 256, 64]"},
};

// The handheld duet result screen's atlas never changes; it is kept as the exact text the
// screen has always read (no final newline).
constexpr std::string_view duet_atlas = R"({
  "format": "kest-result-atlas",
  "version": 1,
  "platform": "PSP_DUET",
  "textures": {
    "common": "UI/RESULT/MRSLT_ELEMENTS1.png",
    "stage": "UI/RESULT/MRSLT_ELEMENTS1.png",
    "no_miss": ""
  },
  "rects": {
    "background": [0, 0, 480, 272],
    "portraits": [[189, 274, 92, 71], [281, 274, 92, 71]],
    "win": [0, 346, 199, 61],
    "lose": [199, 346, 199, 61],
    "ranks": [[430, 405, 46, 38], [292, 405, 46, 38], [338, 405, 46, 38], [384, 405, 46, 38], [430, 405, 46, 38], [246, 405, 46, 38]]
  }
})";

// The one message is passed to write_import_json for both of its error arguments, so every failure
// while writing an atlas carries the same text.
void write_atlas(const fs::path& path, std::string_view text, const std::string& error) {
    write_import_json(path, text, error, error);
}

// Builds ten 115×121 cells laid four to a row. Cell i sits at column i % 4 and row i / 4, so cell
// 5 is at x 115, y 121, cell 9 is at x 115, y 242, and the last row holds two cells.
std::string stage_select_portraits() {
    std::string rects = "[";
    for (int i = 0; i < 10; ++i) {
        if (i > 0) rects += ", ";
        rects += "[" + std::to_string(i % 4 * 115) + ", " + std::to_string(i / 4 * 121) + ", 115, 121]";
    }
    return rects + "]";
}

// fs::exists with an error code returns false on any error. Here only "no such file or directory"
// counts as missing; any other error, such as a folder that may not be read, is thrown as
// filesystem_error instead of being taken for an absent file.
bool exists_checked(const fs::path& path) {
    std::error_code error;
    const bool found = fs::exists(path, error);
    if (error && error != std::errc::no_such_file_or_directory) throw fs::filesystem_error("exists", path, error);
    return found;
}

// An existing file is left as it is, so an image the player edited survives a new import.
void write_image_if_missing(const fs::path& path, const BattleImage& image) {
    if (exists_checked(path)) return;
    write_png_rgba(path, static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                   ByteSpan(image.pixels));
}

}  // namespace

// The rectangle strings of result_rects are already JSON and go in raw, in table order, so each
// entry there must stay valid JSON text.
void write_result_atlas(const fs::path& path, const std::string& platform, const std::string& common,
                        const std::string& stage, const std::string& no_miss) {
    ImportJsonWriter json;
    json.string("format", "kest-result-atlas");
    json.number("version", 1);
    json.string("platform", platform);
    json.begin_object("textures");
    json.string("common", common);
    json.string("stage", stage);
    json.string("no_miss", no_miss);
    json.end_object();
    json.begin_object("rects");
    for (const auto& [key, rect] : result_rects) json.raw(key, rect);
    json.end_object();
    write_atlas(path, json.finish(), "Could not write result atlas: " + path.string());
}

void write_result_atlases(const fs::path& language_folder) {
    // "{stage2}" stays in the path: the result screen puts the two-digit stage number there.
    write_result_atlas(language_folder / "UI" / "RESULT" / "PS2" / "atlas.json", "PS2",
                       "LOADING/TEXTURES/STANDALONE/RSLT_ALL.png", "LOADING/TEXTURES/STANDALONE/RSLT_S{stage2}.png",
                       "LOADING/TEXTURES/STANDALONE/NOMISS.png");
    // The duet layout is fixed text, so it is written directly and skips ImportJsonWriter.
    write_atlas(language_folder / "UI" / "RESULT" / "PSP_DUET" / "atlas.json", duet_atlas,
                "Could not write PSP duet result atlas");
}

void write_stage_select_atlas(const fs::path& language_folder) {
    const fs::path path = language_folder / "UI" / "STAGE_SELECT" / "atlas.json";
    ImportJsonWriter json;
    json.string("format", "kest-stage-select-atlas");
    json.number("version", 1);
    // The textures object has a single fixed entry, so it is assembled by hand from quoted
    // literals and inserted raw rather than opened with begin_object.
    json.raw("textures", "{" + json_string_literal("portraits") + ": " +
                             json_string_literal("MENU/TEXTURES/STGSEL/STSEL02.png") + "}");
    json.begin_object("rects");
    json.raw("portraits", stage_select_portraits());
    json.end_object();
    write_atlas(path, json.finish(), "Could not write stage-select atlas: " + path.string());
}

// names[i] is paired with notes[i], so the images come out under these file names in the order
// make_default_note_set returns them. The trace strip is a separate buffer with its own width and
// height constants.
void write_default_note_sprites(const fs::path& game_data) {
    const fs::path skin = game_data / "KEST" / "ui" / "battle" / "notes" / "Kest";
    const NoteImageSet notes = make_default_note_set();
    const std::array<const char*, 3> names{"ribbon.png", "cap.png", "note.png"};
    for (std::size_t i = 0; i < names.size(); ++i) write_image_if_missing(skin / names[i], notes[i]);
    const fs::path trace = skin / "trace.png";
    if (!exists_checked(trace)) {
        const std::vector<std::uint8_t> strip = make_default_trace_strip();
        write_png_rgba(trace, default_trace_strip_width, default_trace_strip_height, ByteSpan(strip));
    }
}

}  // namespace kest::convert
