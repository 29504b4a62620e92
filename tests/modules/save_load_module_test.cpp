// The save profiles screen in the real App: creating a profile in a free slot, loading a used
// one, the files written, the remembered slot, the cursor rules, the save store's errors shown
// on the screen, and the derived counts, totals and rank letters.
#include "modules/save_load_module.hpp"

#include "gamedata/save_profiles.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/screen_factory.hpp"
#include "support/chc_builder.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace {

using kest::ScreenRequest;
using kest::gamedata::SaveProfiles;
using kest::modules::SaveLoadModule;
using kest::test::ScreenHarness;

// A main-menu request gives the save profiles screen in place of the menu, and every other kind of
// request goes to make_screen unchanged; start() asserts that the first screen is a
// SaveLoadModule.
std::unique_ptr<kest::modules::KestModule> profiles_first(const ScreenRequest& request) {
    if (request.kind == ScreenRequest::Kind::main_menu) return kest::modules::make_save_profiles_screen(nullptr);
    return kest::modules::make_screen(request);
}

// The fixture writes only a region and a main menu, so there are no stages unless a test adds an
// album and charts before start(), as the counting tests do.
class Profiles : public testing::Test {
protected:
    // The data is written in the constructor so that it exists before any test calls start(); a
    // test may still add more files between construction and start().
    Profiles() {
        harness.data.region();
        harness.data.main_menu();
    }
    // An ASSERT inside this void helper ends only the helper, not the test, so a test that calls
    // it goes on running after a failed start.
    void start() {
        ASSERT_TRUE(harness.start()) << harness.start_errors;
        ASSERT_NE(screen(), nullptr);
    }
    // This is null whenever the current screen is not a SaveLoadModule, for example once a confirm
    // has handed over to the main menu.
    SaveLoadModule* screen() const { return harness.current<SaveLoadModule>(); }
    // Each key gets its own frame, so the screen handles the keys one at a time and in order, just
    // as separate presses would be handled.
    void keys(std::initializer_list<SDL_Keycode> sequence) {
        for (const SDL_Keycode key : sequence) {
            harness.press(key);
            harness.frame();
        }
    }
    // A fresh profiles screen becomes the pending module, and one frame lets the App switch to it;
    // the new screen picks its starting cursor again, which is what the re-entry checks look at.
    void reenter() {
        harness.app.pending_module = kest::modules::make_save_profiles_screen(nullptr);
        harness.frame();
        ASSERT_NE(screen(), nullptr);
    }
    // The store as the file on disk holds it.
    SaveProfiles on_disk() const {
        // This reads the file through a separate store rather than the App's copy in memory. A
        // failed open is only a non-fatal expectation, and the store is returned either way.
        SaveProfiles profiles;
        std::string error;
        EXPECT_TRUE(profiles.open(harness.root.path(), &error)) << error;
        return profiles;
    }
    // Whether the bottom line has shown `text` (its cache key: size 9, selected style, no colour).
    bool error_line_shows(const std::string& text) const {
        // The line counts as shown only after a frame has drawn it into the text cache, which is
        // why the tests run harness.frame() before they check it.
        return screen()->text_cache().contains(text + "|9|selected|0");
    }

    ScreenHarness harness{profiles_first};
};

// Two Downs from slot 0 reach slot 2, the third slot, whose new profile gets the name "Kest 3".
// The first Return opens the panel and the second confirms it, which writes the file and returns.
TEST_F(Profiles, ConfirmOnAFreeSlotCreatesTheProfileAndReturns) {
    start();
    EXPECT_EQ(screen()->cursor(), 0) << "no remembered slot and no active profile";
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
    ASSERT_TRUE(screen()->panel_open());
    keys({SDLK_RETURN});
    ASSERT_NE(harness.current<kest::modules::MainMenuModule>(), nullptr);
    const SaveProfiles file = on_disk();
    EXPECT_EQ(file.active_slot, 2);
    EXPECT_TRUE(file.slots[2].used);
    EXPECT_EQ(file.slots[2].name, "Kest 3");
    reenter();
    EXPECT_EQ(screen()->cursor(), 2) << "the next visit starts on that slot";
}

// After select_slot(1) and then select_slot(4), slot 4 is active. A bare KestModule moves off the
// screen, and clearing entry 22 of has_position removes the remembered cursor this screen reads.
TEST_F(Profiles, ConfirmOnAUsedSlotMakesItActive) {
    start();
    ASSERT_TRUE(harness.app.save_profiles.select_slot(1));
    ASSERT_TRUE(harness.app.save_profiles.select_slot(4));
    harness.app.pending_module = std::make_unique<kest::modules::KestModule>();
    harness.frame();
    harness.app.menu_memory.has_position[22] = false;
    reenter();
    EXPECT_EQ(screen()->cursor(), 4) << "the active slot without a remembered one";
    // Three Ups from slot 4 reach slot 1; then Return opens the panel and Return confirms it,
    // making slot 1 the active one on disk.
    keys({SDLK_UP, SDLK_UP, SDLK_UP, SDLK_RETURN, SDLK_RETURN});
    ASSERT_NE(harness.current<kest::modules::MainMenuModule>(), nullptr);
    EXPECT_EQ(on_disk().active_slot, 1);
}

TEST_F(Profiles, CancelLeavesTheProfilesAlone) {
    start();
    // Return opens the panel, Right moves to its cancel button and Return presses it. After that,
    // Escape also closes an open panel, and a second Escape leaves the screen without anything
    // having been saved.
    keys({SDLK_RETURN, SDLK_RIGHT, SDLK_RETURN});  // the panel's cancel button
    EXPECT_FALSE(screen()->panel_open());
    keys({SDLK_RETURN, SDLK_ESCAPE});
    EXPECT_FALSE(screen()->panel_open());
    keys({SDLK_ESCAPE});
    ASSERT_NE(harness.current<kest::modules::MainMenuModule>(), nullptr);
    EXPECT_EQ(harness.app.save_profiles.active_slot, -1);
    EXPECT_FALSE(std::filesystem::exists(harness.root.path() / "Save" / "profiles.json"));
}

// Up from slot 0 wraps to 9 and Down from 9 wraps back to 0. A remembered slot of 12, past the
// last of the ten slots, comes back as 9.
TEST_F(Profiles, TheCursorWrapsAndARememberedSlotIsClamped) {
    start();
    keys({SDLK_UP});
    EXPECT_EQ(screen()->cursor(), 9);
    keys({SDLK_DOWN});
    EXPECT_EQ(screen()->cursor(), 0);
    harness.app.pending_module = std::make_unique<kest::modules::KestModule>();
    harness.frame();
    harness.app.menu_memory.positions[22] = {12, 0};
    reenter();
    EXPECT_EQ(screen()->cursor(), 9);
}

TEST_F(Profiles, AFailedWriteKeepsTheScreenAndShowsTheError) {
    start();
    // A folder where the file belongs: the final rename of every save fails.
    std::filesystem::create_directories(harness.root.path() / "Save" / "profiles.json" / "blocked");
    // Return opens the panel on slot 0 and the second Return tries to create the profile. Because
    // the save fails, the screen and its panel stay and last_error starts with the save prefix.
    keys({SDLK_RETURN, SDLK_RETURN});
    ASSERT_NE(screen(), nullptr) << "the screen stays";
    EXPECT_TRUE(screen()->panel_open());
    const std::string& error = harness.app.save_profiles.last_error;
    EXPECT_EQ(error.rfind("Could not save progress: ", 0), 0u) << error;
    // One more frame draws the bottom line, so the error text reaches the text cache.
    harness.frame();
    EXPECT_TRUE(error_line_shows(error)) << error;
}

// A profiles file that cannot be read leaves ten free slots; the bottom line says why.
TEST_F(Profiles, AnUnreadableProfilesFileIsExplained) {
    // The file is readable JSON but not an accepted format, so the store opens with all slots free
    // and a load error.
    harness.root.write("Save/profiles.json", "{\"format\": \"kest-save\", \"version\": 3}");
    start();
    harness.frame();
    const std::string& error = harness.app.save_profiles.last_error;
    EXPECT_EQ(error, "Could not load save data: Unsupported save data format");
    EXPECT_TRUE(error_line_shows(error));
    EXPECT_FALSE(harness.app.save_profiles.slots[0].used);

    // A save that succeeds clears the line.
    keys({SDLK_RETURN, SDLK_RETURN});
    EXPECT_EQ(harness.app.save_profiles.last_error, "");
}

// With no album the table still lists ten rows starting at stage 1, and every difficulty counts
// 10. Neither Right nor a wheel step moves past page 0.
TEST_F(Profiles, WithoutStagesTheTableListsTenAndDoesNotPage) {
    start();
    ASSERT_EQ(screen()->stage_rows().size(), 10u);
    EXPECT_EQ(screen()->stage_rows()[0].stage, 1);
    EXPECT_EQ(screen()->stage_counts(), (std::array<int, 3>{10, 10, 10}));
    keys({SDLK_RIGHT});
    EXPECT_EQ(screen()->page(), 0);
    // The wheel event is pushed onto the SDL queue, so the next frame's event handling delivers it
    // to the screen.
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = -1.0f;
    SDL_PushEvent(&wheel);
    harness.frame();
    EXPECT_EQ(screen()->page(), 0);
}

// A difficulty without any stage counts every row of the table instead.
TEST_F(Profiles, DifficultiesWithoutStagesCountEveryRow) {
    // Stage 1 has a Normal chart only, stage 2 a Normal and a Master one; no Easy chart at all.
    harness.data.album("PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 1 -c ST01_N\n"
                       "PAGE_MOD 30 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 30 0 -n 2 -c ST02_N\n"
                       "PAGE_MOD 31 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 31 0 -n 2 -c ST02_H\n");
    // One chart is written under all three names. The counts come out as {2, 2, 1}: Easy has no
    // stage, so it counts both rows; Normal has stages 1 and 2; Master has stage 2 only. Recording
    // difficulty 1 of stage 1 gives "NORMAL 1/2   5400".
    const auto chart = kest::test::make_test_chart(1, 1, 1);
    for (const auto& [stage, name] : {std::pair{1, "ST01_N"}, std::pair{2, "ST02_N"}, std::pair{2, "ST02_H"}})
        harness.data.chart(stage, name, chart);
    start();
    EXPECT_EQ(screen()->stage_counts(), (std::array<int, 3>{2, 2, 1}));
    ASSERT_TRUE(harness.app.save_profiles.record_result(1, 1, 5400, 5, false, 0));
    harness.frame();
    EXPECT_EQ(screen()->record_line(harness.app, 0), "EASY 0/2   0");
    EXPECT_EQ(screen()->record_line(harness.app, 1), "NORMAL 1/2   5400");
    EXPECT_EQ(screen()->record_line(harness.app, 2), "MASTER 0/1   0");
}

TEST_F(Profiles, ClickOnAnotherSlotMovesThenOnTheCursorOpensThePanel) {
    start();
    harness.frame();  // the slot rectangles exist once drawn
    const kest::Rect slot = screen()->slot_rects()[5];
    harness.click(SDL_BUTTON_LEFT, slot.x + slot.w / 2.0f, slot.y + slot.h / 2.0f);
    harness.frame();
    EXPECT_EQ(screen()->cursor(), 5);
    EXPECT_FALSE(screen()->panel_open());
    harness.click(SDL_BUTTON_LEFT, slot.x + slot.w / 2.0f, slot.y + slot.h / 2.0f);
    harness.frame();
    EXPECT_TRUE(screen()->panel_open());
}

TEST_F(Profiles, CountsTotalsAndRankLetters) {
    start();
    SaveProfiles& profiles = harness.app.save_profiles;
    // Difficulty 1 counts stages 3 and 4, so 2 are cleared, and difficulty 0 counts stage 3 only,
    // so 1. The edition-0 total is 3000000000 + 2000000000 = 5000000000, which overflows 32 bits,
    // and edition 1 holds only 10.
    ASSERT_TRUE(profiles.record_result(0, 1, 999, 5, false, 0));  // stage 0 never counts
    ASSERT_TRUE(profiles.record_result(3, 0, 1200, 5, false, 0));
    ASSERT_TRUE(profiles.record_result(3, 1, 3000000000u, 1, false, 0));
    ASSERT_TRUE(profiles.record_result(4, 1, 2000000000u, 2, false, 0));
    ASSERT_TRUE(profiles.record_result(4, 1, 10, 3, false, 1));  // the other edition
    const int slot = profiles.active_slot;
    EXPECT_EQ(SaveLoadModule::count_cleared_stages(harness.app, slot, 1, 0), 2);
    EXPECT_EQ(SaveLoadModule::count_cleared_stages(harness.app, slot, 0, 0), 1);
    EXPECT_EQ(SaveLoadModule::total_best_score(harness.app, slot, 1, 0), 5000000000ull) << "64-bit sum";
    EXPECT_EQ(SaveLoadModule::total_best_score(harness.app, slot, 1, 1), 10u);
    // Ranks 5 and 1 to 4 map to S, A, B, C and D; 0 and 9 fall outside and give "--".
    const std::pair<int, const char*> letters[] = {{5, "S"}, {1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}, {0, "--"}, {9, "--"}};
    for (const auto& [rank, letter] : letters) EXPECT_STREQ(SaveLoadModule::rank_letter(rank), letter);
    harness.frame();  // the table draws the slot's records
}

}  // namespace
