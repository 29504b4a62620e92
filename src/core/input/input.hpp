#pragma once
// The App's input component: SDL keyboard, mouse, gamepad and joystick events turned into one
// small vocabulary of input ids, kept per frame as pressed, held and released flags plus a
// time-stamped list of presses and releases, and the menu navigation every screen shares
// (four directions with keyboard-style auto-repeat, confirm, cancel, pause, leave).
//
// One controller is open at a time: a gamepad SDL's mapping database knows, else a plain
// joystick. The controller orientation rotates the face buttons and picks the aim stick.
//
// The App drives it each frame: begin_frame, handle_event for every SDL event before the
// screen sees it, then update(dt). Main thread only.

#include <SDL3/SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kest {

enum class InputId : std::uint8_t {
    MenuUp = 0,
    MenuDown = 1,
    MenuLeft = 2,
    MenuRight = 3,
    Confirm = 4,
    Cancel = 5,
    Pause = 6,
    Strum = 7,
    FaceLeft = 8,
    FaceDown = 9,
    FaceRight = 10,
    FaceUp = 11,
    DpadLeft = 12,
    DpadDown = 13,
    DpadRight = 14,
    DpadUp = 15,
    KeyLeft = 16,
    KeyDown = 17,
    KeyRight = 18,
    KeyUp = 19,
    MousePrimary = 20,
    MouseSecondary = 21,
    Leave = 22,
};

inline constexpr std::size_t input_id_count = 23;

constexpr std::size_t index_of(InputId id) { return static_cast<std::size_t>(id); }

// A press or release of an action id (Strum to MouseSecondary). Events of one SDL event share
// its time and sequence number; later SDL events have higher sequence numbers, across frames.
struct InputEvent {
    std::uint8_t id = 0;
    bool released = false;
    std::int64_t time_ns = 0;  // SDL's clock
    std::uint64_t sequence = 0;
};

struct ControllerInfo {
    std::int32_t id = 0;  // SDL joystick id
    std::string name;
};

// x to the right, y downward.
struct AimVector {
    float x = 0.0f;
    float y = 0.0f;
};

// Keyboard-style repeat of one menu axis.
struct RepeatState {
    std::int32_t direction = 0;  // -1, 0, +1
    double timer = 0.0;          // seconds to the next step
};

struct GamepadCloser {
    void operator()(SDL_Gamepad* gamepad) const noexcept { SDL_CloseGamepad(gamepad); }
};
struct JoystickCloser {
    void operator()(SDL_Joystick* joystick) const noexcept { SDL_CloseJoystick(joystick); }
};

class Input {
public:
    Input() = default;
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // --- per frame ---
    void begin_frame();
    void handle_event(const SDL_Event& event);
    void update(double dt);

    // Sets `pressed` and appends a press event unless the id is already held.
    void press(InputId id);
    // Sets `released` and appends a release event when the id is held.
    void release_key(InputId id);

    bool is_pressed(InputId id) const { return pressed[index_of(id)]; }
    bool is_held(InputId id) const { return held[index_of(id)]; }
    bool is_released(InputId id) const { return released[index_of(id)]; }

    // --- controllers ---
    void open_first_controller();
    std::vector<ControllerInfo> list_controllers() const;
    // Opens the controller with this id (falling back to the first one found); true when it
    // is the one open afterwards.
    bool select_controller(int id);
    // 0, 1 or 2 (values below and above are clamped); a button held through the change
    // stays held under its new id.
    void set_controller_orientation(int value);
    void open_gamepad(SDL_JoystickID id);
    void open_joystick(SDL_JoystickID id);

    // --- aim ---
    void read_aim_stick();
    void set_stick_aim(std::int16_t x, std::int16_t y);
    float aim_x() const;
    float aim_y() const;

    // --- pointer capture (the stage screen) and rumble ---
    void update_pointer_capture(SDL_Window* window, bool pointer_mode, bool wanted);
    void set_pointer_captured(bool on);
    bool rumble(float low, float high);

    // The App's shutdown: pointer free, rumble stopped, controllers closed.
    void shutdown();

    // --- state screens read directly ---
    RepeatState horizontal_repeat;
    RepeatState vertical_repeat;
    std::array<bool, input_id_count> pressed{};
    std::array<bool, input_id_count> held{};
    std::array<bool, input_id_count> released{};
    std::array<bool, input_id_count> held_at_frame_start{};
    std::vector<InputEvent> events;
    std::int64_t frame_start_ns = 0;
    std::int64_t event_time_ns = 0;
    std::uint64_t event_sequence = 0;
    std::uint64_t event_counter = 0;

    // The open controller, at most one of the two; closed when reset or destroyed.
    std::unique_ptr<SDL_Gamepad, GamepadCloser> gamepad;
    SDL_JoystickID gamepad_id = 0;
    std::string gamepad_name;
    std::unique_ptr<SDL_Joystick, JoystickCloser> joystick;
    SDL_JoystickID joystick_id = 0;
    std::string joystick_name;
    std::int32_t orientation = 0;
    std::array<bool, 4> hat_bits{};  // up, down, left, right
    AimVector smoothed_aim;
    AimVector raw_aim;
    AimVector keyboard_aim;
    SDL_Window* capture_window = nullptr;
    bool pointer_mode = false;
    bool relative_mode = false;
    bool pointer_captured = false;
    bool mouse_aim_active = false;
    AimVector mouse_aim;  // accumulated relative motion, length at most 200

    std::array<bool, 4> arrow_held{};  // Left, Right, Up, Down
    float mouse_x = -1.0f;
    float mouse_y = -1.0f;
    bool mouse_moved = false;
    bool left_button_held = false;
    bool right_button_held = false;
    bool left_clicked = false;
    bool right_clicked = false;

private:
    void set_flag(InputId id) { pressed[index_of(id)] = true; }
    // The face id of a physical face position (0 left, 1 down, 2 right, 3 up).
    InputId face_id(int position) const;
    void handle_key(const SDL_KeyboardEvent& key, bool down);
    void handle_pad_button(int button, bool down);
    void handle_joystick_button(int button, bool down);
    void handle_hat(std::uint8_t value);
    void handle_mouse_button(const SDL_MouseButtonEvent& button, bool down);
    void handle_mouse_motion(const SDL_MouseMotionEvent& motion);
    void handle_focus_lost();
    void handle_controller_added(SDL_JoystickID id);
    void handle_joystick_axis(const SDL_JoyAxisEvent& axis);
    void recompute_keyboard_aim();
    void step_repeat(RepeatState& state, bool first, bool second, InputId first_flag, InputId second_flag,
                     double dt);
    void smooth_aim(double dt);
    void stop_mouse_aim();
    void drop_pointer_buttons();
    void close_gamepad();
    void close_joystick();
};

}  // namespace kest
