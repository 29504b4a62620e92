// The main menu in the real App on synthetic game data: navigation as a table of scripted
// input and the screen it leads to, the remembered cursor, the pointer rules, the hand-over of
// textures to a shared presentation, and the panel shown without the converted menu sheet.
#include "modules/main_menu_module.hpp"

#include "modules/collection_module.hpp"
#include "modules/options_module.hpp"
#include "modules/options_presentation.hpp"
#include "modules/save_load_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_select_module.hpp"
#include "support/log_capture.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using kest::ScreenRequest;
using kest::modules::MainMenuModule;
using kest::modules::OptionsPresentation;
using kest::test::ScreenHarness;

// The window point at the centre of item i, on the 640 x 448 canvas fitted into the window.
std::pair<float, float> item_centre(const ScreenHarness& harness, int item) {
    const auto w = static_cast<float>(harness.app.renderer.width());
    const auto h = static_cast<float>(harness.app.renderer.height());
    // The canvas scale is the tighter of the two axes and the spare space on the other axis is
    // split evenly; in a 1280 x 720 window s is about 1.607, so item 0 sits near (913, 185) and
    // each further item is 57 canvas units, about 92 pixels, lower.
    const float s = std::min(h / 448.0f, w / 640.0f);
    return {490.0f * s + (w - 640.0f * s) / 2.0f, (115.0f + 57.0f * static_cast<float>(item)) * s + (h - 448.0f * s) / 2.0f};
}

class MainMenu : public testing::Test {
protected:
    // Only game data is written here; start() is separate so a test can add or change data before
    // the App begins.
    MainMenu() {
        harness.data.region();
        harness.data.main_menu();
    }
    void start() {
        ASSERT_TRUE(harness.start()) << harness.start_errors;
        ASSERT_NE(menu(), nullptr) << "game data and no opening movie start on the main menu";
    }
    MainMenuModule* menu() const { return harness.current<MainMenuModule>(); }

    ScreenHarness harness{kest::modules::make_screen};
};

// The kind of the current screen.
std::optional<ScreenRequest::Kind> screen_kind(const ScreenHarness& harness) {
    if (harness.current<kest::modules::CollectionModule>() != nullptr) return ScreenRequest::Kind::collection;
    if (harness.current<kest::modules::SaveLoadModule>() != nullptr) return ScreenRequest::Kind::save_profiles;
    if (harness.current<kest::modules::OptionsModule>() != nullptr) return ScreenRequest::Kind::options;
    return std::nullopt;
}

struct NavigationCase {
    const char* name;
    std::function<void(ScreenHarness&)> input;
    std::optional<ScreenRequest::Kind> leads_to;  // none: the program ends
};

// Each key gets a frame of its own, so the menu handles the presses one at a time, in order.
void keys(ScreenHarness& harness, std::initializer_list<SDL_Keycode> sequence) {
    for (const SDL_Keycode key : sequence) {
        harness.press(key);
        harness.frame();
    }
}

TEST_F(MainMenu, NavigationLeadsToTheChosenScreen) {
    using Kind = ScreenRequest::Kind;
    // The cases assume five items in the order stage select, collection, save profiles, options,
    // exit; up from the first item wraps to exit, five downs wrap back to the first item, and S is
    // expected to move the cursor like down.
    const std::vector<NavigationCase> cases = {
        {"confirm on the first item", [](auto& h) { keys(h, {SDLK_RETURN}); }, Kind::stage_select},
        {"down, confirm", [](auto& h) { keys(h, {SDLK_DOWN, SDLK_RETURN}); }, Kind::collection},
        {"down twice, space", [](auto& h) { keys(h, {SDLK_S, SDLK_DOWN, SDLK_SPACE}); }, Kind::save_profiles},
        {"up wraps to exit, up again", [](auto& h) { keys(h, {SDLK_UP, SDLK_UP, SDLK_RETURN}); }, Kind::options},
        {"down five times wraps round", [](auto& h) {
             keys(h, {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
         }, Kind::stage_select},
        {"exit item", [](auto& h) { keys(h, {SDLK_UP, SDLK_RETURN}); }, std::nullopt},
        {"escape", [](auto& h) { keys(h, {SDLK_ESCAPE}); }, std::nullopt},
        {"click on options", [](auto& h) {
             const auto [x, y] = item_centre(h, 3);
             h.click(SDL_BUTTON_LEFT, x, y);
             h.frame();
         }, Kind::options},
    };
    for (const NavigationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh harness, so cursor memory and the running flag of one case
        // cannot leak into the next; the fixture's own harness is not used here.
        ScreenHarness harness(kest::modules::make_screen);
        harness.data.region();
        harness.data.main_menu();
        ASSERT_TRUE(harness.start()) << harness.start_errors;
        c.input(harness);
        harness.run_for(0.3);  // the fade before the switch
        if (!c.leads_to) {
            EXPECT_FALSE(harness.app.running);
            continue;
        }
        EXPECT_TRUE(harness.app.running);
        // The stage select screen must open on tab 1 with practice mode 0 when entered from the
        // menu.
        if (*c.leads_to == Kind::stage_select) {
            const auto* stages = harness.current<kest::modules::StageSelectModule>();
            ASSERT_NE(stages, nullptr);
            EXPECT_EQ(stages->initial_tab, 1);
            EXPECT_EQ(stages->practice_mode, 0);
            continue;
        }
        EXPECT_EQ(screen_kind(harness), *c.leads_to);
    }
}

// Once confirm has started the fade, escape must not end the program, and the switch chosen first
// still happens.
TEST_F(MainMenu, InputIsIgnoredWhileTheFadeRuns) {
    start();
    keys(harness, {SDLK_RETURN});
    EXPECT_TRUE(menu()->action_pending());
    keys(harness, {SDLK_ESCAPE});  // would end the program when idle
    EXPECT_TRUE(harness.app.running);
    harness.run_for(0.3);
    EXPECT_NE(harness.current<kest::modules::StageSelectModule>(), nullptr);
}

// Hovering moves the cursor, but neither a right click on an item nor a left click away from every
// item starts an action.
TEST_F(MainMenu, RightClickNeverQuitsAndHoverSelects) {
    start();
    const auto [x, y] = item_centre(harness, 2);
    harness.mouse_move(x, y);
    harness.frame();
    EXPECT_EQ(menu()->selected(), 2);
    harness.click(SDL_BUTTON_RIGHT, x, y);
    harness.frames(3);
    EXPECT_TRUE(harness.app.running);
    EXPECT_FALSE(menu()->action_pending());
    harness.click(SDL_BUTTON_LEFT, 4.0f, 4.0f);  // not on an item
    harness.frames(3);
    EXPECT_FALSE(menu()->action_pending());
}

TEST_F(MainMenu, RemembersTheCursorClampedIntoTheItems) {
    start();
    // Stored positions are clamped into the five items: 7 becomes 4, -3 becomes 0, and 2 is kept.
    for (const auto& [stored, entered] : {std::pair{7, 4}, std::pair{-3, 0}, std::pair{2, 2}}) {
        // Leaving first makes the menu write its cursor now, so the position stored below is not
        // overwritten by that write.
        harness.app.pending_module = std::make_unique<kest::modules::KestModule>();  // the menu writes as it leaves
        harness.frame();
        harness.app.menu_memory.positions[0] = {stored, 0};
        harness.app.menu_memory.has_position[0] = true;
        harness.app.pending_module = kest::modules::make_main_menu_screen(nullptr);
        harness.frame();
        ASSERT_NE(menu(), nullptr);
        EXPECT_EQ(menu()->selected(), entered) << "stored " << stored;
    }
    // Up from item 2 leaves the cursor on 1, and replacing the menu makes it write that 1 into
    // slot 0.
    keys(harness, {SDLK_UP});
    harness.app.pending_module = kest::modules::make_main_menu_screen(nullptr);
    harness.frame();
    EXPECT_EQ(harness.app.menu_memory.positions[0][0], 1) << "written when left";
}

TEST_F(MainMenu, ASharedPresentationKeepsTheTextsForTheWayBack) {
    start();
    EXPECT_TRUE(menu()->texts_ready());
    EXPECT_NE(harness.start_output.find("[Kest UI] Title font: "), std::string::npos) << harness.start_output;
    std::shared_ptr<OptionsPresentation> presentation = menu()->presentation();
    ASSERT_NE(presentation, nullptr);
    EXPECT_TRUE(presentation->entered);
    EXPECT_NE(presentation->menu_background_texture, 0u);
    EXPECT_NE(presentation->bgm_channel, 0u);

    // Another screen that holds the presentation takes over: nothing is released.
    harness.app.pending_module = std::make_unique<kest::modules::KestModule>();
    harness.frame();
    EXPECT_TRUE(presentation->entered);
    EXPECT_FALSE(presentation->deferred_textures.empty());

    // The capture only sees output from here on, so the absence of the font line shows the texts
    // were reused and not rasterised again.
    const kest::test::LogCapture log;
    harness.app.pending_module = kest::modules::make_main_menu_screen(presentation);
    harness.frame();
    ASSERT_NE(menu(), nullptr);
    EXPECT_TRUE(menu()->texts_ready());
    EXPECT_EQ(log.out().find("Title font"), std::string::npos) << "nothing rasterised again";

    // Leaving for a screen that keeps no presentation releases it, with its music channels.
    const std::size_t textures_before = live_textures(harness);
    const std::weak_ptr<OptionsPresentation> watch = presentation;
    const kest::AudioChannelHandle music = presentation->bgm_channel;
    // Dropping the test's own reference leaves the screens as the only owners, so the presentation
    // can expire once the collection screen, which keeps none, takes over.
    presentation.reset();
    keys(harness, {SDLK_DOWN, SDLK_RETURN});
    harness.run_for(0.3);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(harness.app.audio.find_channel(music), nullptr);
    // More than 15 textures must be gone, not merely some.
    EXPECT_LT(live_textures(harness), textures_before - 15) << "texts, characters, sheet and circle released";
}

// Without the menu sheet in the data the background texture stays 0, yet drawing and navigation
// still reach the collection screen.
TEST(MainMenuWithoutSheet, ShowsTheMissingDataPanelAndStillWorks) {
    ScreenHarness harness(kest::modules::make_screen);
    harness.data.region();
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    const auto* menu = harness.current<MainMenuModule>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->presentation()->menu_background_texture, 0u);
    harness.frames(2);
    keys(harness, {SDLK_DOWN, SDLK_RETURN});
    harness.run_for(0.3);
    EXPECT_EQ(screen_kind(harness), ScreenRequest::Kind::collection);
}

TEST(MenuStandIn, EscapeGoesBackToTheMainMenu) {
    ScreenHarness harness(kest::modules::make_screen);
    harness.data.region();
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    // The options screen is created with no presentation, and escape from it must return to the
    // main menu without ending the program.
    harness.app.pending_module = kest::modules::make_options_screen(nullptr, 0);
    harness.frame();
    keys(harness, {SDLK_ESCAPE});
    harness.frame();
    EXPECT_NE(harness.current<MainMenuModule>(), nullptr);
    EXPECT_TRUE(harness.app.running);
}

}  // namespace
