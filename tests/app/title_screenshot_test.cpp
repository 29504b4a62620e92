// The built program in a virtual X server (tests/xvfb_screenshot.sh) on a synthetic GAME_DATA:
// it starts into the title background and the main menu, and its screen is compared with a
// loose golden image, block averages with a wide tolerance, because the background moves and
// the shot is taken at a wall-clock moment. KEST_UPDATE_GOLDEN=1 rewrites the golden; a
// mismatch writes title-main-menu-actual.png into the build folder for a look by eye.
#include "convert/png_writer.hpp"
#include "core/byte_span.hpp"
#include "render/png_image.hpp"
#include "support/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/screen_harness.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kest::RgbaImage;

constexpr int blocks_x = 16;
constexpr int blocks_y = 9;

// The mean colour of each block of a blocks_x by blocks_y grid, RGB 0..255.
std::vector<double> block_means(const RgbaImage& image) {
    std::vector<double> means(blocks_x * blocks_y * 3, 0.0);
    std::vector<int> counts(blocks_x * blocks_y, 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int block = (y * blocks_y / image.height) * blocks_x + x * blocks_x / image.width;
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            for (int c = 0; c < 3; ++c) means[block * 3 + c] += p[c];
            ++counts[block];
        }
    }
    for (int b = 0; b < blocks_x * blocks_y; ++b) {
        for (int c = 0; c < 3; ++c) means[b * 3 + c] /= std::max(counts[b], 1);
    }
    return means;
}

void write_png(const fs::path& path, const RgbaImage& image) {
    kest::convert::write_png_rgba(path, static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                                  kest::ByteSpan(image.pixels.data(), image.pixels.size()));
}

TEST(TitleScreenshot, ProgramStartsIntoTheTitleAndMainMenu) {
    const fs::path built = kest::test::binary_dir() / "bin" / "kest";
    if (!fs::is_regular_file(built)) GTEST_SKIP() << "the program is not built";
    for (const char* tool : {"xvfb-run", "import"}) {
        if (!kest::test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    }

    kest::test::TempRoot root;
    root.install_assets();
    const kest::test::GameDataBuilder data(root);
    data.region();
    data.main_menu();
    // The program finds GAME_DATA beside itself.
    const fs::path program = root.path() / "kest";
    fs::copy_file(built, program);
    // The shot is taken at a wall-clock moment; on a loaded machine (or a sanitized build) the
    // first frame can come late, so a still black screen is shot again after a longer wait.
    const fs::path shot = root.path() / "shot.png";
    // In the sanitized build the leak check stays off for this one run: under X11 the GL
    // driver is loaded by SDL and allocates without frame pointers, so its blocks come with
    // stacks that name no library and no suppression can match them. The same screens are
    // checked for leaks by the offscreen tests.
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    const kest::test::ScopedEnv no_leak_check(
        "ASAN_OPTIONS", std::string(asan_options != nullptr ? asan_options : "") + ":detect_leaks=0");
    RgbaImage actual;
    for (const char* wait_seconds : {"6", "15", "30"}) {
        const auto result = kest::test::run_program(
            {(kest::test::source_dir() / "tests/xvfb_screenshot.sh").string(), program.string(), shot.string(),
             wait_seconds});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        actual = kest::load_png_rgba(shot);
        const std::vector<double> means = block_means(actual);
        if (*std::max_element(means.begin(), means.end()) > 24.0) break;
    }
    ASSERT_EQ(actual.width, 1280);
    ASSERT_EQ(actual.height, 720);

    const fs::path golden = kest::test::source_dir() / "tests/app/golden/title-main-menu.png";
    const char* update = std::getenv("KEST_UPDATE_GOLDEN");
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        write_png(golden, actual);
        GTEST_SKIP() << "rewrote " << golden;
    }
    const std::vector<double> expected = block_means(kest::load_png_rgba(golden));
    const std::vector<double> seen = block_means(actual);
    int differing = 0;
    for (std::size_t i = 0; i < seen.size(); i += 3) {
        double diff = 0.0;
        for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(seen[i + c] - expected[i + c]));
        if (diff > 56.0) ++differing;
    }
    // Text, characters and the menu sheet change whole blocks; the drifting background and
    // circles change a block's mean by less.
    if (differing > blocks_x * blocks_y / 8) {
        write_png(kest::test::binary_dir() / "title-main-menu-actual.png", actual);
        FAIL() << differing << " of " << blocks_x * blocks_y << " blocks differ; wrote title-main-menu-actual.png";
    }
}

}  // namespace
