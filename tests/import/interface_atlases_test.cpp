/*
 * Checks the interface atlas writers. The result and stage-select atlas files must match golden
 * texts, and a folder sitting where an atlas file goes must fail with a message naming that path.
 * The default note sprites must come out as valid PNGs, and a sprite already present must be left
 * alone. Each golden name is built from the atlas path with slashes turned into underscores, so
 * RESULT/PS2 is compared with atlas_RESULT_PS2.
 */
#include "import/interface_atlases.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"
#include "support/golden_file.hpp"
#include "support/png_check.hpp"
#include "support/temp_root.hpp"

namespace kest::convert {
namespace {

namespace fs = std::filesystem;

TEST(InterfaceAtlases, TheThreeAtlasesHaveTheirFixedText) {
    test::TempRoot root;
    write_result_atlases(root.path() / "US");
    write_stage_select_atlas(root.path() / "US");
    for (const char* atlas : {"RESULT/PS2", "RESULT/PSP_DUET", "STAGE_SELECT"}) {
        const std::string text = test::read_bytes(root.path() / "US" / "UI" / atlas / "atlas.json");
        std::string name = atlas;
        std::replace(name.begin(), name.end(), '/', '_');
        EXPECT_TRUE(test::matches_golden_text("import", "atlas_" + name, text));
        // Only the duet atlas, kept as it always was, has no final newline.
        EXPECT_EQ(text.back() == '\n', std::string(atlas) != "RESULT/PSP_DUET") << atlas;
    }
}

TEST(InterfaceAtlases, AFolderInTheAtlasPlaceFailsWithThePath) {
    test::TempRoot root;
    const fs::path atlas = root.path() / "US" / "UI" / "RESULT" / "PS2" / "atlas.json";
    // Calling create_directories on the whole atlas.json path puts a directory where the writer
    // expects to create a file, so the write of the first result atlas cannot succeed.
    fs::create_directories(atlas);
    EXPECT_EQ(test::error_of([&] { write_result_atlases(root.path() / "US"); }),
              "Could not write result atlas: " + atlas.string());
}

TEST(InterfaceAtlases, DefaultNoteSpritesAreWrittenOnlyWhereMissing) {
    test::TempRoot root;
    const fs::path skin = root.game_data() / "KEST" / "ui" / "battle" / "notes" / "Kest";
    write_default_note_sprites(root.game_data());
    for (const char* name : {"ribbon.png", "cap.png", "note.png", "trace.png"}) {
        ASSERT_TRUE(fs::is_regular_file(skin / name)) << name;
        // The pngcheck and decode checks run only when the external PNG tools are present. Without
        // them the test still confirms that each sprite file exists.
        if (test::have_png_tools()) {
            EXPECT_EQ(test::pngcheck_problems(skin / name), "") << name;
        }
    }
    if (test::have_png_tools()) {
        const test::DecodedPng trace = test::decode_png_with_python(skin / "trace.png");
        EXPECT_EQ(trace.width, 64u);
        EXPECT_EQ(trace.height, 24u);
    }
    // Editing one sprite and deleting another shows that the second call only fills gaps. The
    // edited note.png keeps its text, and trace.png is written again.
    root.write("GAME_DATA/KEST/ui/battle/notes/Kest/note.png", "edited");
    fs::remove(skin / "trace.png");
    write_default_note_sprites(root.game_data());
    EXPECT_EQ(test::read_bytes(skin / "note.png"), "edited");
    EXPECT_TRUE(fs::is_regular_file(skin / "trace.png"));
}

}  // namespace
}  // namespace kest::convert
