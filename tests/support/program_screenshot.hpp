#pragma once
// The built program (bin/kest) run in a virtual X server by tests/xvfb_screenshot.sh: a copy
// of it in a temporary program folder, started, shot once its window shows, asked to quit by
// SIGTERM. Compare the shot with matches_golden_loosely (render_fixture.hpp).

#include "render/png_image.hpp"
#include "support/run_program.hpp"

#include <filesystem>
#include <string>

namespace kest::test {

// Why the built program cannot be run in a virtual X server here (not built, Xvfb or
// ImageMagick's `import` missing); empty when it can.
std::string program_screenshot_unavailable();

// Copies the built program into `folder` (beside which it finds GAME_DATA and Save) and
// returns the copy's path.
std::filesystem::path install_built_program(const std::filesystem::path& folder);

struct ProgramScreenshot {
    ProgramResult run;  // the script's exit code is the program's; its output holds the program's
    RgbaImage image;    // empty when the run failed
};

// Runs `program` and takes a shot of its screen (written to `shot`).
ProgramScreenshot screenshot_program(const std::filesystem::path& program, const std::filesystem::path& shot);

}  // namespace kest::test
