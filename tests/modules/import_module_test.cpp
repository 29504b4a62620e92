// The import screen in the real App with a fake clock and answered file dialogs: choosing disc
// images, a whole import of a synthetic disc image through to the title, a damaged image, a
// throwing importer and an import that leaves nothing to play ending in the error panel, the
// warnings listed under the completion and error panels, input ignored while importing,
// closing the program during an import, and a bounded texture table over a long import. The
// import task shares state with the screen: these tests are run under ThreadSanitizer too.
#include "modules/import_module.hpp"

#include "core/localize.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "gamedata/stage_list.hpp"
#include "import/build_driver.hpp"
#include "modules/import_text_cache.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/options_module.hpp"
#include "modules/screen_factory.hpp"
#include "support/fake_file_dialogs.hpp"
#include "support/log_capture.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/render_fixture.hpp"
#include "support/run_program.hpp"
#include "support/screen_harness.hpp"
#include "support/xorriso.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kest::ScreenRequest;
using kest::gamedata::PlayableStageEntry;
using kest::gamedata::RuntimeImportProgress;
using kest::gamedata::RuntimeImportResult;
using kest::modules::ImportModule;
using kest::modules::ImportScreenServices;

constexpr int long_wait_frames = 200000;

// A disc file's name as a damaged disc or a hostile folder can give it: a line feed, a terminal
// colour command (ESC [ 3 1 m), the C1 control CSI (U+009B) and two bytes that are no UTF-8;
// and the name as every text of the screen shows it.
const std::string hostile_name = "disc\n\x1b[31mred\xc2\x9bx\xff\xfe";
const std::string hostile_shown = "disc??[31mred?x??";

testing::AssertionResult printable_line(const std::string& line) {
    for (const std::string raw : {"\n", "\x1b", "\xc2\x9b", "\xff", "\xfe"}) {
        if (line.find(raw) != std::string::npos) return testing::AssertionFailure() << "raw bytes in: " << line;
    }
    return testing::AssertionSuccess();
}

class ImportScreen : public testing::Test {
protected:
    // The program's factory, except that the import screen gets the test's services.
    void start(bool with_game_data = false) {
        if (with_game_data) harness.data.region();
        harness.app.file_dialogs.reset();
        ASSERT_TRUE(harness.start(with_game_data)) << harness.start_errors;
        dialogs = &kest::test::install_fake_file_dialogs(harness.app);
        screen = harness.current<ImportModule>();
        ASSERT_NE(screen, nullptr);
    }

    // Chooses files through the Add key and the dialog's answer.
    void choose(std::vector<std::string> paths) {
        harness.press(SDLK_INSERT);
        harness.frame();
        ASSERT_FALSE(dialogs->requests.empty());
        dialogs->answer_last(std::move(paths));
        harness.frame();
    }

    bool wait_until_not_importing() {
        return harness.frames_until([&] { return screen->state() != ImportModule::Importing; }, long_wait_frames);
    }

    // A click at a point of the 1280 x 720 canvas (the window is that size).
    void click_canvas(float x, float y) {
        harness.click(SDL_BUTTON_LEFT, x, y);
        harness.frame();
    }

    // Imports one chosen image and runs the screen until it makes the previews.
    testing::AssertionResult import_until_previews() {
        start();
        choose({"/discs/a.iso"});
        harness.press(SDLK_RETURN);
        harness.frame();
        if (!wait_until_not_importing()) return testing::AssertionFailure() << "still importing";
        if (screen->state() != ImportModule::Previews) return testing::AssertionFailure() << screen->message();
        return testing::AssertionSuccess();
    }

    // An import that leaves stages 2 (two charts), 3 (no model folder) and 4 with sequences:
    // stages 2 and 4 get a preview.
    RuntimeImportResult import_stages_two_three_and_four() {
        harness.data.region();
        harness.data.album("PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 2 -c ST02_E -s ST02\n"
                           "PAGE_MOD 21 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 21 0 -n 2 -c ST02_H -s ST02\n"
                           "PAGE_MOD 30 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 30 0 -n 3 -c ST03_N -s ST03\n"
                           "PAGE_MOD 40 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 40 0 -n 4 -c ST04_N -s ST04\n");
        for (const char* file : {"STAGE02/CHARTS/PS2/ST02_E.json", "STAGE02/CHARTS/PS2/ST02_H.json",
                                 "STAGE03/CHARTS/PS2/ST03_N.json", "STAGE04/CHARTS/PS2/ST04_N.json",
                                 "STAGE02/SEQUENCES/ST02.json", "STAGE03/SEQUENCES/ST03.json",
                                 "STAGE04/SEQUENCES/ST04.json"}) {
            harness.root.write(harness.data.region_folder() / file, "{}");
        }
        fs::create_directories(harness.root.game_data() / "US/STAGE02/MODELS");
        fs::create_directories(harness.root.game_data() / "US/STAGE04/MODELS");
        RuntimeImportResult result;
        result.ok = true;
        result.warnings = {"one", "two"};
        return result;
    }

    // Game data with one stage to play and nothing to preview (the stage has no sequence).
    void one_playable_stage() {
        harness.data.region();
        harness.data.album("PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 2 -c ST02_N\n");
        harness.root.write(harness.data.region_folder() / "STAGE02/CHARTS/PS2/ST02_N.json", "{}");
    }

    // Chooses an image, runs an import that answers `result` and waits for it to end.
    testing::AssertionResult import_answering(const RuntimeImportResult& result) {
        services.run_import = [result](auto&&...) { return result; };
        start();
        choose({"/discs/a.iso"});
        harness.press(SDLK_RETURN);
        harness.frame();
        if (!wait_until_not_importing()) return testing::AssertionFailure() << "still importing";
        return testing::AssertionSuccess();
    }

    // The text a cached text of the screen was last drawn with; "(none)" when never drawn.
    std::string shown(const std::string& key) const {
        const auto& entries = screen->text_cache()->regular_entries();
        return entries.contains(key) ? entries.at(key).text : "(none)";
    }
    std::vector<std::string> report_rows_shown() const {
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < kest::modules::import_report_rows; ++i)
            rows.push_back(shown("report_line_" + std::to_string(i)));
        return rows;
    }

    // The screen's next frame, asked for the darkest pixel (r + g + b) between two canvas rows
    // over the width the panels' texts take.
    struct Picture {
        kest::RgbaImage frame;
        kest::VirtualCanvas canvas;

        int darkest(float top, float bottom, float left = 236.0f, float right = 700.0f) const {
            int darkest = 255 * 3;
            for (float y = top; y < bottom; y += 0.5f) {
                for (float x = left; x < right; x += 0.5f) {
                    const kest::test::Pixel p =
                        kest::test::pixel_at(frame, static_cast<int>(canvas.offset_x + x * canvas.scale),
                                             static_cast<int>(canvas.offset_y + y * canvas.scale));
                    darkest = std::min(darkest, p.r + p.g + p.b);
                }
            }
            return darkest;
        }
    };
    Picture picture() {
        kest::Renderer& renderer = harness.app.renderer;
        renderer.begin_frame();
        screen->render(harness.app, renderer);
        return {kest::test::read_frame(renderer), kest::fit_virtual_canvas(renderer, 1280.0f, 720.0f)};
    }

    ImportScreenServices services = counting_services();
    std::atomic<int> previews_made{0};
    kest::test::ScreenHarness harness{[this](const ScreenRequest& request) -> std::unique_ptr<kest::modules::KestModule> {
        if (request.kind != ScreenRequest::Kind::import_screen) return kest::modules::make_screen(request);
        return std::make_unique<ImportModule>(request.import_origin, request.quit_on_cancel, services);
    }};
    kest::test::FakeFileDialogs* dialogs = nullptr;
    ImportModule* screen = nullptr;

private:
    ImportScreenServices counting_services() {
        ImportScreenServices result = kest::modules::default_import_screen_services();
        result.make_preview = [this](kest::App&, kest::Renderer&, const PlayableStageEntry& entry) {
            ++previews_made;
            return !entry.sequence_json.empty();
        };
        return result;
    }
};

TEST_F(ImportScreen, ChoosingTheSameImageTwiceAddsItOnceAndSelectsIt) {
    start();
    harness.press(SDLK_INSERT);
    harness.frame();
    ASSERT_EQ(dialogs->requests.size(), 1u);
    const kest::FileDialogOptions& options = dialogs->requests[0].options;
    EXPECT_TRUE(options.allow_many);
    ASSERT_EQ(options.filters.size(), 2u);
    EXPECT_EQ(options.filters[0].pattern, "iso");
    EXPECT_EQ(options.filters[1].pattern, "*");
    EXPECT_TRUE(screen->dialog_pending());

    harness.press(SDLK_INSERT);  // one dialog at a time
    harness.frame();
    EXPECT_EQ(dialogs->requests.size(), 1u);

    dialogs->answer_last({"/discs/Strum\xc3\xa9 A.iso", "/discs/b.iso"});
    harness.frame();
    EXPECT_FALSE(screen->dialog_pending());
    ASSERT_EQ(screen->sources().size(), 2u);
    EXPECT_EQ(screen->sources()[0], kest::path_from_utf8("/discs/Strum\xc3\xa9 A.iso"));
    EXPECT_EQ(screen->selected_source(), 1);

    choose({"/discs/./Strum\xc3\xa9 A.iso", "/discs/x/../b.iso"});
    EXPECT_EQ(screen->sources().size(), 2u);
    EXPECT_EQ(screen->selected_source(), 1);
    choose({"/discs//Strum\xc3\xa9 A.iso"});
    EXPECT_EQ(screen->selected_source(), 0);

    choose({});  // the player cancelled the dialog
    EXPECT_EQ(screen->sources().size(), 2u);
    EXPECT_FALSE(screen->dialog_pending());

    harness.press(SDLK_DELETE);
    harness.frame();
    ASSERT_EQ(screen->sources().size(), 1u);
    EXPECT_EQ(screen->sources()[0], "/discs/b.iso");
    EXPECT_EQ(screen->selected_source(), 0);
    harness.press(SDLK_DELETE);
    harness.frame();
    EXPECT_TRUE(screen->sources().empty());
    EXPECT_EQ(screen->selected_source(), -1);
}

TEST_F(ImportScreen, AFailedDialogShowsItsErrorAndBackKeepsTheList) {
    harness.use_default_window_size();  // the pointer is placed by the default layout
    start();
    choose({"/discs/a.iso"});
    harness.press(SDLK_INSERT);
    harness.frame();
    dialogs->fail_last("");
    harness.frame();
    EXPECT_EQ(screen->state(), ImportModule::Error);
    EXPECT_EQ(screen->message(), kest::modules::file_dialog_failure_text(""));

    click_canvas(640.0f, 545.0f);  // Back
    EXPECT_EQ(screen->state(), ImportModule::Sources);
    EXPECT_TRUE(screen->message().empty());
    EXPECT_EQ(screen->sources().size(), 1u);
}

TEST_F(ImportScreen, AMissingDialogProgramTellsThePlayerWhatToInstallThenSdlsText) {
    harness.use_default_window_size();  // the pointer is placed by the default layout
    const std::string player_line =
        "The file dialog could not be opened. Install zenity or a desktop portal to choose disc images.";
    start();
    harness.press(SDLK_INSERT);
    harness.frame();
    dialogs->fail_last("");  // no text from the platform: the player's line alone
    harness.frames(2);
    ASSERT_EQ(screen->state(), ImportModule::Error);
    EXPECT_EQ(screen->message(), player_line);
    click_canvas(640.0f, 545.0f);  // Back

    // What SDL reports on a machine with neither zenity nor a desktop portal.
    const std::string sdl_text = "File dialog driver unsupported (supported values for "
                                 "SDL_HINT_FILE_DIALOG_DRIVER are 'zenity' and 'portal')";
    harness.press(SDLK_INSERT);
    harness.frame();
    dialogs->fail_last(sdl_text);
    harness.frames(2);
    ASSERT_EQ(screen->state(), ImportModule::Error);
    const auto& entries = screen->text_cache()->regular_entries();
    ASSERT_TRUE(entries.contains("error_detail"));
    ASSERT_TRUE(entries.contains("error_detail_1"));
    EXPECT_EQ(entries.at("error_detail").text, player_line) << "drawn whole, on a line of its own";
    EXPECT_EQ(entries.at("error_detail_1").text, sdl_text);
}

TEST_F(ImportScreen, ListRowsFollowTheSelectionBeyondFiveSources) {
    harness.use_default_window_size();  // the pointer is placed by the default layout
    start();
    std::vector<std::string> paths;
    for (int i = 1; i <= 7; ++i) paths.push_back("/discs/" + std::to_string(i) + ".iso");
    choose(paths);
    ASSERT_EQ(screen->selected_source(), 6);
    click_canvas(400.0f, 246.0f + 8.0f + 5.0f);  // first visible row: source 3
    EXPECT_EQ(screen->selected_source(), 2);
    click_canvas(400.0f, 246.0f + 8.0f + 38.0f * 4 + 5.0f);  // selection < 5: rows start at 1
    EXPECT_EQ(screen->selected_source(), 4);

    struct Case {
        float x, y;
        int compression;
    };
    for (const Case c : {Case{900.0f, 530.0f, 1}, Case{700.0f, 530.0f, 0}}) {
        click_canvas(c.x, c.y);
        EXPECT_EQ(screen->compression(), c.compression);
    }
    click_canvas(460.0f, 530.0f);  // Remove
    EXPECT_EQ(screen->sources().size(), 6u);
}

TEST_F(ImportScreen, CancelOnTheFirstRunEndsTheProgramElsewhereItLeaves) {
    start();
    harness.press(SDLK_ESCAPE);
    harness.frame();
    EXPECT_FALSE(harness.app.running);
}

TEST_F(ImportScreen, LeavingGoesBackToWhereTheScreenWasOpened) {
    start(true);  // asked for on the command line: origin 1
    EXPECT_TRUE(harness.app.running);
    harness.press(SDLK_ESCAPE);
    harness.frame();
    harness.frame();
    EXPECT_TRUE(harness.app.running);
    EXPECT_NE(harness.current<kest::modules::MainMenuModule>(), nullptr);

    ImportModule from_options(ImportModule::options_screen, 0, services);
    from_options.leave(harness.app);
    const auto* options = dynamic_cast<kest::modules::OptionsModule*>(harness.app.pending_module.get());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->entry(), 1);
}

// The whole path of a first start: a disc image made by xorriso is chosen, imported by the real
// importer, the catalog reopened, previews made, and the player continues to the title.
TEST_F(ImportScreen, ASyntheticDiscImageIsImportedThroughToTheTitle) {
    if (!kest::test::have_program("xorriso") || !kest::test::have_program("ffmpeg")) {
        GTEST_SKIP() << "needs xorriso and ffmpeg";
    }
    const fs::path tree = harness.root.path() / "disc";
    kest::test::write_ps2_disc(tree, {.movie = false});
    const fs::path image = harness.root.path() / "discs" / "Strum\xc3\xa9.iso";
    fs::create_directories(image.parent_path());
    kest::test::master_iso(tree, image);
    kest::Settings settings;
    settings.play_movies = false;
    ASSERT_TRUE(kest::save_settings(settings, kest::settings_file_path(harness.root.path())));

    start();
    choose({kest::path_to_generic_utf8(image)});
    harness.press(SDLK_RIGHT);  // Opus
    harness.frame();
    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_EQ(screen->state(), ImportModule::Importing);

    float highest = 0.0f;
    const bool ended = harness.frames_until(
        [&] {
            highest = std::max(highest, screen->progress().fraction);
            return screen->state() != ImportModule::Importing;
        },
        long_wait_frames);
    ASSERT_TRUE(ended);
    ASSERT_NE(screen->state(), ImportModule::Error) << screen->message();
    EXPECT_GT(highest, 0.5f);
    EXPECT_TRUE(fs::is_regular_file(harness.root.path() / "GAME_DATA/US/manifest.json"));
    EXPECT_TRUE(fs::is_regular_file(harness.root.path() / "GAME_DATA/content.json"));
    EXPECT_TRUE(harness.app.game_data.has_data);

    ASSERT_TRUE(harness.frames_until([&] { return screen->state() == ImportModule::Complete; }, 100));
    EXPECT_EQ(previews_made.load(), static_cast<int>(screen->previews().size()));
    EXPECT_EQ(screen->preview_index(), screen->previews().size());
    EXPECT_FALSE(kest::gamedata::build_playable_stage_list(harness.app.game_data, 0).empty());
    kest::Settings saved;
    ASSERT_TRUE(kest::load_settings(saved, kest::settings_file_path(harness.root.path())));
    EXPECT_EQ(saved.audio_import_compression, 1);

    harness.press(SDLK_RETURN);
    harness.frame();
    harness.frame();
    EXPECT_NE(harness.current<kest::modules::MainMenuModule>(), nullptr);
}

// Two difficulties of one stage share its sequence and model folder: one preview, made for the
// first of them, one per frame; a stage without a model folder gets none.
TEST_F(ImportScreen, PreviewsAreMadeOncePerStageOnePerFrame) {
    services.run_import = [this](auto&&...) { return import_stages_two_three_and_four(); };
    ASSERT_TRUE(import_until_previews());
    ASSERT_EQ(screen->previews().size(), 2u);
    EXPECT_EQ(screen->previews()[0].id, 20);
    EXPECT_EQ(screen->previews()[1].id, 40);
    EXPECT_EQ(screen->warning_count(), 2u);
    // The frame that collected the result drew its panel, and with it the first preview.
    EXPECT_EQ(previews_made.load(), 1);
    EXPECT_EQ(screen->preview_index(), 1u);
    harness.frame();
    EXPECT_EQ(previews_made.load(), 2);
    harness.frames(3);
    EXPECT_EQ(previews_made.load(), 2);
    EXPECT_EQ(screen->preview_failures(), 0u);
    EXPECT_EQ(screen->state(), ImportModule::Complete);
}

TEST_F(ImportScreen, APreviewThatTakesSeveralFramesKeepsItsPlaceUntilItAnswers) {
    services.run_import = [this](auto&&...) { return import_stages_two_three_and_four(); };
    std::vector<int> asked;
    services.make_preview = [&](kest::App&, kest::Renderer&, const PlayableStageEntry& entry) -> std::optional<bool> {
        asked.push_back(entry.id);
        if (std::count(asked.begin(), asked.end(), entry.id) < 3) return std::nullopt;
        return entry.id == 20;
    };
    ASSERT_TRUE(import_until_previews());
    harness.frames(8);
    EXPECT_EQ(asked, (std::vector<int>{20, 20, 20, 40, 40, 40}));
    EXPECT_EQ(screen->preview_index(), 2u);
    EXPECT_EQ(screen->preview_failures(), 1u);
    EXPECT_EQ(screen->state(), ImportModule::Complete);
}

// The complete panel's line counts the missing previews after one blank, like its other parts.
TEST_F(ImportScreen, TheCompletePanelCountsMissingPreviews) {
    services.run_import = [this](auto&&...) { return import_stages_two_three_and_four(); };
    services.make_preview = [](kest::App&, kest::Renderer&, const PlayableStageEntry& entry) -> std::optional<bool> {
        return entry.id == 20;
    };
    ASSERT_TRUE(import_until_previews());
    ASSERT_TRUE(harness.frames_until([&] { return screen->state() == ImportModule::Complete; }, 10));
    harness.frame();
    const auto& entries = screen->text_cache()->regular_entries();
    ASSERT_TRUE(entries.contains("complete_detail"));
    const std::string& detail = entries.at("complete_detail").text;
    EXPECT_TRUE(detail.starts_with("Your game is ready to play. ")) << detail;
    EXPECT_TRUE(detail.ends_with(" Missing previews: 1")) << detail;
    EXPECT_EQ(detail.find("  "), std::string::npos) << detail;
}

TEST_F(ImportScreen, ADamagedImageEndsInTheErrorPanelWithTheImportersMessage) {
    const fs::path image = harness.root.write("discs/damaged.iso", std::string(40000, '\x5a'));
    const RuntimeImportResult direct = kest::gamedata::RuntimeImporter::import_sources(
        {image}, harness.root.path() / "elsewhere", kest::convert::AudioCompression::flac, {});
    ASSERT_FALSE(direct.ok);
    ASSERT_FALSE(direct.message.empty());

    start();
    choose({kest::path_to_generic_utf8(image)});
    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_TRUE(wait_until_not_importing());
    EXPECT_EQ(screen->state(), ImportModule::Error);
    EXPECT_EQ(screen->message(), direct.message);
    harness.frames(3);  // the error panel draws the message

    harness.press(SDLK_RETURN);
    harness.frame();
    EXPECT_EQ(screen->state(), ImportModule::Sources);
    EXPECT_EQ(screen->sources(), std::vector<fs::path>{image});
}

// An import that kept two places from an earlier one and met nine damaged files: the completion
// panel lists all eleven lines, seven at a time, each naming its file, and Down scrolls to the
// last one.
TEST_F(ImportScreen, TheCompletionPanelListsEveryWarningAndWhatWasKept) {
    RuntimeImportResult damaged;
    damaged.ok = true;
    damaged.kept = {"US/STAGE01/AUDIO/PS2/ST01", "US/STAGE01/CHARTS/PS2/ST01.json"};
    for (int i = 1; i <= 8; ++i) {
        damaged.warnings.push_back("PROJECTS/STDATA/US/STAGE01/FILE" + std::to_string(i) + ".IMX: Invalid IMX magic");
    }
    // A damaged disc's bytes in a name: shown, but never as broken text.
    damaged.warnings.push_back("PROJECTS/STDATA/US/MAINMENU/MAINMENU.XGM: XGM texture 0 (\xf0\x9f\x01Z) is not IMX");
    services.run_import = [&](auto&&...) {
        one_playable_stage();
        return damaged;
    };
    start();
    choose({"/discs/damaged.iso"});
    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_TRUE(wait_until_not_importing());
    ASSERT_EQ(screen->state(), ImportModule::Complete) << screen->message();

    const std::string kept(kest::ui::localize("@ui.import.kept_from_before"));
    std::vector<std::string> expected{kept + damaged.kept[0], kept + damaged.kept[1]};
    expected.insert(expected.end(), damaged.warnings.begin(), damaged.warnings.end());
    EXPECT_EQ(screen->report_lines(), expected);

    const std::string scroll(kest::ui::localize("@ui.import.report_scroll"));
    harness.frame();
    EXPECT_EQ(shown("complete_detail"), std::string(kest::ui::localize("@ui.import.ready")) + kest::ui::localize("@ui.warnings") + "9");
    EXPECT_EQ(shown("report_range"), "1-7 / 11  " + scroll);
    EXPECT_EQ(report_rows_shown(), std::vector<std::string>(expected.begin(), expected.begin() + 7));

    for (int i = 0; i < 6; ++i) {
        harness.press(SDLK_DOWN);
        harness.frame();
    }
    EXPECT_EQ(screen->report_first(), 4u) << "no further than the last line";
    EXPECT_EQ(shown("report_range"), "5-11 / 11  " + scroll);
    const std::vector<std::string> last = report_rows_shown();
    EXPECT_EQ(last[6], "PROJECTS/STDATA/US/MAINMENU/MAINMENU.XGM: XGM texture 0 (???Z) is not IMX");
    EXPECT_EQ(last[0], expected[4]);

    // Each of the seven rows is drawn: dark text on the pale list box.
    const Picture drawn = picture();
    for (std::size_t i = 0; i < kest::modules::import_report_rows; ++i) {
        const float top = 342.0f + 24.0f * static_cast<float>(i);
        EXPECT_LT(drawn.darkest(top, top + 13.0f), 300) << "row " << i;
    }
    EXPECT_GT(drawn.darkest(335.0f, 340.0f), 450) << "the box above the first row";

    harness.press(SDLK_UP);
    harness.frame();
    EXPECT_EQ(screen->report_first(), 3u);
    harness.press(SDLK_RETURN);
    harness.frame();
    harness.frame();
    EXPECT_NE(harness.current<kest::modules::MainMenuModule>(), nullptr);
}

// A failed import's list sits under its error as the completion panel's does: the title and
// message move up, the message keeps to the lines that fit above the list, Up and Down scroll
// it, and going back to the source list drops it.
TEST_F(ImportScreen, AFailedImportListsItsWarningsUnderTheError) {
    harness.use_default_window_size();  // the pixels are read at the design size
    RuntimeImportResult failed;
    failed.message = "PS2 game chart/audio (US) import failed\nPS2 import did not convert any charts\n"
                     "PS2 import did not convert any stage audio cues";
    failed.kept = {"US/STAGE01/AUDIO/PS2/ST01"};
    for (int i = 1; i <= 8; ++i) {
        failed.warnings.push_back("PROJECTS/STDATA/US/STAGE0" + std::to_string(i) + "/ST0" + std::to_string(i) +
                                  "_N.CHC: Invalid CHC magic");
    }
    ASSERT_TRUE(import_answering(failed));
    ASSERT_EQ(screen->state(), ImportModule::Error);
    harness.frame();

    std::vector<std::string> expected{std::string(kest::ui::localize("@ui.import.kept_from_before")) + failed.kept[0]};
    expected.insert(expected.end(), failed.warnings.begin(), failed.warnings.end());
    EXPECT_EQ(screen->report_lines(), expected);
    EXPECT_EQ(report_rows_shown(), std::vector<std::string>(expected.begin(), expected.begin() + 7));
    const std::string scroll(kest::ui::localize("@ui.import.report_scroll"));
    EXPECT_EQ(shown("report_range"), "1-7 / 9  " + scroll);
    EXPECT_EQ(shown("error_detail"), "PS2 game chart/audio (US) import failed");
    EXPECT_EQ(shown("error_detail_1"), "PS2 import did not convert any charts...");
    EXPECT_EQ(shown("error_detail_2"), "(none)") << "a third line would run into the list's heading";

    const Picture drawn = picture();
    EXPECT_LT(drawn.darkest(216.0f, 240.0f), 300) << "the title, moved up";
    EXPECT_GT(drawn.darkest(242.0f, 254.0f), 450) << "between the title and the message";
    EXPECT_LT(drawn.darkest(256.0f, 270.0f), 300) << "the message's first line";
    EXPECT_LT(drawn.darkest(282.0f, 296.0f), 300) << "its second line";
    EXPECT_GT(drawn.darkest(298.0f, 309.0f), 450) << "clear of the list's heading";
    for (std::size_t i = 0; i < kest::modules::import_report_rows; ++i) {
        const float top = 342.0f + 24.0f * static_cast<float>(i);
        EXPECT_LT(drawn.darkest(top, top + 13.0f), 300) << "row " << i;
    }

    for (int i = 0; i < 4; ++i) {
        harness.press(SDLK_DOWN);
        harness.frame();
    }
    EXPECT_EQ(screen->report_first(), 2u) << "no further than the last line";
    EXPECT_EQ(shown("report_range"), "3-9 / 9  " + scroll);
    EXPECT_EQ(report_rows_shown()[6], expected[8]);
    harness.press(SDLK_UP);
    harness.frame();
    EXPECT_EQ(screen->report_first(), 1u);
    EXPECT_EQ(screen->state(), ImportModule::Error) << "scrolling stays on the panel";

    // Back to the list: a failed disc dialog then shows its own error without the old list.
    harness.press(SDLK_ESCAPE);
    harness.frame();
    ASSERT_EQ(screen->state(), ImportModule::Sources);
    EXPECT_TRUE(screen->report_lines().empty());
    EXPECT_EQ(screen->report_first(), 0u);
    harness.press(SDLK_INSERT);
    harness.frame();
    dialogs->fail_last("");
    harness.frames(2);
    ASSERT_EQ(screen->state(), ImportModule::Error);
    EXPECT_TRUE(screen->report_lines().empty());
    EXPECT_GT(picture().darkest(256.0f, 270.0f), 450) << "the dialog's message where it always was";
}

TEST_F(ImportScreen, AFailedImportWithoutWarningsDrawsItsErrorAsBefore) {
    harness.use_default_window_size();  // the pixels are read at the design size
    RuntimeImportResult failed;
    failed.message = "one\ntwo\nthree\nfour\nfive\nsix";
    ASSERT_TRUE(import_answering(failed));
    ASSERT_EQ(screen->state(), ImportModule::Error);
    harness.frame();

    EXPECT_TRUE(screen->report_lines().empty());
    const std::vector<std::string> lines{"one", "two", "three", "four", "five..."};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(shown(i == 0 ? std::string("error_detail") : "error_detail_" + std::to_string(i)), lines[i]);
    EXPECT_EQ(shown("report_line_0"), "(none)");
    EXPECT_FALSE(screen->text_cache()->bold_entries().contains("report_heading"));

    const Picture drawn = picture();
    EXPECT_GT(drawn.darkest(210.0f, 276.0f), 450) << "nothing moved up";
    EXPECT_LT(drawn.darkest(282.0f, 306.0f, 236.0f, 1040.0f), 300) << "the title";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float top = 350.0f + 26.0f * static_cast<float>(i);
        EXPECT_LT(drawn.darkest(top, top + 14.0f, 400.0f, 880.0f), 300) << "line " << i;
    }
}

// The list's heading says only what the list holds.
TEST_F(ImportScreen, TheReportHeadingNamesWhatTheListHolds) {
    RuntimeImportResult answer;
    answer.message = "PS2 game (US) import failed";
    services.run_import = [&answer](auto&&...) { return answer; };
    start();
    choose({"/discs/a.iso"});
    const std::vector<std::string> kept{"US/STAGE01/AUDIO/PS2/ST01"};
    const std::vector<std::string> warnings{"PROJECTS/STDATA/US/STAGE01/ST01_N.CHC: Invalid CHC magic"};
    struct Case {
        std::vector<std::string> kept, warnings;
        std::string heading;
    };
    const Case cases[] = {
        {{}, warnings, "What the import warned about:"},  // a first import keeps nothing
        {kept, {}, "What stayed from your earlier import:"},
        {kept, warnings, "What the import warned about, and what stayed from your earlier import:"},
    };
    for (const Case& c : cases) {
        answer.kept = c.kept;
        answer.warnings = c.warnings;
        harness.press(SDLK_RETURN);
        harness.frame();
        ASSERT_TRUE(wait_until_not_importing());
        ASSERT_EQ(screen->state(), ImportModule::Error);
        harness.frame();
        const auto& bold = screen->text_cache()->bold_entries();
        ASSERT_TRUE(bold.contains("report_heading"));
        EXPECT_EQ(bold.at("report_heading").text, c.heading);
        harness.press(SDLK_ESCAPE);
        harness.frame();
        ASSERT_EQ(screen->state(), ImportModule::Sources);
    }
}

// Each way a failure reaches the error panel with a disc's name in its text. The program's own
// line breaks stay (its first line is drawn as it made it); the name's line feed adds no line,
// and none of the name's raw bytes reaches the text renderer.
struct HostileFailure {
    const char* name;
    const char* chosen;  // appended to the name: the disc the player chose
    ImportScreenServices::ImportRunner run;  // empty: the program's importer
    bool dialog = false;  // instead of an import, the disc dialog fails naming the disc
    std::string first_line;
};

void PrintTo(const HostileFailure& c, std::ostream* out) { *out << c.name; }

class ImportHostileFailure : public ImportScreen, public testing::WithParamInterface<HostileFailure> {};

TEST_P(ImportHostileFailure, TheNameStaysOnOneLineAndPrintable) {
    const HostileFailure& c = GetParam();
    // A PS2 game disc copied to a folder: it is identified, so the builds run.
    harness.root.write("discs/" + hostile_name + "/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_903.03;1\n");
    fs::create_directories(harness.root.path() / "discs" / hostile_name / "PROJECTS/STDATA/US");
    const std::string disc = kest::path_to_generic_utf8(harness.root.path() / "discs" / hostile_name) + c.chosen;
    if (c.run) services.run_import = c.run;
    start();
    if (c.dialog) {
        harness.press(SDLK_INSERT);
        harness.frame();
        dialogs->fail_last("zenity: cannot read " + disc);
        harness.frames(2);
    } else {
        choose({disc});
        harness.press(SDLK_RETURN);
        harness.frame();
        ASSERT_TRUE(wait_until_not_importing());
        harness.frame();
    }
    ASSERT_EQ(screen->state(), ImportModule::Error);

    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string line = shown(i == 0 ? std::string("error_detail") : "error_detail_" + std::to_string(i));
        if (line == "(none)") break;
        EXPECT_TRUE(printable_line(line));
        lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with(c.first_line)) << lines[0];
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find(hostile_shown) != std::string::npos; }),
              1)
        << "the name on one line: " << testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ImportHostileFailure,
    testing::Values(
        // The importer's own failure: the image went missing after it was chosen.
        HostileFailure{"ImporterFails", ".iso", {}, false, "Could not open ISO: "},
        // A build fails with an error naming a disc file, under the importer's own first line.
        HostileFailure{"BuildFails", "",
                       [](const std::vector<fs::path>& discs, const fs::path& output_root,
                          kest::convert::AudioCompression compression,
                          const kest::gamedata::RuntimeImportProgressCallback& progress, std::stop_token stop) {
                           const kest::gamedata::BuildRunner build = [](const kest::convert::BuildRuntimeOptions& options) {
                               kest::convert::BuildRuntimeResult failed{false};
                               failed.errors = {"Could not read " + kest::path_to_generic_utf8(options.input) + "/A.IMX"};
                               return failed;
                           };
                           return kest::gamedata::RuntimeImporter::import_sources(build, discs, output_root, compression,
                                                                                  progress, std::move(stop));
                       },
                       false, "PlayStation 2 (US) import failed"},
        // The program's importer and build: the disc was replaced by an empty file after it was
        // identified, so the build's own error names it.
        HostileFailure{"DiscReplacedBeforeItsBuild", "",
                       [](const std::vector<fs::path>& discs, const fs::path& output_root,
                          kest::convert::AudioCompression compression,
                          const kest::gamedata::RuntimeImportProgressCallback& progress, std::stop_token stop) {
                           const kest::gamedata::BuildRunner build = [](const kest::convert::BuildRuntimeOptions& options) {
                               fs::remove_all(options.input);
                               std::ofstream(options.input).flush();
                               return kest::convert::build_runtime(options);
                           };
                           return kest::gamedata::RuntimeImporter::import_sources(build, discs, output_root, compression,
                                                                                  progress, std::move(stop));
                       },
                       false, "PlayStation 2 (US) import failed"},
        // Whatever escapes the importer.
        HostileFailure{"ImportThrows", "",
                       [](const std::vector<fs::path>& discs, auto&&...) -> RuntimeImportResult {
                           throw std::runtime_error("Could not read " + kest::path_to_generic_utf8(discs[0]));
                       },
                       false, "Could not read "},
        // The platform's text under the dialog's own line.
        HostileFailure{"DialogFails", "", {}, true, "The file dialog could not be opened."}),
    [](const testing::TestParamInfo<HostileFailure>& info) { return std::string(info.param.name); });

struct UnplayableCase {
    const char* name;
    std::function<void(const kest::test::GameDataBuilder&, const kest::test::TempRoot&)> write;
    ImportModule::State state;
};

void PrintTo(const UnplayableCase& c, std::ostream* out) { *out << c.name; }

class ImportPlayableCheck : public ImportScreen, public testing::WithParamInterface<UnplayableCase> {};

// A damaged disc copy can lose every chart while the import as a whole succeeds: the screen
// must not say the game is ready when stage select would find nothing to play. The catalog's
// stages of either platform count.
TEST_P(ImportPlayableCheck, NothingToPlayEndsInTheErrorPanel) {
    const UnplayableCase& c = GetParam();
    services.run_import = [&](auto&&...) {
        harness.data.region();
        c.write(harness.data, harness.root);
        RuntimeImportResult result;
        result.ok = true;
        result.warnings = {"PROJECTS/STDATA/US/STAGE02/ST02_N.CHC: Invalid CHC magic"};
        return result;
    };
    start();
    choose({"/discs/a.iso"});
    harness.press(SDLK_RETURN);
    harness.frame();
    bool completed = false;
    ASSERT_TRUE(harness.frames_until(
        [&] {
            completed = completed || screen->state() == ImportModule::Complete;
            return screen->state() != ImportModule::Importing && screen->state() != ImportModule::Previews;
        },
        long_wait_frames));
    harness.frames(2);
    EXPECT_EQ(screen->state(), c.state) << screen->message();
    if (c.state != ImportModule::Error) return;
    EXPECT_FALSE(completed);
    EXPECT_EQ(screen->message(), "The import completed, but GAME_DATA holds no playable stage.");
    EXPECT_EQ(shown("complete_detail"), "(none)");
    EXPECT_EQ(shown("error_detail"), screen->message());
    EXPECT_EQ(report_rows_shown()[0], "PROJECTS/STDATA/US/STAGE02/ST02_N.CHC: Invalid CHC magic");
}

const char* const stage_two_album = "PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 2 -c ST02_N\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportPlayableCheck,
    testing::Values(
        UnplayableCase{"NoAlbum", [](const auto&, const auto&) {}, ImportModule::Error},
        UnplayableCase{"EveryChartFailed", [](const auto& data, const auto&) { data.album(stage_two_album); },
                       ImportModule::Error},
        // An album that cannot be read lists nothing on either platform.
        UnplayableCase{"UnreadableAlbum",
                       [](const auto& data, const auto& root) { root.write(data.region_folder() / "album.json", "{"); },
                       ImportModule::Error},
        UnplayableCase{"PortableChartsOnly",
                       [](const auto& data, const auto& root) {
                           data.album(stage_two_album);
                           root.write(data.region_folder() / "STAGE02/CHARTS/PSP/ST02_N.json", "{}");
                       },
                       ImportModule::Complete},
        UnplayableCase{"OneChart",
                       [](const auto& data, const auto& root) {
                           data.album(stage_two_album);
                           root.write(data.region_folder() / "STAGE02/CHARTS/PS2/ST02_N.json", "{}");
                       },
                       ImportModule::Complete}),
    [](const testing::TestParamInfo<UnplayableCase>& info) { return std::string(info.param.name); });

TEST(ImportReportText, LinesKeepTheFileTheyName) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string shown;
    };
    const Case cases[] = {
        {"PROJECTS/A.IMX: bad", 112, "PROJECTS/A.IMX: bad"},
        {std::string(120, 'a'), 112, std::string(109, 'a') + "..."},
        {"X\xff\x01Y\x7f", 112, "X??Y?"},
        // An overlong slash and a surrogate are no characters either.
        {"a\xc0\xaf" "b\xed\xa0\x80", 112, "a??b???"},
        // "é" is two bytes: the cut never splits it.
        {"abcd\xc3\xa9" "fgh", 8, "abcd..."},
        {"abc\xc3\xa9", 5, "abc\xc3\xa9"},
    };
    for (const Case& c : cases) EXPECT_EQ(kest::modules::import_report_text(c.text, c.limit), c.shown) << c.text;
}

TEST_F(ImportScreen, AnImportThatThrowsShowsItsTextAndTheLoopGoesOn) {
    services.run_import = [](auto&&...) -> RuntimeImportResult { throw std::runtime_error("disc reader exploded"); };
    start();
    choose({"/discs/a.iso"});
    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_TRUE(wait_until_not_importing());
    EXPECT_EQ(screen->state(), ImportModule::Error);
    EXPECT_EQ(screen->message(), "disc reader exploded");
    EXPECT_TRUE(harness.app.running);
}

// A fake import the test steps through: each release of `step` reports one more file.
struct SteppedImport {
    std::counting_semaphore<1000> step{0};
    std::atomic<bool> stop_seen{false};
    std::atomic<bool> finish{false};
    std::function<void()> write_result;

    ImportScreenServices::ImportRunner runner() {
        return [this](const std::vector<fs::path>&, const fs::path&, kest::convert::AudioCompression,
                      const kest::gamedata::RuntimeImportProgressCallback& progress, std::stop_token stop) {
            RuntimeImportResult result;
            for (int i = 0; !finish; ++i) {
                if (stop.stop_requested()) {
                    stop_seen = true;
                    result.message = "stopped";
                    return result;
                }
                if (!step.try_acquire_for(std::chrono::milliseconds(5))) {
                    --i;
                    continue;
                }
                RuntimeImportProgress report;
                report.fraction = static_cast<float>(i % 100) / 100.0f;
                report.total = 1;
                report.label = "PS2 game";
                report.stage = "Converting data files";
                report.detail = "PROJECTS/STDATA/US/STAGE01/FILE_" + std::to_string(i) + ".IMX";
                progress(report);
            }
            if (write_result) write_result();
            result.ok = true;
            return result;
        };
    }
};

TEST_F(ImportScreen, InputDuringAnImportChangesNothingAndTheResultStillArrives) {
    SteppedImport import;
    import.write_result = [this] { one_playable_stage(); };
    services.run_import = import.runner();
    start();
    choose({"/discs/a.iso"});
    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_EQ(screen->state(), ImportModule::Importing);
    kest::Settings saved;
    ASSERT_TRUE(kest::load_settings(saved, kest::settings_file_path(harness.root.path())));
    EXPECT_EQ(saved.audio_import_compression, 0) << "the choice is saved when the import starts";

    harness.press(SDLK_ESCAPE);
    harness.frame();
    click_canvas(912.0f, 586.0f);  // where Cancel was
    harness.press(SDLK_INSERT);
    harness.frame();
    EXPECT_EQ(screen->state(), ImportModule::Importing);
    EXPECT_TRUE(harness.app.running);
    EXPECT_EQ(dialogs->requests.size(), 1u);

    import.finish = true;
    ASSERT_TRUE(wait_until_not_importing());
    EXPECT_EQ(screen->state(), ImportModule::Complete) << screen->message();
    EXPECT_TRUE(screen->previews().empty());
}

// The dialog was still open when the import started; its failure must not take the screen
// away from the import, whose result still arrives.
TEST_F(ImportScreen, ADialogFailingDuringAnImportLeavesTheImportItsPanel) {
    SteppedImport import;
    import.write_result = [this] { one_playable_stage(); };
    services.run_import = import.runner();
    start();
    choose({"/discs/a.iso"});
    harness.press(SDLK_INSERT);
    harness.frame();
    ASSERT_TRUE(screen->dialog_pending());
    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_EQ(screen->state(), ImportModule::Importing);

    const kest::test::LogCapture log;
    dialogs->fail_last("No portal");
    harness.frames(2);
    EXPECT_EQ(screen->state(), ImportModule::Importing);
    EXPECT_NE(log.err().find("[Kest Import] The file dialog could not be opened."), std::string::npos) << log.err();

    import.finish = true;
    ASSERT_TRUE(wait_until_not_importing());
    EXPECT_EQ(screen->state(), ImportModule::Complete) << screen->message();
}

TEST_F(ImportScreen, ClosingTheProgramDuringAnImportStopsItFirst) {
    SteppedImport import;
    services.run_import = import.runner();
    start();
    choose({"/discs/a.iso"});
    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_EQ(screen->state(), ImportModule::Importing);
    harness.app.shutdown();  // would wait for ever without the stop request
    EXPECT_TRUE(import.stop_seen);
}

TEST_F(ImportScreen, ALongImportKeepsTheTextureTableBounded) {
    SteppedImport import;
    services.run_import = import.runner();
    start();
    choose({"/discs/a.iso"});
    harness.press(SDLK_RETURN);
    harness.frame();
    const auto step_once = [&](int i) {
        import.step.release();
        const std::string expected = "FILE_" + std::to_string(i) + ".IMX";
        ASSERT_TRUE(harness.frames_until([&] { return screen->progress().detail.ends_with(expected); }, 20000));
        harness.frame();
    };
    for (int i = 0; i < 5; ++i) step_once(i);
    const std::size_t table = harness.app.textures.slots().size();
    const std::size_t entries = screen->text_cache()->regular_entries().size();
    for (int i = 5; i < 45; ++i) step_once(i);
    EXPECT_EQ(harness.app.textures.slots().size(), table);
    EXPECT_EQ(screen->text_cache()->regular_entries().size(), entries);
    import.finish = true;
    ASSERT_TRUE(wait_until_not_importing());
}

// A disc's name drawn as a source and, while importing, in the progress texts: one printable
// line each.
TEST_F(ImportScreen, DiscNamesInTheListAndTheProgressArePrintable) {
    std::atomic<bool> finish{false};
    services.run_import = [&finish](const std::vector<fs::path>&, const fs::path&, kest::convert::AudioCompression,
                                    const kest::gamedata::RuntimeImportProgressCallback& progress,
                                    std::stop_token stop) {
        progress({0.5f, 0, 1, "Disc " + hostile_name, "Reading " + hostile_name, "PROJECTS/" + hostile_name + "/A.IMX"});
        while (!finish && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return RuntimeImportResult{};
    };
    start();
    choose({"/discs/" + hostile_name + ".iso"});
    EXPECT_EQ(shown("row_path_0"), "/discs/" + hostile_shown + ".iso");

    harness.press(SDLK_RETURN);
    harness.frame();
    ASSERT_TRUE(harness.frames_until([&] { return !screen->progress().detail.empty(); }, long_wait_frames));
    harness.frame();
    EXPECT_EQ(shown("progress_source"), "Disc " + hostile_shown + "  1/1");
    EXPECT_EQ(shown("progress_status"), "Reading " + hostile_shown);
    EXPECT_EQ(shown("progress_file"), "PROJECTS/" + hostile_shown + "/A.IMX");
    finish = true;
    ASSERT_TRUE(wait_until_not_importing());
}

TEST_F(ImportScreen, BoldTextsWithoutTheBoldFontUseTheRegularSet) {
    fs::remove(harness.root.game_data() / "KEST/fonts/noto-sans.bold.ttf");
    start();
    choose({"/discs/a.iso"});
    const auto& cache = *screen->text_cache();
    ASSERT_TRUE(cache.loaded());
    EXPECT_TRUE(cache.bold_entries().empty());
    ASSERT_TRUE(cache.regular_entries().contains("row_number_0"));
    EXPECT_EQ(cache.regular_entries().at("row_number_0").text, "1.");
}

TEST_F(ImportScreen, WithoutFontsEveryTextIsBitmapText) {
    fs::remove(harness.root.game_data() / "KEST/fonts/noto-sans.regular.ttf");
    start();
    choose({"/discs/a.iso"});
    harness.press(SDLK_INSERT);
    harness.frame();
    dialogs->fail_last("No portal");
    harness.frames(2);
    EXPECT_EQ(screen->state(), ImportModule::Error);
    EXPECT_FALSE(screen->text_cache()->loaded());
    EXPECT_TRUE(screen->text_cache()->regular_entries().empty());
}

TEST(ImportTitleLayout, TheTitleKeepsClearOfTheIntroductionInSmallWindows) {
    // Window sizes and the canvas scale fit_virtual_canvas gives them; the title texture is
    // about ten times as wide as it is high.
    struct Case {
        float width, height;
    };
    for (const Case c : {Case{1280, 720}, Case{800, 600}, Case{640, 480}, Case{480, 270}, Case{1920, 1080}}) {
        const float s = std::min(c.width / 1280.0f, c.height / 720.0f);
        for (const float aspect : {9.8f, 4.0f, 20.0f}) {
            const kest::Rect title = kest::modules::import_title_rect(s, aspect);
            const float intro_top = 152.0f * s;
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", aspect " + std::to_string(aspect));
            EXPECT_LE(title.y + title.h, intro_top - 24.0f * s + 0.01f) << "the design gap to the introduction";
            EXPECT_GE(title.y, 52.0f * s - 0.01f) << "inside the panel";
            EXPECT_LE(title.w, 920.0f * s + 0.01f);
            EXPECT_NEAR(title.x + title.w / 2.0f, 640.0f * s, 0.01f);
            EXPECT_NEAR(title.w, title.h * aspect, 0.01f);
        }
    }
    // At the design size it is where the layout puts it: top 74, 54 high.
    const kest::Rect design = kest::modules::import_title_rect(1.0f, 9.8f);
    EXPECT_FLOAT_EQ(design.y, 74.0f);
    EXPECT_FLOAT_EQ(design.h, 54.0f);
    // At 800 x 600 the title stays as large as before; only its place changes.
    const float s = 600.0f / 720.0f < 800.0f / 1280.0f ? 600.0f / 720.0f : 800.0f / 1280.0f;
    EXPECT_NEAR(kest::modules::import_title_rect(s, 9.8f).h, 54.0f * std::sqrt(s), 0.01f);
}

TEST(ImportErrorLines, EachErrorOnItsOwnLineWrappedAtSpaces) {
    struct Case {
        std::string message;
        std::size_t width, max_lines;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // An import failure: the label's line, a blank line, then each error.
        {"Strumlord Portable chart/audio (US) import failed\n\nPSP import did not convert any stage audio cues",
         112, 5,
         {"Strumlord Portable chart/audio (US) import failed", "PSP import did not convert any stage audio cues"}},
        {"aaa bbb ccc", 7, 5, {"aaa bbb", "ccc"}},
        {"abcdefghij", 4, 5, {"abcd", "efgh", "ij"}},
        // "é" is two bytes: a cut never splits it.
        {"abc\xc3\xa9" "def", 4, 5, {"abc", "\xc3\xa9" "de", "f"}},
        {"one\ntwo\nthree", 10, 2, {"one", "two..."}},
        // A message made elsewhere keeps its line breaks; within a line a control or a byte that
        // is no UTF-8 shows as "?" before the width is counted.
        {"failed\n\nCould not read \x1b[31m\xc2\x9b\xff\xfe\r\t.iso", 112, 5, {"failed", "Could not read ?[31m?????.iso"}},
        {"\xc2\x9b\xc2\x9b\xc2\x9b\xc2\x9b", 3, 5, {"???", "?"}},
        {"", 10, 5, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kest::modules::import_error_lines(c.message, c.width, c.max_lines), c.lines) << c.message;
}

TEST(ImportDisplayText, LongTextsKeepTheirEnd) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string shown;
    };
    const std::string long_path = "/" + std::string(118, 'a') + std::string(81, 'b');
    const Case cases[] = {
        {"/discs/a.iso", 84, "/discs/a.iso"},
        {std::string(84, 'x'), 84, std::string(84, 'x')},
        {long_path, 84, "..." + std::string(81, 'b')},
        // "é" is two bytes: a cut inside it moves on to the next whole character.
        {"/xyz\xc3\xa9" "12345", 9, "...12345"},
        {"/xyz\xc3\xa9" "12345", 10, "...\xc3\xa9" "12345"},
        // Controls and bytes that are no UTF-8 show as "?", and the limit counts what is shown.
        {"/discs/a\n\x1b[31m\xc2\x9b\xff\xfe.iso", 84, "/discs/a??[31m???.iso"},
        {"\xc2\x9b" "abcdef", 7, "?abcdef"},
        {"\xc2\x9b\xc2\x9b" "ab", 4, "??ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(kest::modules::import_display_text(c.text, c.limit), c.shown) << c.text;
}

TEST(ImportPolkaDot, ASoftDiscInTheMiddle) {
    const std::vector<std::uint8_t> pixels = kest::modules::make_polka_dot_pixels();
    ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
    const auto alpha = [&](int x, int y) { return pixels[(static_cast<std::size_t>(y) * 64 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(31, 31), 255);
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 8), 94);  // on the soft edge: d = 23.505, round(255 x 1.285 / 3.5)
    EXPECT_EQ(pixels[0], 255);
}

}  // namespace
