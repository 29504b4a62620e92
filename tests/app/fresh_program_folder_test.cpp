// What `./dev.sh play` starts, on a machine that has never run Kest: the built program (not
// the in-process harness) in a program folder holding only the shipped assets opens the
// import screen; once the synthetic PS2 disc has been imported into that folder by the real
// build driver, the same program starts into the game. Each start runs in a virtual X server
// (tests/xvfb_screenshot.sh), is compared loosely with a golden picture and must end with exit
// code 0 when asked to quit by SIGTERM.
#include "core/settings.hpp"
#include "import/build_driver.hpp"
#include "support/import_fixture.hpp"
#include "support/program_screenshot.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/render_fixture.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The line the program prints once it has found an imported game (the folder it plays from).
constexpr const char* game_data_line = "[Kest Runtime] Root: ";

TEST(FreshProgramFolder, OpensTheImportScreenThenPlaysTheImportedDisc) {
    if (const std::string reason = kest::test::program_screenshot_unavailable(); !reason.empty()) GTEST_SKIP() << reason;
    // The import converts the disc's audio with FFmpeg.
    if (!kest::test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";

    kest::test::TempRoot root;
    root.install_assets();
    const fs::path program = kest::test::install_built_program(root.path());

    // No game yet: the import screen, which a quit request still leaves cleanly.
    const kest::test::ProgramScreenshot first = kest::test::screenshot_program(program, root.path() / "first.png");
    ASSERT_EQ(first.run.exit_code, 0) << first.run.output;
    EXPECT_EQ(first.run.output.find(game_data_line), std::string::npos) << first.run.output;
    EXPECT_TRUE(kest::test::matches_golden_loosely("app", "fresh-start-import", first.image));

    // The player imports a disc. Without its opening movie, and with movies off, the game opens
    // on the main menu rather than on a clip whose frame depends on the moment of the shot.
    kest::test::write_ps2_disc(root.path() / "disc", {.movie = false, .main_menu = true});
    const kest::convert::BuildRuntimeResult imported =
        kest::convert::build_runtime(kest::test::import_options(root.path() / "disc", root.path()));
    ASSERT_TRUE(imported.ok) << kest::test::joined(imported.errors);
    kest::Settings settings;
    const fs::path settings_file = kest::settings_file_path(root.path());
    ASSERT_TRUE(fs::is_regular_file(settings_file)) << "the first start saved no settings";
    ASSERT_TRUE(kest::load_settings(settings, settings_file));
    settings.play_movies = false;
    ASSERT_TRUE(kest::save_settings(settings, settings_file));

    const kest::test::ProgramScreenshot second = kest::test::screenshot_program(program, root.path() / "second.png");
    ASSERT_EQ(second.run.exit_code, 0) << second.run.output;
    EXPECT_NE(second.run.output.find(game_data_line + (root.game_data() / "US").string()), std::string::npos)
        << second.run.output;
    EXPECT_TRUE(kest::test::matches_golden_loosely("app", "fresh-start-main-menu", second.image));
}

}  // namespace
