// Events, actions and menu navigation. Controllers, aim and pointer capture are in
// controllers.cpp.
#include "core/input/input.hpp"

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

// Holding a direction steps once at once, again after this delay, then at the repeat rate.
constexpr double repeat_delay_seconds = 0.5;
constexpr double repeat_interval_seconds = 0.1;

// Physical face positions; the orientation decides which face id each produces.
constexpr int face_left = 0;
constexpr int face_down = 1;
constexpr int face_right = 2;
constexpr int face_up = 3;

}  // namespace

Input::~Input() = default;

// Rotates the physical position by a per-orientation shift and wraps it into the four face ids,
// which run left, down, right, up in the same order as the positions. Orientation 0 maps each
// position to itself. With orientation 1 (shift 3) the down position gives (1 + 3) % 4 = 0,
// FaceLeft. With orientation 2 (shift 1) it gives 2, FaceRight. Orientations outside 0 to 2 are
// clamped first.
InputId Input::face_id(int position) const {
    static constexpr int shifts[3] = {0, 3, 1};
    const int shift = shifts[std::clamp(orientation, 0, 2)];
    return static_cast<InputId>(index_of(InputId::FaceLeft) + static_cast<std::size_t>((position + shift) % 4));
}

void Input::begin_frame() {
    // Snapshot taken before this frame's events change `held`, so screens can compare the state at
    // the frame start with the state now.
    held_at_frame_start = held;
    // Pressed and released are one-frame edges; held carries over, so a key kept down stays held
    // without a new press.
    pressed.fill(false);
    released.fill(false);
    events.clear();
    // Stays zero until the first handle_event, so presses made outside event handling carry
    // sequence 0 and the frame start time. event_counter is not reset, which keeps sequences
    // rising across frames.
    event_sequence = 0;
    frame_start_ns = static_cast<std::int64_t>(SDL_GetTicksNS());
    event_time_ns = frame_start_ns;
    // The stick aim is read once a frame here, besides on each stick axis event.
    read_aim_stick();
    // Per-frame mouse flags only; left_button_held and right_button_held persist until their
    // release events.
    mouse_moved = false;
    left_clicked = false;
    right_clicked = false;
}

void Input::press(InputId id) {
    const std::size_t i = index_of(id);
    // A second down for an id already held, for example the same id from two sources, adds no
    // press and no event; the first release from either source ends the hold.
    if (!held[i]) {
        pressed[i] = true;
        events.push_back({static_cast<std::uint8_t>(i), false, event_time_ns, event_sequence});
    }
    held[i] = true;
}

void Input::release_key(InputId id) {
    const std::size_t i = index_of(id);
    // Releasing an id that is not held only clears held, so blanket releases such as on focus loss
    // produce events just for ids that were down.
    if (held[i]) {
        released[i] = true;
        events.push_back({static_cast<std::uint8_t>(i), true, event_time_ns, event_sequence});
    }
    held[i] = false;
}

// Stamps every event with its time and a fresh sequence number, falling back to the current SDL
// clock when the event's timestamp is zero, then dispatches by type. Controller events are acted
// on only when they come from the one open controller, matched by its SDL joystick id.
void Input::handle_event(const SDL_Event& event) {
    // Every event advances the sequence, so events of later SDL events sort after earlier
    // ones even when the platform gives them the same timestamp.
    event_time_ns = event.common.timestamp != 0 ? static_cast<std::int64_t>(event.common.timestamp)
                                                : static_cast<std::int64_t>(SDL_GetTicksNS());
    ++event_counter;
    event_sequence = event_counter;

    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
        // System key repeats are dropped; held menu directions repeat through update() instead, at
        // this component's own rate.
        if (!event.key.repeat) handle_key(event.key, true);
        break;
    case SDL_EVENT_KEY_UP:
        handle_key(event.key, false);
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        if (gamepad != nullptr && event.gbutton.which == gamepad_id) {
            handle_pad_button(event.gbutton.button, event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN);
        }
        break;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
        if (joystick != nullptr && event.jbutton.which == joystick_id) {
            handle_joystick_button(event.jbutton.button, event.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN);
        }
        break;
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
        if (joystick != nullptr && event.jhat.which == joystick_id) handle_hat(event.jhat.value);
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        handle_mouse_button(event.button, event.type == SDL_EVENT_MOUSE_BUTTON_DOWN);
        break;
    case SDL_EVENT_MOUSE_MOTION:
        handle_mouse_motion(event.motion);
        break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        handle_focus_lost();
        break;
    case SDL_EVENT_JOYSTICK_ADDED:
        handle_controller_added(event.jdevice.which);
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
        handle_controller_added(event.gdevice.which);
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        if (gamepad != nullptr && event.gdevice.which == gamepad_id) {
            close_gamepad();
            // After the open gamepad goes away, open_first_controller is called to pick another.
            open_first_controller();
        }
        break;
    case SDL_EVENT_JOYSTICK_REMOVED:
        if (joystick != nullptr && event.jdevice.which == joystick_id) {
            close_joystick();
            open_first_controller();
        }
        break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        // Only the four stick axes (LEFTX to RIGHTY in SDL's order) refresh the aim; the trigger
        // axes come after them and are ignored.
        if (gamepad != nullptr && event.gaxis.which == gamepad_id && event.gaxis.axis <= SDL_GAMEPAD_AXIS_RIGHTY) {
            read_aim_stick();
        }
        break;
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
        if (joystick != nullptr && event.jaxis.which == joystick_id) handle_joystick_axis(event.jaxis);
        break;
    default:
        break;
    }
}

// Maps keys to ids in three ways. Face keys press the face id the orientation gives. Menu keys
// flag a menu direction for this frame and hold a Key action that the repeat reads. Arrow keys
// flag a direction, record themselves in arrow_held and steer keyboard aim without any action id.
void Input::handle_key(const SDL_KeyboardEvent& key, bool down) {
    // The keys 2, 4, 6 and 8 sit where a keypad has its arrows; J, K, L and I mirror them.
    auto face = [&](int position) {
        if (down) {
            press(face_id(position));
        } else {
            release_key(face_id(position));
        }
    };
    auto menu_key = [&](InputId flag, InputId action) {
        if (down) {
            set_flag(flag);
            press(action);
        } else {
            release_key(action);
        }
    };
    auto arrow = [&](InputId flag, std::size_t slot) {
        if (down) set_flag(flag);
        arrow_held[slot] = down;
        recompute_keyboard_aim();
    };

    switch (key.key) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE:
        // Flags live only in `pressed`, which is cleared each frame, so key-up has nothing to
        // undo.
        if (down) {
            set_flag(InputId::Cancel);
            set_flag(InputId::Leave);
        }
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (down) {
            set_flag(InputId::Confirm);
            set_flag(InputId::Pause);
        }
        break;
    case SDLK_SPACE:
        // Space confirms in menus, then falls through to strum like Z.
        if (down) set_flag(InputId::Confirm);
        [[fallthrough]];
    case SDLK_Z:
        if (down) {
            press(InputId::Strum);
        } else {
            release_key(InputId::Strum);
        }
        break;
    case SDLK_2:
    case SDLK_K:
        face(face_down);
        break;
    case SDLK_4:
    case SDLK_J:
        face(face_left);
        break;
    case SDLK_6:
    case SDLK_L:
        face(face_right);
        break;
    case SDLK_8:
    case SDLK_I:
        face(face_up);
        break;
    case SDLK_A:
        menu_key(InputId::MenuLeft, InputId::KeyLeft);
        break;
    case SDLK_S:
        menu_key(InputId::MenuDown, InputId::KeyDown);
        break;
    case SDLK_D:
        menu_key(InputId::MenuRight, InputId::KeyRight);
        break;
    case SDLK_W:
        menu_key(InputId::MenuUp, InputId::KeyUp);
        break;
    case SDLK_LEFT:
        arrow(InputId::MenuLeft, 0);
        break;
    case SDLK_RIGHT:
        arrow(InputId::MenuRight, 1);
        break;
    case SDLK_UP:
        arrow(InputId::MenuUp, 2);
        break;
    case SDLK_DOWN:
        arrow(InputId::MenuDown, 3);
        break;
    default:
        break;
    }
}

void Input::handle_pad_button(int button, bool down) {
    auto act = [&](InputId id) {
        if (down) {
            press(id);
        } else {
            release_key(id);
        }
    };
    switch (button) {
    // Confirm and Cancel follow the physical south and east buttons whatever the orientation,
    // while the face id they produce is rotated by face_id.
    case SDL_GAMEPAD_BUTTON_SOUTH:
        if (down) set_flag(InputId::Confirm);
        act(face_id(face_down));
        break;
    case SDL_GAMEPAD_BUTTON_EAST:
        if (down) set_flag(InputId::Cancel);
        act(face_id(face_right));
        break;
    case SDL_GAMEPAD_BUTTON_WEST:
        act(face_id(face_left));
        break;
    case SDL_GAMEPAD_BUTTON_NORTH:
        act(face_id(face_up));
        break;
    case SDL_GAMEPAD_BUTTON_BACK:
        if (down) {
            set_flag(InputId::Cancel);
            set_flag(InputId::Leave);
        }
        break;
    case SDL_GAMEPAD_BUTTON_START:
        if (down) {
            set_flag(InputId::Confirm);
            set_flag(InputId::Pause);
        }
        break;
    case SDL_GAMEPAD_BUTTON_DPAD_UP:
        if (down) set_flag(InputId::MenuUp);
        act(InputId::DpadUp);
        break;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
        if (down) set_flag(InputId::MenuDown);
        act(InputId::DpadDown);
        break;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
        if (down) set_flag(InputId::MenuLeft);
        act(InputId::DpadLeft);
        break;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
        if (down) set_flag(InputId::MenuRight);
        act(InputId::DpadRight);
        break;
    default:
        break;
    }
}

void Input::handle_joystick_button(int button, bool down) {
    // Raw buttons of controllers SDL has no mapping for, numbered as the common PlayStation
    // USB adapters report them.
    switch (button) {
    case 0:
        handle_pad_button(SDL_GAMEPAD_BUTTON_SOUTH, down);
        break;
    case 1:
        handle_pad_button(SDL_GAMEPAD_BUTTON_EAST, down);
        break;
    case 2:
        handle_pad_button(SDL_GAMEPAD_BUTTON_WEST, down);
        break;
    case 3:
        handle_pad_button(SDL_GAMEPAD_BUTTON_NORTH, down);
        break;
    case 6:
    case 8:
        handle_pad_button(SDL_GAMEPAD_BUTTON_BACK, down);
        break;
    case 7:
    case 9:
        handle_pad_button(SDL_GAMEPAD_BUTTON_START, down);
        break;
    case 11:
        handle_pad_button(SDL_GAMEPAD_BUTTON_DPAD_UP, down);
        break;
    case 12:
        handle_pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, down);
        break;
    case 13:
        if (down) {
            press(InputId::DpadLeft);
        } else {
            release_key(InputId::DpadLeft);
        }
        break;
    case 14:
        if (down) {
            press(InputId::DpadRight);
        } else {
            release_key(InputId::DpadRight);
        }
        break;
    default:
        break;
    }
}

void Input::handle_hat(std::uint8_t value) {
    struct HatDirection {
        std::uint8_t bit;
        InputId flag;
        InputId action;
    };
    static constexpr HatDirection directions[4] = {
        {SDL_HAT_UP, InputId::MenuUp, InputId::DpadUp},
        {SDL_HAT_DOWN, InputId::MenuDown, InputId::DpadDown},
        {SDL_HAT_LEFT, InputId::MenuLeft, InputId::DpadLeft},
        {SDL_HAT_RIGHT, InputId::MenuRight, InputId::DpadRight},
    };
    // The hat reports its whole position on each event, and comparing with hat_bits turns it into
    // edges. Going from up to up-right presses only DpadRight and flags MenuRight, while DpadUp
    // stays held.
    for (std::size_t i = 0; i < 4; ++i) {
        const bool now = (value & directions[i].bit) != 0;
        if (now && !hat_bits[i]) {
            set_flag(directions[i].flag);
            press(directions[i].action);
        } else if (!now && hat_bits[i]) {
            release_key(directions[i].action);
        }
        hat_bits[i] = now;
    }
}

void Input::handle_mouse_button(const SDL_MouseButtonEvent& button, bool down) {
    // The pointer position is refreshed from the click itself; motion is handled separately.
    if (down) {
        mouse_x = button.x;
        mouse_y = button.y;
    }
    if (button.button == SDL_BUTTON_LEFT) {
        if (down) {
            left_button_held = true;
            left_clicked = true;
            // While the stage holds the pointer, clicks are its buttons, not menu choices.
            if (!pointer_mode) {
                set_flag(InputId::Confirm);
                press(InputId::MousePrimary);
            } else if (pointer_captured) {
                press(InputId::MousePrimary);
            }
        } else {
            left_button_held = false;
            // Releases always go through, so a button pressed before pointer mode changed is still
            // let go.
            release_key(InputId::MousePrimary);
        }
    } else if (button.button == SDL_BUTTON_RIGHT) {
        if (down) {
            right_button_held = true;
            right_clicked = true;
            // Outside pointer mode the right button only cancels and never presses MouseSecondary.
            if (!pointer_mode) {
                set_flag(InputId::Cancel);
            } else if (pointer_captured) {
                press(InputId::MouseSecondary);
            }
        } else {
            right_button_held = false;
            release_key(InputId::MouseSecondary);
        }
    }
}

void Input::handle_focus_lost() {
    set_pointer_captured(false);
    pointer_captured = false;
    stop_mouse_aim();
    // Every held id gets a release event, so consumers of `events` see each press matched before
    // input stops arriving.
    for (std::size_t i = 0; i < input_id_count; ++i) release_key(static_cast<InputId>(i));
    arrow_held.fill(false);
    keyboard_aim = {};
    // Repeat state is reset so no menu step fires after focus returns, whatever direction was
    // held.
    horizontal_repeat = {};
    vertical_repeat = {};
    left_button_held = false;
    right_button_held = false;
}

void Input::recompute_keyboard_aim() {
    // Opposite arrows cancel to zero.
    float x = static_cast<float>(arrow_held[1]) - static_cast<float>(arrow_held[0]);
    float y = static_cast<float>(arrow_held[3]) - static_cast<float>(arrow_held[2]);
    const float length = std::hypot(x, y);
    // Diagonals are scaled back to length 1. Right and down together give (1, 1), of length about
    // 1.414, which ends as about (0.707, 0.707).
    if (length > 1.0f) {
        x /= length;
        y /= length;
    }
    keyboard_aim = {x, y};
    // The arrow keys take the aim back from the mouse.
    stop_mouse_aim();
}

void Input::update(double dt) {
    // Each direction counts as held from the arrow keys, WASD (the Key ids) or the d-pad, so any
    // of them drives the same repeat. Left and up are the first direction of their axis.
    step_repeat(horizontal_repeat, arrow_held[0] || is_held(InputId::KeyLeft) || is_held(InputId::DpadLeft),
                arrow_held[1] || is_held(InputId::KeyRight) || is_held(InputId::DpadRight), InputId::MenuLeft,
                InputId::MenuRight, dt);
    step_repeat(vertical_repeat, arrow_held[2] || is_held(InputId::KeyUp) || is_held(InputId::DpadUp),
                arrow_held[3] || is_held(InputId::KeyDown) || is_held(InputId::DpadDown), InputId::MenuUp,
                InputId::MenuDown, dt);
    smooth_aim(dt);
}

void Input::step_repeat(RepeatState& state, bool first, bool second, InputId first_flag, InputId second_flag,
                        double dt) {
    // With both directions held or neither, the axis stops and its timer resets. After a reset a
    // direction still held steps at once: releasing right while left is held flags MenuLeft on the
    // next update.
    if (first == second) {
        state = {};
        return;
    }
    const std::int32_t direction = first ? -1 : 1;
    const InputId flag = first ? first_flag : second_flag;
    // A new direction, or a key-down that already flagged it this frame, starts the delay; setting
    // the flag again is harmless.
    if (direction != state.direction || is_pressed(flag)) {
        state.direction = direction;
        state.timer = repeat_delay_seconds;
        set_flag(flag);
        return;
    }
    // Negative frame times count as zero.
    state.timer -= std::max(dt, 0.0);
    if (state.timer <= 0.0) {
        // Example: a timer at 0.02 with a 0.25 s frame reaches -0.23. fmod keeps the sign and
        // gives -0.03, so the next step is due in 0.07 s. Only one step is flagged per frame,
        // however long the frame was.
        set_flag(flag);
        // Keep the overshoot, so long frames do not slow the rhythm down.
        state.timer = std::fmod(state.timer, repeat_interval_seconds) + repeat_interval_seconds;
    }
}

}  // namespace kest
