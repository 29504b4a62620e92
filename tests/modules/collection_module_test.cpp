// The character collection in the real App: locked and unlocked entries from a profile file,
// the detail view, the remembered position, sliding between the album sides, the order of moves
// in one frame, the voice cues, and which of the four views the loaded art gives.
#include "modules/collection_module.hpp"

#include "gamedata/save_profiles.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/screen_factory.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace {

using kest::ScreenRequest;
using kest::modules::CollectionModule;
using kest::test::ScreenHarness;

// Builds the collection for a main-menu request, so the harness starts on the collection, and
// hands every other request to the real screen factory.
std::unique_ptr<kest::modules::KestModule> collection_first(const ScreenRequest& request) {
    if (request.kind == ScreenRequest::Kind::main_menu) return kest::modules::make_collection_screen();
    return kest::modules::make_screen(request);
}

class Collection : public testing::Test {
protected:
    Collection() {
        harness.data.region();
        harness.data.main_menu();
    }
    // The first entry happens during harness.start(), before a test can set the menu memory, so a
    // remembered cursor needs a second entry through enter_at().
    void start(std::optional<int> remembered = std::nullopt) {
        ASSERT_TRUE(harness.start()) << harness.start_errors;
        if (remembered) enter_at(*remembered);
        ASSERT_NE(screen(), nullptr);
    }
    // Enters the screen again with a remembered cursor.
    void enter_at(int remembered) {
        // Switching to a plain KestModule leaves the collection first, so any position it stores
        // on leaving is overwritten on the next lines rather than overwriting them. The new
        // collection then reads slot 23, where the collection keeps its cursor, as the slide test
        // shows after leaving.
        harness.app.pending_module = std::make_unique<kest::modules::KestModule>();
        harness.frame();
        harness.app.menu_memory.positions[23] = {remembered, 0};
        harness.app.menu_memory.has_position[23] = true;
        harness.app.pending_module = kest::modules::make_collection_screen();
        harness.frame();
    }
    CollectionModule* screen() const { return harness.current<CollectionModule>(); }
    // Every press gets its own frame, so one key is handled before the next one goes down.
    void keys(std::initializer_list<SDL_Keycode> sequence) {
        for (const SDL_Keycode key : sequence) {
            harness.press(key);
            harness.frame();
        }
    }
    // A profile that cleared stage 1 on Normal, written before start-up.
    void write_profile() const {
        // The profile is written through SaveProfiles at the harness root, so App has to read it
        // back from the file at start-up.
        kest::gamedata::SaveProfiles profiles;
        ASSERT_TRUE(profiles.open(harness.root.path()));
        ASSERT_TRUE(profiles.record_result(1, 1, 50000, 2, false, 0));
    }
    // Each image is 512 by 512 in one colour; these five are the shared album art the page and
    // detail views depend on.
    void album_art() const {
        for (const char* file : {"CHARA_A.png", "CHARA_B.png", "BAG_LEFT.png", "BAG_RIGH.png", "BG_DTL.png"}) {
            harness.data.png(std::string("CCOLLE/TEXTURES/CCOLLE/") + file, 512, 512, 0x80A0C0FFu);
        }
    }

    ScreenHarness harness{collection_first};
};

// Entries 6, 10, 13 and 15 are unlocked even without a profile, and the recorded result adds 3 and
// 16. Cursor 29 is the starting position with nothing remembered. Down moves to entry 15 and Left
// to entry 27, which is locked. Escape with no detail open leaves for the main menu.
TEST_F(Collection, LockedAndUnlockedEntriesComeFromTheProfileFile) {
    write_profile();
    start();
    struct Case {
        int entry;
        bool unlocked;
    };
    for (const Case c : {Case{6, true}, Case{10, true}, Case{13, true}, Case{15, true}, Case{16, true},
                         Case{3, true}, Case{18, false}, Case{0, false}, Case{27, false}, Case{2, false}}) {
        EXPECT_EQ(harness.app.save_profiles.is_item_unlocked(c.entry), c.unlocked) << "entry " << c.entry;
    }
    EXPECT_EQ(screen()->cursor(), 29);
    keys({SDLK_DOWN});  // 29 -> entry 15, unlocked by reaching stage 1
    EXPECT_EQ(screen()->cursor(), 15);
    keys({SDLK_RETURN});
    EXPECT_TRUE(screen()->detail_open());
    EXPECT_EQ(screen()->view(harness.app), CollectionModule::View::fallback_detail) << "no album art here";
    keys({SDLK_ESCAPE});
    EXPECT_FALSE(screen()->detail_open());
    keys({SDLK_LEFT});  // 15 -> 27, locked
    EXPECT_EQ(screen()->selected_entry(), 27);
    keys({SDLK_RETURN});
    EXPECT_FALSE(screen()->detail_open()) << "a locked entry opens nothing";
    keys({SDLK_ESCAPE});
    EXPECT_NE(harness.current<kest::modules::MainMenuModule>(), nullptr);
}

// Exactly four entries are unlocked by default out of all entry_count.
TEST_F(Collection, WithoutAProfileOnlyTheFirstEntriesAreUnlocked) {
    start();
    for (int entry = 0; entry < CollectionModule::entry_count; ++entry) {
        const bool expected = entry == 6 || entry == 10 || entry == 13 || entry == 15;
        EXPECT_EQ(harness.app.save_profiles.is_item_unlocked(entry), expected) << "entry " << entry;
    }
}

// Trace: the remembered value is clamped to 0..29, so -3 gives 0 and 31 gives 29. Cursors 0 and 28
// sit on side B (28 selects entry 4), while 17 and 29 sit on side A (29 selects entry 15). Side B
// rests at a slide position of -640 and side A at 0.
TEST_F(Collection, EntersAtTheRememberedPosition) {
    start();
    struct Case {
        int remembered;
        int cursor;
        bool side_b;
        int selected;
    };
    for (const Case c : {Case{-3, 0, true, 0}, Case{31, 29, false, 15}, Case{28, 28, true, 4},
                         Case{17, 17, false, 17}}) {
        enter_at(c.remembered);
        ASSERT_NE(screen(), nullptr);
        EXPECT_EQ(screen()->cursor(), c.cursor) << "remembered " << c.remembered;
        EXPECT_EQ(screen()->side_b(), c.side_b) << "remembered " << c.remembered;
        EXPECT_EQ(screen()->selected_entry(), c.selected) << "remembered " << c.remembered;
        EXPECT_EQ(screen()->slide_position(), c.side_b ? -640.0f : 0.0f);
    }
}

// Return on the starting cursor 29 starts a slide, and side_b flips at once. Leaving mid-slide
// stores 28, the cursor on the destination side, so entering again gives side B with entry 4. The
// slide back covers 640 units at 960 per second, about 0.67 s, so 0.8 s finishes it on cursor 29
// and entry 15.
TEST_F(Collection, TheTurnButtonSlidesAndLeavingMidSlideRemembersTheDestination) {
    start();
    keys({SDLK_RETURN});
    EXPECT_TRUE(screen()->sliding());
    EXPECT_TRUE(screen()->side_b()) << "the side names the destination at once";
    harness.app.pending_module = std::make_unique<kest::modules::KestModule>();
    harness.frame();
    EXPECT_EQ(harness.app.menu_memory.positions[23][0], 28);
    harness.app.pending_module = kest::modules::make_collection_screen();
    harness.frame();
    ASSERT_NE(screen(), nullptr);
    EXPECT_TRUE(screen()->side_b());
    EXPECT_EQ(screen()->selected_entry(), 4);

    keys({SDLK_RETURN});  // back to side A: 640 units at 960 per second
    harness.run_for(0.8);
    EXPECT_FALSE(screen()->sliding());
    EXPECT_EQ(screen()->slide_position(), 0.0f);
    EXPECT_EQ(screen()->cursor(), 29);
    EXPECT_EQ(screen()->selected_entry(), 15);
}

// Both keys go down and up again before the single frame, so that frame must still see two presses
// and settle their order.
TEST_F(Collection, MovesInOneFrameApplyUpBeforeRight) {
    start(16);
    harness.key(SDLK_RIGHT, true);
    harness.key(SDLK_UP, true);
    harness.key(SDLK_RIGHT, false);
    harness.key(SDLK_UP, false);
    harness.frame();
    EXPECT_EQ(screen()->cursor(), 17) << "16 up to 13, then right to 17 (right first would end on 18)";
}

// The bank holds three voice cues and one music track; the messages name which fallback each entry
// takes.
TEST_F(Collection, VoiceCuesFallBackToTheSharedOnes) {
    harness.data.audio_bank("SOUND/AUDIO/CHARACOL", {"CHRCL06", "CHRCL00", "CHRL13", "BGM_D2"});
    start();
    EXPECT_EQ(screen()->voice_cue(harness.app, 25), "CHRCL06") << "no cue of its own";
    EXPECT_EQ(screen()->voice_cue(harness.app, 6), "CHRCL00") << "its own cue is missing";
    EXPECT_EQ(screen()->voice_cue(harness.app, 12), "CHRL13");
    EXPECT_EQ(screen()->voice_cue(harness.app, 0), "") << "neither cue in the bank";
}

// With the shared art and the CHR_16 images loaded, the list shows the page view and entry 15's
// detail shows the detail view. Entry 26, two steps left of 15, is back on the page view.
TEST_F(Collection, TheViewFollowsTheLoadedArt) {
    album_art();
    harness.data.png("CCOLLE/TEXTURES/CHR_16/CHARA_16.png", 512, 512);
    harness.data.png("CCOLLE/TEXTURES/CHR_16/CTEXT_16.png", 512, 512);
    start();
    EXPECT_EQ(screen()->view(harness.app), CollectionModule::View::page);
    harness.frame();
    keys({SDLK_DOWN, SDLK_RETURN});  // entry 15: its detail images are CHR_16
    ASSERT_TRUE(screen()->detail_open());
    EXPECT_EQ(screen()->view(harness.app), CollectionModule::View::detail);
    harness.frames(3);
    keys({SDLK_ESCAPE, SDLK_LEFT, SDLK_LEFT});  // entry 26
    EXPECT_EQ(screen()->view(harness.app), CollectionModule::View::page);
}

// The name box narrows to 104 for entry 24 and keeps 260 for entries 0 and 25. Exactly 13 entries
// lie on side B.
TEST(CollectionLayout, TheNameBoxKeepsClearOfTheHeader) {
    EXPECT_FLOAT_EQ(CollectionModule::detail_name_width(24), 104.0f);
    EXPECT_FLOAT_EQ(CollectionModule::detail_name_width(0), 260.0f);
    EXPECT_FLOAT_EQ(CollectionModule::detail_name_width(25), 260.0f);
    int side_b = 0;
    for (int entry = 0; entry < CollectionModule::entry_count; ++entry) side_b += CollectionModule::entry_on_side_b(entry);
    EXPECT_EQ(side_b, 13);
}

}  // namespace
