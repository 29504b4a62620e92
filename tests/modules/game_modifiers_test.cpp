// The game modifiers screen in the real App: each row's change written to the settings file at
// once, the limits and rounding of the value rows, the two pages with their remembered cursors,
// and the way back to the options.
#include "modules/game_modifiers_module.hpp"

#include "core/settings.hpp"
#include "modules/options_module.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "support/log_capture.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using kest::ScreenRequest;
using kest::Settings;
using kest::modules::GameModifiersModule;
using kest::test::ScreenHarness;

// Builds the modifiers screen with no presentation for a main-menu request, so start-up lands on
// it, and hands every other request to the real factory.
std::unique_ptr<kest::modules::KestModule> modifiers_first(const ScreenRequest& request) {
    if (request.kind == ScreenRequest::Kind::main_menu) return kest::modules::make_game_modifiers_screen(nullptr);
    return kest::modules::make_screen(request);
}

class Modifiers : public testing::Test {
protected:
    Modifiers() {
        harness.data.region();
        harness.data.main_menu();
    }
    // Settings text, when given, is written where App reads it at start-up; an empty string leaves
    // the defaults.
    void start(const std::string& settings = {}) {
        if (!settings.empty()) harness.root.write("Save/settings.json", settings);
        ASSERT_TRUE(harness.start()) << harness.start_errors;
        ASSERT_NE(screen(), nullptr);
    }
    GameModifiersModule* screen() const { return harness.current<GameModifiersModule>(); }
    void keys(std::initializer_list<SDL_Keycode> sequence) {
        for (const SDL_Keycode key : sequence) {
            harness.press(key);
            harness.frame();
        }
    }
    void down(int rows) {
        for (int i = 0; i < rows; ++i) keys({SDLK_DOWN});
    }
    // Down until the cursor is on a row id of the page.
    void move_to(int row) {
        // At most nine steps down, then the assert, so a row id that is not on the page fails the
        // test instead of looping. Row ids differ from page positions: the snap page's rows run
        // from 8.
        for (int i = 0; i < 9 && screen()->cursor() != row; ++i) keys({SDLK_DOWN});
        ASSERT_EQ(screen()->cursor(), row);
    }
    // The file is read back from disk, so a check on it proves the change was written and did not
    // stay only in memory.
    Settings saved() const {
        Settings file;
        EXPECT_TRUE(kest::load_settings(file, kest::settings_file_path(harness.root.path())));
        return file;
    }

    ScreenHarness harness{modifiers_first};
};

// position indexes page_rows() of the chosen page, and expected is checked against both the
// settings in memory and the file.
struct ModifierCase {
    const char* name;
    const char* settings;  // the file before start
    bool snap_page;
    int position;  // on the page
    SDL_Keycode key;
    std::function<bool(const Settings&)> expected;
};

TEST_F(Modifiers, EveryChangeIsSavedAtOnce) {
    const std::vector<ModifierCase> cases = {
        {"no death", "", false, 0, SDLK_RETURN, [](const Settings& s) { return s.no_death_mode; }},
        {"only aim, left flips too", "", false, 1, SDLK_LEFT, [](const Settings& s) { return s.only_aim_mode; }},
        {"all sections", "", false, 2, SDLK_RIGHT, [](const Settings& s) { return s.all_sections_mode; }},
        {"mirror", "", false, 3, SDLK_RETURN, [](const Settings& s) { return s.mirror_mode; }},
        {"player damage up", "", false, 4, SDLK_RIGHT,
         [](const Settings& s) { return s.player_damage_multiplier == 1.25f; }},
        {"enemy damage down", "", false, 5, SDLK_LEFT,
         [](const Settings& s) { return s.enemy_damage_multiplier == 0.75f; }},
        {"damage 4.00 stays", R"({"version":1,"player_damage_multiplier":4.0})", false, 4, SDLK_RIGHT,
         [](const Settings& s) { return s.player_damage_multiplier == 4.0f; }},
        {"damage 0.00 stays", R"({"version":1,"enemy_damage_multiplier":0.0})", false, 5, SDLK_LEFT,
         [](const Settings& s) { return s.enemy_damage_multiplier == 0.0f; }},
        {"note speed up", "", false, 6, SDLK_RIGHT,
         [](const Settings& s) { return std::abs(s.gameplay_visual.note_speed - 1.01f) < 1e-5f; }},
        {"note speed 2.00 stays", R"({"version":1,"gameplay_visual":{"note_speed":2.0}})", false, 6, SDLK_RIGHT,
         [](const Settings& s) { return s.gameplay_visual.note_speed == 2.0f; }},
        {"note speed 0.50 stays", R"({"version":1,"gameplay_visual":{"note_speed":0.5}})", false, 6, SDLK_LEFT,
         [](const Settings& s) { return std::abs(s.gameplay_visual.note_speed - 0.5f) < 1e-5f; }},
        {"note speed 1.004 rounds first", R"({"version":1,"gameplay_visual":{"note_speed":1.004}})", false, 6,
         SDLK_RIGHT, [](const Settings& s) { return std::abs(s.gameplay_visual.note_speed - 1.01f) < 1e-5f; }},
        {"easy snap up", "", true, 0, SDLK_RIGHT, [](const Settings& s) { return s.aim_snap_angles.easy == 32.0f; }},
        {"snap 31.3 rounds first", R"({"version":1,"aim_snap_angles":{"easy":31.5,"normal":31.3,"master":31.5}})",
         true, 1, SDLK_RIGHT, [](const Settings& s) { return s.aim_snap_angles.normal == 32.0f; }},
        {"snap 80 stays", R"({"version":1,"psp_aim_snap_angles":{"easy":60,"normal":60,"master":80}})", true, 5,
         SDLK_RIGHT, [](const Settings& s) { return s.psp_aim_snap_angles.master == 80.0f; }},
        {"psp easy down", "", true, 3, SDLK_LEFT, [](const Settings& s) { return s.psp_aim_snap_angles.easy == 59.5f; }},
    };
    start();
    const std::filesystem::path file = harness.root.path() / "case-settings.json";
    for (const ModifierCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from default settings. Case text is loaded from a separate file, so the
        // settings file being checked is written only by the screen.
        harness.app.settings = Settings{};
        if (*c.settings != '\0') {
            harness.root.write("case-settings.json", c.settings);
            ASSERT_TRUE(kest::load_settings(harness.app.settings, file));
        }
        // Entered again over the same presentation, so the texts are found again.
        harness.app.pending_module = kest::modules::make_game_modifiers_screen(screen()->presentation());
        harness.frame();
        ASSERT_NE(screen(), nullptr);
        // Row 7 is the snap-angle row, and Return on it opens the snap page.
        if (c.snap_page) {
            move_to(7);
            keys({SDLK_RETURN});
        }
        ASSERT_EQ(screen()->snap_page(), c.snap_page);
        move_to(screen()->page_rows()[static_cast<std::size_t>(c.position)]);
        keys({c.key});
        EXPECT_TRUE(c.expected(harness.app.settings));
        EXPECT_TRUE(c.expected(saved())) << "written without leaving the screen";
    }
}

// Two presses of Up from row 0 wrap to Back (15) and then reach row 7; Return opens the snap page
// on row 8, and six more rows down reach reset default at 14. Only the angles go back to their
// defaults, 31.5 and 60, while mirror mode and the 2.5 multiplier stay as loaded.
TEST_F(Modifiers, ResetDefaultChangesOnlyTheSnapAngles) {
    start(R"({"version":1,"mirror_mode":true,"player_damage_multiplier":2.5,
              "aim_snap_angles":{"easy":10,"normal":20,"master":30},
              "psp_aim_snap_angles":{"easy":40,"normal":50,"master":70}})");
    keys({SDLK_UP, SDLK_UP, SDLK_RETURN});  // the snap-angle page
    down(6);
    ASSERT_EQ(screen()->cursor(), 14);
    keys({SDLK_RETURN});
    const Settings file = saved();
    EXPECT_EQ(file.aim_snap_angles.easy, 31.5f);
    EXPECT_EQ(file.aim_snap_angles.master, 31.5f);
    EXPECT_EQ(file.psp_aim_snap_angles.normal, 60.0f);
    EXPECT_TRUE(file.mirror_mode);
    EXPECT_EQ(file.player_damage_multiplier, 2.5f);
}

// Trace: Up on row 0 wraps to Back (15). The snap page opens on 8, and Up there also wraps to 15.
// Up to 14 and then Escape returns to the main page on its remembered 7, and Return reopens the
// snap page on its remembered 14.
TEST_F(Modifiers, CursorWrapsAndEachPageRemembersItsRow) {
    start();
    keys({SDLK_UP});
    EXPECT_EQ(screen()->cursor(), 15) << "up on the first row goes to Back";
    keys({SDLK_DOWN});
    EXPECT_EQ(screen()->cursor(), 0);
    down(7);
    keys({SDLK_RETURN});  // the snap-angle row
    ASSERT_NE(screen(), nullptr);
    ASSERT_TRUE(screen()->snap_page());
    EXPECT_EQ(screen()->cursor(), 8);
    keys({SDLK_UP});
    EXPECT_EQ(screen()->cursor(), 15);
    keys({SDLK_UP, SDLK_ESCAPE});
    EXPECT_FALSE(screen()->snap_page()) << "cancel goes back to the main page";
    EXPECT_EQ(screen()->cursor(), 7) << "with its remembered row";
    keys({SDLK_RETURN});
    EXPECT_EQ(screen()->cursor(), 14) << "the snap page's row was remembered too";

    // Row 9 does not belong to the main page, so entering with it stored falls back to row 0.
    harness.app.menu_memory.positions[15] = {9, 0};  // a snap-angle row stored for the main page
    harness.app.pending_module = kest::modules::make_game_modifiers_screen(nullptr);
    harness.frame();
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->cursor(), 0);
}

TEST_F(Modifiers, BackLeavesForTheOptionsWithTheSamePresentation) {
    start();
    // Up from row 0 reaches Back. The options screen opens on page 0 with the same presentation,
    // already marked as entered.
    keys({SDLK_UP, SDLK_LEFT});  // left on Back leaves like confirm
    auto* options = harness.current<kest::modules::OptionsModule>();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->presentation()->entered);
    EXPECT_EQ(options->page(), 0);
}

// Three changes whose saves all fail give one report. Once the folder is removed, one save works
// and the file exists again. Blocking it again makes the next failure report anew.
TEST_F(Modifiers, AFailingSaveIsReportedOnceUntilASaveWorksAgain) {
    start();
    const std::filesystem::path file = kest::settings_file_path(harness.root.path());
    std::filesystem::remove(file);
    // A folder where the file belongs: every save's final rename fails.
    std::filesystem::create_directories(file / "blocked");
    auto reports = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("Could not save settings"); at != std::string::npos;
             at = text.find("Could not save settings", at + 1)) {
            ++count;
        }
        return count;
    };
    {
        const kest::test::LogCapture log;
        keys({SDLK_RETURN, SDLK_RETURN, SDLK_RETURN});
        EXPECT_EQ(reports(log.err()), 1u) << log.err();
    }
    std::filesystem::remove_all(file);
    keys({SDLK_RETURN});
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "blocked");
    {
        const kest::test::LogCapture log;
        keys({SDLK_RETURN});
        EXPECT_EQ(reports(log.err()), 1u) << "reported again after a save had worked";
    }
    std::filesystem::remove_all(file);
}

// Angles are written with one decimal followed by a unit suffix, and multipliers with two decimals
// followed by "x".
TEST(ModifierTexts, NumbersAreFixedNotation) {
    EXPECT_EQ(GameModifiersModule::angle_text(31.5f), "31.5\xC2\xB0");
    EXPECT_EQ(GameModifiersModule::angle_text(5.0f), "5.0\xC2\xB0");
    EXPECT_EQ(GameModifiersModule::multiplier_text(0.0f), "0.00x");
    EXPECT_EQ(GameModifiersModule::multiplier_text(1.25f), "1.25x");
}

}  // namespace
