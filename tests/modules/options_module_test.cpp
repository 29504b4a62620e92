// The options screen in the real App: every settings row as a table (the change, the running
// program following it, the file written on leaving and read back), the rows that depend on the
// device (MSAA, resolution), interface languages, controllers on SDL virtual joysticks, the
// game-language change on leaving, and the text textures under text-cache keys.
#include "modules/options_module.hpp"

#include "core/language.hpp"
#include "core/localize.hpp"
#include "core/settings.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "support/log_capture.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using kest::ScreenRequest;
using kest::Settings;
using kest::modules::OptionsModule;
using kest::test::ScreenHarness;

// Start-up opens the options instead of the main menu.
std::unique_ptr<kest::modules::KestModule> options_first(const ScreenRequest& request) {
    // Only the main-menu request is turned into the options screen, with no presentation and entry
    // 0; every other request goes to the ordinary factory.
    if (request.kind == ScreenRequest::Kind::main_menu) return kest::modules::make_options_screen(nullptr, 0);
    return kest::modules::make_screen(request);
}

// The harness member is declared last but has a default member initialiser, so it is built before
// the constructor body runs, and that body already writes to its settings and data.
class Options : public testing::Test {
protected:
    // Tests that write files under the root or change settings do so before calling start(), so
    // the harness sees them at start-up.
    Options() {
        // The rows start from the program's own defaults, but the window keeps the harness's
        // small size and single sample; the tests of the multisampling rows turn it on.
        const Settings harness_window = harness.app.settings;
        // Settings{} resets every row to the program default, but it would also undo the harness's
        // window size and sampling. The three copies below put those back. The multisampling tests
        // restore Settings{}.msaa_enabled themselves.
        harness.app.settings = Settings{};
        harness.app.settings.window_width = harness_window.window_width;
        harness.app.settings.window_height = harness_window.window_height;
        harness.app.settings.msaa_enabled = harness_window.msaa_enabled;
        harness.data.region();
        harness.data.main_menu();
    }
    // Each test calls this once, after preparing files. The second assert checks that
    // options_first put the options screen first.
    void start() {
        ASSERT_TRUE(harness.start()) << harness.start_errors;
        ASSERT_NE(options(), nullptr);
    }
    OptionsModule* options() const { return harness.current<OptionsModule>(); }
    // One frame after each press, so the screen handles a key before the next one arrives.
    void keys(std::initializer_list<SDL_Keycode> sequence) {
        for (const SDL_Keycode key : sequence) {
            harness.press(key);
            harness.frame();
        }
    }
    // Opens a sub-page from the main page through its row (-1: stay on the main page).
    void open_from_main(int main_row) {
        ASSERT_NE(options(), nullptr);
        ASSERT_EQ(options()->page(), 0);
        if (main_row < 0) return;
        for (int i = 0; i < 9 && options()->cursor() != main_row; ++i) keys({SDLK_DOWN});
        keys({SDLK_RETURN});
        ASSERT_NE(options(), nullptr);
    }
    void down(int rows) {
        for (int i = 0; i < rows; ++i) keys({SDLK_DOWN});
    }
    // Escape until the main menu is current.
    void leave() {
        for (int i = 0; i < 3 && options() != nullptr; ++i) keys({SDLK_ESCAPE});
        ASSERT_NE(harness.current<kest::modules::MainMenuModule>(), nullptr);
    }
    // This is EXPECT, not ASSERT, so a failed load still returns a default Settings. The caller's
    // comparison then fails as well.
    Settings saved() const {
        Settings file;
        std::string error;
        EXPECT_TRUE(kest::load_settings(file, kest::settings_file_path(harness.root.path()), &error)) << error;
        return file;
    }
    // The window point at the middle of a row's label, or of its left/right arrow.
    std::pair<float, float> row_point(int row, float canvas_x) const {
        const auto w = static_cast<float>(harness.app.renderer.width());
        const auto h = static_cast<float>(harness.app.renderer.height());
        const float s = std::min(h / 720.0f, w / 1280.0f);
        const kest::Rect r = OptionsModule::row_rect(options()->page(), row);
        return {canvas_x * s + (w - 1280.0f * s) / 2.0f, (r.y + r.h / 2.0f) * s + (h - 720.0f * s) / 2.0f};
    }

    ScreenHarness harness{options_first};
};

// One row of the table: how to reach the row, which key to press, and how to tell that the setting
// changed.
struct RowCase {
    const char* name;
    int main_row;  // the main-page row that opens the page, -1 for the main page itself
    int row;
    SDL_Keycode key;
    // This is checked twice: against the App's live settings and against the file read back after
    // leaving.
    std::function<bool(const Settings&)> changed;
    // Cases that test wrapping set the last value here, so one key press wraps it to the first.
    std::function<void(Settings&)> before = [](Settings&) {};  // the settings the row starts from
};

// All the cases share one App. After each case's leave() the main menu is current, so the next
// case opens the options again over the menu's presentation.
TEST_F(Options, EachRowChangesItsSettingWhichIsSavedOnLeaving) {
    const std::vector<RowCase> cases = {
        {"play movies", -1, 1, SDLK_RIGHT, [](const Settings& s) { return !s.play_movies; }},
        {"resolution 100 -> 110", 3, 0, SDLK_RIGHT, [](const Settings& s) { return s.render_resolution_percent == 110; }},
        {"resolution 100 -> 75", 3, 0, SDLK_LEFT, [](const Settings& s) { return s.render_resolution_percent == 75; }},
        {"msaa 4 -> 2", 3, 1, SDLK_LEFT, [](const Settings& s) { return s.msaa_enabled && s.msaa_samples == 2; }},
        {"filtering 2 -> 3", 3, 2, SDLK_RIGHT, [](const Settings& s) { return s.texture_filtering_mode == 3; }},
        {"lighting on confirm", 3, 4, SDLK_RETURN, [](const Settings& s) { return s.per_pixel_lighting; }},
        {"bloom 0 -> 3", 3, 5, SDLK_LEFT, [](const Settings& s) { return s.bloom_preset == 3; }},
        {"stereo off", 4, 0, SDLK_RIGHT, [](const Settings& s) { return !s.stereo_audio; }},
        {"routing 0 -> 2", 4, 1, SDLK_LEFT, [](const Settings& s) { return s.instrument_routing == 2; }},
        {"muting 0 -> 1", 4, 2, SDLK_RIGHT, [](const Settings& s) { return s.instrument_playback == 1; }},
        {"background fx off", 4, 3, SDLK_RETURN, [](const Settings& s) { return !s.background_fx_enabled; }},
        {"orientation 0 -> 1", 5, 1, SDLK_RIGHT, [](const Settings& s) { return s.controller_orientation == 1; }},
        {"orientation 0 -> 2", 5, 1, SDLK_LEFT, [](const Settings& s) { return s.controller_orientation == 2; }},
        {"mouse controls off", 5, 2, SDLK_LEFT, [](const Settings& s) { return !s.mouse_controls_enabled; }},
        // The last value wraps round to the first.
        {"bloom 3 -> 0", 3, 5, SDLK_RIGHT, [](const Settings& s) { return s.bloom_preset == 0; },
         [](Settings& s) { s.bloom_preset = 3; }},
        {"filtering 3 -> 0", 3, 2, SDLK_RIGHT, [](const Settings& s) { return s.texture_filtering_mode == 0; },
         [](Settings& s) { s.texture_filtering_mode = 3; }},
        {"routing 2 -> 0", 4, 1, SDLK_RIGHT, [](const Settings& s) { return s.instrument_routing == 0; },
         [](Settings& s) { s.instrument_routing = 2; }},
        {"muting 1 -> 0", 4, 2, SDLK_RIGHT, [](const Settings& s) { return s.instrument_playback == 0; },
         [](Settings& s) { s.instrument_playback = 1; }},
        {"orientation 2 -> 0", 5, 1, SDLK_RIGHT, [](const Settings& s) { return s.controller_orientation == 0; },
         [](Settings& s) { s.controller_orientation = 2; }},
    };
    start();
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the defaults, not from the previous case's change. Settings{} also
        // brings back the default multisampling that the constructor replaced, and the "msaa 4 ->
        // 2" case starts from it.
        harness.app.settings = Settings{};
        c.before(harness.app.settings);
        if (options() == nullptr) {
            // Back from the main menu over the same presentation: the texts are found again.
            const auto* menu = harness.current<kest::modules::MainMenuModule>();
            ASSERT_NE(menu, nullptr);
            // The App switches to the pending screen during the following frame.
            harness.app.pending_module = kest::modules::make_options_screen(menu->presentation(), 0);
            harness.frame();
        }
        open_from_main(c.main_row);
        // down() skips dimmed rows, so the cursor may jump past a row. The cap of eight presses
        // stops the loop, and the assert checks where it landed.
        for (int i = 0; i < 8 && options()->cursor() != c.row; ++i) down(1);  // skips dimmed rows
        ASSERT_EQ(options()->cursor(), c.row);
        keys({c.key});
        EXPECT_TRUE(c.changed(harness.app.settings)) << "the App's settings follow at once";
        leave();
        EXPECT_TRUE(c.changed(saved())) << "written when the screen is left";
    }
}

// Audio row 0 turns stereo off and row 1 steps routing 0 -> 1. Escape returns to page 0, and on
// the graphics page two downs reach filtering, which goes 2 -> 3.
TEST_F(Options, TheRunningProgramFollowsTheChanges) {
    start();
    open_from_main(4);  // audio
    keys({SDLK_RIGHT});
    EXPECT_FALSE(harness.app.audio.stereo_output);
    keys({SDLK_DOWN, SDLK_RIGHT});
    EXPECT_EQ(harness.app.audio.instrument_routing, 1);
    keys({SDLK_ESCAPE});
    EXPECT_EQ(options()->page(), 0);
    open_from_main(3);
    ASSERT_EQ(options()->page(), 1);
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT});
    EXPECT_EQ(harness.app.renderer.texture_filter_mode, 3);
}

TEST_F(Options, HeadingsAreCapitalsOnEveryPage) {
    start();
    const std::string expected[5] = {"GRAPHICS", "AUDIO", "CONTROLLER", "LANGUAGES", "GAME DATA"};
    // The header function is indexed from 0 here, while page() reports the graphics page as 1.
    for (int page = 0; page < 5; ++page) EXPECT_EQ(kest::modules::options_submenu_header(page), expected[page]);
    EXPECT_EQ(std::string(kest::ui::localize("@ui.options.languages")), "Languages") << "the main page's row keeps its case";
    // The profiles screen's two headings sit side by side.
    EXPECT_EQ(std::string(kest::ui::localize("@ui.profiles.title")), "PROFILES");
    EXPECT_EQ(std::string(kest::ui::localize("@ui.stage_records_upper")), "STAGE RECORDS");
}

// Resolutions above 100% turn multisampling off in both the settings and the renderer. The MSAA
// row is then dimmed for keys and for the pointer.
TEST_F(Options, ResolutionAboveHundredDisablesMsaa) {
    // The later check that multisampling comes back at 100% needs the program's default sampling,
    // not the harness's single sample.
    harness.app.settings.msaa_enabled = Settings{}.msaa_enabled;
    start();
    open_from_main(3);
    keys({SDLK_RIGHT, SDLK_RIGHT});  // 100 -> 110 -> 125
    EXPECT_EQ(harness.app.settings.render_resolution_percent, 125);
    EXPECT_FALSE(harness.app.renderer.msaa_enabled);
    EXPECT_TRUE(options()->is_row_disabled(harness.app, 1));
    keys({SDLK_DOWN});
    EXPECT_EQ(options()->cursor(), 2) << "the dimmed MSAA row is skipped";
    keys({SDLK_UP});
    EXPECT_EQ(options()->cursor(), 0) << "in both directions";
    // Canvas x 300 lies on the row's label, away from its arrows.
    const auto [x, y] = row_point(1, 300.0f);
    harness.mouse_move(x, y);
    harness.frame();
    EXPECT_EQ(options()->cursor(), 0) << "the pointer cannot select it either";
    keys({SDLK_LEFT});  // 125 -> 110
    keys({SDLK_LEFT});  // 110 -> 100: multisampling comes back
    EXPECT_EQ(harness.app.settings.render_resolution_percent, 100);
    EXPECT_TRUE(harness.app.renderer.msaa_enabled);
    // The comment below states that five steps right from 100 reach 200. The sixth press wraps to
    // 25, and 75 lies one step left of 100, as the row table shows.
    for (int i = 0; i < 5; ++i) keys({SDLK_RIGHT});  // 100 ... 200
    keys({SDLK_RIGHT});
    EXPECT_EQ(harness.app.settings.render_resolution_percent, 25) << "wraps from 200";
}

// The device decides which sample counts the cycle offers, so the test records them rather than
// expecting fixed values.
TEST_F(Options, MsaaCyclesThroughWhatTheDeviceAllows) {
    harness.app.settings.msaa_enabled = Settings{}.msaa_enabled;
    start();
    open_from_main(3);
    keys({SDLK_DOWN});
    ASSERT_EQ(options()->cursor(), 1);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        keys({SDLK_RIGHT});
        const Settings& s = harness.app.settings;
        seen.push_back(s.msaa_enabled ? s.msaa_samples : 0);
        EXPECT_EQ(harness.app.renderer.msaa_enabled, s.msaa_enabled);
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0), seen.end()) << "off is always a choice";
    // After four right presses the cursor is on seen[3]. One left press goes back to seen[2], and
    // that value must be the one written to the file. This holds for any cycle length.
    keys({SDLK_LEFT});
    leave();
    const Settings file = saved();
    EXPECT_EQ(file.msaa_enabled ? file.msaa_samples : 0, seen[2]);
}

TEST_F(Options, AnisotropyRowFollowsTheFilteringMode) {
    // Filtering mode 0 keeps the anisotropy row dimmed, while the stored 3.0 is a value between
    // the steps. Two downs reach filtering at row 2, and left wraps it from 0 to 3.
    harness.root.write("Save/settings.json", R"({"version": 1, "texture_filtering_mode": 0, "texture_anisotropy": 3.0})");
    start();
    open_from_main(3);
    keys({SDLK_DOWN, SDLK_DOWN});
    EXPECT_EQ(options()->cursor(), 2) << "anisotropy (row 3) is off while filtering is not anisotropic";
    EXPECT_TRUE(options()->is_row_disabled(harness.app, 3));
    keys({SDLK_LEFT});  // 0 -> 3
    EXPECT_EQ(harness.app.settings.texture_filtering_mode, 3);
    EXPECT_FALSE(options()->is_row_disabled(harness.app, 3));
    EXPECT_EQ(options()->value_text(harness.app, 18), "3x");
    keys({SDLK_DOWN, SDLK_RIGHT});
    // Right from the stored 3 goes to 8: 3 is first counted as step 4, and the step after 4 is 8.
    EXPECT_FLOAT_EQ(harness.app.settings.texture_anisotropy, 8.0f) << "3 counts as 4";
    // The steps run 1, 2, 4, 8, 16 and wrap at both ends.
    for (const auto& [key, expected] : {std::pair{SDLK_RIGHT, 16.0f}, std::pair{SDLK_RIGHT, 1.0f},
                                        std::pair{SDLK_LEFT, 16.0f}, std::pair{SDLK_LEFT, 8.0f}}) {
        keys({key});
        EXPECT_FLOAT_EQ(harness.app.settings.texture_anisotropy, expected);
        // The renderer's value is the setting clamped to [1, max(1, max_anisotropy)]. On a device
        // whose maximum is below 16, the 16 step reaches the renderer as that maximum.
        EXPECT_FLOAT_EQ(harness.app.renderer.anisotropy,
                        std::clamp(expected, 1.0f, std::max(1.0f, harness.app.renderer.max_anisotropy)));
    }
}

TEST_F(Options, InterfaceLanguageLoadsAtOnceAndRenamesTheTexts) {
    // The new language takes its id from its folder, XX. With only EN and XX present, right
    // selects XX and left returns to EN.
    harness.root.write("GAME_DATA/XX/language.json",
                       R"({"name": "Testish", "strings": {"@ui.options_upper": "OPTIONEN", "@ui.back": "Zurueck"}})");
    start();
    const std::uint32_t english_heading = options()->heading_texture();
    ASSERT_NE(english_heading, 0u);
    open_from_main(0);  // languages
    ASSERT_EQ(options()->page(), 4);
    EXPECT_EQ(options()->value_text(harness.app, 1), "English");
    keys({SDLK_RIGHT});
    EXPECT_EQ(kest::ui::language_state().language_id, "XX");
    EXPECT_EQ(harness.app.settings.ui_language, "XX");
    EXPECT_EQ(options()->value_text(harness.app, 1), "Testish");
    // Changing language retires the old text textures. The heading is rasterised again and is
    // still found under its text-cache key.
    EXPECT_NE(options()->heading_texture(), english_heading) << "rasterised again under the new generation";
    EXPECT_EQ(harness.app.textures.get(english_heading), nullptr) << "the old texture is released";
    EXPECT_NE(harness.app.textures.find_handle(kest::ui::text_cache_key("options/heading")), 0u);
    EXPECT_EQ(saved().ui_language, "XX") << "saved at once, before leaving";
    keys({SDLK_LEFT});
    EXPECT_EQ(harness.app.settings.ui_language, "EN");
}

TEST_F(Options, AFailedInterfaceLanguageKeepsTheCurrentOne) {
    // "strings" is an array here, not an object. The change fails, an error is logged, and both
    // the UI state and the setting stay on EN.
    harness.root.write("GAME_DATA/XX/language.json", R"({"name": "Broken", "strings": []})");
    start();
    open_from_main(0);
    const kest::test::LogCapture log;
    keys({SDLK_RIGHT});
    EXPECT_NE(log.err().find("[Kest UI] Language change failed: "), std::string::npos) << log.err();
    EXPECT_EQ(kest::ui::language_state().language_id, "EN");
    EXPECT_EQ(harness.app.settings.ui_language, "EN");
}

// The first frame on the graphics page fills the cache with the texts shown so far. Only 110%,
// first shown after the right press, adds one entry.
TEST_F(Options, ValueTextsAreRasterisedOnceAndFoundAgain) {
    start();
    open_from_main(3);
    harness.frame();
    const std::size_t before = options()->value_cache_size();
    keys({SDLK_RIGHT});  // 110%: a text first shown now
    const std::size_t after = options()->value_cache_size();
    EXPECT_EQ(after, before + 1);
    const auto* pair = options()->value_texture(harness.app, "110%");
    ASSERT_NE(pair, nullptr);
    EXPECT_NE(pair->first, 0u);
    harness.frames(2);
    EXPECT_EQ(options()->value_cache_size(), after) << "reused on the next frames";
    // An empty text gets no texture.
    EXPECT_EQ(options()->value_texture(harness.app, ""), nullptr);
}

TEST_F(Options, PointerSelectsClicksArrowsAndRightClickNeverGoesBack) {
    start();
    open_from_main(4);  // audio
    const auto [lx, ly] = row_point(1, 300.0f);
    harness.mouse_move(lx, ly);
    harness.frame();
    EXPECT_EQ(options()->cursor(), 1);
    // The left arrow box sits 220 units before the row's right edge (126 + 1028).
    const auto [ax, ay] = row_point(1, 126.0f + 1028.0f - 205.0f);
    harness.click(SDL_BUTTON_LEFT, ax, ay);
    harness.frame();
    EXPECT_EQ(harness.app.settings.instrument_routing, 2) << "left arrow steps back";
    harness.click(SDL_BUTTON_LEFT, lx, ly);
    harness.frame();
    EXPECT_EQ(harness.app.settings.instrument_routing, 0) << "a click elsewhere on the row steps forward";
    harness.click(SDL_BUTTON_RIGHT, lx, ly);
    harness.frames(2);
    // After the right click, page 2 (audio) is still open.
    EXPECT_EQ(options()->page(), 2) << "the right button raises cancel but is ignored";
}

TEST_F(Options, RemembersEachPagesCursorAndOpensOnGameDataForEntryOne) {
    start();
    // The stored position 9 is past the graphics page's last row, 6, so opening the page clamps
    // it.
    harness.app.menu_memory.positions[3] = {9, 0};
    harness.app.menu_memory.has_position[3] = true;
    open_from_main(3);
    EXPECT_EQ(options()->cursor(), 6) << "clamped into the graphics page's seven rows";
    // Replacing the screen counts as leaving it, which writes 6 back to the memory. Entry 1 opens
    // directly on page 5.
    harness.app.pending_module = kest::modules::make_options_screen(nullptr, 1);
    harness.frame();
    ASSERT_NE(options(), nullptr);
    EXPECT_EQ(options()->page(), 5);
    EXPECT_EQ(harness.app.menu_memory.positions[3][0], 6) << "written when left";
}

TEST_F(Options, ControllerRowsOnVirtualJoysticks) {
    start();
    std::vector<SDL_JoystickID> attached;
    for (const char* name : {"Kest Pad One", "Kest Pad Two"}) {
        // SDL_INIT_INTERFACE fills in the descriptor's version field before the other fields are
        // set.
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 2;
        desc.nbuttons = 8;
        desc.name = name;
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        ASSERT_NE(id, 0u) << SDL_GetError();
        attached.push_back(id);
    }
    // Two frames give the input layer time to take in the newly attached devices.
    harness.frames(2);
    ASSERT_EQ(harness.app.input.list_controllers().size(), 2u);
    open_from_main(5);
    ASSERT_EQ(options()->page(), 3);
    // Starting from the first pad makes the order of the right presses fixed: one press reaches
    // the second pad and another wraps back to the first.
    harness.app.input.select_controller(static_cast<int>(attached[0]));
    EXPECT_EQ(options()->value_text(harness.app, 23), "Kest Pad One");
    keys({SDLK_RIGHT});
    EXPECT_EQ(options()->value_text(harness.app, 23), "Kest Pad Two");
    EXPECT_EQ(harness.app.settings.input_device_name, "Kest Pad Two");
    keys({SDLK_RIGHT});
    EXPECT_EQ(harness.app.settings.input_device_name, "Kest Pad One") << "wraps round";

    // A click on the third card picks orientation C.
    const auto w = static_cast<float>(harness.app.renderer.width());
    const auto h = static_cast<float>(harness.app.renderer.height());
    const float s = std::min(h / 720.0f, w / 1280.0f);
    // The target point in canvas units is (990, 500): 126 + 704 + 160 across and 500 down. It is
    // mapped to the window the same way as in row_point.
    harness.click(SDL_BUTTON_LEFT, (126.0f + 704.0f + 160.0f) * s + (w - 1280.0f * s) / 2.0f,
                  500.0f * s + (h - 720.0f * s) / 2.0f);
    harness.frame();
    EXPECT_EQ(harness.app.settings.controller_orientation, 2);
    EXPECT_EQ(harness.app.input.orientation, 2);
    EXPECT_EQ(options()->cursor(), 1);
    leave();
    EXPECT_EQ(saved().input_device_name, "Kest Pad One");
    EXPECT_EQ(saved().controller_orientation, 2);
    for (const SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
}

// With no joystick attached, the device row shows the localised "no controller" text, and a key
// press leaves the saved device name empty.
TEST_F(Options, NoControllerLeavesTheDeviceRowUnchanged) {
    start();
    open_from_main(5);
    EXPECT_EQ(options()->value_text(harness.app, 23), kest::ui::localize("@ui.no_controller"));
    keys({SDLK_RIGHT});
    EXPECT_TRUE(harness.app.settings.input_device_name.empty());
}

// A second region, FR, with its own main menu gives the game-language row another choice.
TEST_F(Options, GameLanguageIsAppliedOnceWhenLeaving) {
    kest::test::GameDataBuilder french(harness.root, "FR");
    french.region();
    french.main_menu();
    start();
    open_from_main(2);  // game data
    ASSERT_EQ(options()->page(), 5);
    const int before = static_cast<int>(harness.app.game_data.language);
    // Row 1 holds the choice, but the game data is only reloaded when the screen is left.
    keys({SDLK_DOWN, SDLK_RIGHT});
    EXPECT_NE(options()->selected_game_language(), before);
    EXPECT_EQ(static_cast<int>(harness.app.game_data.language), before) << "nothing changes before leaving";
    const int chosen = options()->selected_game_language();
    leave();
    EXPECT_EQ(static_cast<int>(harness.app.game_data.language), chosen);
    EXPECT_EQ(harness.app.game_data.region_code(), "FR");
    EXPECT_EQ(saved().language, chosen);
}

// FR has no main menu here, and both the FR and US data folders are deleted before leaving. The
// reload on escape therefore fails.
TEST_F(Options, AFailedGameLanguageReloadStaysAndSaysSo) {
    kest::test::GameDataBuilder french(harness.root, "FR");
    french.region();
    start();
    open_from_main(2);
    keys({SDLK_DOWN, SDLK_RIGHT});
    const int before = static_cast<int>(harness.app.game_data.language);
    ASSERT_NE(options()->selected_game_language(), before);
    // The other region disappears before the screen is left.
    std::filesystem::remove_all(harness.root.path() / "GAME_DATA" / "FR");
    std::filesystem::remove_all(harness.root.path() / "GAME_DATA" / "US");
    const kest::test::LogCapture log;
    // The screen stays open, shows a notice, and sets its selection back to the language still
    // loaded.
    keys({SDLK_ESCAPE, SDLK_ESCAPE});
    ASSERT_NE(options(), nullptr) << "the screen stays";
    EXPECT_FALSE(options()->notice().empty());
    EXPECT_NE(log.err().find("[Kest UI] Language change failed: "), std::string::npos);
    EXPECT_EQ(options()->selected_game_language(), static_cast<int>(harness.app.game_data.language));
}

}  // namespace
