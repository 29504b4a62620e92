// The built program asked to quit by SIGTERM (tests/xvfb_quit.sh) at several moments after its
// window appeared: while the opening movie starts and plays, and once the main menu has taken
// over with its sounds. Each time it must end cleanly. How long it took is printed for the log (the
// program is to end within a second; timing is not asserted here, as the test machine's load
// decides it).
#include "import/build_driver.hpp"
#include "support/import_fixture.hpp"
#include "support/program_screenshot.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ProgramQuit, EndsCleanlyOnSigtermOnTheMovieAndTheMainMenu) {
    if (const std::string reason = kest::test::program_screenshot_unavailable(); !reason.empty()) GTEST_SKIP() << reason;
    if (!kest::test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    if (!kest::test::have_program("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";

    kest::test::TempRoot root;
    root.install_assets();
    const fs::path program = kest::test::install_built_program(root.path());
    kest::test::write_ps2_disc(root.path() / "disc", {.movie = true, .main_menu = true});
    const kest::convert::BuildRuntimeResult imported =
        kest::convert::build_runtime(kest::test::import_options(root.path() / "disc", root.path()));
    ASSERT_TRUE(imported.ok) << kest::test::joined(imported.errors);

    // As screenshot_program: the GL driver's allocations under X11 cannot be matched by a
    // suppression, so the leak check stays off for these runs.
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    const kest::test::ScopedEnv no_leak_check(
        "ASAN_OPTIONS", std::string(asan_options != nullptr ? asan_options : "") + ":detect_leaks=0");
    for (const char* seconds : {"0", "1", "4"}) {
        SCOPED_TRACE(std::string("SIGTERM ") + seconds + " s after the window appeared");
        const kest::test::ProgramResult run = kest::test::run_program(
            {(kest::test::source_dir() / "tests/xvfb_quit.sh").string(), program.string(), seconds});
        EXPECT_EQ(run.exit_code, 0) << run.output;
        const std::size_t at = run.output.find("quit after: ");
        ASSERT_NE(at, std::string::npos) << run.output;
        std::cout << "[ quit     ] SIGTERM " << seconds << " s after the window: " << run.output.substr(at, run.output.find('\n', at) - at)
                  << std::endl;
    }
}

}  // namespace
