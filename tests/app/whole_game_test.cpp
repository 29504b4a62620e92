// The whole game through the program's own screen factory, as a player meets it on a first
// start: no game data, so the import screen; a synthetic PS2 disc image (made by xorriso) is
// imported; then the main menu, stage select, the loading screen, the stage played to its end
// with a scripted perfect run, the result screen, and the save profile on disk holds the record.
// The clock is the harness's fake one and the aim comes from a virtual gamepad, so the run is
// the same on every machine. A few screens are compared loosely with golden pictures. Under
// xvfb-run with SDL_VIDEO_DRIVER=x11 and SDL_AUDIO_DRIVER=disk the same run uses the real window.
#include "core/settings.hpp"
#include "core/text.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "gamedata/save_profiles.hpp"
#include "modules/import_module.hpp"
#include "modules/loading_module.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/result_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_module.hpp"
#include "modules/stage_select_module.hpp"
#include "support/fake_file_dialogs.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/render_fixture.hpp"
#include "support/run_program.hpp"
#include "support/screen_harness.hpp"
#include "support/stage_replay.hpp"
#include "support/xorriso.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kest::test::ReplayInput;

// Frames of 1/120 s: a press lands at most 200 samples (4 ms) from its note.
constexpr double stage_step = 1.0 / 120.0;
constexpr int long_wait_frames = 200000;

// A gamepad that exists only in SDL: its left stick is the aim the stage screen reads.
class VirtualGamepad {
public:
    VirtualGamepad() {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = "Scripted pad";
        id_ = SDL_AttachVirtualJoystick(&desc);
        if (id_ != 0) joystick_ = SDL_OpenJoystick(id_);
    }
    ~VirtualGamepad() {
        if (joystick_ != nullptr) SDL_CloseJoystick(joystick_);
        if (id_ != 0) SDL_DetachVirtualJoystick(id_);
    }
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;

    bool ready() const { return joystick_ != nullptr; }
    void aim(float x, float y) const {
        const auto axis = [](float v) { return static_cast<Sint16>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); };
        SDL_SetJoystickVirtualAxis(joystick_, SDL_GAMEPAD_AXIS_LEFTX, axis(x));
        SDL_SetJoystickVirtualAxis(joystick_, SDL_GAMEPAD_AXIS_LEFTY, axis(y));
    }

private:
    SDL_JoystickID id_ = 0;
    SDL_Joystick* joystick_ = nullptr;
};

// The keyboard key of each guard direction (0 left, 1 down, 2 right, 3 up).
constexpr SDL_Keycode guard_keys[] = {SDLK_J, SDLK_K, SDLK_L, SDLK_I};

class WholeGame : public testing::Test {
protected:
    // The current screen drawn once more and read back, against tests/app/golden/<name>.png;
    // loose, as rasterizers differ in edge coverage and text hinting.
    testing::AssertionResult looks_like(const std::string& name) {
        kest::Renderer& renderer = harness.app.renderer;
        renderer.begin_frame();
        harness.app.current_module->render(harness.app, renderer);
        return kest::test::matches_golden("app", name, kest::test::read_frame(renderer), 24,
                                          renderer.width() * renderer.height() / 50);
    }

    // Plays the stage screen's chart perfectly along `order`, frame by frame, each input sent
    // in the frame that starts nearest to its sample; an aim is set as soon as every earlier
    // input is out, so the stick rests on the trace before its window opens.
    bool play_perfectly(kest::modules::StageModule* stage, const VirtualGamepad& pad,
                        const std::vector<std::size_t>& order) {
        const std::vector<ReplayInput> inputs = kest::test::perfect_inputs(stage->load_data.chart, order);
        const auto step_samples = static_cast<std::int64_t>(std::llround(stage_step * 48000.0));
        std::size_t next = 0;
        std::vector<SDL_Keycode> guards_down;
        for (int frame = 0; frame < long_wait_frames; ++frame) {
            if (harness.current<kest::modules::StageModule>() != stage) return false;
            if (stage->ended) return true;
            for (const SDL_Keycode key : guards_down) harness.key(key, false);
            guards_down.clear();
            const std::int64_t clock = stage->runtime.clock;
            if (!stage_shot_taken && clock >= stage_shot_sample) {
                EXPECT_TRUE(looks_like("whole-game-stage"));
                stage_shot_taken = true;
            }
            while (next < inputs.size()) {
                const ReplayInput& in = inputs[next];
                if (in.kind != ReplayInput::aim && in.sample > clock + step_samples / 2) break;
                switch (in.kind) {
                case ReplayInput::aim: pad.aim(in.aim_x, in.aim_y); break;
                case ReplayInput::press: harness.key(SDLK_Z, true); break;
                case ReplayInput::release: harness.key(SDLK_Z, false); break;
                case ReplayInput::guard_press:
                    harness.key(guard_keys[in.button & 3], true);
                    guards_down.push_back(guard_keys[in.button & 3]);
                    break;
                }
                ++next;
            }
            harness.frame(stage_step);
        }
        return false;
    }

    // Between the first two notes: the trace, the next note and the HUD on screen.
    static constexpr std::int64_t stage_shot_sample = 3000;
    bool stage_shot_taken = false;
    kest::test::ScreenHarness harness{kest::modules::make_screen};
};

TEST_F(WholeGame, FromADiscImageToASavedResult) {
    if (!kest::test::have_program("xorriso") || !kest::test::have_program("ffmpeg")) {
        GTEST_SKIP() << "needs xorriso and ffmpeg";
    }
    const fs::path tree = harness.root.path() / "disc";
    kest::test::write_ps2_disc(tree, {.movie = false});
    const fs::path image = harness.root.path() / "discs" / "game.iso";
    fs::create_directories(image.parent_path());
    kest::test::master_iso(tree, image);
    kest::Settings settings;
    settings.play_movies = false;
    ASSERT_TRUE(kest::save_settings(settings, kest::settings_file_path(harness.root.path())));

    // First start: no game data, so the import screen.
    harness.app.file_dialogs.reset();
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    auto& dialogs = kest::test::install_fake_file_dialogs(harness.app);
    auto* import = harness.current<kest::modules::ImportModule>();
    ASSERT_NE(import, nullptr);
    harness.press(SDLK_INSERT);
    harness.frame();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    dialogs.answer_last({kest::path_to_generic_utf8(image)});
    harness.frame();
    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_EQ(import->state(), kest::modules::ImportModule::Importing);
    ASSERT_TRUE(harness.frames_until([&] { return import->state() == kest::modules::ImportModule::Complete ||
                                                  import->state() == kest::modules::ImportModule::Error; },
                                     long_wait_frames));
    ASSERT_EQ(import->state(), kest::modules::ImportModule::Complete) << import->message();

    // The main menu's first item is the stage list, opened on the Normal tab.
    harness.press(SDLK_RETURN);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::MainMenuModule>() != nullptr; }, 60));
    harness.run_for(0.3);
    harness.press(SDLK_RETURN);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::StageSelectModule>() != nullptr; }, 60));
    harness.run_for(0.3);

    // The disc's one stage, through the loading screen.
    harness.press(SDLK_RETURN);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::StageSelectModule>() == nullptr; }, 60));
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::LoadingModule>() == nullptr; },
                                     long_wait_frames));
    auto* stage = harness.current<kest::modules::StageModule>();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->load_data.entry.stage_number, 1);
    ASSERT_TRUE(stage->load_data.has_chart);

    const VirtualGamepad pad;
    ASSERT_TRUE(pad.ready()) << SDL_GetError();
    harness.frame(stage_step);  // the App opens the pad as it arrives
    std::vector<std::size_t> order(stage->load_data.chart.sections.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    ASSERT_TRUE(play_perfectly(stage, pad, order));
    EXPECT_TRUE(stage_shot_taken);
    EXPECT_TRUE(stage->won);
    const auto summary = stage->runtime.result_summary();
    EXPECT_EQ(summary.miss, 0u);
    EXPECT_GT(summary.great, 0u);
    // The screen, fed through SDL's input, judges exactly as the headless runtime does when
    // given the same perfect inputs.
    kest::test::ReplayCase replay;
    replay.chart = stage->load_data.chart;
    replay.entry = stage->load_data.entry;
    replay.inputs = kest::test::perfect_inputs(replay.chart, order);
    const kest::stage::StageRuntime& runtime = stage->runtime;
    char judged[96];
    std::snprintf(judged, sizeof judged, " score=%u counts=%u/%u/%u/%u ", runtime.score, runtime.judgement_counts[0],
                  runtime.judgement_counts[1], runtime.judgement_counts[2], runtime.judgement_counts[3]);
    EXPECT_NE(kest::test::run_replay(replay).digest.find(judged), std::string::npos) << judged;
    const int difficulty = kest::gamedata::difficulty_rank(stage->load_data.entry.chart);

    // The result screen saves on arrival; confirming through it follows the album: the disc's
    // stage page returns to its movie page, which (movies off) leads to the stage again.
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::ResultModule>() != nullptr; }, 600));
    auto* result = harness.current<kest::modules::ResultModule>();
    EXPECT_TRUE(result->saved());
    harness.run_for(1.0);
    EXPECT_TRUE(looks_like("whole-game-result"));
    ASSERT_TRUE(harness.frames_until(
        [&] {
            harness.press(SDLK_RETURN);
            return harness.current<kest::modules::ResultModule>() == nullptr;
        },
        2000));
    ASSERT_NE(harness.current<kest::modules::LoadingModule>(), nullptr);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<kest::modules::LoadingModule>() == nullptr; },
                                     long_wait_frames));
    const auto* again = harness.current<kest::modules::StageModule>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->load_data.entry.stage_number, 1);

    kest::gamedata::SaveProfiles saved;
    std::string error;
    ASSERT_TRUE(saved.open(harness.root.path(), &error)) << error;
    const kest::gamedata::ChartRecord& record = saved.slots[0].charts[0][static_cast<std::size_t>(difficulty)][1];
    EXPECT_TRUE(record.cleared);
    EXPECT_TRUE(record.no_miss);
    EXPECT_GT(record.best_score, 0u);
    EXPECT_GT(record.best_rank, 0);
}

}  // namespace
