#include "support/program_screenshot.hpp"

#include "support/render_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_root.hpp"

#include <cstdlib>

namespace kest::test {
namespace {

namespace fs = std::filesystem;

fs::path built_program() { return binary_dir() / "bin" / "kest"; }

}  // namespace

std::string program_screenshot_unavailable() {
    if (!fs::is_regular_file(built_program())) return "the program is not built";
    for (const char* tool : {"Xvfb", "import"}) {
        if (!have_program(tool)) return std::string(tool) + " is not installed";
    }
    return {};
}

fs::path install_built_program(const fs::path& folder) {
    const fs::path program = folder / "kest";
    fs::copy_file(built_program(), program, fs::copy_options::overwrite_existing);
    return program;
}

ProgramScreenshot screenshot_program(const fs::path& program, const fs::path& shot) {
    // In the sanitized build the leak check stays off for this one run: under X11 the GL
    // driver is loaded by SDL and allocates without frame pointers, so its blocks come with
    // stacks that name no library and no suppression can match them. The same screens are
    // checked for leaks by the offscreen tests.
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    const ScopedEnv no_leak_check("ASAN_OPTIONS",
                                  std::string(asan_options != nullptr ? asan_options : "") + ":detect_leaks=0");
    // The script waits for the first frame itself (a black screen is shot again until it shows
    // something), so a slow start on a loaded machine or in a sanitized build is not a failure.
    ProgramScreenshot result;
    result.run = run_program({(source_dir() / "tests/xvfb_screenshot.sh").string(), program.string(), shot.string(), "3"});
    if (result.run.exit_code == 0) result.image = load_png_rgba(shot);
    return result;
}

}  // namespace kest::test
