// The README's "Playing" table against the bindings the program uses: every key and button a
// row names is pressed through the App's input component (keyboard events, and a virtual
// gamepad for the controller column) and must do what the row says, on the menus' flags, the
// stage's strum and guard inputs, the aim, or the import screen's keys.
#include "core/input/input.hpp"
#include "modules/import_module.hpp"
#include "modules/stage_module.hpp"
#include "support/virtual_gamepad.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Named, not anonymous: test sources are compiled in batches, and helpers such as `trim` would
// meet other files' helpers of the same name.
namespace readme_keys_test {

using kest::Input;
using kest::InputId;

// One row of the Playing table: the action cell as written, and the keys and buttons cells split
// at commas; an empty cell leaves its list empty.
struct TableRow {
    std::string action;
    std::vector<std::string> keys;
    std::vector<std::string> buttons;
};

// Strips only spaces, not tabs, from both ends; text of nothing but spaces gives an empty string.
// Example: "  Up " has first = 2 and last = 3, so substr(2, 2) gives "Up".
std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every part is trimmed. getline gives no part after a trailing separator, and an empty text gives
// no parts at all, but two separators in a row still give an empty part between them.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(trim(part));
    return parts;
}

// The rows of the first table under "## Playing".
std::vector<TableRow> read_playing_table() {
    // The README comes from the source tree. If it cannot be opened, no lines are read and the
    // rows come back empty, which the tests then assert against.
    std::ifstream in(std::filesystem::path(KEST_SOURCE_DIR) / "README.md");
    std::vector<TableRow> rows;
    // in_section tracks whether reading is inside "## Playing"; table_line counts the '|' lines
    // seen there. Together they make the loop read only the first table of that section.
    bool in_section = false;
    int table_line = 0;
    for (std::string line; std::getline(in, line);) {
        // Only a line starting with "## " counts as a heading; "### " does not match that prefix.
        // The next such heading after Playing ends the walk, and only the exact text "## Playing"
        // starts it.
        if (line.rfind("## ", 0) == 0) {
            if (in_section) break;
            in_section = line == "## Playing";
            continue;
        }
        if (!in_section) continue;
        // Lines that do not start with '|' are skipped before the table begins; the first one
        // after the table ends the table.
        if (line.rfind("|", 0) != 0) {
            if (table_line > 0) break;
            continue;
        }
        if (++table_line <= 2) continue;  // the heading and its rule
        // Drops the first and last character, the outer pipes, before splitting. "| Confirm |
        // Enter | Cross |" becomes " Confirm | Enter | Cross ", which gives three trimmed cells.
        const std::vector<std::string> cells = split(line.substr(1, line.size() - 2), '|');
        // A row whose cell count is not three fails the test but is skipped, so the rows after it
        // are still read and checked.
        EXPECT_EQ(cells.size(), 3u) << line;
        if (cells.size() != 3) continue;
        TableRow row{cells[0], {}, {}};
        if (!cells[1].empty()) row.keys = split(cells[1], ',');
        if (!cells[2].empty()) row.buttons = split(cells[2], ',');
        rows.push_back(std::move(row));
    }
    return rows;
}

// Names must match exactly, case included. A name the map lacks gives nullopt, and the keyboard
// test reports it as an unknown key.
std::optional<SDL_Keycode> keycode_of(const std::string& name) {
    static const std::map<std::string, SDL_Keycode> keys = {
        {"Up", SDLK_UP},         {"Down", SDLK_DOWN},     {"Left", SDLK_LEFT},       {"Right", SDLK_RIGHT},
        {"Enter", SDLK_RETURN},  {"Space", SDLK_SPACE},   {"Escape", SDLK_ESCAPE},   {"Backspace", SDLK_BACKSPACE},
        {"Insert", SDLK_INSERT}, {"Delete", SDLK_DELETE}, {"W", SDLK_W},             {"A", SDLK_A},
        {"S", SDLK_S},           {"D", SDLK_D},           {"Z", SDLK_Z},             {"J", SDLK_J},
        {"K", SDLK_K},           {"L", SDLK_L},           {"I", SDLK_I},             {"2", SDLK_2},
        {"4", SDLK_4},           {"6", SDLK_6},           {"8", SDLK_8},
    };
    const auto found = keys.find(name);
    if (found == keys.end()) return std::nullopt;
    return found->second;
}

// PlayStation names, as the default controller orientation places them.
std::vector<SDL_GamepadButton> buttons_of(const std::string& name) {
    if (name == "Square") return {SDL_GAMEPAD_BUTTON_WEST};
    if (name == "Cross") return {SDL_GAMEPAD_BUTTON_SOUTH};
    if (name == "Circle") return {SDL_GAMEPAD_BUTTON_EAST};
    if (name == "Triangle") return {SDL_GAMEPAD_BUTTON_NORTH};
    if (name == "Start") return {SDL_GAMEPAD_BUTTON_START};
    if (name == "Select") return {SDL_GAMEPAD_BUTTON_BACK};
    if (name == "D-pad")
        return {SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_BUTTON_DPAD_LEFT,
                SDL_GAMEPAD_BUTTON_DPAD_RIGHT};
    return {};
}

// One row covers all four arrows, so any of the menu directions pressed in this frame satisfies
// it.
bool any_menu_move(const Input& input) {
    return input.is_pressed(InputId::MenuUp) || input.is_pressed(InputId::MenuDown) ||
           input.is_pressed(InputId::MenuLeft) || input.is_pressed(InputId::MenuRight);
}

// Passes false and a time 1000 ns past frame_start_ns, so the stage frame is taken just after this
// input frame began.
kest::stage::StageInputFrame stage_frame(const Input& input) {
    return kest::modules::make_stage_input_frame(input, false, input.frame_start_ns + 1000);
}

// What a row's action means for the input of one frame in which its key or button went down.
using Check = std::function<bool(const Input&)>;

// Maps a row's action text to the check its key must pass. For text it does not know it returns
// nullopt, and both tests then fail the row.
std::optional<Check> check_of(const std::string& action) {
    if (action == "Move in menus") return Check(any_menu_move);
    if (action == "Confirm") return Check([](const Input& in) { return in.is_pressed(InputId::Confirm); });
    if (action == "Back") return Check([](const Input& in) { return in.is_pressed(InputId::Cancel); });
    if (action == "Pause") return Check([](const Input& in) { return in.is_pressed(InputId::Pause); });
    if (action == "Leave the stage") return Check([](const Input& in) { return in.is_pressed(InputId::Leave); });
    if (action == "Strum") return Check([](const Input& in) { return stage_frame(in).pressed; });
    if (action == "Aim")
        return Check([](const Input& in) { return in.aim_x() != 0.0f || in.aim_y() != 0.0f; });
    // "Guard " is six characters, so action[6] is the direction digit; only 0 to 3 are accepted.
    // "Guard 2" gives direction 2.
    if (action.rfind("Guard ", 0) == 0 && action.size() > 6 && action[6] >= '0' && action[6] <= '3') {
        const auto direction = static_cast<std::size_t>(action[6] - '0');
        return Check([direction](const Input& in) {
            const kest::stage::StageInputFrame frame = stage_frame(in);
            for (std::size_t d = 0; d < 4; ++d)
                if (frame.guard_pressed[d] != (d == direction)) return false;
            // The guard alone is not enough; the same key must also count as a strum.
            return frame.pressed;
        });
    }
    return std::nullopt;
}

// The event is zero-initialised, so the key and its down flag are the only fields set; every other
// field stays zero.
SDL_Event key_down(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = key;
    event.key.down = true;
    return event;
}

// Each test starts the joystick and gamepad subsystems and reads the table afresh, and quits SDL
// afterwards.
class ReadmeKeys : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) << SDL_GetError();
        rows = read_playing_table();
    }
    void TearDown() override { SDL_Quit(); }

    // SDL_UpdateJoysticks turns changes made on the virtual pad into queued events; the loop then
    // hands every queued event to the input.
    static void pump(Input& input) {
        SDL_UpdateJoysticks();
        SDL_Event event;
        while (SDL_PollEvent(&event)) input.handle_event(event);
    }

    std::vector<TableRow> rows;
};

// Import-screen rows are only matched against the import screen's key constants, not pressed. An
// action starting with "Add" must name add_source_key, and any other must name remove_source_key.
// Exactly two such rows are expected.
TEST_F(ReadmeKeys, EveryKeyOfThePlayingTableDoesWhatItsRowSays) {
    ASSERT_FALSE(rows.empty()) << "README.md has no \"## Playing\" table";
    int import_rows = 0;
    for (const TableRow& row : rows) {
        SCOPED_TRACE(row.action);
        if (row.action.find("(import screen)") != std::string::npos) {
            ++import_rows;
            ASSERT_EQ(row.keys.size(), 1u);
            const SDL_Keycode expected = row.action.rfind("Add", 0) == 0 ? kest::modules::add_source_key
                                                                          : kest::modules::remove_source_key;
            EXPECT_EQ(keycode_of(row.keys[0]), expected);
            EXPECT_TRUE(row.buttons.empty()) << "the import screen has no controller binding for this";
            continue;
        }
        const std::optional<Check> check = check_of(row.action);
        ASSERT_TRUE(check.has_value()) << "a row this test does not know";
        ASSERT_FALSE(row.keys.empty());
        for (const std::string& name : row.keys) {
            const std::optional<SDL_Keycode> key = keycode_of(name);
            ASSERT_TRUE(key.has_value()) << "unknown key name " << name;
            // A new Input for each key, so no earlier press or held state can make the check pass.
            // The steps are begin_frame, the key-down event, and one 60th of a second of update.
            Input input;
            input.begin_frame();
            input.handle_event(key_down(*key));
            input.update(1.0 / 60.0);
            EXPECT_TRUE((*check)(input)) << name;
        }
    }
    EXPECT_EQ(import_rows, 2);
}

// One virtual pad and one Input serve every row. Each press is followed by a release frame, so the
// next button arrives as a new press rather than as one still held.
TEST_F(ReadmeKeys, EveryButtonOfThePlayingTableDoesWhatItsRowSays) {
    ASSERT_FALSE(rows.empty());
    const kest::test::VirtualGamepad pad;
    ASSERT_TRUE(pad.ready()) << SDL_GetError();
    Input input;
    input.open_first_controller();
    ASSERT_NE(input.gamepad, nullptr);
    // Drains the events from connecting the pad before any button is pressed.
    pump(input);
    for (const TableRow& row : rows) {
        SCOPED_TRACE(row.action);
        if (row.buttons.empty()) continue;
        const std::optional<Check> check = check_of(row.action);
        ASSERT_TRUE(check.has_value());
        for (const std::string& name : row.buttons) {
            // The stick is not a button: it is tilted fully right for one frame and checked. It is
            // then centred, and that release frame runs update with a whole second.
            if (name == "Left stick") {
                input.begin_frame();
                pad.aim(1.0f, 0.0f);
                pump(input);
                input.update(1.0 / 60.0);
                EXPECT_TRUE((*check)(input)) << name;
                input.begin_frame();
                pad.aim(0.0f, 0.0f);
                pump(input);
                input.update(1.0);
                continue;
            }
            const std::vector<SDL_GamepadButton> buttons = buttons_of(name);
            ASSERT_FALSE(buttons.empty()) << "unknown button name " << name;
            for (const SDL_GamepadButton button : buttons) {
                input.begin_frame();
                pad.button(button, true);
                pump(input);
                input.update(1.0 / 60.0);
                // The number tells apart the four directions that "D-pad" stands for.
                EXPECT_TRUE((*check)(input)) << name << " (" << static_cast<int>(button) << ")";
                input.begin_frame();
                pad.button(button, false);
                pump(input);
                input.update(1.0 / 60.0);
            }
        }
    }
}

}  // namespace readme_keys_test
