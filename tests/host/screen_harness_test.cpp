// The screen harness itself: a synthetic tree counts as game data, the fake clock paces the
// frames, and scripted keys and clicks reach the App's input component and the screen.
#include "support/screen_harness.hpp"

#include "gamedata/album_flow.hpp"
#include "gamedata/chart_json_reader.hpp"
#include "support/chc_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kest::App;
using kest::ScreenRequest;
using kest::modules::KestModule;

// Keeps the flags and frame times it saw.
class ProbeScreen : public KestModule {
public:
    // Stores the request the harness built it from, so tests can check which screen the App asked
    // for first.
    explicit ProbeScreen(ScreenRequest request) : request(std::move(request)) {}
    void update(App& app, double dt) override {
        frame_times.push_back(dt);
        // Flags are counted per frame; the test below expects one key press to show in only one
        // frame.
        if (app.input.is_pressed(kest::InputId::MenuDown)) ++downs;
        if (app.input.is_pressed(kest::InputId::Confirm)) ++confirms;
        if (app.input.mouse_moved) last_pointer = {app.input.mouse_x, app.input.mouse_y};
    }
    const ScreenRequest request;
    std::vector<double> frame_times;
    int downs = 0;
    int confirms = 0;
    std::pair<float, float> last_pointer{-1.0f, -1.0f};
};

// Factory given to the harness: every screen request becomes a ProbeScreen.
std::unique_ptr<KestModule> make_probe(const ScreenRequest& request) { return std::make_unique<ProbeScreen>(request); }

TEST(ScreenHarness, SyntheticGameDataStartsOnTheMainMenuRequest) {
    kest::test::ScreenHarness harness(make_probe);
    harness.data.region();
    // A single-player album page whose chart name, ST01_N, matches the chart written for stage 1
    // on the next line.
    harness.data.album("PAGE_MOD 10 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 10 0 -n 1 -c ST01_N\n");
    const auto chart = harness.data.chart(1, "ST01_N", kest::test::make_test_chart(2, 1, 1));
    harness.data.audio_bank("STAGE01/AUDIO/PS2/ST01", {"ST01"});
    ASSERT_TRUE(harness.start()) << harness.start_errors;

    const auto* probe = harness.current<ProbeScreen>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->request.kind, ScreenRequest::Kind::main_menu);
    EXPECT_TRUE(harness.app.game_data.has_data);
    EXPECT_EQ(kest::gamedata::load_chart_json(chart).sections.size(), 2u);
    // The bank written as "STAGE01/AUDIO/PS2/ST01" is found under the US folder of the game data
    // root.
    EXPECT_TRUE(harness.app.audio.load_audio_bank(harness.root.game_data() / "US/STAGE01/AUDIO/PS2/ST01"));
    EXPECT_NE(harness.app.audio.find_cue("ST01"), nullptr);
}

TEST(ScreenHarness, FakeClockAndScriptedInputReachTheScreen) {
    kest::test::ScreenHarness harness(make_probe);
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    auto* probe = harness.current<ProbeScreen>();
    ASSERT_NE(probe, nullptr);

    harness.run_for(0.5);
    // Half a second of frames gives 30 frames, so the default frame step is 1/60 s.
    EXPECT_EQ(probe->frame_times.size(), 30u);
    EXPECT_NEAR(harness.app.elapsed_seconds, 0.5, 1e-9);
    harness.frame(3.0);  // a stalled frame is clamped like a measured one
    // The 3.0 s frame reaches the screen as 0.25 s, the clamp's limit.
    EXPECT_DOUBLE_EQ(probe->frame_times.back(), 0.25);

    harness.press(SDLK_DOWN);
    harness.frame();
    harness.frame();
    EXPECT_EQ(probe->downs, 1) << "one press is one frame's flag";
    // A left click at (100, 50) is read as Confirm and also moves the pointer to that spot.
    harness.click(SDL_BUTTON_LEFT, 100.0f, 50.0f);
    harness.frame();
    EXPECT_EQ(probe->confirms, 1);
    EXPECT_EQ(probe->last_pointer, std::make_pair(100.0f, 50.0f));
}

}  // namespace
