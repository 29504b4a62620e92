// The built program in a virtual X server (tests/xvfb_screenshot.sh) on a synthetic GAME_DATA:
// it starts into the title background and the main menu, and its screen is compared with a
// loose golden image, block averages with a wide tolerance, because the background moves and
// the shot is taken at a wall-clock moment. KEST_UPDATE_GOLDEN=1 rewrites the golden; a
// mismatch writes title-main-menu-actual.png into the build folder for a look by eye.
#include "support/program_screenshot.hpp"
#include "support/render_fixture.hpp"
#include "support/screen_harness.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(TitleScreenshot, ProgramStartsIntoTheTitleAndMainMenu) {
    if (const std::string reason = kest::test::program_screenshot_unavailable(); !reason.empty()) GTEST_SKIP() << reason;

    kest::test::TempRoot root;
    root.install_assets();
    const kest::test::GameDataBuilder data(root);
    data.region();
    data.main_menu();
    // The program finds GAME_DATA beside itself.
    const std::filesystem::path program = kest::test::install_built_program(root.path());
    const kest::test::ProgramScreenshot shot = kest::test::screenshot_program(program, root.path() / "shot.png");
    ASSERT_EQ(shot.run.exit_code, 0) << shot.run.output;
    ASSERT_EQ(shot.image.width, 1280);
    ASSERT_EQ(shot.image.height, 720);
    EXPECT_TRUE(kest::test::matches_golden_loosely("app", "title-main-menu", shot.image));
}

}  // namespace
