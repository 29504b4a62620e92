#pragma once
// What the whole-game runs share: a scripted player on the program's own screens. A fixture
// derived from WholeGameRun holds a ScreenHarness on the program's screen factory; it imports
// disc images through the import screen as a player does, plays a stage screen perfectly
// through SDL's input (keys for strums and guards, a virtual gamepad's stick for the aim) and
// compares the current screen loosely with a golden picture of tests/app/golden.
//
// The clock is the harness's fake one and the aim comes from a virtual gamepad, so a run is the
// same on every machine; but a stage that plays its audio takes its clock from the audio
// device, that is from real time. Under tests/xvfb.sh with SDL_VIDEO_DRIVER=x11 and
// SDL_AUDIO_DRIVER=disk the same runs use the real window (ctest's <suite>_real_window entries).
#include "core/settings.hpp"
#include "core/text.hpp"
#include "gamedata/save_profiles.hpp"
#include "modules/import_module.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/result_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_module.hpp"
#include "modules/stage_select_module.hpp"
#include "support/fake_file_dialogs.hpp"
#include "support/render_fixture.hpp"
#include "support/run_program.hpp"
#include "support/screen_harness.hpp"
#include "support/stage_replay.hpp"
#include "support/virtual_gamepad.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace kest::test {

// Frames of 1/120 s: a press lands at most 200 samples (4 ms) from its note.
constexpr double whole_game_stage_step = 1.0 / 120.0;
constexpr int whole_game_long_wait = 200000;
// Between the first two notes of the test charts: the trace, the next note and the HUD on screen.
constexpr std::int64_t whole_game_shot_sample = 3000;

// The disc images are mastered by xorriso and their sound converted by FFmpeg.
inline bool have_disc_tools() { return have_program("xorriso") && have_program("ffmpeg"); }

// The keyboard key of each guard direction (0 left, 1 down, 2 right, 3 up).
constexpr SDL_Keycode whole_game_guard_keys[] = {SDLK_J, SDLK_K, SDLK_L, SDLK_I};

class WholeGameRun : public testing::Test {
protected:
    // The current screen drawn once more and read back, against tests/app/golden/<name>.png;
    // loose, as rasterizers differ in edge coverage and text hinting.
    testing::AssertionResult looks_like(const std::string& name) {
        Renderer& renderer = harness.app.renderer;
        renderer.begin_frame();
        harness.app.current_module->render(harness.app, renderer);
        return matches_golden("app", name, read_frame(renderer), 24, renderer.width() * renderer.height() / 50);
    }

    // A first start on the program folder without game data, `settings` saved before it with
    // movies off (the runs do not watch the discs' movies): the import screen is then current.
    testing::AssertionResult first_start(Settings settings = {}) {
        settings.play_movies = false;
        // Edge smoothing changes no decision of a run, and with four samples per pixel
        // llvmpipe shades every stage frame four times over. The program's default
        // multisampling is drawn by the options screen's tests and the fresh program's shot.
        settings.msaa_enabled = false;
        if (!save_settings(settings, settings_file_path(harness.root.path())))
            return testing::AssertionFailure() << "the settings were not saved";
        harness.app.file_dialogs.reset();
        if (!harness.start()) return testing::AssertionFailure() << harness.start_errors;
        if (harness.current<modules::ImportModule>() == nullptr)
            return testing::AssertionFailure() << "no import screen";
        return testing::AssertionSuccess();
    }

    // After a completed import: the import screen leads to the main menu, whose first item opens
    // stage select on the Normal tab.
    testing::AssertionResult open_stage_select() {
        harness.press(SDLK_RETURN);
        if (!harness.frames_until([&] { return harness.current<modules::MainMenuModule>() != nullptr; }, 60))
            return testing::AssertionFailure() << "no main menu";
        harness.run_for(0.3);
        harness.press(SDLK_RETURN);
        if (!harness.frames_until([&] { return harness.current<modules::StageSelectModule>() != nullptr; }, 60))
            return testing::AssertionFailure() << "no stage select";
        harness.run_for(0.3);
        return testing::AssertionSuccess();
    }

    // On the import screen: adds `image` through the (fake) disc-image dialog, starts the
    // import and waits for its end. True when it completed; `message` holds the screen's text.
    testing::AssertionResult import_through_screen(const std::filesystem::path& image) {
        return import_through_screen(std::vector<std::filesystem::path>{image});
    }

    // The same with several images picked together in the one dialog, as a player imports a
    // home-console disc and a handheld disc at once.
    testing::AssertionResult import_through_screen(const std::vector<std::filesystem::path>& images) {
        auto* import = harness.current<modules::ImportModule>();
        if (import == nullptr) return testing::AssertionFailure() << "not on the import screen";
        auto& dialogs = install_fake_file_dialogs(harness.app);
        const std::size_t asked = dialogs.requests.size();
        harness.press(SDLK_INSERT);
        harness.frame();
        if (dialogs.requests.size() != asked + 1) return testing::AssertionFailure() << "no disc-image dialog";
        std::vector<std::string> picked;
        for (const std::filesystem::path& image : images) picked.push_back(path_to_generic_utf8(image));
        dialogs.answer_last(picked);
        harness.frame();
        harness.press(SDLK_RETURN);
        harness.frame();
        if (import->state() != modules::ImportModule::Importing)
            return testing::AssertionFailure() << "the import did not start: " << import->message();
        harness.frames_until([&] { return import->state() == modules::ImportModule::Complete ||
                                          import->state() == modules::ImportModule::Error; },
                             whole_game_long_wait);
        if (import->state() != modules::ImportModule::Complete)
            return testing::AssertionFailure() << "the import did not complete: " << import->message();
        return testing::AssertionSuccess();
    }

    // Plays the stage screen's chart perfectly along `order` (every section in turn when
    // empty), frame by frame, each input sent in the frame whose clock is expected nearest to
    // its sample;
    // an aim is set as soon as every earlier input is out, so the stick rests on the trace before
    // its window opens. When `shot` names a golden picture, the screen is compared with it once
    // the clock passes `shot_sample`. True when the stage ended.
    bool play_perfectly(modules::StageModule* stage, const VirtualGamepad& pad, std::vector<std::size_t> order,
                        const std::string& shot = {}, std::int64_t shot_sample = 0) {
        if (order.empty()) {
            order.resize(stage->load_data.chart.sections.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
        }
        const std::vector<ReplayInput> inputs = perfect_inputs(stage->load_data.chart, order);
        // The clock's advance over the last frame foretells the next one: the frame clock's is
        // always one step, the audio device's comes in whole device buffers.
        std::int64_t advance = std::llround(whole_game_stage_step * 48000.0);
        std::int64_t previous_clock = stage->runtime.clock;
        std::size_t next = 0;
        std::vector<SDL_Keycode> guards_down;
        for (int frame = 0; frame < whole_game_long_wait; ++frame) {
            if (harness.current<modules::StageModule>() != stage) return false;
            if (stage->ended) return true;
            for (const SDL_Keycode key : guards_down) harness.key(key, false);
            guards_down.clear();
            const std::int64_t clock = stage->runtime.clock;
            if (clock > previous_clock) advance = clock - previous_clock;
            previous_clock = clock;
            if (!shot.empty() && !stage_shot_taken && clock >= shot_sample) {
                EXPECT_TRUE(looks_like(shot));
                stage_shot_taken = true;
            }
            while (next < inputs.size()) {
                const ReplayInput& in = inputs[next];
                if (in.kind != ReplayInput::aim && in.sample > clock + advance / 2) break;
                switch (in.kind) {
                case ReplayInput::aim: pad.aim(in.aim_x, in.aim_y); break;
                case ReplayInput::press: harness.key(SDLK_Z, true); break;
                case ReplayInput::release: harness.key(SDLK_Z, false); break;
                case ReplayInput::guard_press:
                    harness.key(whole_game_guard_keys[in.button & 3], true);
                    guards_down.push_back(whole_game_guard_keys[in.button & 3]);
                    break;
                }
                ++next;
            }
            harness.frame(whole_game_stage_step);
        }
        return false;
    }

    // Whether the stage screen, fed through SDL's input, judged exactly as the headless runtime
    // does when given the same perfect inputs along `order`: same score, same judgement counts.
    static testing::AssertionResult judged_as_replay(const modules::StageModule& stage,
                                                     const std::vector<std::size_t>& order) {
        ReplayCase replay;
        replay.chart = stage.load_data.chart;
        replay.entry = stage.load_data.entry;
        replay.inputs = perfect_inputs(replay.chart, order);
        const stage::StageRuntime& runtime = stage.runtime;
        const std::string judged = " score=" + std::to_string(runtime.score) + " counts=" +
                                   std::to_string(runtime.judgement_counts[0]) + "/" +
                                   std::to_string(runtime.judgement_counts[1]) + "/" +
                                   std::to_string(runtime.judgement_counts[2]) + "/" +
                                   std::to_string(runtime.judgement_counts[3]) + " ";
        const std::string digest = run_replay(replay).digest;
        if (digest.find(judged) != std::string::npos) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the screen judged" << judged << "; the replay: " << digest;
    }

    // Plays every section of the stage perfectly on a virtual gamepad, comparing the screen with
    // the golden `shot` between the first two notes: won, no miss, and judged exactly as the
    // headless replay of the same inputs. Call through ASSERT_NO_FATAL_FAILURE.
    void play_to_a_perfect_win(modules::StageModule* stage, const std::string& shot) {
        const VirtualGamepad pad;
        ASSERT_TRUE(pad.ready()) << SDL_GetError();
        harness.frame(whole_game_stage_step);  // the App opens the pad as it arrives
        const std::vector<std::size_t> order = every_section(*stage);
        ASSERT_TRUE(play_perfectly(stage, pad, order, shot, whole_game_shot_sample));
        EXPECT_TRUE(stage_shot_taken);
        EXPECT_TRUE(stage->won);
        const auto summary = stage->runtime.result_summary();
        EXPECT_EQ(summary.miss, 0u);
        EXPECT_GT(summary.great, 0u);
        EXPECT_TRUE(judged_as_replay(*stage, order));
    }

    // Every section of the stage's chart in order: the route of a run without branches.
    static std::vector<std::size_t> every_section(const modules::StageModule& stage) {
        std::vector<std::size_t> order(stage.load_data.chart.sections.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        return order;
    }

    // Confirms on the result screen until it hands over to the screen after it.
    bool confirm_result() {
        return harness.frames_until(
            [&] {
                harness.press(SDLK_RETURN);
                return harness.current<modules::ResultModule>() == nullptr;
            },
            2000);
    }

    // One chart's record in the first save slot, read back from the file on disk: edition 0 PS2
    // or 1 handheld, the difficulty rank and the stage number.
    gamedata::ChartRecord saved_record(int edition, int difficulty, int stage_number) {
        gamedata::SaveProfiles saved;
        std::string error;
        EXPECT_TRUE(saved.open(harness.root.path(), &error)) << error;
        if (saved.slots.empty()) return {};
        return saved.slots[0].charts.at(static_cast<std::size_t>(edition)).at(static_cast<std::size_t>(difficulty))
            .at(static_cast<std::size_t>(stage_number));
    }

    bool stage_shot_taken = false;
    ScreenHarness harness{modules::make_screen};
};

}  // namespace kest::test
