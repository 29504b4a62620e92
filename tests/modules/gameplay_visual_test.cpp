// The visual-profile editor in the real App on synthetic game data: navigation and rows as
// tables of scripted input, the colour picker and its hex field, saving and loading profiles
// through the dialog seam, the menu font choice with a broken font file, and the label
// textures across font changes and window resizes.
#include "modules/gameplay_visual_module.hpp"

#include "core/language.hpp"
#include "core/localize.hpp"
#include "core/text.hpp"
#include "core/visual_profile.hpp"
#include "modules/options_module.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "support/fake_file_dialogs.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kest::Color;
using kest::ScreenRequest;
using kest::modules::EditorRow;
using kest::modules::EditorSection;
using kest::modules::GameplayVisualModule;
using kest::test::ScreenHarness;

// Screen factory for the harness: a main-menu request is answered with a fresh visual-profile
// editor, given null, and every other request goes to the program's factory, so the tests run the
// real App with the editor in the main menu's place.
std::unique_ptr<kest::modules::KestModule> editor_first(const ScreenRequest& request) {
    if (request.kind == ScreenRequest::Kind::main_menu) return kest::modules::make_visual_profile_editor_screen(nullptr);
    return kest::modules::make_screen(request);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so
// comparisons of two missing files would pass.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Compares each channel within 1e-3, which absorbs float rounding in values such as 136 / 255
// after a trip through the picker or a profile file; `what` names the failing case.
void expect_colour(const Color& actual, const Color& expected, const std::string& what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-3f) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-3f) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-3f) << what;
    EXPECT_NEAR(actual.a, expected.a, 1e-3f) << what;
}

// Fixture that runs the editor in the real App; the profile and picker fixtures build on it.
class VisualEditor : public testing::Test {
protected:
    // The harness member is already built here, so the synthetic region and main-menu data exist
    // before any test calls start().
    VisualEditor() {
        harness.data.region();
        harness.data.main_menu();
    }
    // One frame after start lets the editor lay out and draw once, so row hit tests and label
    // textures exist before the first input.
    void start() {
        ASSERT_TRUE(harness.start()) << harness.start_errors;
        ASSERT_NE(editor(), nullptr);
        harness.frame();
    }
    // Null whenever the current screen is not the editor, for example after leaving for the
    // options screen.
    GameplayVisualModule* editor() const { return harness.current<GameplayVisualModule>(); }
    // Each key gets its own frame, so a key that changes section is handled before the next one
    // reads the cursor.
    void keys(std::initializer_list<SDL_Keycode> sequence) {
        for (const SDL_Keycode key : sequence) {
            harness.press(key);
            harness.frame();
        }
    }
    void repeat(SDL_Keycode key, int count) {
        for (int i = 0; i < count; ++i) keys({key});
    }
    // The event keeps only the pointer to `text`, so callers pass literals that outlive the frame
    // that handles it.
    void type(const char* text) {
        SDL_Event event{};
        event.type = SDL_EVENT_TEXT_INPUT;
        event.text.text = text;
        event.text.windowID = SDL_GetWindowID(harness.app.window.get());
        SDL_PushEvent(&event);
        harness.frame();
    }
    // Pushes only a key-down with left Ctrl held, which is all the paste shortcut needs; no key-up
    // follows.
    void ctrl(SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_EVENT_KEY_DOWN;
        event.key.key = key;
        event.key.down = true;
        event.key.mod = SDL_KMOD_LCTRL;
        event.key.windowID = SDL_GetWindowID(harness.app.window.get());
        SDL_PushEvent(&event);
        harness.frame();
    }
    // A left click at a point of the colour picker's 500 x 480 panel (the window is 1280 x 720,
    // so the panel sits at (390, 120) at scale 1).
    void click_picker(float x, float y) {
        // Worked offset: (1280 - 500) / 2 = 390 and (720 - 480) / 2 = 120, so the panel point
        // (100, 414) lands at window (490, 534).
        harness.click(SDL_BUTTON_LEFT, 390.0f + x, 120.0f + y);
        harness.frame();
    }
    // Main, trace line, the first colour row: the picker on the idle trace colour.
    void open_trace_colour() {
        // Down twice reaches the trace-line row of main, Return opens it, Down moves to its first
        // colour row and Return opens the picker; target 1 is checked so a changed row order fails
        // here rather than in each case.
        keys({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_RETURN});
        ASSERT_EQ(editor()->colour_target(), 1);
    }
    // A new editor with no remembered cursors; the old one leaves first, since leaving stores
    // its cursor.
    void reopen() {
        // An empty module replaces the editor first, so the old editor leaves and stores its
        // cursor before menu_memory is cleared; otherwise that stored cursor would reach the new
        // editor.
        harness.app.pending_module = std::make_unique<kest::modules::KestModule>();
        harness.frame();
        harness.app.menu_memory = {};
        harness.app.pending_module = kest::modules::make_visual_profile_editor_screen(nullptr);
        harness.frame();
    }
    // A reference into the live settings, so tests can both seed the colour the picker opens on
    // and read what it wrote back.
    Color& trace_idle() { return harness.app.settings.gameplay_visual.trace_idle_color; }

    // Built with editor_first, so the App starts on the editor rather than the main menu.
    ScreenHarness harness{editor_first};
};

TEST_F(VisualEditor, NavigationBetweenSections) {
    struct Case {
        const char* name;
        std::vector<SDL_Keycode> keys;
        EditorSection section;
        int cursor;
    };
    // Up from row 0 landing on 7 shows that main has eight rows, 0 to 7, with back last.
    const std::vector<Case> cases = {
        {"first entry: main on the menu-font row", {}, EditorSection::main, 0},
        {"up on the first row wraps to back", {SDLK_UP}, EditorSection::main, 7},
        {"down on back wraps to the first row", {SDLK_UP, SDLK_DOWN}, EditorSection::main, 0},
        {"aiming opens its section", {SDLK_DOWN, SDLK_RETURN}, EditorSection::aiming, 0},
        {"vision cone from aiming", {SDLK_DOWN, SDLK_RETURN, SDLK_RETURN}, EditorSection::vision_cone, 0},
        {"cancel from the vision cone returns to aiming",
         {SDLK_DOWN, SDLK_RETURN, SDLK_RETURN, SDLK_ESCAPE}, EditorSection::aiming, 0},
        {"cancel from aiming returns to main where it left",
         {SDLK_DOWN, SDLK_RETURN, SDLK_ESCAPE}, EditorSection::main, 1},
        {"the back row goes back too", {SDLK_DOWN, SDLK_RETURN, SDLK_UP, SDLK_RETURN}, EditorSection::main, 1},
        {"a section's cursor is remembered",
         {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_ESCAPE, SDLK_RETURN},
         EditorSection::notes, 3},
    };
    // The App starts once; each case then reopens the editor with memory cleared, so no case
    // inherits another's cursor.
    start();
    for (const Case& c : cases) {
        reopen();
        ASSERT_NE(editor(), nullptr) << c.name;
        for (const SDL_Keycode key : c.keys) keys({key});
        EXPECT_EQ(editor()->section(), c.section) << c.name;
        EXPECT_EQ(editor()->cursor(), c.cursor) << c.name;
    }
}

// The second frame lets the pending options screen take over; the settings file's existence shows
// that leaving wrote the settings.
TEST_F(VisualEditor, CancelOnMainLeavesForTheOptionsScreen) {
    start();
    keys({SDLK_ESCAPE});
    harness.frame();
    auto* options = harness.current<kest::modules::OptionsModule>();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(std::filesystem::exists(kest::settings_file_path(harness.root.path())));
}

TEST_F(VisualEditor, RowsStepAndConfirmThroughInput) {
    start();
    kest::Settings& settings = harness.app.settings;
    // Guards: right on the face-button style with no sets installed stays on the original.
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
    // Four Downs from row 0 reach row 4 of main, and Return opens guards on its first row, the
    // face-button style.
    ASSERT_EQ(editor()->section(), EditorSection::guards);
    keys({SDLK_RIGHT});
    EXPECT_EQ(settings.gameplay_visual.guard_icon_set, "");
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN});
    ASSERT_EQ(editor()->row_kind(editor()->cursor()), EditorRow::guard_rail_width);
    keys({SDLK_RETURN});
    // The width starts at 0.5 and one confirm adds one step of 0.05; two Lefts then take it to
    // 0.45.
    EXPECT_NEAR(settings.gameplay_visual.guard_rail_scale, 0.55f, 1e-5f) << "confirm steps a number by +1";
    keys({SDLK_LEFT, SDLK_LEFT});
    EXPECT_NEAR(settings.gameplay_visual.guard_rail_scale, 0.45f, 1e-5f);
    // Two rows below the width is the d-pad toggle for guard notes; confirming flips it to on.
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
    EXPECT_TRUE(settings.guard_notes_accept_dpad);
    EXPECT_EQ(editor()->row_value_text(harness.app, editor()->cursor()), "@ui.on_upper");
    // The row below the toggle resets both the toggle and the rail width to their defaults (false
    // and 0.5).
    keys({SDLK_DOWN, SDLK_RETURN});  // reset default
    EXPECT_FALSE(settings.guard_notes_accept_dpad);
    EXPECT_NEAR(settings.gameplay_visual.guard_rail_scale, 0.5f, 1e-5f);
    // From the reset row, two Ups land on the row just below the rail width, a colour row whose
    // confirm opens the picker on target 11.
    keys({SDLK_UP, SDLK_UP, SDLK_RETURN});
    EXPECT_EQ(editor()->colour_target(), 11) << "confirm on a colour row opens the picker";
}

TEST_F(VisualEditor, MouseRowsAndTheRightButton) {
    harness.use_default_window_size();  // the pointer is placed by the default layout
    start();
    // Row 1 (aiming) of main: x 134..1146, y 214..254 at scale 1.
    harness.click(SDL_BUTTON_RIGHT, 400.0f, 234.0f);
    harness.frame();
    // A right click on a list row neither opens the section nor leaves main.
    EXPECT_EQ(editor()->section(), EditorSection::main) << "a right click neither confirms nor leaves";
    // The same point with the left button opens row 1, aiming.
    harness.click(SDL_BUTTON_LEFT, 400.0f, 234.0f);
    harness.frame();
    EXPECT_EQ(editor()->section(), EditorSection::aiming);
    // A wheel over the preview column side of the panel is outside the list: nothing scrolls.
    EXPECT_EQ(editor()->row_at(400.0f, 130.0f), -1);
}

// One picker scenario: `actions` runs after the picker is open on the idle trace colour, then the
// hex text, its validity, whether the picker is still open and the stored colour are checked.
struct PickerCase {
    const char* name;
    std::function<void()> actions;
    const char* hex;  // null: not checked
    bool valid;
    bool open;
    Color colour;
};

using VisualEditorPicker = VisualEditor;

TEST_F(VisualEditorPicker, HexFieldAndButtons) {
    harness.use_default_window_size();  // the pointer is placed by the default layout
    // Starting colour: 16 and 213 are 0x10 and 0xD5, which is why the first preset's code reads
    // #10D5FFFF with alpha FF.
    const Color idle{16.0f / 255.0f, 213.0f / 255.0f, 1.0f, 0.92f};
    const Color orange{1.0f, 136.0f / 255.0f, 0.0f, 0.92f};
    // Builds an action that clicks the hex field, which focuses it with all text selected, and
    // then types `text` over the selection.
    const auto typed = [this](const char* text) {
        return [this, text] {
            click_picker(100, 414);  // the hex field: focus with everything selected
            type(text);
        };
    };
    // Builds an action that runs `first` and then `second`, so one case can type and then press a
    // key.
    const auto then = [](std::function<void()> first, std::function<void()> second) {
        return [first, second] {
            first();
            second();
        };
    };
    // Builds an action that sets the clipboard and presses Ctrl+V; the raw clipboard text stays in
    // the field while only its code is read.
    const auto pasted = [this](const char* clipboard) {
        return [this, clipboard] {
            SDL_SetClipboardText(clipboard);
            ctrl(SDLK_V);
        };
    };
    // Panel point (424, 98), the first preset swatch.
    const auto first_preset = [this] { click_picker(424, 98); };
    const std::vector<PickerCase> cases = {
        {"typed code replaces the selected text", typed("ff8800"), "FF8800", true, true, orange},
        {"a sign and two digits is invalid and keeps the colour", typed("#12"), "#12", false, true, idle},
        {"a tenth character is ignored", typed("#FF8800AA1"), "#FF8800AA", true, true,
         {1.0f, 136.0f / 255.0f, 0.0f, 170.0f / 255.0f}},
        {"a sign after a digit and other letters are skipped", typed("1#2xyz3456"), "123456", true, true,
         {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0.92f}},
        {"backspace removes the last character", then(typed("ff88000"), [this] { keys({SDLK_BACKSPACE}); }),
         "FF8800", true, true, orange},
        {"paste keeps the clipboard text and reads the code", pasted("  #00ff00cc\n"), "  #00ff00cc\n", true, true,
         {0.0f, 1.0f, 0.0f, 0.8f}},
        {"pasting a word marks the field invalid", pasted("green"), "green", false, true, idle},
        {"a preset sets alpha 1", first_preset, "#10D5FFFF", true, true, {16.0f / 255.0f, 213.0f / 255.0f, 1.0f, 1.0f}},
        {"escape while typing cancels and restores", then(typed("ff0000"), [this] { keys({SDLK_ESCAPE}); }), nullptr,
         true, false, idle},
        {"enter while typing a valid code keeps it", then(typed("ff0000"), [this] { keys({SDLK_RETURN}); }), nullptr,
         true, false, {1.0f, 0.0f, 0.0f, 0.92f}},
        {"done with an invalid code only focuses the field",
         then(typed("12"), [this] {
             // Tab takes focus off the hex field before the done button at (188, 458) is clicked,
             // so the case checks that done, not typing, brings the focus back.
             keys({SDLK_TAB});
             click_picker(188, 458);
         }),
         "12", false, true, idle},
        {"the cancel button restores", then(first_preset, [this] { click_picker(312, 458); }), nullptr, true, false,
         idle},
        {"a right click cancels", then(first_preset, [this] {
             // Window point (600, 300) lies inside the panel (390..890 by 120..600), so a right
             // click cancels even over the picker.
             harness.click(SDL_BUTTON_RIGHT, 600.0f, 300.0f);
             harness.frame();
         }),
         nullptr, true, false, idle},
    };
    start();
    for (const PickerCase& c : cases) {
        // The colour is reset before reopening, since earlier cases may have changed it, and the
        // picker reads it when it opens.
        trace_idle() = idle;
        reopen();
        open_trace_colour();
        c.actions();
        // Cases with a null hex are those that close the picker, where the field's text is not
        // checked.
        if (c.hex != nullptr) {
            EXPECT_EQ(editor()->hex_text(), c.hex) << c.name;
        }
        EXPECT_EQ(editor()->hex_valid(), c.valid) << c.name;
        EXPECT_EQ(editor()->colour_target() != 0, c.open) << c.name;
        expect_colour(trace_idle(), c.colour, c.name);
        // A picker left open is dismissed before the next case reopens the editor.
        if (editor()->colour_target() != 0) keys({SDLK_ESCAPE, SDLK_ESCAPE});
    }
}

// After a paste the field is taking text with everything selected, so typing "abcdef" replaces the
// pasted code and shows upper case.
TEST_F(VisualEditorPicker, PasteSelectsAllAndStartsTyping) {
    start();
    open_trace_colour();
    SDL_SetClipboardText("#123456");
    ctrl(SDLK_V);
    EXPECT_TRUE(editor()->text_input_active());
    EXPECT_TRUE(editor()->select_all());
    type("abcdef");
    EXPECT_EQ(editor()->hex_text(), "ABCDEF") << "the next typed text replaces the pasted one";
}

TEST_F(VisualEditorPicker, KeyboardMovesInTheSquareAndAroundTheHue) {
    start();
    // HSV of (0.5, 0.25, 0.25): saturation (0.5 - 0.25) / 0.5 = 0.5, value 0.5, hue 0.
    trace_idle() = {0.5f, 0.25f, 0.25f, 1.0f};
    open_trace_colour();
    const float hue = editor()->hue();
    const float saturation = editor()->saturation();
    keys({SDLK_LEFT});
    // One Left lowers saturation by 0.02, to 0.48.
    EXPECT_NEAR(editor()->saturation(), saturation - 0.02f, 1e-5f);
    // Thirty more steps would reach 0.48 - 0.60 = -0.12; the picker clamps at 0.
    repeat(SDLK_LEFT, 30);
    EXPECT_EQ(editor()->saturation(), 0.0f) << "stops at 0";
    trace_idle() = {0.5f, 0.25f, 0.25f, 1.0f};
    // The setting is restored and given to the picker again, since Left left saturation at 0.
    editor()->set_edit_colour(harness.app, trace_idle());
    repeat(SDLK_PAGEDOWN, 180);
    EXPECT_NEAR(editor()->hue(), hue, 1e-3f) << "180 one-degree steps go round once";
    keys({SDLK_TAB});
    // Tab moves keyboard focus from the square to the hue control.
    EXPECT_TRUE(editor()->picker_focus_on_hue());
}

TEST_F(VisualEditorPicker, DraggingPastTheSquareKeepsSaturationAtOne) {
    harness.use_default_window_size();  // the pointer is placed by the default layout
    start();
    open_trace_colour();
    // The press starts at panel point (100, 200), window (490, 320), inside the square.
    harness.mouse_move(390.0f + 100.0f, 120.0f + 200.0f);
    harness.mouse_button(SDL_BUTTON_LEFT, 490.0f, 320.0f, true);
    harness.frame();
    // Panel point (900, 80) is far to the right of and above the square, so both saturation and
    // value clamp at 1.
    harness.mouse_move(390.0f + 900.0f, 120.0f + 80.0f);
    harness.frame();
    EXPECT_EQ(editor()->saturation(), 1.0f);
    EXPECT_EQ(editor()->value(), 1.0f);
    // The release at window x 1290, outside the 1280-wide window, ends the drag so it does not
    // carry into later frames.
    harness.mouse_button(SDL_BUTTON_LEFT, 1290.0f, 200.0f, false);
    harness.frame();
}

// Adds the fake file dialogs, installed after start, and a helper that drives the save and load
// rows.
class VisualEditorProfiles : public VisualEditor {
protected:
    void start_with_dialogs() {
        start();
        dialogs = &kest::test::install_fake_file_dialogs(harness.app);
    }
    // Main row 5 (save) or 6 (load), confirmed; the answer, then one frame to poll it.
    void run_dialog(int row, std::vector<std::string> answer) {
        // Reopening puts the cursor on row 0, so `row` Downs land on the intended row.
        reopen();
        repeat(SDLK_DOWN, row);
        keys({SDLK_RETURN});
        ASSERT_TRUE(editor()->dialog_open());
        // The answer is delivered during the next frame, which the editor polls; an empty answer
        // acts as a cancelled dialog.
        dialogs->answer_last(std::move(answer));
        harness.frame();
        EXPECT_FALSE(editor()->dialog_open());
    }
    // Profiles live under a "profiles" folder of the test root.
    std::filesystem::path profile(const char* name) const { return harness.root.path() / "profiles" / name; }

    kest::test::FakeFileDialogs* dialogs = nullptr;
};

TEST_F(VisualEditorProfiles, SaveAndReopenGiveTheSameProfile) {
    start_with_dialogs();
    kest::Settings& settings = harness.app.settings;
    // Values from the gameplay block and from the top-level settings, so the round trip covers
    // both parts of a profile.
    settings.gameplay_visual.cone_length = 180.0f;
    settings.gameplay_visual.note_color = {0.1f, 0.2f, 0.3f, 0.4f};
    settings.view_cone_on_target_fill_color = {0.9f, 0.8f, 0.7f, 0.6f};
    run_dialog(5, {kest::path_to_generic_utf8(profile("myprofile"))});
    const auto& request = dialogs->requests.front();
    EXPECT_TRUE(request.save);
    ASSERT_EQ(request.options.filters.size(), 1u);
    EXPECT_EQ(request.options.filters[0].pattern, "json");
    EXPECT_TRUE(request.options.default_location.ends_with("Save/visual_profiles/style.json"));
    EXPECT_TRUE(std::filesystem::is_directory(harness.root.path() / "Save" / "visual_profiles"));
    ASSERT_TRUE(std::filesystem::exists(profile("myprofile.json"))) << "a name without extension gets .json";
    EXPECT_EQ(editor()->status_text(), kest::ui::localize("@ui.profile_saved"));

    // Every value is changed and the settings file removed, so both restored values and a
    // rewritten file can only come from the load.
    settings.gameplay_visual.cone_length = 60.0f;
    settings.gameplay_visual.note_color = {1.0f, 1.0f, 1.0f, 1.0f};
    settings.view_cone_on_target_fill_color = {0.0f, 0.0f, 0.0f, 0.0f};
    std::filesystem::remove(kest::settings_file_path(harness.root.path()));
    run_dialog(6, {kest::path_to_generic_utf8(profile("myprofile.json"))});
    EXPECT_FALSE(dialogs->requests.back().save);
    EXPECT_EQ(editor()->status_text(), kest::ui::localize("@ui.profile_loaded"));
    EXPECT_EQ(settings.gameplay_visual.cone_length, 180.0f);
    expect_colour(settings.view_cone_on_target_fill_color, {0.9f, 0.8f, 0.7f, 0.6f}, "view cone");
    EXPECT_TRUE(std::filesystem::exists(kest::settings_file_path(harness.root.path())))
        << "a loaded profile is written to the settings at once";

    // Saving the loaded settings again gives the same bytes, so a load followed by a save is
    // exact.
    ASSERT_TRUE(kest::save_visual_profile(settings, profile("again.json")));
    EXPECT_EQ(read_file(profile("again.json")), read_file(profile("myprofile.json")));

    run_dialog(5, {kest::path_to_generic_utf8(profile("style.txt"))});
    EXPECT_TRUE(std::filesystem::exists(profile("style.txt"))) << "an extension the player typed is kept";
}

TEST_F(VisualEditorProfiles, BrokenProfilesAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        const char* bytes;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"a later version", R"({"version": 2, "gameplay_visual": {}})", "Unsupported visual profile format"},
        {"no gameplay block", R"({"version": 1})", "Invalid visual profile"},
        {"no version", R"({"gameplay_visual": {}})", "Missing JSON field: version"},
    };
    start_with_dialogs();
    kest::Settings& settings = harness.app.settings;
    for (const Case& c : cases) {
        // The marker value is reset before each load; it must survive every refused profile.
        settings.gameplay_visual.cone_length = 123.0f;
        const auto file = harness.root.write(std::filesystem::path("profiles") / "broken.json", c.bytes);
        run_dialog(6, {kest::path_to_generic_utf8(file)});
        EXPECT_EQ(editor()->status_text(), c.status) << c.name;
        EXPECT_EQ(settings.gameplay_visual.cone_length, 123.0f) << c.name;
    }
    // JSON cut off after its first member; only a non-empty status is required, since the parser's
    // own message is not fixed here.
    harness.root.write(std::filesystem::path("profiles") / "broken.json", "{\"version\": 1,");
    run_dialog(6, {kest::path_to_generic_utf8(profile("broken.json"))});
    EXPECT_FALSE(editor()->status_text().empty()) << "a JSON error is shown";
    EXPECT_EQ(settings.gameplay_visual.cone_length, 123.0f);

    // An empty answer is a cancelled dialog.
    run_dialog(6, {});
    EXPECT_EQ(editor()->status_text(), "") << "a cancelled dialog clears the status line";

    // The first Return opens a dialog; the second, while it is open, must not add a request.
    keys({SDLK_RETURN, SDLK_RETURN});  // the cursor is still on the load row
    // Worked count: three table cases, the truncated file and the cancel make five requests,
    // cases.size() + 2; the one open now makes cases.size() + 3.
    EXPECT_EQ(dialogs->requests.size(), cases.size() + 3) << "a second confirm while a dialog is open is ignored";
    // A failed dialog's text becomes the status line as it is.
    dialogs->fail_last("no portal");
    harness.frame();
    EXPECT_EQ(editor()->status_text(), "no portal");
}

TEST_F(VisualEditor, BrokenFontIsRefusedAndKeepsTheOldFont) {
    // Written before start, so the font list scan includes the broken file.
    harness.root.write("GAME_DATA/KEST/fonts/broken.ttf", "this is not a TrueType font");
    start();
    // Row 0 of main, the menu-font row, opens the font list.
    keys({SDLK_RETURN});
    ASSERT_EQ(editor()->section(), EditorSection::menu_font);
    const auto& entries = editor()->font_entries();
    const auto find = [&](const std::string& file) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto& e) { return e.key.ends_with("/" + file); });
        // Row numbers in the list are entry index + 1, because row 0 is the language's own font.
        return it == entries.end() ? -1 : static_cast<int>(it - entries.begin()) + 1;
    };
    const int broken = find("broken.ttf");
    const int display = find("display.ttf");
    ASSERT_GT(broken, 0);
    ASSERT_GT(display, 0);
    // A reference into the settings' style entry for the current language, so it shows each change
    // the editor makes.
    const std::string& font = harness.app.settings.interface_styles[harness.app.settings.ui_language].fonts[0];

    repeat(SDLK_DOWN, broken);
    keys({SDLK_RETURN});
    EXPECT_EQ(editor()->status_text(), kest::ui::localize("@ui.interface.invalid_font"));
    EXPECT_EQ(editor()->section(), EditorSection::menu_font) << "stays in the font list";
    EXPECT_EQ(font, "");
    EXPECT_EQ(kest::ui::language_state().custom_font, "");

    const std::uint32_t generation = kest::ui::language_state().text_generation;
    const std::uint32_t old_label = editor()->label_slots()[0].normal_texture;
    ASSERT_NE(old_label, 0u);
    // Moves by the distance between the two rows, whichever way it lies.
    repeat(display > broken ? SDLK_DOWN : SDLK_UP, std::abs(display - broken));
    keys({SDLK_RETURN});
    EXPECT_EQ(editor()->section(), EditorSection::main) << "back where the list was opened";
    EXPECT_EQ(font, entries[static_cast<std::size_t>(display - 1)].key);
    EXPECT_EQ(kest::ui::language_state().custom_font, font);
    EXPECT_GT(kest::ui::language_state().text_generation, generation);
    EXPECT_NE(read_file(kest::settings_file_path(harness.root.path())).find(font), std::string::npos);
    const std::uint32_t new_label = editor()->label_slots()[0].normal_texture;
    EXPECT_NE(new_label, 0u);
    EXPECT_NE(new_label, old_label) << "a font change redraws the shared labels under new names";

    // The cursor is back on main's menu-font row, so Return opens the list again.
    keys({SDLK_RETURN});
    EXPECT_EQ(editor()->cursor(), display) << "the list opens on the current font";
    // Up `display` times returns to row 0.
    repeat(SDLK_UP, display);
    keys({SDLK_RETURN});
    EXPECT_EQ(font, "") << "row 0 is the language's own font";
}

TEST_F(VisualEditor, PreviewsDrawInEverySectionThroughTheirCycles) {
    struct Case {
        const char* name;
        std::vector<SDL_Keycode> keys;
        EditorSection section;
    };
    const std::vector<Case> cases = {
        {"vision cone", {SDLK_DOWN, SDLK_RETURN, SDLK_RETURN}, EditorSection::vision_cone},
        {"aim arrow", {SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_RETURN}, EditorSection::aim_arrow},
        {"centre nub", {SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, EditorSection::centre_nub},
        {"trace line", {SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, EditorSection::trace_line},
        {"notes", {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, EditorSection::notes},
        {"guards", {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, EditorSection::guards},
    };
    start();
    // One frame to settle, then the draw calls of a single main frame are counted as the baseline.
    harness.frame();
    const std::uint64_t before_main = harness.app.renderer.draw_call_count();
    harness.frame();
    const std::uint64_t main_calls = harness.app.renderer.draw_call_count() - before_main;
    // A longer cone, so the vision-cone preview covers more of the screen.
    harness.app.settings.gameplay_visual.cone_length = 240.0f;
    for (const Case& c : cases) {
        reopen();
        for (const SDL_Keycode key : c.keys) keys({key});
        ASSERT_EQ(editor()->section(), c.section) << c.name;
        // Past a full guard cycle (4 s) and a note-wave cycle (6.25 s).
        harness.run_for(6.5, 0.1);
        const std::uint64_t before = harness.app.renderer.draw_call_count();
        harness.frame();
        // Each section must draw more than main alone, showing that its previews draw after their
        // animations have run.
        EXPECT_GT(harness.app.renderer.draw_call_count() - before, main_calls) << c.name << " draws its previews";
        EXPECT_EQ(editor()->section(), c.section) << c.name;
    }
}

TEST_F(VisualEditor, WindowResizesKeepTheTextureTableBounded) {
    start();
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});  // a section with previews and colour swatches
    SDL_Window* window = harness.app.window.get();
    SDL_SetWindowSize(window, 1000, 600);
    harness.frames(2);
    // Baseline texture count at 1000 x 600 after two frames at that size.
    const std::size_t settled = live_textures(harness);
    for (int i = 0; i < 50; ++i) {
        // Fifty different sizes, from 900 x 520 up to 1243 x 765, each with two frames to redraw.
        SDL_SetWindowSize(window, 900 + 7 * i, 520 + 5 * i);
        harness.frames(2);
    }
    SDL_SetWindowSize(window, 1000, 600);
    harness.frames(2);
    // Back at the baseline size, at most two textures beyond the baseline may remain.
    EXPECT_LE(live_textures(harness), settled + 2);
    EXPECT_GT(editor()->label_slots()[0].normal_texture, 0u) << "labels are drawn at the final size";
}

}  // namespace
