// One screenshot of each settings screen (options, game modifiers, save profiles, character
// collection) in a real X window under a virtual X server. The test program runs itself again
// inside tests/xvfb.sh with the x11 video driver; that inner run opens each screen in the screen
// harness, lets it draw, and shoots the X screen with ImageMagick's `import`. The outer run
// checks that every shot is a full window with content and that the four screens differ.
// Each run has its own shot folder and its own display (the X server picks a free one), so that
// several runs of the test program side by side share neither.
#include "modules/screen_factory.hpp"
#include "render/png_image.hpp"
#include "support/run_program.hpp"
#include "support/screen_harness.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Shot {
    const char* name;
    std::function<std::unique_ptr<kest::modules::KestModule>()> make;
};

const std::vector<Shot>& shots() {
    static const std::vector<Shot> list = {
        {"options", [] { return kest::modules::make_options_screen(nullptr, 0); }},
        {"modifiers", [] { return kest::modules::make_game_modifiers_screen(nullptr); }},
        {"profiles", [] { return kest::modules::make_save_profiles_screen(nullptr); }},
        {"collection", [] { return kest::modules::make_collection_screen(); }},
    };
    return list;
}

void shoot_inside_the_virtual_display(const fs::path& folder) {
    // One App for the four screens: each one in turn becomes the current screen.
    kest::test::ScreenHarness harness(kest::modules::make_screen);
    harness.use_default_window_size();  // shot at the size a player first sees
    harness.data.region();
    harness.data.main_menu();
    // Plain album art: the collection shows its album view over its own background.
    for (const char* file : {"CHARA_A.png", "CHARA_B.png", "BAG_LEFT.png", "BAG_RIGH.png", "BG_DTL.png"}) {
        harness.data.png(std::string("CCOLLE/TEXTURES/CCOLLE/") + file, 512, 512, 0xE8D8B0FFu);
    }
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    for (const Shot& shot : shots()) {
        SCOPED_TRACE(shot.name);
        harness.app.pending_module = shot.make();
        harness.run_for(0.5);
        const auto result = kest::test::run_program(
            {"import", "-window", "root", (folder / (std::string("menu-screens-") + shot.name + ".png")).string()});
        ASSERT_EQ(result.exit_code, 0) << result.output;
    }
}

// The share of 32 x 18 sample points whose colour differs between two images by more than a
// little in any channel.
double share_differing(const kest::RgbaImage& a, const kest::RgbaImage& b) {
    int differing = 0;
    int samples = 0;
    for (int sy = 0; sy < 18; ++sy) {
        for (int sx = 0; sx < 32; ++sx) {
            const std::size_t i = (static_cast<std::size_t>(sy * a.height / 18) * a.width + sx * a.width / 32) * 4;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 24) {
                    ++differing;
                    break;
                }
            }
            ++samples;
        }
    }
    return static_cast<double>(differing) / samples;
}

TEST(MenuScreenShots, EachScreenUnderAVirtualXServer) {
#if defined(__SANITIZE_THREAD__)
    // The real window loads Xlib, xcb and GLX, which are not instrumented: the thread checker
    // reports their own locking, never ours. The screens' threads are checked offscreen.
    GTEST_SKIP() << "real-window shots are not taken in the thread-checked build";
#endif
    if (const char* inner = std::getenv("KEST_XVFB_SHOT_DIR"); inner != nullptr) {
        shoot_inside_the_virtual_display(inner);
        return;
    }
    for (const char* tool : {"Xvfb", "import"}) {
        if (!kest::test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const kest::test::TempRoot run_folder;
    const fs::path folder = run_folder.path();
    const kest::test::ProgramResult result = kest::test::run_program(
        {(kest::test::source_dir() / "tests/xvfb.sh").string(), "env", "SDL_VIDEO_DRIVER=x11",
         "KEST_XVFB_SHOT_DIR=" + folder.string(), fs::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=MenuScreenShots.*"});
    ASSERT_EQ(result.exit_code, 0) << result.output;

    std::vector<kest::RgbaImage> images;
    for (const Shot& shot : shots()) {
        SCOPED_TRACE(shot.name);
        images.push_back(kest::load_png_rgba(folder / (std::string("menu-screens-") + shot.name + ".png")));
        ASSERT_EQ(images.back().width, 1280);
        ASSERT_EQ(images.back().height, 720);
        kest::RgbaImage black = images.back();
        std::fill(black.pixels.begin(), black.pixels.end(), std::uint8_t{0});
        EXPECT_GT(share_differing(images.back(), black), 0.5) << "the screen drew something";
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t j = i + 1; j < images.size(); ++j) {
            EXPECT_GT(share_differing(images[i], images[j]), 0.05) << shots()[i].name << " vs " << shots()[j].name;
        }
    }
}

}  // namespace
